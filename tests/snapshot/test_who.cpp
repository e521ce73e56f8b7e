/*
 * Runs findModuleUsers over a scripted set of processes and checks which mapped files a query
 * selects and which processes are listed under each. system() supplies the processes, facts() the
 * lookup from path to package, and describe() flattens a report into strings so that a whole
 * result compares at once. The table-driven cases cover the ways a query can match; the single
 * tests cover the details that the flattened text leaves out, missing package facts, a file from a
 * foreign root and a table that cannot be read.
 */
#include "platform/ScriptedProcessTable.h"
#include "snapshot/Who.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using platform::ScriptedProcessTable;

const std::string kSsl = "/usr/lib/x86_64-linux-gnu/libssl.so.3";
const std::string kLibc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
const std::string kOtherLibc = "/srv/chroot/lib/x86_64-linux-gnu/libc.so.6";
const std::string kLocal = "/opt/app/libLocal.so";
// Passed to findModuleUsers as the process to leave out. Process 999 maps kLibc, yet libcAll does
// not list it.
const std::uint32_t ownPid = 999;

// The error defaults to None, so only the processes that are meant to fail name one. Modules keep
// the order and the repeats of `paths`.
ScriptedProcessTable::Process process(std::uint32_t pid, std::string exe, std::string user, std::vector<std::string> paths,
                                      platform::TableError error = platform::TableError::None)
{
    ScriptedProcessTable::Process p;
    p.entry.th32ProcessID = pid;
    p.entry.cntUsage = 1;
    p.entry.szExeFile = std::move(exe);
    p.entry.user = std::move(user);
    for (const auto& path : paths)
        p.modules.push_back(ScriptedProcessTable::module(path, 1, 4096));
    p.error = error;
    return p;
}

// Process 120 maps libc twice and must still be listed once. Process 130 has a libc of the same
// name in another directory, which must stay a separate file. Processes 150 and 160 fail in
// different ways and feed the two counters of the report.
std::vector<ScriptedProcessTable::Process> system()
{
    return {
        process(1, "/usr/lib/systemd/systemd", "root", {"/usr/lib/systemd/systemd", kLibc}),
        process(120, "/usr/sbin/nginx", "www-data", {"/usr/sbin/nginx", kSsl, kLibc, kLibc}),
        process(130, "/srv/chroot/bin/sh", "1001", {kOtherLibc}),
        process(140, "/opt/app/app", "alice", {"/opt/app/app", kLocal, kLibc}),
        process(150, "/usr/bin/secret", "bob", {}, platform::TableError::PermissionDenied),
        process(160, "/usr/bin/brief", "alice", {}, platform::TableError::Vanished),
        process(ownPid, "/usr/bin/tessaly-cli", "alice", {kLibc}),
    };
}

WhoFacts facts()
{
    WhoFacts f;
    f.owner = [](const std::string& path) -> std::optional<platform::PackageInfo> {
        static const std::map<std::string, std::string> owners = {
            {kSsl, "libssl3:amd64"}, {kLibc, "libc6:amd64"}, {"/usr/sbin/nginx", "nginx-core"}};
        // A path without an owner gives nullopt, not an empty package; kLocal and kOtherLibc take
        // this way and show up as "-" in the expected texts.
        const auto it = owners.find(path);
        if (it == owners.end())
            return std::nullopt;
        return platform::PackageInfo{it->second, "1.0-1", "", "", ""};
    };
    return f;
}

/** "path|pid user exe,..." for each module of the report. */
std::vector<std::string> describe(const WhoReport& report)
{
    std::vector<std::string> out;
    for (const WhoModule& m : report.modules) {
        // The package stands between path and processes, for example "/opt/app/libLocal.so|-|140
        // alice". Both loops keep the report's order, so comparing the texts checks the order too.
        std::string text = m.path + "|" + (m.package ? m.package->name : "-") + "|";
        for (std::size_t i = 0; i < m.processes.size(); ++i)
            text += (i ? "," : "") + std::to_string(m.processes[i].processId) + " " + m.processes[i].user;
        out.push_back(text);
    }
    return out;
}

struct Case {
    const char* name;
    // The second member asks for a whole match: "libc.so" with true finds nothing, while "LIBC.SO"
    // with false finds both libc files.
    WhoQuery query;
    std::vector<std::string> modules;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// failures then show the name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string libcAll = kLibc + "|libc6:amd64|1 root,120 www-data,140 alice";

// A query may hit the file name, the full path or the package name, and the package also matches
// without its architecture: "libc6" matches "libc6:amd64" exactly. The /srv file is expected
// before the /usr one although process 1 maps the latter first.
const Case cases[] = {
    {"name_substring_case_folded", {"LIBC.SO", false}, {kOtherLibc + "|-|130 1001", libcAll}},
    {"exact_name", {"libc.so.6", true}, {kOtherLibc + "|-|130 1001", libcAll}},
    {"exact_name_does_not_take_a_part", {"libc.so", true}, {}},
    {"path_substring", {"/srv/chroot", false}, {kOtherLibc + "|-|130 1001"}},
    {"exact_path", {kSsl, true}, {kSsl + "|libssl3:amd64|120 www-data"}},
    {"package_with_architecture", {"libssl3:amd64", false}, {kSsl + "|libssl3:amd64|120 www-data"}},
    {"package_without_architecture_exact", {"libc6", true}, {libcAll}},
    {"package_of_an_executable", {"nginx-core", false}, {"/usr/sbin/nginx|nginx-core|120 www-data"}},
    {"mixed_case_name", {"liblocal", false}, {kLocal + "|-|140 alice"}},
    {"no_match", {"libnothing", false}, {}},
};

class WhoMatching : public ::testing::TestWithParam<Case> {};

TEST_P(WhoMatching, GroupsTheMatchingFilesWithTheirProcesses)
{
    ScriptedProcessTable table(system());
    const WhoReport report = findModuleUsers(table, GetParam().query, facts(), ownPid);
    ASSERT_TRUE(report.captured);
    EXPECT_EQ(describe(report), GetParam().modules);
    // This one is process 150. Both counts are independent of the query and hold even where
    // nothing matches.
    EXPECT_EQ(report.unreadableProcesses, 1);
    EXPECT_EQ(report.endedProcesses, 1); // an ended process is gone, not unreadable
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, WhoMatching, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Who, ExecutableAndUserOfEachProcess)
{
    ScriptedProcessTable table(system());
    const WhoReport report = findModuleUsers(table, {"libssl", false}, facts(), ownPid);
    // Stops the test here, since the next line indexes the first element.
    ASSERT_EQ(report.modules.size(), 1u);
    const WhoModule& m = report.modules[0];
    EXPECT_EQ(m.name, "libssl.so.3");
    ASSERT_EQ(m.processes.size(), 1u);
    EXPECT_EQ(m.processes[0].executable, "/usr/sbin/nginx");
    EXPECT_EQ(m.processes[0].user, "www-data");
    EXPECT_EQ(m.package->version, "1.0-1");
}

TEST(Who, WithoutPackageFactsOnlyNamesAndPathsMatch)
{
    ScriptedProcessTable table(system());
    // "libc6" is a package name and no part of "libc.so.6", so without an owner lookup nothing is
    // left to match. "libssl" below still matches by file name.
    EXPECT_TRUE(findModuleUsers(table, {"libc6", false}, {}, ownPid).modules.empty());
    ScriptedProcessTable again(system());
    EXPECT_EQ(findModuleUsers(again, {"libssl", false}, {}, ownPid).modules.size(), 1u);
}

// A container's libc is not the host's: its own entry, and no package of the host's database.
TEST(Who, ContainersFileKeepsApartFromTheHostsAndHasNoHostPackage)
{
    auto processes = system();
    auto container = process(170, "/usr/bin/app", "1002", {kLibc});
    // The path equals that of the host's libc; only this flag tells the two apart.
    container.modules[0].foreignRoot = true;
    processes.push_back(container);
    ScriptedProcessTable table(processes);
    const WhoReport report = findModuleUsers(table, {"libc6", true}, facts(), ownPid);
    EXPECT_EQ(describe(report), (std::vector<std::string>{libcAll}));
    ScriptedProcessTable again(processes);
    const WhoReport byPath = findModuleUsers(again, {kLibc, true}, facts(), ownPid);
    // One path gives two entries, the host's first. The second has no package, which is why the
    // package query above did not return it.
    EXPECT_EQ(describe(byPath), (std::vector<std::string>{libcAll, kLibc + "|-|170 1002"}));
}

TEST(Who, UnreadableTable)
{
    // The false makes the capture fail although the processes are there and would match.
    ScriptedProcessTable table(system(), false);
    const WhoReport report = findModuleUsers(table, {"libc", false}, facts(), ownPid);
    EXPECT_FALSE(report.captured);
    EXPECT_TRUE(report.modules.empty());
}

} // namespace
