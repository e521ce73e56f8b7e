/*
 * Checks the `stale` and `metrics` commands by running the tool and judging its exit status,
 * standard output and error text. The `stale` tests look at the live system, so they accept either
 * outcome and check that status and output agree. The `metrics` tests write into a temporary
 * folder that holds an older file, which a good run must replace and a failed run must leave as it
 * was. In both cases the folder may hold no other file afterwards.
 */
#include "RunTool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
const std::string kCli = TESSALY_CLI;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/** A folder of the test's own, removed afterwards. */
class Folder {
public:
    // The process id keeps test programs running side by side apart, and `name` keeps the folders
    // of one program apart. Removing the path first clears what an earlier process with the same
    // id may have left.
    explicit Folder(const std::string& name)
        : path_(fs::temp_directory_path() / ("tessaly-cli-" + name + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder()
    {
        // A test may have taken away the owner's write permission, without which the entries
        // inside could not be deleted, so it is given back first.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(path_);
    }
    const fs::path& path() const { return path_; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        // A directory is read in no fixed order. Sorting lets callers compare the result with a
        // plain list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

struct BadUsage {
    const char* name;
    std::vector<std::string> args;
};

// GoogleTest finds this function by the argument's type and shows the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const BadUsage& c, std::ostream* os) { *os << c.name; }

class CliBadUsage : public ::testing::TestWithParam<BadUsage> {};

TEST_P(CliBadUsage, StatusTwoAndNothingOnStandardOutput)
{
    const auto r = runTool(kCli, GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

// The last argument turns the case name into part of the test name, so names must be unique here
// and hold only characters GoogleTest accepts, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Options, CliBadUsage,
    ::testing::Values(BadUsage{"StaleUnknownOption", {"stale", "--bogus"}},
                      BadUsage{"StaleStrayArgument", {"stale", "extra"}},
                      BadUsage{"MetricsUnknownOption", {"metrics", "--bogus"}},
                      BadUsage{"MetricsTextfileWithoutFolder", {"metrics", "--textfile"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliMetrics, UnwritableStandardOutputIsAFailure)
{
    for (const char* command : {"metrics", "stale"}) {
        // The shell takes the first argument after the script as `$0` and the next as `$1`, so it
        // runs the tool with `command`. Writes to /dev/full fail as on a full disk, while standard
        // error still reaches the test.
        const auto r = runTool("/bin/sh", {"-c", "\"$0\" $1 > /dev/full", kCli, command});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("standard output could not be written"), std::string::npos) << r.err;
    }
}

TEST(CliStale, JsonDocumentOfTheLiveSystem)
{
    const auto r = runTool(kCli, {"stale", "--json"});
    // What the machine runs decides between 0 and 1, so both are good. Any other status means
    // there is no document to judge.
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["format"], "tessaly-stale");
    EXPECT_EQ(doc["version"], 1);
    EXPECT_TRUE(doc["createdAt"].is_string());
    EXPECT_TRUE(doc["unreadableProcesses"].is_number_integer());
    EXPECT_TRUE(doc["libraries"].is_array());
    // A reinstalled build and a mapping that could not be judged are listed, never counted.
    EXPECT_EQ(r.status == 1, std::any_of(doc["libraries"].begin(), doc["libraries"].end(), [](const auto& l) {
                  // A document whose entries are all `unknown` must therefore come with status 0,
                  // while one entry in some other state, `replaced-identical` aside, asks for
                  // status 1.
                  return l["state"] != "replaced-identical" && l["state"] != "unknown";
              }));
}

TEST(CliStale, TextEndsWithTheSummary)
{
    const auto r = runTool(kCli, {"stale"});
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
    // The search starts before the final newline to find the one that ends the line before. For
    // "a\nb\n" it starts at index 2, finds index 1 and leaves "b\n". With a single line nothing is
    // found, and `npos + 1` wraps to 0, which keeps the whole text.
    const auto last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    if (r.status == 0)
        EXPECT_EQ(last, "No process uses a deleted or replaced library.\n");
    else
        EXPECT_NE(last.find(" stale librar"), std::string::npos) << last;
}

TEST(CliMetrics, WritesTheTextfileAndLeavesNoTemporary)
{
    Folder folder("metrics");
    // The old file has to be replaced, not added to: the check below wants the HELP line at the
    // very start.
    std::ofstream(folder.path() / "tessaly.prom") << "# old\n";
    const auto r = runTool(kCli, {"metrics", "--textfile", folder.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"tessaly.prom"});
    const std::string text = slurp(folder.path() / "tessaly.prom");
    // With a start position of 0, `rfind` can match only at the beginning, so this is a test for a
    // prefix.
    EXPECT_EQ(text.rfind("# HELP tessaly_info ", 0), 0u);
    EXPECT_NE(text.find("\ntessaly_processes "), std::string::npos);

    const auto out = runTool(kCli, {"metrics"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_NE(out.out.find("\n# TYPE tessaly_stale_processes gauge\n"), std::string::npos);
}

/** How a write into the folder is made to fail. */
enum class Fault { NoFolder, NotAFolder, Unwritable, Full };

struct WriteCase {
    const char* name;
    Fault fault;
    const char* message; // part of the error line
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class CliMetricsWrite : public ::testing::TestWithParam<WriteCase> {};

// Each case makes the write fail in its own way, then all share the same checks: status 2, one
// error line, nothing on standard output, and the old file alone in the folder with its content
// whole.
TEST_P(CliMetricsWrite, FailureKeepsTheOldFileAndLeavesNoTemporary)
{
    Folder folder("metrics-fault");
    const std::string old = "# the last good figures\n";
    std::ofstream(folder.path() / "tessaly.prom") << old;
    std::string target = folder.path().string();
    ToolResult r;
    switch (GetParam().fault) {
    case Fault::NoFolder:
        target += "/missing";
        r = runTool(kCli, {"metrics", "--textfile", target});
        break;
    case Fault::NotAFolder:
        // The planted file itself is passed where a folder is expected.
        target += "/tessaly.prom";
        r = runTool(kCli, {"metrics", "--textfile", target});
        break;
    case Fault::Unwritable:
        // This is mode 0555: the folder can still be entered and listed, but no entry can be
        // created, renamed or removed in it.
        fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        // Root writes into any folder: the tool then runs as nobody, for whom the folder is closed.
        if (::geteuid() == 0)
            r = runTool("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", kCli, "metrics",
                                             "--textfile", target});
        else
            r = runTool(kCli, {"metrics", "--textfile", target});
        break;
    case Fault::Full: {
        // A folder that fills up: the tool may write no file past 512 bytes (the figures are
        // longer). The signal a write past the limit raises is the tool's own to handle.
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        // A child process inherits its parent's limits, so lowering the test's own limit reaches
        // the tool. Only the soft limit changes. The hard one stays, which lets a process without
        // privileges raise the soft limit again. It must be restored right after the run because
        // it also binds files the test itself writes.
        small.rlim_cur = 512;
        ::setrlimit(RLIMIT_FSIZE, &small);
        r = runTool(kCli, {"metrics", "--textfile", target});
        ::setrlimit(RLIMIT_FSIZE, &saved);
        break;
    }
    }
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // The first newline must also be the last character, so a second line of error text fails the
    // test.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err; // one line
    fs::permissions(folder.path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"tessaly.prom"});
    // Comparing the whole content also catches a file that was cut short or partly overwritten.
    EXPECT_EQ(slurp(folder.path() / "tessaly.prom"), old);
}

// The first two cases fix the wording of the reason. The last two fix only the file name and
// colon, so whatever reason the tool gives after them is accepted.
INSTANTIATE_TEST_SUITE_P(
    Faults, CliMetricsWrite,
    ::testing::Values(WriteCase{"MissingFolder", Fault::NoFolder, "missing: no such folder"},
                      WriteCase{"FileInsteadOfFolder", Fault::NotAFolder, "tessaly.prom: not a folder"},
                      WriteCase{"UnwritableFolder", Fault::Unwritable, "tessaly.prom: "},
                      WriteCase{"FullFolder", Fault::Full, "tessaly.prom: "}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
