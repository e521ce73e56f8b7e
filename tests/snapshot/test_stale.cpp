/*
 * Feeds scripted process tables to findStaleLibraries and checks the report, its one-line summary
 * and its JSON text. module() and process() build the table entries; the StaleGrouping cases turn
 * the report's libraries into strings with describe() and compare them as a list, so the order of
 * entries and of pids counts too. Later tests replace the empty facts with recordingFacts(), which
 * gives fixed answers and notes in an Asked what it was asked.
 */
#include "platform/ScriptedProcessTable.h"
#include "snapshot/Stale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace {

using platform::ModuleState;
using platform::ScriptedProcessTable;

// The defaults give a current file of the host. An empty buildId means that none is known:
// FactsAreAskedOnlyWhenSomethingIsReported expects it to reach the report as std::nullopt.
platform::ModuleEntry module(const std::string& path, ModuleState state = ModuleState::Current, std::string buildId = {},
                             bool foreignRoot = false)
{
    auto entry = ScriptedProcessTable::module(path, 1, 4096);
    entry.state = state;
    entry.runningBuildId = std::move(buildId);
    entry.foreignRoot = foreignRoot;
    return entry;
}

// The cases pair an error with an empty module list. Each process made here belongs to "alice",
// which the user checks further down rely on.
ScriptedProcessTable::Process process(std::uint32_t pid, std::string exe, std::string unit, std::vector<platform::ModuleEntry> modules,
                                      platform::TableError error = platform::TableError::None)
{
    ScriptedProcessTable::Process p;
    p.entry.th32ProcessID = pid;
    p.entry.cntUsage = 1;
    p.entry.szExeFile = std::move(exe);
    p.entry.unit = std::move(unit);
    p.entry.user = "alice";
    p.modules = std::move(modules);
    p.error = error;
    return p;
}

// Sorted as text these run libc, libcrypto, libssl, libz, and the expected lists follow that
// order, so renaming one can reorder a case.
const std::string kSsl = "/usr/lib/x86_64-linux-gnu/libssl.so.3";
const std::string kCrypto = "/usr/lib/x86_64-linux-gnu/libcrypto.so.3";
const std::string kLibc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
const std::string kZ = "/usr/lib/x86_64-linux-gnu/libz.so.1";

/** What one library entry of a case should say: "path|state|pid,pid". */
std::string describe(const StaleLibrary& library)
{
    std::string text = library.path + "|" + platform::moduleStateName(library.state) + "|";
    for (std::size_t i = 0; i < library.processes.size(); ++i)
        text += (i ? "," : "") + std::to_string(library.processes[i].processId);
    return text;
}

// One capture and what the report has to say of it. The two stale counts can be lower than what
// libraries lists, as entries in the states replaced-identical and unknown are listed but not
// counted.
struct Case {
    const char* name;
    std::vector<ScriptedProcessTable::Process> processes;
    std::vector<std::string> libraries; // describe() of each entry, in order
    std::int32_t staleProcesses;
    std::int32_t staleLibraries;
    std::int32_t unreadable;
    // Processes that vanished during the capture, kept out of unreadable. It stands last with a
    // default so that cases without one can leave it out.
    std::int32_t ended = 0;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StaleGrouping : public ::testing::TestWithParam<Case> {};

TEST_P(StaleGrouping, GroupsByPathAndState)
{
    ScriptedProcessTable table(GetParam().processes);
    // The empty braces are facts with no function set, so grouping has to work without asking for
    // packages, build-ids or upgrade times.
    const StaleReport report = findStaleLibraries(table, {});
    ASSERT_TRUE(report.captured);
    std::vector<std::string> got;
    for (const auto& library : report.libraries)
        got.push_back(describe(library));
    EXPECT_EQ(got, GetParam().libraries);
    EXPECT_EQ(report.staleProcesses(), GetParam().staleProcesses);
    EXPECT_EQ(report.staleLibraries(), GetParam().staleLibraries);
    EXPECT_EQ(report.unreadableProcesses, GetParam().unreadable);
    EXPECT_EQ(report.endedProcesses, GetParam().ended);
}

// In OnePathInTwoStatesGivesTwoEntries pids 10 and 12 map libssl as deleted and pid 11 as
// replaced, so one path makes the entries "deleted|10,12" and "replaced|11", counted as 3
// processes and 2 libraries. Among the unreadable processes, PermissionDenied and BadFormat add up
// to 2, while Vanished is the 1 ended. The last case shows that equal path and state still split
// when foreignRoot differs, with the host's entry first.
INSTANTIATE_TEST_SUITE_P(
    Captures, StaleGrouping,
    ::testing::Values(
        Case{"NothingStale",
             {process(10, "/usr/bin/bash", "", {module(kLibc), module("/memfd:x (deleted)", ModuleState::Special)})},
             {}, 0, 0, 0},
        Case{"TwoStaleLibrariesInOneProcess",
             {process(10, "/usr/sbin/nginx", "nginx.service",
                      {module(kSsl, ModuleState::Deleted), module(kCrypto, ModuleState::Replaced), module(kLibc)})},
             {kCrypto + "|replaced|10", kSsl + "|deleted|10"}, 1, 2, 0},
        Case{"ReplacedIdenticalIncludedNotCounted",
             {process(10, "/usr/bin/a", "", {module(kZ, ModuleState::ReplacedIdentical)}),
              process(11, "/usr/bin/b", "", {module(kSsl, ModuleState::Modified)})},
             {kSsl + "|modified|11", kZ + "|replaced-identical|10"}, 1, 1, 0},
        Case{"OnePathInTwoStatesGivesTwoEntries",
             {process(10, "/usr/bin/a", "", {module(kSsl, ModuleState::Deleted)}),
              process(11, "/usr/bin/b", "", {module(kSsl, ModuleState::Replaced)}),
              process(12, "/usr/bin/c", "", {module(kSsl, ModuleState::Deleted)})},
             {kSsl + "|deleted|10,12", kSsl + "|replaced|11"}, 3, 2, 0},
        Case{"ProcessMappingOneFileTwiceListedOnce",
             {process(10, "/usr/bin/a", "", {module(kSsl, ModuleState::Replaced), module(kSsl, ModuleState::Replaced)})},
             {kSsl + "|replaced|10"}, 1, 1, 0},
        Case{"UnreadableProcessesCountedAndPassedOverEndedOnesApart",
             {process(10, "/usr/bin/a", "", {}, platform::TableError::PermissionDenied),
              process(11, "/usr/bin/b", "", {module(kSsl, ModuleState::Replaced)}),
              process(12, "/usr/bin/c", "", {}, platform::TableError::Vanished),
              process(13, "/usr/bin/d", "", {}, platform::TableError::BadFormat)},
             {kSsl + "|replaced|11"}, 1, 1, 2, 1},
        Case{"ReplacedExecutableIsReported",
             {process(10, "/usr/sbin/sshd", "ssh.service", {module("/usr/sbin/sshd", ModuleState::Replaced)})},
             {"/usr/sbin/sshd|replaced|10"}, 1, 1, 0},
        // The table delivers paths without the kernel's note: what is left is the file's name.
        Case{"NoteInAFileNameIsPartOfTheName",
             {process(10, "/usr/bin/a", "", {module("/opt/lib (deleted)", ModuleState::Modified)}),
              process(11, "/usr/bin/b", "", {module("/opt/lib (deleted)", ModuleState::Deleted)})},
             {"/opt/lib (deleted)|deleted|11", "/opt/lib (deleted)|modified|10"}, 2, 2, 0},
        Case{"UnjudgedListedNotCounted",
             {process(10, "/usr/bin/a", "", {module(kZ, ModuleState::Unknown), module(kSsl, ModuleState::Deleted)}),
              process(11, "/usr/bin/b", "", {module(kZ, ModuleState::Unknown)})},
             {kSsl + "|deleted|10", kZ + "|unknown|10,11"}, 1, 1, 0},
        Case{"ContainersFileApartFromTheHostsOfThatPath",
             {process(10, "/usr/bin/a", "", {module(kSsl, ModuleState::Replaced)}),
              process(11, "/usr/bin/b", "", {module(kSsl, ModuleState::Replaced, "", true)})},
             {kSsl + "|replaced|10", kSsl + "|replaced|11"}, 2, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Stale, UnitsAndUsersTravelWithTheProcess)
{
    ScriptedProcessTable table({process(7, "/usr/sbin/nginx", "nginx.service", {module(kSsl, ModuleState::Replaced)}),
                                process(8, "/usr/bin/python3", "user@1000.service/app.scope", {module(kSsl, ModuleState::Replaced)}),
                                process(9, "/usr/bin/sleep", "", {module(kSsl, ModuleState::Replaced)})});
    const StaleReport report = findStaleLibraries(table, {});
    ASSERT_EQ(report.libraries.size(), 1u);
    const auto& p = report.libraries[0].processes;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].unit, "nginx.service");
    EXPECT_EQ(p[1].unit, "user@1000.service/app.scope");
    EXPECT_EQ(p[2].unit, "");
    EXPECT_EQ(p[1].processName, "/usr/bin/python3");
    EXPECT_EQ(p[1].user, "alice");
}

TEST(Stale, CountsProcessesAndDistinctModuleNames)
{
    // Pid 3 cannot be read and is left out of processes, which gives 2. The other two map four
    // modules, but libc.so.6 appears twice and LIBC.SO.6 has the same upper-cased name, so two
    // names remain: LIBC.SO.6 and LIBZ.SO.1.
    ScriptedProcessTable table({process(1, "/a", "", {module(kLibc), module(kZ)}),
                                process(2, "/b", "", {module(kLibc), module("/opt/x/LIBC.SO.6")}),
                                process(3, "/c", "", {}, platform::TableError::PermissionDenied)});
    const StaleReport report = findStaleLibraries(table, {});
    EXPECT_EQ(report.processes, 2);
    EXPECT_EQ(report.modules, 2); // the list keys its rows by the name, upper-cased
}

TEST(Stale, FailedOpenIsNoCapture)
{
    // The second argument makes opening the table fail. captured is what tells this from a system
    // where nothing is stale.
    ScriptedProcessTable table({}, false);
    EXPECT_FALSE(findStaleLibraries(table, {}).captured);
}

// The arguments recordingFacts() saw. owners, buildIds and logs grow in call order, while prepared
// holds the list of the last prepare call alone.
struct Asked {
    std::vector<std::string> prepared, owners, buildIds, logs;
};

// The functions hold a reference to asked, which therefore has to outlive the returned facts and
// the captures made with them.
StaleFacts recordingFacts(Asked& asked)
{
    StaleFacts facts;
    facts.prepare = [&asked](const std::vector<std::string>& paths) { asked.prepared = paths; };
    facts.owner = [&asked](const std::string& path) -> std::optional<platform::PackageInfo> {
        asked.owners.push_back(path);
        if (path == kZ)
            return std::nullopt;
        return platform::PackageInfo{"libssl3:amd64", "3.0.15-1~deb12u1", "", "", ""};
    };
    facts.buildId = [&asked](const std::string& path) {
        asked.buildIds.push_back(path);
        // The same answer for whatever path, and unlike any build-id the tests put into a table
        // entry, so a report's diskBuildId shows its source.
        return std::string("d15c");
    };
    facts.upgradedAt = [&asked](const std::string& package) -> std::optional<platform::TDateTime> {
        asked.logs.push_back(package);
        return 45000.5;
    };
    return facts;
}

TEST(Stale, FactsAreAskedOnlyWhenSomethingIsReported)
{
    // Both captures share this record, so the checks that nothing was asked have to come before
    // the second capture fills it.
    Asked asked;
    ScriptedProcessTable quiet({process(1, "/a", "", {module(kLibc)})});
    findStaleLibraries(quiet, recordingFacts(asked));
    EXPECT_TRUE(asked.prepared.empty());
    EXPECT_TRUE(asked.owners.empty());
    EXPECT_TRUE(asked.buildIds.empty());

    ScriptedProcessTable table({process(1, "/a", "", {module(kSsl, ModuleState::Deleted, "0ld"),
                                                     module(kZ, ModuleState::Replaced)})});
    const StaleReport report = findStaleLibraries(table, recordingFacts(asked));
    EXPECT_EQ(asked.prepared, (std::vector<std::string>{kSsl, kZ}));
    EXPECT_EQ(asked.buildIds, (std::vector<std::string>{kZ})); // nothing is at a deleted library's path
    // The upgrade time is asked for under the package name that owner gave. libz has no owner
    // here, so no question follows for it.
    EXPECT_EQ(asked.logs, (std::vector<std::string>{"libssl3:amd64"}));
    ASSERT_EQ(report.libraries.size(), 2u);
    const auto& ssl = report.libraries[0];
    EXPECT_EQ(ssl.package, "libssl3:amd64");
    EXPECT_EQ(ssl.packageVersion, "3.0.15-1~deb12u1");
    EXPECT_EQ(ssl.runningBuildId, "0ld");
    EXPECT_EQ(ssl.diskBuildId, std::nullopt);
    EXPECT_EQ(ssl.upgradedAt, 45000.5);
    const auto& z = report.libraries[1];
    EXPECT_EQ(z.package, std::nullopt);
    EXPECT_EQ(z.upgradedAt, std::nullopt);
    EXPECT_EQ(z.diskBuildId, "d15c");
    EXPECT_EQ(z.runningBuildId, std::nullopt);
}

// A container's library: the host's package database and files say nothing of it, the build-id
// of the file at its path comes from the process table, which looked inside the container.
TEST(Stale, ContainersLibraryTakesNoFactOfTheHost)
{
    Asked asked;
    auto inside = module(kSsl, ModuleState::Replaced, "0ld", true);
    inside.diskBuildId = "c0ffee";
    // The host's libz in the same process has to be asked about as usual: foreignRoot sets apart
    // the single entry, not the whole process.
    ScriptedProcessTable table({process(1, "/a", "", {inside, module(kZ, ModuleState::Replaced)})});
    const StaleReport report = findStaleLibraries(table, recordingFacts(asked));
    EXPECT_EQ(asked.prepared, (std::vector<std::string>{kZ}));
    EXPECT_EQ(asked.owners, (std::vector<std::string>{kZ}));
    EXPECT_EQ(asked.buildIds, (std::vector<std::string>{kZ}));
    ASSERT_EQ(report.libraries.size(), 2u);
    const auto& ssl = report.libraries[0];
    EXPECT_TRUE(ssl.foreignRoot);
    EXPECT_EQ(ssl.package, std::nullopt);
    EXPECT_EQ(ssl.diskBuildId, "c0ffee");
    EXPECT_EQ(ssl.runningBuildId, "0ld");
}

TEST(Stale, SummaryLine)
{
    // The expected text is the map key, so no two cases may share one. The first report does hold
    // an entry, a replaced-identical libz, yet nothing counts as stale. In the last, pid 1 uses
    // both libraries and pids 2 and 3 one each: four uses, but 3 processes and 2 libraries.
    const std::map<std::string, std::vector<ScriptedProcessTable::Process>> cases = {
        {"No process uses a deleted or replaced library.",
         {process(1, "/a", "", {module(kZ, ModuleState::ReplacedIdentical)})}},
        {"1 process uses 1 stale library", {process(1, "/a", "", {module(kZ, ModuleState::Deleted)})}},
        {"3 processes use 2 stale libraries",
         {process(1, "/a", "", {module(kZ, ModuleState::Deleted), module(kSsl, ModuleState::Replaced)}),
          process(2, "/b", "", {module(kZ, ModuleState::Deleted)}), process(3, "/c", "", {module(kSsl, ModuleState::Replaced)})}},
    };
    for (const auto& [expected, processes] : cases) {
        ScriptedProcessTable table(processes);
        EXPECT_EQ(staleSummary(findStaleLibraries(table, {})), expected);
    }
}

TEST(Stale, JsonDocumentNamesEveryFactAndNullForTheUnknown)
{
    ScriptedProcessTable table({process(42, "/usr/sbin/nginx", "nginx.service", {module(kSsl, ModuleState::Deleted, "ab12")}),
                                process(43, "/usr/bin/x", "", {module(kZ, ModuleState::ReplacedIdentical)})});
    Asked asked;
    StaleReport report = findStaleLibraries(table, recordingFacts(asked));
    report.host = "web-1";
    const auto doc = nlohmann::json::parse(writeStaleJson(report));
    EXPECT_EQ(doc["format"], "tessaly-stale");
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["host"], "web-1");
    EXPECT_EQ(doc["unreadableProcesses"], 0);
    EXPECT_TRUE(doc["createdAt"].is_string());
    ASSERT_EQ(doc["libraries"].size(), 2u);
    const auto& ssl = doc["libraries"][0];
    EXPECT_EQ(ssl["path"], kSsl);
    EXPECT_EQ(ssl["state"], "deleted");
    EXPECT_EQ(ssl["package"], "libssl3:amd64");
    EXPECT_EQ(ssl["runningBuildId"], "ab12");
    EXPECT_TRUE(ssl["diskBuildId"].is_null());
    EXPECT_TRUE(ssl["upgradedAt"].is_string());
    // Compares the whole object, so a key added to or dropped from a process breaks this check
    // too.
    EXPECT_EQ(ssl["processes"][0], (nlohmann::json{{"processId", 42}, {"processName", "/usr/sbin/nginx"},
                                                    {"unit", "nginx.service"}, {"user", "alice"}}));
    // Listed although replaced-identical does not count as stale. Its nulls come from
    // recordingFacts(), which names no owner for libz, and from the empty unit of pid 43.
    const auto& z = doc["libraries"][1];
    EXPECT_EQ(z["state"], "replaced-identical");
    EXPECT_TRUE(z["package"].is_null());
    EXPECT_TRUE(z["packageVersion"].is_null());
    EXPECT_TRUE(z["upgradedAt"].is_null());
    EXPECT_TRUE(z["processes"][0]["unit"].is_null());
}

} // namespace
