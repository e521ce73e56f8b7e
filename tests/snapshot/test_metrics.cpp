/*
 * Hand-made reports go through formatMetrics and formatRestartMetrics, and the text that comes
 * back is compared with the expected samples. The helper library() builds the entries of a report,
 * and samples() cuts one family's lines out of the text, so a test can check a family without
 * fixing the rest. Between them the tests settle which module states count as stale, how processes
 * are counted per series, where the list of series is cut, and how labels are escaped.
 */
#include "snapshot/Metrics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::ModuleState;

// Executable and user are the same for each process, since the expected series depend on pid and
// unit alone.
StaleLibrary library(const std::string& path, ModuleState state, std::optional<std::string> package,
                     std::vector<std::pair<std::uint32_t, std::string>> processes)
{
    StaleLibrary l;
    l.path = path;
    l.state = state;
    l.package = std::move(package);
    for (auto& [pid, unit] : processes)
        l.processes.push_back({pid, "/usr/bin/p", unit, "root"});
    return l;
}

/** The sample lines of one family, in order. */
std::vector<std::string> samples(const std::string& text, const std::string& family)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Calling rfind with position 0 makes it a prefix test. The brace or space after the name
        // keeps out a longer family name that starts alike, and HELP and TYPE lines drop out
        // because they begin with '#'.
        if (line.rfind(family + "{", 0) == 0 || line.rfind(family + " ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

TEST(Metrics, EveryFamilyHasHelpTypeAndNoTimestamp)
{
    StaleReport report;
    report.captured = true;
    report.processes = 12;
    report.unreadableProcesses = 3;
    report.modules = 40;
    report.captureSeconds = 0.25;
    report.createdAt = 45000;
    // Two processes, one of them in no unit: the library series gets 2, while a.service and the
    // label "(none)" get 1 each.
    report.libraries.push_back(library("/lib/libssl.so.3", ModuleState::Deleted, "libssl3:amd64", {{1, "a.service"}, {2, ""}}));
    report.libraries.push_back(library("/lib/libz.so.1", ModuleState::ReplacedIdentical, "zlib1g:amd64", {{3, "b.service"}}));
    // Not judged: neither stale nor a unit's to restart, but counted on its own.
    report.libraries.push_back(library("/lib/libx.so.1", ModuleState::Unknown, "x:amd64", {{4, "c.service"}}));
    const std::string text = formatMetrics(report, "1.0.0");
    for (const char* family : {"tessaly_info", "tessaly_processes", "tessaly_unreadable_processes", "tessaly_modules",
                               "tessaly_stale_processes", "tessaly_stale_libraries", "tessaly_unknown_libraries",
                               "tessaly_stale_library_processes",
                               "tessaly_stale_unit_processes", "tessaly_capture_duration_seconds",
                               "tessaly_last_capture_timestamp_seconds"}) {
        EXPECT_NE(text.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
        EXPECT_NE(text.find(std::string("# TYPE ") + family + " gauge\n"), std::string::npos) << family;
        for (const auto& line : samples(text, family)) { // name, optional labels, one value: no timestamp
            // The search starts at the first character of the value: two past the last '}' where
            // there are labels, else one past the first space. In tessaly_info{version="1.0.0"} 1
            // that is the final 1. Any space from there on would mean a further field, which is
            // where a timestamp stands.
            EXPECT_EQ(line.find(' ', line.rfind('}') == std::string::npos ? line.find(' ') + 1 : line.rfind('}') + 2),
                      std::string::npos) << line;
        }
    }
    EXPECT_EQ(samples(text, "tessaly_info"), (std::vector<std::string>{"tessaly_info{version=\"1.0.0\"} 1"}));
    EXPECT_EQ(samples(text, "tessaly_processes"), (std::vector<std::string>{"tessaly_processes 12"}));
    EXPECT_EQ(samples(text, "tessaly_unreadable_processes"), (std::vector<std::string>{"tessaly_unreadable_processes 3"}));
    EXPECT_EQ(samples(text, "tessaly_modules"), (std::vector<std::string>{"tessaly_modules 40"}));
    // Pids 1 and 2 only: pid 3 holds a ReplacedIdentical library and pid 4 an Unknown one, and
    // neither state counts as stale.
    EXPECT_EQ(samples(text, "tessaly_stale_processes"), (std::vector<std::string>{"tessaly_stale_processes 2"}));
    EXPECT_EQ(samples(text, "tessaly_stale_libraries"), (std::vector<std::string>{"tessaly_stale_libraries 1"}));
    EXPECT_EQ(samples(text, "tessaly_unknown_libraries"), (std::vector<std::string>{"tessaly_unknown_libraries 1"}));
    EXPECT_EQ(samples(text, "tessaly_stale_library_processes"),
              (std::vector<std::string>{"tessaly_stale_library_processes{library=\"libssl.so.3\",package=\"libssl3:amd64\"} 2"}));
    EXPECT_EQ(samples(text, "tessaly_stale_unit_processes"),
              (std::vector<std::string>{"tessaly_stale_unit_processes{unit=\"(none)\"} 1",
                                        "tessaly_stale_unit_processes{unit=\"a.service\"} 1"}));
    EXPECT_EQ(samples(text, "tessaly_capture_duration_seconds"), (std::vector<std::string>{"tessaly_capture_duration_seconds 0.25"}));
    EXPECT_EQ(text.back(), '\n');
}

struct CapCase {
    const char* name;
    int libraries;      // stale libraries, library i held by i + 1 processes
    std::size_t series; // expected series of the library family
    std::string last;   // expected last series
};

// GoogleTest finds this overload by argument-dependent lookup and shows a failing parameter by its
// name instead of its bytes.
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class MetricsCaps : public ::testing::TestWithParam<CapCase> {};

TEST_P(MetricsCaps, LargestFiftyAndTheRestAsOther)
{
    StaleReport report;
    // The pid runs on across libraries, so no process holds two of them and the count for
    // "(other)" is a plain sum.
    std::uint32_t pid = 1;
    for (int i = 0; i < GetParam().libraries; ++i) {
        std::vector<std::pair<std::uint32_t, std::string>> processes;
        for (int k = 0; k <= i; ++k)
            processes.emplace_back(pid++, "u" + std::to_string(i) + ".service");
        // Each library brings a unit of its own, so the unit family has the same counts and meets
        // the same cap. Starting at 100 keeps all the names three digits wide.
        report.libraries.push_back(library("/lib/lib" + std::to_string(100 + i) + ".so", ModuleState::Replaced, "", processes));
    }
    const std::string text = formatMetrics(report, "1.0.0");
    const auto lines = samples(text, "tessaly_stale_library_processes");
    ASSERT_EQ(lines.size(), GetParam().series);
    EXPECT_EQ(lines.empty() ? "" : lines.back(), GetParam().last);
    if (!lines.empty()) { // the largest first
        // Library i is named 100 + i and has i + 1 processes, so the last one made is the largest:
        // of sixty, lib159 with 60 processes comes first.
        EXPECT_EQ(lines.front().rfind("tessaly_stale_library_processes{library=\"lib" + std::to_string(99 + GetParam().libraries), 0), 0u);
    }
    const auto units = samples(text, "tessaly_stale_unit_processes");
    EXPECT_EQ(units.size(), GetParam().series);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, MetricsCaps,
    ::testing::Values(
        CapCase{"None", 0, 0, ""},
        CapCase{"FiftyFit", 50, 50, "tessaly_stale_library_processes{library=\"lib100.so\",package=\"\"} 1"},
        // Sixty libraries held by 1..60 processes: the ten smallest (1..10) sum to 55.
        CapCase{"SixtyGiveFiftyAndOther", 60, 51, "tessaly_stale_library_processes{library=\"(other)\",package=\"\"} 55"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EscapeCase {
    const char* name;
    std::string raw;
    std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class MetricsLabels : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(MetricsLabels, EscapedAsTheFormatWants)
{
    EXPECT_EQ(metricsLabelValue(GetParam().raw), GetParam().escaped);
}

// The compiler reads each literal first, so four backslashes in the source are two in the output.
// A newline becomes a backslash and the letter n, which keeps a sample on one line. The stray byte
// 0xff turns into the three bytes of U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Texts, MetricsLabels,
    ::testing::Values(EscapeCase{"Plain", "libssl.so.3", "libssl.so.3"},
                      EscapeCase{"Quote", "lib\"q\".so", "lib\\\"q\\\".so"},
                      EscapeCase{"Backslash", "lib\\b.so", "lib\\\\b.so"},
                      EscapeCase{"Newline", "lib\nn.so", "lib\\nn.so"},
                      EscapeCase{"AllThree", "a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
                      EscapeCase{"Utf8Kept", "libé.so", "libé.so"},
                      EscapeCase{"StrayByteReplaced", "lib\xff.so", "lib\xEF\xBF\xBD.so"},
                      EscapeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Metrics, LibraryLabelIsTheFileNameAndPackageMayBeEmpty)
{
    StaleReport report;
    // The file name itself holds a quote, a backslash and a newline, so cutting the path and
    // escaping are checked together. An absent package still gives a label, with an empty text.
    report.libraries.push_back(library("/opt/app/lib\"x\\\n.so", ModuleState::Deleted, std::nullopt, {{5, "app.service"}}));
    report.libraries.push_back(library("/usr/lib/libssl.so.3", ModuleState::Deleted, "libssl3:amd64", {{5, "app.service"}}));
    // Same file name and package as the entry above, so both feed one series. Its processes are
    // the union of {5} and {5, 6}: 2, not 3.
    report.libraries.push_back(library("/usr/lib/libssl.so.3", ModuleState::Replaced, "libssl3:amd64", {{5, "app.service"}, {6, "app.service"}}));
    const std::string text = formatMetrics(report, "1.0.0");
    // One process counted once per series, whatever number of its files share the labels.
    EXPECT_EQ(samples(text, "tessaly_stale_library_processes"),
              (std::vector<std::string>{"tessaly_stale_library_processes{library=\"libssl.so.3\",package=\"libssl3:amd64\"} 2",
                                        "tessaly_stale_library_processes{library=\"lib\\\"x\\\\\\n.so\",package=\"\"} 1"}));
    EXPECT_EQ(samples(text, "tessaly_stale_unit_processes"),
              (std::vector<std::string>{"tessaly_stale_unit_processes{unit=\"app.service\"} 2"}));
    EXPECT_EQ(text.find("/opt/app"), std::string::npos);
}

} // namespace

namespace {

TEST(Metrics, SuspiciousFindingsOneSeriesPerReasonWithoutPidOrPath)
{
    StaleReport stale;
    stale.captured = true;
    SuspiciousReport suspicious;
    suspicious.captured = true;
    // Findings are counted, not files: pids 10 and 11 share path and reason and still give 2.
    suspicious.findings = {{10, "/usr/bin/a", "root", "/dev/shm/x.so", SuspiciousReason::WritablePath, "in /dev/shm"},
                           {11, "/usr/bin/b", "root", "/dev/shm/x.so", SuspiciousReason::WritablePath, "in /dev/shm"},
                           {12, "/usr/bin/c", "root", std::nullopt, SuspiciousReason::AnonymousExecutable, "4 KiB"}};
    const std::string text = formatMetrics(stale, "1.0.0", &suspicious);
    // Reasons without a finding are written as 0, so a series does not vanish when its last
    // finding goes away.
    EXPECT_EQ(samples(text, "tessaly_suspicious_findings"),
              (std::vector<std::string>{"tessaly_suspicious_findings{reason=\"writable-path\"} 2",
                                        "tessaly_suspicious_findings{reason=\"memfd\"} 0",
                                        "tessaly_suspicious_findings{reason=\"preload\"} 0",
                                        "tessaly_suspicious_findings{reason=\"unpackaged\"} 0",
                                        "tessaly_suspicious_findings{reason=\"modified-package-file\"} 0",
                                        "tessaly_suspicious_findings{reason=\"anonymous-executable\"} 1"}));
    EXPECT_NE(text.find("# TYPE tessaly_suspicious_findings gauge\n"), std::string::npos);
    EXPECT_EQ(text.find("/dev/shm"), std::string::npos);
    // Without the third argument the family is left out altogether, rather than written as zeros.
    EXPECT_EQ(formatMetrics(stale, "1.0.0").find("tessaly_suspicious"), std::string::npos);
}

TEST(Metrics, RestartFamiliesOneSeriesPerReasonName)
{
    RestartVerdict verdict;
    verdict.captured = true;
    // The second flag entry must not raise the value, because a series tells presence (0 or 1) and
    // is no count. The output also has its own order: system-process is written before kernel,
    // whatever comes first here.
    verdict.reasons = {{"kernel", "running 6.1.0-17-amd64"}, {"flag", "/run/reboot-required"}, {"flag", "twice"}};
    // Default-made entries are enough, as only the number of units and sessions is written. The
    // untouched containers still give a line with 0.
    verdict.units.resize(2);
    verdict.sessions.resize(1);
    EXPECT_EQ(formatRestartMetrics(verdict),
              "# HELP tessaly_reboot_required 1 where this reason for a reboot is present, else 0.\n"
              "# TYPE tessaly_reboot_required gauge\n"
              "tessaly_reboot_required{reason=\"system-process\"} 0\n"
              "tessaly_reboot_required{reason=\"kernel\"} 1\n"
              "tessaly_reboot_required{reason=\"kernel-abi\"} 0\n"
              "tessaly_reboot_required{reason=\"microcode\"} 0\n"
              "tessaly_reboot_required{reason=\"flag\"} 1\n"
              "# HELP tessaly_restart_units System and user units that run a stale file and are to be restarted.\n"
              "# TYPE tessaly_restart_units gauge\n"
              "tessaly_restart_units 2\n"
              "# HELP tessaly_restart_sessions Login sessions whose processes run a stale file: log out and in.\n"
              "# TYPE tessaly_restart_sessions gauge\n"
              "tessaly_restart_sessions 1\n"
              "# HELP tessaly_restart_containers Containers whose processes run a stale file and are to be restarted.\n"
              "# TYPE tessaly_restart_containers gauge\n"
              "tessaly_restart_containers 0\n");
}

} // namespace
