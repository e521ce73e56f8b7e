#include "platform/Programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <windows.h>

namespace fs = std::filesystem;
using platform::findProgram;
using platform::runProgram;

namespace {

const std::string kChild = TESSALY_CHILD_EXE;

// The process id and the counter keep the folders of one test, and of tests running at once,
// apart.
class Folder {
public:
    Folder()
    {
        path = (fs::temp_directory_path() / ("tessaly-programs-" + std::to_string(GetCurrentProcessId()) + "-" +
                                             std::to_string(counter++))).string();
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    // Two letters are enough for a search that goes by name, but Windows cannot start such a file;
    // the test of failed starts uses that.
    std::string file(const std::string& name)
    {
        const std::string p = path + "\\" + name;
        std::ofstream(p, std::ios::binary) << "MZ";
        return p;
    }
    std::string path;
    static inline int counter = 0;
};

// Replaces PATH for as long as the object lives. Tests declare it after their folders, or in an
// inner block, so that the old value is back before the folders are removed.
class PathGuard {
public:
    explicit PathGuard(const std::string& value)
    {
        // The text is copied at once, since the pointer from getenv may not outlast the change
        // below.
        if (const char* old = std::getenv("PATH"))
            saved = old;
        // Sets both the process environment and the C runtime's copy, so that either way of
        // reading PATH sees the same value.
        SetEnvironmentVariableA("PATH", value.c_str());
        _putenv_s("PATH", value.c_str());
    }
    ~PathGuard()
    {
        SetEnvironmentVariableA("PATH", saved.c_str());
        _putenv_s("PATH", saved.c_str());
    }
    std::string saved;
};

TEST(FindProgram, TakesTheFirstProgramOfPathWithItsExtension)
{
    Folder a, b, c;
    a.file("tool.txt");
    const std::string wanted = b.file("tool.exe");
    c.file("tool.exe");
    // The first folder has only tool.txt, the relative and empty entries must be passed over, and
    // the quotes round the second folder must be taken off. The third folder also has a tool.exe,
    // which must lose to the earlier one.
    const PathGuard path(a.path + ";relative;;\"" + b.path + "\";" + c.path);
    EXPECT_EQ(findProgram("tool"), wanted);
    EXPECT_EQ(findProgram("tool.exe"), wanted);
    EXPECT_EQ(findProgram("no-such-tool"), std::nullopt);
    EXPECT_EQ(findProgram(""), std::nullopt);
    EXPECT_EQ(findProgram(wanted), wanted);
    // With a folder given, PATH is not consulted: the first folder has no tool.exe, so nothing is
    // found, though others on PATH have one.
    EXPECT_EQ(findProgram(a.path + "\\tool"), std::nullopt);
    EXPECT_EQ(findProgram(b.path + "\\tool"), wanted);
}

TEST(FindProgram, NeverTakesTheCurrentFolder)
{
    Folder a;
    a.file("tool.exe");
    const fs::path before = fs::current_path();
    fs::current_path(a.path);
    {
        // Both "." and "tools" depend on the current folder, which holds a matching tool.exe at
        // this moment; taking it would make the result depend on where the program was started.
        const PathGuard path(".;tools;C:\\nonexistent");
        EXPECT_EQ(findProgram("tool"), std::nullopt);
    }
    fs::current_path(before);
}

TEST(RunProgram, GivesEveryArgumentBackAsItWasPassed)
{
    // Spaces, quotes, backslashes before a quote and at the end, an empty argument, a shell's
    // metacharacters and a name outside the ANSI code page: each arrives as one argument.
    const std::vector<std::string> arguments{"plain", "two words", "", "say \"hi\"", "C:\\path\\",
                                             "a\\\\\"b", "tab\there", "& | > %PATH% ^", "\xc3\xa9t\xc3\xa9"};
    // The word echo chooses the child's action and is not part of what it prints.
    std::vector<std::string> argv{kChild, "echo"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = runProgram(argv, 1 << 20);
    ASSERT_EQ(result.failure, "");
    EXPECT_EQ(result.exitStatus, 0);
    std::string expected;
    // The brackets make an empty argument visible, as "[]", and show spaces or backslashes lost at
    // either end.
    for (const std::string& a : arguments)
        expected += "[" + a + "]\n";
    // The C runtime's text mode writes CR LF.
    std::string output = result.output;
    for (std::size_t at; (at = output.find("\r\n")) != std::string::npos;)
        output.erase(at, 1);
    EXPECT_EQ(output, expected);
}

// errorsStart is compared with the beginning of the error output only, so "" accepts whatever was
// written there.
struct EndCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    bool signalled;
    std::string errorsStart;
};

class RunProgramEnds : public testing::TestWithParam<EndCase> {};

TEST_P(RunProgramEnds, AsTheProgramEnded)
{
    const EndCase& c = GetParam();
    std::vector<std::string> argv{kChild};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const auto result = runProgram(argv, 1 << 20);
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.signal != 0, c.signalled);
    EXPECT_EQ(result.errors.substr(0, c.errorsStart.size()), c.errorsStart);
}

// An exit code of 300 must arrive whole, not cut to 8 bits, which would give 44. A crash is told
// by a signal other than 0 together with exit status -1.
INSTANTIATE_TEST_SUITE_P(Cases, RunProgramEnds,
                         testing::Values(EndCase{"exit_status", {"exit", "7"}, 7, false, "to standard error"},
                                         EndCase{"exit_zero", {"exit", "0"}, 0, false, "to standard error"},
                                         EndCase{"large_exit_code", {"exit", "300"}, 300, false, ""},
                                         EndCase{"standard_input_is_nul", {"stdin"}, 0, false, ""},
                                         EndCase{"access_violation", {"crash"}, -1, true, ""}),
                         [](const auto& info) { return info.param.name; });

// The child writes 64 KiB of errors as well as "done". If the outputs were read one after the
// other, the child could block on a full error pipe while the reader waited for the first output
// to end.
TEST(RunProgram, ReadsBothOutputsSoABusyStandardErrorNeverStalls)
{
    const auto result = runProgram({kChild, "errors"}, 1 << 20);
    ASSERT_EQ(result.failure, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output.substr(0, 4), "done");
    EXPECT_EQ(result.errors.size(), 64u * 1024u);
}

// The limit passed in, 1 << 20 bytes, is the 1 MiB named in the message. What had been read up to
// then is dropped, not returned as a cut result.
TEST(RunProgram, EndsAProgramWhoseOutputIsTooLarge)
{
    const auto result = runProgram({kChild, "flood"}, 1 << 20);
    EXPECT_EQ(result.failure, "its output is larger than 1 MiB");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitStatus, -1);
}

TEST(RunProgram, NamesAProgramThatCannotStart)
{
    Folder a;
    const std::string notAProgram = a.file("broken.exe");
    // One program is missing and the other exists but is no valid executable; both must be
    // reported with the path and followed by the system's reason.
    for (const std::string& program : {a.path + "\\missing.exe", notAProgram}) {
        const auto result = runProgram({program}, 1 << 20);
        EXPECT_EQ(result.failure.rfind("cannot start " + program + ": ", 0), 0u) << result.failure;
        EXPECT_EQ(result.exitStatus, -1);
    }
    EXPECT_EQ(runProgram({}, 1 << 20).failure, "no program to run");
}

} // namespace
