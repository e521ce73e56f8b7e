/*
 * Checks the texts made from stale libraries and their processes: row cells, the key by file name,
 * the restart command for a unit, the CSV table and the path and name to copy. It also checks when
 * a module counts as running a stale build. The functions are called directly on hand-built
 * values, without a process table: library() supplies the StaleLibrary values, while two of the
 * tests fill the Processes list of a TModuleData.
 */
#include "snapshot/StaleRow.h"

#include <gtest/gtest.h>

#include <memory>

using platform::ModuleState;

namespace {

struct LibraryCase {
    const char* name;
    StaleLibrary library;
    StaleLibraryTexts expected;
};

// Leaves processes empty and both build-ids unset; a test that needs them fills them in
// afterwards, as the table test does.
StaleLibrary library(std::string path, ModuleState state, std::optional<std::string> package = {},
                     std::optional<std::string> version = {}, std::optional<platform::TDateTime> upgradedAt = {})
{
    StaleLibrary l;
    l.path = std::move(path);
    l.state = state;
    l.package = std::move(package);
    l.packageVersion = std::move(version);
    l.upgradedAt = upgradedAt;
    return l;
}

class StaleLibraryRow : public testing::TestWithParam<LibraryCase> {};

TEST_P(StaleLibraryRow, Texts)
{
    const StaleLibraryTexts texts = formatStaleLibrary(GetParam().library);
    EXPECT_EQ(texts.path, GetParam().expected.path);
    EXPECT_EQ(texts.state, GetParam().expected.state);
    EXPECT_EQ(texts.package, GetParam().expected.package);
    EXPECT_EQ(texts.upgradedAt, GetParam().expected.upgradedAt);
}

// Package and version are joined by one space, "libssl3:amd64 3.0.15-1", and without a version no
// space is left behind. The expected time comes from platform::formatDateTime on the same 46375.5,
// so the case checks which formatter is used and does not fix its output.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaleLibraryRow,
    testing::Values(
        LibraryCase{"package_with_version_and_upgrade",
                    library("/usr/lib/libssl.so.3", ModuleState::Replaced, "libssl3:amd64", "3.0.15-1", 46375.5),
                    {"/usr/lib/libssl.so.3", "replaced", "libssl3:amd64 3.0.15-1", platform::formatDateTime(46375.5)}},
        LibraryCase{"package_without_version", library("/usr/lib/libz.so.1", ModuleState::Deleted, "zlib1g:amd64"),
                    {"/usr/lib/libz.so.1", "deleted", "zlib1g:amd64", ""}},
        LibraryCase{"in_no_package", library("/opt/app/libapp.so", ModuleState::Modified),
                    {"/opt/app/libapp.so", "modified", "", ""}},
        LibraryCase{"identical_reinstall", library("/usr/lib/libc.so.6", ModuleState::ReplacedIdentical),
                    {"/usr/lib/libc.so.6", "replaced-identical", "", ""}}),
    [](const testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

TEST(StaleRow, ProcessTexts)
{
    const StaleProcessTexts texts = formatStaleProcess({29049, "/usr/sbin/nginx", "nginx.service", "www-data"});
    EXPECT_EQ(texts.processId, platform::formatProcessId(29049));
    EXPECT_EQ(texts.processName, "/usr/sbin/nginx");
    EXPECT_EQ(texts.unit, "nginx.service");
    EXPECT_EQ(texts.user, "www-data");
}

TEST(StaleRow, KeyIsTheUpperCasedFileName)
{
    EXPECT_EQ(staleLibraryKey(library("/usr/lib/x86_64-linux-gnu/libssl.so.3", ModuleState::Replaced)), "LIBSSL.SO.3");
    // Without a slash the whole path is the file name.
    EXPECT_EQ(staleLibraryKey(library("noslash.so", ModuleState::Deleted)), "NOSLASH.SO");
}

struct UserCase {
    const char* name;
    std::vector<ModuleState> states;
    bool stale;
};

class RunsStaleBuild : public testing::TestWithParam<UserCase> {};

TEST_P(RunsStaleBuild, AnyUserInAStaleState)
{
    TModuleData module(4096, "/usr/lib/libssl.so.3", 1);
    std::uint32_t pid = 100;
    for (ModuleState state : GetParam().states) {
        auto user = std::make_unique<TProcessData>(1, pid++);
        // Has to be set before release(), which leaves user null.
        user->State = state;
        // Ownership leaves the unique_ptr here, and nothing later in the test deletes the object.
        // The users go in under one and the same name, so one_deleted_among_current passes only if
        // the list keeps the second, deleted entry beside the first.
        module.Processes->AddObject("/usr/bin/app", user.release());
    }
    EXPECT_EQ(runsStaleBuild(module), GetParam().stale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunsStaleBuild,
    testing::Values(UserCase{"no_users", {}, false},
                    UserCase{"all_current", {ModuleState::Current, ModuleState::Current}, false},
                    UserCase{"identical_reinstall_is_not_stale", {ModuleState::ReplacedIdentical}, false},
                    UserCase{"special_is_not_stale", {ModuleState::Special}, false},
                    UserCase{"one_deleted_among_current", {ModuleState::Current, ModuleState::Deleted}, true},
                    UserCase{"replaced", {ModuleState::Replaced}, true},
                    UserCase{"modified", {ModuleState::Modified}, true}),
    [](const testing::TestParamInfo<UserCase>& info) { return info.param.name; });

} // namespace

struct RestartCase {
    const char* name;
    std::string unit;
    std::string command;
};

class RestartCommand : public testing::TestWithParam<RestartCase> {};

TEST_P(RestartCommand, OfTheUnit)
{
    EXPECT_EQ(restartCommand(GetParam().unit), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Units, RestartCommand,
    testing::Values(RestartCase{"system_service", "nginx.service", "sudo systemctl restart nginx.service"},
                    RestartCase{"users_scope", "user@1000.service/app-term.scope", "systemctl --user restart app-term.scope"},
                    RestartCase{"users_manager_itself", "user@1000.service", "sudo systemctl restart user@1000.service"},
                    RestartCase{"systemd_itself", "init.scope", "sudo systemctl daemon-reexec"},
                    RestartCase{"no_unit", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StaleRow, TableHasALinePerLibraryAndProcess)
{
    StaleReport report;
    StaleLibrary ssl = library("/usr/lib/libssl.so.3", ModuleState::Replaced, "libssl3:amd64", "3.0.15-1", 46375.5);
    ssl.runningBuildId = "aa11";
    ssl.diskBuildId = "bb22";
    // The second executable has a comma and quotes, so its CSV cell has to be quoted and its inner
    // quotes doubled; its empty unit leaves an empty cell.
    ssl.processes = {{410, "/usr/sbin/nginx", "nginx.service", "www-data"}, {1200, "/usr/bin/py, \"x\"", "", "ann"}};
    // libgone has no processes but still gets a line: two filled cells and nine empty ones, to
    // match the eleven columns of the header.
    report.libraries = {ssl, library("/tmp/libgone.so", ModuleState::Deleted)};
    const std::string csv = staleTable(report, ModuleTableFormat::Csv);
    // The table writes times with isoDateTime, while the row texts above use formatDateTime.
    const std::string upgraded = platform::isoDateTime(46375.5);
    EXPECT_EQ(csv, "Library,State,Package,Package Version,Upgraded At,Running Build-ID,On-Disk Build-ID,Process ID,"
                   "Executable,Unit,User\r\n"
                   "/usr/lib/libssl.so.3,replaced,libssl3:amd64,3.0.15-1," + upgraded + ",aa11,bb22," + platform::formatProcessId(410) + ",/usr/sbin/nginx,nginx.service,www-data\r\n"
                   "/usr/lib/libssl.so.3,replaced,libssl3:amd64,3.0.15-1," + upgraded + ",aa11,bb22," + platform::formatProcessId(1200) + ",\"/usr/bin/py, \"\"x\"\"\",,ann\r\n"
                   "/tmp/libgone.so,deleted,,,,,,,,,\r\n");
}

struct CopyCase {
    const char* name;
    std::string path;
    ModuleState state;
    std::string usable;
    std::string fileName;
};

class CopiedTexts : public testing::TestWithParam<CopyCase> {};

TEST_P(CopiedTexts, PathAndFileNameAsAUserUsesThem)
{
    TModuleData module(4096, GetParam().path, 1);
    auto* process = new TProcessData(1, 10);
    process->State = GetParam().state;
    module.Processes->AddObject("/usr/bin/app", process);
    EXPECT_EQ(usablePath(module), GetParam().usable);
    EXPECT_EQ(moduleFileName(module), GetParam().fileName);
}

// The ending " (deleted)" is cut off for the module whose user is in the state Replaced, but kept
// for the one in the state Current, where it belongs to the file's name. A backslash splits off
// the file name in "C:\Windows\System32\KERNEL32.DLL", yet stays part of it in "/opt/a\b.so".
INSTANTIATE_TEST_SUITE_P(
    Modules, CopiedTexts,
    testing::Values(CopyCase{"own_case", "/usr/lib/x86_64-linux-gnu/libc.so.6", ModuleState::Current,
                             "/usr/lib/x86_64-linux-gnu/libc.so.6", "libc.so.6"},
                    CopyCase{"older_document_keeps_the_kernels_note", "/usr/lib/libssl.so.3 (deleted)", ModuleState::Replaced,
                             "/usr/lib/libssl.so.3", "libssl.so.3"},
                    CopyCase{"a_file_really_named_so", "/opt/x/report (deleted)", ModuleState::Current, "/opt/x/report (deleted)",
                             "report (deleted)"},
                    CopyCase{"backslash_is_part_of_a_unix_name", "/opt/a\\b.so", ModuleState::Current, "/opt/a\\b.so", "a\\b.so"},
                    CopyCase{"windows_path", "C:\\Windows\\System32\\KERNEL32.DLL", ModuleState::Current,
                             "C:\\Windows\\System32\\KERNEL32.DLL", "KERNEL32.DLL"}),
    [](const auto& info) { return std::string(info.param.name); });
