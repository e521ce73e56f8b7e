/*
 * Checks the `version` command on the tool's own file, on small PE and ELF images built in memory
 * and written to temporary files, and on files of the system. The PE image has an English and a
 * German string table, so the language and character set options can be told apart by the company
 * name they bring out. JSON output is read as one record per line, in the order of the files
 * named. Bad options must end with status 2 and no output, while unreadable files end with status
 * 1 and still get a record.
 */
#include "RunTool.h"

#include "../platform/ElfWriter.h"
#include "../version/PeWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include <unistd.h>

namespace {

const std::string cli = TESSALY_CLI;

// Holds the order in which the JSON members must follow `file`, so moving a name here changes what
// the order test asks for.
const char* const propertyNames[] = {"Comment", "CompanyName", "FileDescription", "FileVersion", "InternalName",
                                     "LegalCopyright", "LegalTradeMarks", "OriginalFileName", "PrivateBuild",
                                     "ProductName", "ProductVersion", "SpecialBuild", "FileOS", "FileType", "FileSubType"};

// Builds a PE image with two string tables. A table's key is four hex digits of language followed
// by four of code page: 040704B0 is chosen by language 0407 with character set 04B0.
std::vector<std::uint8_t> germanAndEnglish()
{
    versiontree::Fixed f;
    f.fileVersionMS = 0x00020001;
    f.fileType = 2;
    f.fileOS = 0x40004;
    return pewriter::withVersion(versiontree::versionInfo(
        &f, {{"040904E4", {{"CompanyName", "Example Ltd"}}}, {"040704B0", {{"CompanyName", "Beispiel GmbH"}}}}));
}

// Parses each line as a document of its own; a blank or broken line throws and fails the test. The
// ordered type keeps members as they were written, where plain `json` would sort them by name.
std::vector<nlohmann::ordered_json> jsonLines(const std::string& out)
{
    std::vector<nlohmann::ordered_json> records;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        records.push_back(nlohmann::ordered_json::parse(line));
    return records;
}

} // namespace

// The whole text is compared, so a property without a value must still have its line, with the
// space after the colon.
TEST(CliVersion, PrintsOwnResource)
{
    const ToolResult r = runTool(cli, {"version", cli});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "File: " + cli + "\n"
                     "Comment: \nCompanyName: Tessaly developers\nFileDescription: DLL usage viewer.\n"
                     "FileVersion: 1.0.0.0\nInternalName: TESSALY\nLegalCopyright: Copyright (C) 2026 Tessaly developers\n"
                     "LegalTradeMarks: \nOriginalFileName: TESSALY.EXE\nPrivateBuild: No\nProductName: Tessaly\n"
                     "ProductVersion: 01.00.00.00\nSpecialBuild: No\nFileOS: 32 bit Windows\nFileType: Application\n"
                     "FileSubType: \n");
}

TEST(CliVersion, JsonHasFileAndTheFifteenPropertiesInOrder)
{
    pewriter::TempFile file(germanAndEnglish());
    const ToolResult r = runTool(cli, {"version", "--json", file.path(), cli});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 2u);
    // The member list is compared exactly, so one added, missing or moved in the record of a plain
    // PE file fails the test.
    std::vector<std::string> keys;
    for (const auto& item : records[0].items())
        keys.push_back(item.key());
    std::vector<std::string> expected{"file"};
    expected.insert(expected.end(), std::begin(propertyNames), std::end(propertyNames));
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(records[0]["file"], file.path());
    EXPECT_EQ(records[0]["CompanyName"], "Example Ltd");
    EXPECT_EQ(records[0]["FileVersion"], "2.1.0.0");
    EXPECT_EQ(records[0]["FileOS"], "Windows NT with 32 bit Windows");
    EXPECT_EQ(records[1]["ProductName"], "Tessaly");
}

struct ChoiceCase {
    const char* name;
    std::vector<std::string> options;
    std::string company;
};

class CliVersionChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The options go before the file. Success is needed even where the chosen table does not exist:
// the value is then empty.
TEST_P(CliVersionChoice, ReadsTheChosenTable)
{
    pewriter::TempFile file(germanAndEnglish());
    std::vector<std::string> args{"version", "--json"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back(file.path());
    const ToolResult r = runTool(cli, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["CompanyName"], GetParam().company);
}

// The names match in either case, and hex numbers do the same job. The last case asks for 0407
// alone: the German table is filed under 04B0, which was not asked for, and neither table is taken
// in its place, so the company is empty.
INSTANTIATE_TEST_SUITE_P(
    CliVersion, CliVersionChoice,
    ::testing::Values(ChoiceCase{"defaults", {}, "Example Ltd"},
                      ChoiceCase{"names", {"--language", "lnGerman", "--charset", "csUnicode"}, "Beispiel GmbH"},
                      ChoiceCase{"names_in_other_case", {"--language", "LNGERMAN", "--charset", "csunicode"}, "Beispiel GmbH"},
                      ChoiceCase{"hex_numbers", {"--language", "0407", "--charset", "04b0"}, "Beispiel GmbH"},
                      ChoiceCase{"german_with_default_code_page", {"--language", "0407"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadChoiceCase {
    const char* name;
    std::vector<std::string> options;
    const char* message;
};

class CliVersionBadChoice : public ::testing::TestWithParam<BadChoiceCase> {};

TEST_P(CliVersionBadChoice, FailsWithNothingOnStdout)
{
    // The tool's own file is the argument, one that other tests here read with success, so the
    // refusal must come from the option.
    const ToolResult r = runTool(cli, [&] {
        std::vector<std::string> args{"version"};
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        args.push_back(cli);
        return args;
    }());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// 0499 is well-formed hex but not a listed language, and 004B0 is refused for its five digits
// although its value equals the accepted 04B0. The last two cases guard the message itself:
// control bytes come out as visible escapes, and of 200 characters only 60 are quoted, with the
// dots after the closing quote.
INSTANTIATE_TEST_SUITE_P(
    CliVersion, CliVersionBadChoice,
    ::testing::Values(BadChoiceCase{"unknown_language_name", {"--language", "lnKlingon"}, "unknown language \"lnKlingon\""},
                      BadChoiceCase{"language_id_not_in_list", {"--language", "0499"}, "unknown language \"0499\""},
                      BadChoiceCase{"language_not_hex", {"--language", "04G7"}, "unknown language"},
                      BadChoiceCase{"unknown_code_page", {"--charset", "04B1"}, "unknown character set \"04B1\""},
                      BadChoiceCase{"code_page_too_long", {"--charset", "004B0"}, "unknown character set"},
                      BadChoiceCase{"empty_language", {"--language", ""}, "unknown language \"\""},
                      BadChoiceCase{"empty_code_page", {"--charset", ""}, "unknown character set \"\""},
                      BadChoiceCase{"control_bytes_escaped", {"--language", "ln\x1b]0;x\x07\n"},
                                    "unknown language \"ln\\x1b]0;x\\x07\\n\": give"},
                      BadChoiceCase{"long_text_cut_at_60", {"--charset", std::string(200, 'c')},
                                    "unknown character set \"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc\"...: give"}),
    [](const auto& info) { return std::string(info.param.name); });

// A good file stands between two bad ones to show that a failure does not stop the run: the order
// of the records stays that of the arguments, and status 1 tells that something could not be read.
TEST(CliVersion, UnreadableFilesAreNamedAndStillPrinted)
{
    const ToolResult r = runTool(cli, {"version", "--json", "/nonexistent/file", cli, "/tmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/nonexistent/file: No such file or directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/tmp: Is a directory"), std::string::npos) << r.err;
    const auto records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["file"], "/nonexistent/file");
    // The record of a missing file keeps all fifteen members, each as an empty string.
    for (const char* name : propertyNames)
        EXPECT_EQ(records[0][name], "") << name;
    EXPECT_EQ(records[1]["CompanyName"], "Tessaly developers");
}

// A readable file without version data is no error, unlike one that cannot be read: status 0 and
// no message.
TEST(CliVersion, FileWithoutResourceIsQuiet)
{
    const ToolResult r = runTool(cli, {"version", "/usr/bin/ldd", "/usr/bin/ldd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // two records, a blank line between them
    EXPECT_NE(r.out.find("FileSubType: \n\nFile: /usr/bin/ldd\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFileVersion: \n"), std::string::npos) << "a script has no version: " << r.out;
}

// An ELF file fills some of the usual properties from its own facts and also gets members that
// other files lack.
TEST(CliVersion, ElfFilesShowTheirProvenance)
{
    elfwriter::Image image;
    image.soname = "libcli.so.3";
    image.buildId = {0xab, 0xcd, 0xef, 0x01};
    const auto bytes = elfwriter::build(image);
    pewriter::TempFile file(bytes);
    const ToolResult r = runTool(cli, {"version", "--json", file.path(), "/usr/bin/ldd"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["InternalName"], "libcli.so.3");
    // The bytes become lowercase hex with two digits each, so 0x01 stays "01" and the id reads
    // abcdef01.
    EXPECT_EQ(records[0]["Comment"], "Build ID abcdef01");
    EXPECT_EQ(records[0]["FileType"], "Dynamic-Link Library");
    EXPECT_EQ(records[0]["soname"], "libcli.so.3");
    EXPECT_EQ(records[0]["buildId"], "abcdef01");
    // No package owns the temporary file. The members are still there, but empty, whereas the
    // script's record below has no `soname` member at all.
    EXPECT_EQ(records[0]["package"], "");
    EXPECT_EQ(records[0]["packageVersion"], "");
    EXPECT_EQ(records[0]["debugSymbols"], false);
    EXPECT_FALSE(records[1].contains("soname")) << "a script is no ELF file";
}

TEST(CliVersion, SystemCLibrary)
{
    const std::string libc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
    if (::access("/var/lib/dpkg/status", R_OK) != 0 || ::access(libc.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no Debian package database or no libc.so.6 here";
    const ToolResult json = runTool(cli, {"version", "--json", libc});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto records = jsonLines(json.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["soname"], "libc.so.6");
    EXPECT_EQ(records[0]["package"], "libc6:amd64");
    EXPECT_EQ(records[0]["ProductName"], "libc6:amd64");
    // Compares two members with each other, so the test holds for whatever version is installed.
    EXPECT_EQ(records[0]["ProductVersion"], records[0]["packageVersion"]);
    EXPECT_EQ(records[0]["buildId"].get<std::string>().size(), 40u);
    // Whether debug symbols are present depends on the machine, so only the type is checked.
    EXPECT_TRUE(records[0]["debugSymbols"].is_boolean());

    const ToolResult text = runTool(cli, {"version", libc});
    // The newline in front ties each match to the start of a line.
    EXPECT_NE(text.out.find("\nInternalName: libc.so.6\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nProductName: libc6:amd64\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nFileType: Dynamic-Link Library\n"), std::string::npos) << text.out;
}
