/*
 * Checks the `who` command, which finds the processes that use a module. Bad input must give
 * status 2 with a message and no output, and a pattern without a match gives status 1 with an
 * empty but valid document. For a sure hit the test asks about its own executable and looks for
 * its own process id, in JSON and then in text.
 */
#include "RunTool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace {

const std::string cli = TESSALY_CLI;

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class CliWhoBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliWhoBadInput, StatusTwoAndNothingOnStdout)
{
    const ToolResult r = runTool(cli, GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// For a second pattern or an unknown option, it is enough that the message names the offending
// argument.
INSTANTIATE_TEST_SUITE_P(CliWho, CliWhoBadInput,
                         ::testing::Values(BadCase{"no_pattern", {"who"}, "PATTERN is required"},
                                           BadCase{"empty_pattern", {"who", ""}, "the pattern is empty"},
                                           BadCase{"two_patterns", {"who", "libc", "libz"}, "libz"},
                                           BadCase{"unknown_option", {"who", "--fast", "libc"}, "--fast"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliWho, NoMatchIsStatusOne)
{
    const ToolResult r = runTool(cli, {"who", "--json", "no-module-is-named-so-7f3a9c"});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto document = nlohmann::json::parse(r.out);
    EXPECT_TRUE(document["modules"].empty());
}

TEST(CliWho, FindsThisTestAmongTheUsersOfItsOwnExecutable)
{
    // The test runs its own executable; the tool leaves out only itself.
    char self[4096] = {};
    // `readlink` adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string path(self, std::size_t(n));
    const ToolResult r = runTool(cli, {"who", "--json", "--exact", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto document = nlohmann::json::parse(r.out);
    // With `--exact` the full path must select this one module and no other.
    ASSERT_EQ(document["modules"].size(), 1u);
    const auto& module = document["modules"][0];
    EXPECT_EQ(module["path"], path);
    // Other processes may run the same executable, so the list is searched for this id instead of
    // being compared whole.
    bool found = false;
    for (const auto& p : module["processes"])
        found = found || p["processId"] == std::uint32_t(::getpid());
    EXPECT_TRUE(found) << r.out;

    const ToolResult text = runTool(cli, {"who", "--exact", path});
    ASSERT_EQ(text.status, 0) << text.err;
    // The text must begin with the path on a line of its own.
    EXPECT_EQ(text.out.rfind(path + "\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find(" " + std::to_string(::getpid()) + "  "), std::string::npos) << "decimal pid: " << text.out;
}

} // namespace
