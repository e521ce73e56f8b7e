/*
 * Runs the command-line tool as a child process and checks what its `list` command says about the
 * system's C library. The same module is looked up by path in two JSON documents, one made with
 * `--provenance` and one without, so that the facts are shown to come from the option. A last run
 * checks that the option is refused when the output is text.
 */
#include "RunTool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace {

const std::string cli = TESSALY_CLI;
const std::string libc = "/usr/lib/x86_64-linux-gnu/libc.so.6";

/** The module of a snapshot document whose path is `path`, or null. */
const nlohmann::json* moduleAt(const nlohmann::json& document, const std::string& path)
{
    // The result points into `document`, so the caller must keep the parsed document in a variable
    // that outlives the pointer.
    for (const auto& m : document["modules"])
        if (m["path"] == path)
            return &m;
    return nullptr;
}

TEST(CliListProvenance, ModulesCarryTheirFactsOnlyWhenAskedFor)
{
    if (::access("/var/lib/dpkg/status", R_OK) != 0 || ::access(libc.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no Debian package database or no libc.so.6 here";
    const ToolResult with = runTool(cli, {"list", "--json", "--provenance"});
    ASSERT_EQ(with.status, 0) << with.err;
    const auto document = nlohmann::json::parse(with.out);
    const nlohmann::json* module = moduleAt(document, libc);
    ASSERT_NE(module, nullptr) << "this test's own process maps the C library";
    EXPECT_EQ((*module)["soname"], "libc.so.6");
    EXPECT_EQ((*module)["package"], "libc6:amd64");
    EXPECT_FALSE((*module)["packageVersion"].get<std::string>().empty());
    // The id is hex text: 40 digits stand for 20 bytes.
    EXPECT_EQ((*module)["buildId"].get<std::string>().size(), 40u);

    const ToolResult without = runTool(cli, {"list", "--json"});
    ASSERT_EQ(without.status, 0) << without.err;
    const auto plain = nlohmann::json::parse(without.out);
    const nlohmann::json* bare = moduleAt(plain, libc);
    ASSERT_NE(bare, nullptr);
    // The members must be absent, not merely empty, when the option is not given.
    for (const char* member : {"soname", "buildId", "package", "packageVersion"})
        EXPECT_FALSE(bare->contains(member)) << member;
}

TEST(CliListProvenance, NeedsJson)
{
    const ToolResult r = runTool(cli, {"list", "--provenance"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--provenance requires --json"), std::string::npos) << r.err;
}

} // namespace
