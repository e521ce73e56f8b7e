/*
 * Runs the command-line tool and judges list, compare, --help and misuse by exit status, standard
 * output and standard error. Snapshots come either live from list --json or from documents built
 * in memory and written with writeSnapshotJson; tempFile turns them into files for compare. JSON
 * output is read back with readSnapshotJson, so the tool and the library must agree on the format.
 * The input files share one folder, which is why the tests give them different names.
 */
#include "RunTool.h"
#include "TempFolder.h"

#include "snapshot/SnapshotFile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::string kCli = TESSALY_CLI;

// The files of this program's tests, removed with their folder when the program ends.
std::string tempFile(const std::string& name, const std::string& content)
{
    // A function-local static: the folder is made at the first call and outlives it, so the
    // returned paths stay good for later runs of the tool. A plain local would take the file away
    // on return.
    static const testing_support::TempFolder folder("cli-list");
    return folder.write(name, content);
}

TEST(CliList, JsonSnapshotLoadsBackInCompare)
{
    const auto list = runTool(kCli, {"list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    const SnapshotDocument document = readSnapshotJson(list.out, "list");
    EXPECT_FALSE(document.comparison);
    EXPECT_GT(document.modules->Count(), 0); // this test's own process maps libraries

    const auto path = tempFile("snap.json", list.out);
    // A snapshot compared with itself has no changes, so the result must hold 0 modules although
    // the snapshot held more: compare reports differences, not the whole list.
    const auto same = runTool(kCli, {"compare", path, path, "--json"});
    ASSERT_EQ(same.status, 0) << same.err;
    const SnapshotDocument comparison = readSnapshotJson(same.out, "compare");
    EXPECT_TRUE(comparison.comparison);
    EXPECT_EQ(comparison.modules->Count(), 0);

    const auto text = runTool(kCli, {"list"});
    ASSERT_EQ(text.status, 0);
    EXPECT_EQ(text.out.rfind("Module", 0), 0u);
    EXPECT_NE(text.out.find("LIBC.SO.6"), std::string::npos);
    std::filesystem::remove(path);
}

TEST(CliCompare, PrintsTheChangesSorted)
{
    SnapshotDocument older, newer;
    older.modules->AddObject("LIBOLD.SO", new TModuleData(10, "/lib/libold.so", 1));
    older.modules->AddObject("LIBUP.SO", new TModuleData(10, "/lib/libup.so", 1));
    newer.modules->AddObject("LIBUP.SO", new TModuleData(10, "/lib/libup.so", 4));
    newer.modules->AddObject("LIBNEW.SO", new TModuleData(10, "/lib/libnew.so", 2));
    const auto o = tempFile("older.json", writeSnapshotJson(older));
    const auto n = tempFile("newer.json", writeSnapshotJson(newer));
    const auto r = runTool(kCli, {"compare", o, n});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each row's change stands at the start of its line; rows are sorted by module name.
    auto lineOf = [&r](const std::string& module) {
        // Gives the name's offset and the whole line around it. On the first line rfind finds no
        // newline and returns npos; adding 1 wraps to 0, the start of the text.
        const auto at = r.out.find(module);
        const auto start = r.out.rfind('\n', at) + 1;
        return std::make_pair(at, r.out.substr(start, r.out.find('\n', at) - start));
    };
    const auto [added, addedLine] = lineOf("LIBNEW.SO");
    const auto [deleted, deletedLine] = lineOf("LIBOLD.SO");
    const auto [up, upLine] = lineOf("LIBUP.SO");
    ASSERT_NE(up, std::string::npos) << r.out;
    EXPECT_EQ(addedLine.rfind("added ", 0), 0u) << addedLine;
    EXPECT_EQ(deletedLine.rfind("deleted ", 0), 0u) << deletedLine;
    EXPECT_EQ(upLine.rfind("increase ", 0), 0u) << upLine;
    // LIBNEW, LIBOLD, LIBUP is the order by name, so the offsets must rise in that order whatever
    // the kind of change.
    EXPECT_LT(added, deleted);
    EXPECT_LT(deleted, up);
    EXPECT_NE(upLine.find("   3"), std::string::npos) << upLine; // usage 1 to 4
}

struct BadInput {
    const char* name;
    // Empty content means that no file is written: the test then uses a path below /nonexistent
    // made from the name.
    std::string content; // empty name: no file at all
    const char* fault;
};

TEST(CliCompare, BadInputGivesOneLineAndStatusTwo)
{
    SnapshotDocument good;
    const auto ok = tempFile("good.json", writeSnapshotJson(good));
    const std::vector<BadInput> cases = {
        {"missing", "", "No such file"},
        {"malformed.json", "{\"format\": ", "not valid JSON"},
        {"foreign.json", R"({"format":"something-else","version":1})", "not a Tessaly snapshot"},
        {"future.json", R"({"format":"tessaly-snapshot","version":9})", "version 9 is not supported"},
    };
    for (const auto& c : cases) {
        const std::string path = c.content.empty() ? "/nonexistent/" + std::string(c.name) : tempFile(c.name, c.content);
        for (const auto& args : {std::vector<std::string>{"compare", path, ok}, std::vector<std::string>{"compare", ok, path, "--json"}}) {
            const auto r = runTool(kCli, args);
            EXPECT_EQ(r.status, 2) << c.name;
            EXPECT_EQ(r.out, "") << c.name;
            // With the bad file on either side, the message must name that file and not the good
            // one beside it.
            EXPECT_NE(r.err.find(path + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
    }
}

TEST(CliHelp, ExplainsEveryCommand)
{
    const auto r = runTool(kCli, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* command : {"list", "compare", "version", "who"})
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
    struct Misuse {
        std::vector<std::string> args;
        const char* fault;
    };
    // A missing operand, a misspelt command, no command and a misspelt option: each must name its
    // fault on standard error, while help asked for ends with status 0.
    for (const auto& c : {Misuse{{"compare", "only-one.json"}, "NEWER.json is required"},
                          Misuse{{"lsit"}, "\"lsit\" is not a command"},
                          Misuse{{}, "A subcommand is required"},
                          Misuse{{"list", "--jsn"}, "--jsn"}}) {
        const auto usage = runTool(kCli, c.args);
        EXPECT_EQ(usage.status, 2) << c.fault;
        EXPECT_EQ(usage.out, "") << c.fault;
        EXPECT_NE(usage.err.find(c.fault), std::string::npos) << usage.err;
    }
}

} // namespace
