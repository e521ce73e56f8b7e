/*
 * Checks the two outputs made from a RestartVerdict: the status line with performance data of a
 * monitoring plugin, and the NEEDRESTART lines of the batch mode. Verdicts come from staged(),
 * which fills in just the parts a case asks for. Ranges are parsed by parsePluginRange first and
 * then handed to formatPluginResult, where they apply to the number of units.
 */
#include "snapshot/RestartPlugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RangeCase {
    const char* name;
    const char* text;
    std::vector<std::pair<double, bool>> alerts;  // value, whether it alerts
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class PluginRanges : public ::testing::TestWithParam<RangeCase> {};

// The range must have parsed before it is dereferenced, hence the ASSERT; a failure there shows
// the parser's own message.
TEST_P(PluginRanges, AlertAsTheGuidelinesSay)
{
    std::string error;
    const auto range = parsePluginRange(GetParam().text, error);
    ASSERT_TRUE(range) << error;
    for (const auto& [value, alerts] : GetParam().alerts)
        EXPECT_EQ(range->alerts(value), alerts) << value;
}

// A range names the values that are fine, with both ends included: "10" means 0 to 10, so -1 and
// 11 alert. "~" removes the lower bound, and "@" turns the range round, so that 10 and 20 alert
// and 9 and 21 do not.
INSTANTIATE_TEST_SUITE_P(
    Ranges, PluginRanges,
    ::testing::Values(RangeCase{"UpperBound", "10", {{-1, true}, {0, false}, {10, false}, {11, true}}},
                      RangeCase{"LowerBound", "10:", {{9, true}, {10, false}, {1e9, false}}},
                      RangeCase{"NoLowerBound", "~:10", {{-1e9, false}, {10, false}, {10.5, true}}},
                      RangeCase{"Between", "10:20", {{9, true}, {10, false}, {20, false}, {21, true}}},
                      RangeCase{"Inside", "@10:20", {{9, false}, {10, true}, {20, true}, {21, false}}},
                      RangeCase{"ZeroAllowsNone", "0", {{0, false}, {1, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Besides failing, the parser has to leave a message with a quotation mark in it. "20:10" is well
// formed but has its start above its end.
TEST(PluginRanges, MalformedRangesSayWhy)
{
    for (const char* text : {"", "x", "10:y", "20:10", "@", "1:2:3"}) {
        std::string error;
        EXPECT_FALSE(parsePluginRange(text, error)) << text;
        EXPECT_NE(error.find('"'), std::string::npos) << text;
    }
}

/** A verdict with what a case names. */
RestartVerdict staged(int systemUnits, bool userUnit, bool session, bool container, bool flag)
{
    RestartVerdict v;
    v.captured = true;
    v.kernel.running = "6.1.0-18-amd64";
    v.kernel.installed = "6.1.0-18-amd64";
    v.kernel.state = KernelState::Current;
    // Pids are not shared between entries, so with one process each the processes figure equals
    // the number of units, sessions and containers together.
    std::uint32_t pid = 100;
    for (int i = 0; i < systemUnits; ++i) {
        RestartUnit u;
        u.unit = "svc" + std::to_string(i) + ".service";
        u.processes = {{pid++, "/usr/sbin/svc", "root"}};
        v.units.push_back(u);
    }
    if (userUnit) {
        RestartUnit u;
        u.unit = "pipewire.service";
        // A unit of a user manager is reported with its user: the plugin writes "User unit of
        // ann", the batch lines list it among the sessions.
        u.userManager = true;
        u.user = "ann";
        u.processes = {{pid++, "/usr/bin/pipewire", "ann"}};
        v.units.push_back(u);
    }
    if (session) {
        RestartSession s;
        s.user = "ann";
        s.session = "3";
        s.processes = {{pid++, "/usr/bin/bash", "ann"}};
        v.sessions.push_back(s);
    }
    if (container) {
        RestartContainer c;
        c.engine = platform::ContainerEngine::Docker;
        c.id = "0123456789abcdef0123";
        // Where a container has a name, the outputs show it instead of the id: "Docker web".
        c.name = "web";
        c.processes = {{pid++, "/usr/sbin/nginx", "root"}};
        v.containers.push_back(c);
    }
    if (flag)
        v.reasons.push_back({"flag", "/run/reboot-required (by libc6)"});
    return v;
}

struct PluginCase {
    const char* name;
    RestartVerdict verdict;
    const char* warning;   // "" for none
    const char* critical;  // "" for none
    int status;
    std::string text;
};

void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.name; }

class Plugin : public ::testing::TestWithParam<PluginCase> {};

TEST_P(Plugin, StatusLineAndPerformanceData)
{
    const auto& c = GetParam();
    std::string error;
    // An empty text means that no range was given, which is not the same as a range that allows
    // nothing.
    const auto warning = *c.warning ? parsePluginRange(c.warning, error) : std::nullopt;
    const auto critical = *c.critical ? parsePluginRange(c.critical, error) : std::nullopt;
    const auto result = formatPluginResult(c.verdict, warning, critical);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.text, c.text);
}

// Without ranges, any unit, session or container gives a warning and a reason for a reboot is
// critical. With ranges, 2 units against "5" are OK but still listed, and 3 units against "1" and
// "2" are critical. Performance data reads value;warning;critical;minimum, so 2 units give
// units=2;5;10;0, while the other figures leave both ranges empty.
INSTANTIATE_TEST_SUITE_P(
    Scenes, Plugin,
    ::testing::Values(
        PluginCase{"NothingIsOk", staged(0, false, false, false, false), "", "", 0,
                   "TESSALY OK - Nothing to restart, no reboot needed | processes=0;;;0 units=0;;;0 sessions=0;;;0 "
                   "containers=0;;;0 reboot=0;;;0\n"},
        PluginCase{"AnyUnitWarns", staged(2, true, false, false, false), "", "", 1,
                   "TESSALY WARNING - 3 units to restart | processes=3;;;0 units=3;;;0 sessions=0;;;0 containers=0;;;0 "
                   "reboot=0;;;0\nUnit: svc0.service\nUnit: svc1.service\nUser unit of ann: pipewire.service\n"},
        PluginCase{"SessionAndContainerWarn", staged(0, false, true, true, false), "", "", 1,
                   "TESSALY WARNING - 1 session and 1 container to restart | processes=2;;;0 units=0;;;0 sessions=1;;;0 "
                   "containers=1;;;0 reboot=0;;;0\nSession: ann @ session #3\nContainer: Docker web\n"},
        PluginCase{"RebootIsCritical", staged(1, false, false, false, true), "", "", 2,
                   "TESSALY CRITICAL - 1 unit to restart; a reboot is needed (flag) | processes=1;;;0 units=1;;;0 "
                   "sessions=0;;;0 containers=0;;;0 reboot=1;;;0\nReboot needed: flag: /run/reboot-required (by libc6)\n"
                   "Unit: svc0.service\n"},
        PluginCase{"UnitsWithinTheWarningRangeAreOk", staged(2, false, false, false, false), "5", "10", 0,
                   "TESSALY OK - 2 units to restart | processes=2;;;0 units=2;5;10;0 sessions=0;;;0 containers=0;;;0 "
                   "reboot=0;;;0\nUnit: svc0.service\nUnit: svc1.service\n"},
        PluginCase{"UnitsAboveTheCriticalRange", staged(3, false, false, false, false), "1", "2", 2,
                   "TESSALY CRITICAL - 3 units to restart | processes=3;;;0 units=3;1;2;0 sessions=0;;;0 containers=0;;;0 "
                   "reboot=0;;;0\nUnit: svc0.service\nUnit: svc1.service\nUnit: svc2.service\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Plugin, LongTextKeepsToTwentyLines)
{
    const auto result = formatPluginResult(staged(30, false, false, false, false), std::nullopt, std::nullopt);
    // The status line, 19 units and the closing line make 21 line ends; 19 shown and 11 more are
    // the 30 staged.
    EXPECT_EQ(std::count(result.text.begin(), result.text.end(), '\n'), 21);
    EXPECT_NE(result.text.find("\n... and 11 more\n"), std::string::npos) << result.text;
}

TEST(Plugin, UnknownIsOneLine)
{
    const auto result = unknownPluginResult("the process table could not be read\n| twice");
    EXPECT_EQ(result.status, 3);
    // The newline and the '|' each become a space, which with the space already there makes three.
    // Kept as they are, the newline would start a second line and the '|' would start performance
    // data.
    EXPECT_EQ(result.text, "TESSALY UNKNOWN - the process table could not be read   twice\n");
}

TEST(Batch, LinesOfEveryKind)
{
    RestartVerdict v = staged(2, true, true, true, true);
    // These replace the matching versions that staged() sets, so that installed differs from
    // running for both the kernel and the microcode.
    v.kernel.running = "6.1.0-17-amd64";
    v.kernel.installed = "6.1.0-18-amd64";
    v.kernel.state = KernelState::Upgraded;
    v.microcodeRunning = 0xf0;
    v.microcodeInstalled = 0xf6;
    // The user unit appears as a session, "ann @ user manager service", and not as a service, and
    // the flag reason has no line of its own.
    EXPECT_EQ(formatBatchLines(v, "1.0.0"),
              "NEEDRESTART-VER: 1.0.0\n"
              "NEEDRESTART-KCUR: 6.1.0-17-amd64\n"
              "NEEDRESTART-KEXP: 6.1.0-18-amd64\n"
              "NEEDRESTART-KSTA: 3\n"
              "NEEDRESTART-UCSTA: 2\n"
              "NEEDRESTART-UCCUR: 0xf0\n"
              "NEEDRESTART-UCEXP: 0xf6\n"
              "NEEDRESTART-SVC: svc0.service\n"
              "NEEDRESTART-SVC: svc1.service\n"
              "NEEDRESTART-CONT: Docker web\n"
              "NEEDRESTART-SESS: ann @ session #3\n"
              "NEEDRESTART-SESS: ann @ user manager service\n");
}

TEST(Batch, KernelStatesAndUnknownMicrocode)
{
    // The versions stay the same through the loop, so the digit has to come from the state field
    // and not from a comparison of versions.
    for (const auto& [state, number] : std::vector<std::pair<KernelState, char>>{
             {KernelState::Unknown, '0'}, {KernelState::Current, '1'}, {KernelState::AbiUpgraded, '2'}, {KernelState::Upgraded, '3'}}) {
        RestartVerdict v;
        v.kernel.running = "6.8.0-custom";
        v.kernel.state = state;
        v.microcodeRunning = 0x1000065;
        const std::string lines = formatBatchLines(v, "1.0.0");
        EXPECT_NE(lines.find(std::string("NEEDRESTART-KSTA: ") + number + "\n"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("NEEDRESTART-KEXP"), std::string::npos) << lines;
        // With no installed microcode known, the status is 0 and the expected version is left out,
        // but the running one is still written. The kernel follows the same rule: no installed
        // version, no KEXP line.
        EXPECT_NE(lines.find("NEEDRESTART-UCSTA: 0\nNEEDRESTART-UCCUR: 0x1000065\n"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("NEEDRESTART-UCEXP"), std::string::npos) << lines;
    }
}

} // namespace
