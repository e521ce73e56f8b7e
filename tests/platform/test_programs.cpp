/*
 * Checks that a program is looked up along PATH by strict rules, and that a run reports exit
 * status, signal, output and failure separately. The lookup tests lay out folders holding files of
 * the same name and swap PATH for one scope. The run tests write a shell script for each table
 * row, start it with fixed arguments and compare the result field by field.
 */
#include "platform/Programs.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::findProgram;
using platform::runProgram;

namespace {

/** A folder of the test's own with files made readable, or executable, on the spot. */
class Folder {
public:
    Folder() : path(folder_.path()) {}
    std::string file(const std::string& name, const std::string& text, bool executable)
    {
        const std::string p = folder_.write(name, text);
        ::chmod(p.c_str(), executable ? 0755 : 0644);
        return p;
    }

private:
    // Has to stay above path: members are initialised in the order of declaration, and the
    // constructor fills path from this folder.
    testing_support::TempFolder folder_{"programs"};

public:
    const std::string path;
};

class PathGuard {
public:
    explicit PathGuard(const std::string& value)
    {
        if (const char* old = std::getenv("PATH"))
            saved = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathGuard() { ::setenv("PATH", saved.c_str(), 1); }
    std::string saved;
};

TEST(FindProgram, TakesTheFirstExecutableOfPath)
{
    Folder a, b;
    a.file("tool", "#!/bin/sh\n", false);
    const std::string wanted = b.file("tool", "#!/bin/sh\n", true);
    // The search must pass an empty entry, a file of the right name without the execute bit and a
    // relative entry before it reaches b.
    const PathGuard path(":" + a.path + ":relative:" + b.path);
    EXPECT_EQ(findProgram("tool"), wanted);
    EXPECT_EQ(findProgram("no-such-tool"), std::nullopt);
    EXPECT_EQ(findProgram(""), std::nullopt);
    EXPECT_EQ(findProgram(wanted), wanted);
    EXPECT_EQ(findProgram(a.path + "/tool"), std::nullopt);
}

TEST(FindProgram, NeverTakesTheCurrentFolder)
{
    Folder a;
    a.file("tool", "#!/bin/sh\n", true);
    // The current folder belongs to the whole process, and a is deleted when the test ends, so
    // later tests need the old one back.
    const fs::path before = fs::current_path();
    fs::current_path(a.path);
    {
        // An empty entry and "." both mean the current folder, which holds an executable tool
        // here, so finding nothing shows that both are passed over.
        const PathGuard path(":.:/nonexistent");
        EXPECT_EQ(findProgram("tool"), std::nullopt);
    }
    fs::current_path(before);
}

struct RunCase {
    const char* name;
    std::string script;
    int exitStatus;
    int signal;
    std::string output;
    std::string errors;
    bool fails;
};

class RunProgram : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunProgram, ReportsHowTheProgramEnded)
{
    const RunCase& c = GetParam();
    Folder folder;
    const std::string program = folder.file("prog", "#!/bin/sh\n" + c.script + "\n", true);
    const auto r = runProgram({program, "first arg", "$HOME"}, 1 << 20);
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(!r.failure.empty(), c.fails) << r.failure;
}

// A signal or an exceeded limit gives exit status -1, while 126 from a script stays an ordinary
// status. The last case writes 3000000 bytes against the limit of 1048576 and expects a failure
// with no output at all.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunProgram,
    ::testing::Values(RunCase{"success_with_output", "printf 'out'; printf 'err' >&2", 0, 0, "out", "err", false},
                      RunCase{"arguments_pass_unchanged", "printf '%s|%s' \"$1\" \"$2\"", 0, 0, "first arg|$HOME", "", false},
                      RunCase{"exit_status", "exit 126", 126, 0, "", "", false},
                      RunCase{"input_is_empty", "cat; exit 3", 3, 0, "", "", false},
                      RunCase{"killed_by_a_signal", "kill -TERM $$", -1, 15, "", "", false},
                      RunCase{"output_past_the_limit", "head -c 3000000 /dev/zero", -1, 0, "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunProgram, AProgramThatCannotStartIsAFailure)
{
    const auto r = runProgram({"/nonexistent/tessaly/prog"}, 1024);
    EXPECT_EQ(r.exitStatus, -1);
    EXPECT_NE(r.failure.find("cannot start"), std::string::npos) << r.failure;
}

} // namespace
