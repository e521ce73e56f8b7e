/*
 * Exercises the snapshot JSON writer and reader, the comparison of two snapshot files and the
 * formatting of one table row. Most tests build a document in memory, turn it into text with
 * writeSnapshotJson, read it back with readSnapshotJson and compare fields. Another holds the
 * writer to the exact bytes of a second serialisation built here with nlohmann::ordered_json, so a
 * change of layout has to be made in both. Malformed input goes through a table of texts, each
 * paired with a piece of the message it must raise. Tests that need real files write them to the
 * system's temporary directory and remove them at the end.
 */
#include "snapshot/ModuleRow.h"
#include "snapshot/SnapshotFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Builds one document for both kinds: a comparison may hold a negative usage, so the second module
// has -2 there and 2 in a snapshot. The two modules also cover both states of a file date, one
// known and one entered as nullopt.
SnapshotDocument sample(bool comparison)
{
    SnapshotDocument d;
    d.comparison = comparison;
    d.unreadableProcesses = 3;
    d.createdAt = platform::now();
    // The constructor takes size, path, usage in that order; size and usage are both integers, so
    // swapping them would still compile.
    auto* libc = new TModuleData(2093056, "/usr/lib/x86_64-linux-gnu/libc.so.6", 57);
    // The count comes first and the process id second. 0x80000000 is 2147483648, one more than a
    // signed 32-bit integer holds, so the id comes back intact only if it stays unsigned all the
    // way.
    libc->Processes->AddObject("/usr/bin/bash", new TProcessData(1, 0x80000000u));
    libc->Processes->AddObject("[kworker/0:1]", new TProcessData(4, 255));
    libc->Change = chDecrease;
    d.modules->AddObject("LIBC.SO.6", libc);
    auto* gone = new TModuleData(10, "/tmp/libgone.so (deleted)", comparison ? -2 : 2);
    gone->Change = chDeleted;
    d.modules->AddObject("LIBGONE.SO", gone);
    d.fileDates[libc->ModulePath] = platform::LocalDate{2026, 12, 1};
    d.fileDates[gone->ModulePath] = std::nullopt;
    return d;
}

TEST(SnapshotFile, DocumentSurvivesWriteAndRead)
{
    // Both kinds are run because the text differs: "change" is written for a comparison and left
    // out of a snapshot.
    for (bool comparison : {false, true}) {
        const SnapshotDocument in = sample(comparison);
        const SnapshotDocument out = readSnapshotJson(writeSnapshotJson(in), "x.json");
        EXPECT_EQ(out.comparison, comparison);
        EXPECT_EQ(out.unreadableProcesses, 3);
        // The time passes through ISO text, which need not keep the last bits of the double, so it
        // is compared within a tolerance.
        EXPECT_NEAR(out.createdAt, in.createdAt, 1e-6);
        // ASSERT, not EXPECT, because the lines below index into the list and must not run on a
        // shorter one.
        ASSERT_EQ(out.modules->Count(), 2);
        EXPECT_EQ(out.modules->Strings(1), "LIBGONE.SO");
        const TModuleData& libc = *out.modules->Objects(0);
        EXPECT_EQ(libc.ModuleSize, 2093056);
        EXPECT_EQ(libc.Usage, 57);
        // The sample sets chDecrease in both runs. A snapshot's text has no "change", so the
        // module read back has chAdded instead; the value set in memory is lost there by design of
        // the format.
        EXPECT_EQ(libc.Change, comparison ? chDecrease : chAdded);
        ASSERT_EQ(libc.Processes->Count(), 2);
        EXPECT_EQ(libc.Processes->Strings(1), "[kworker/0:1]");
        EXPECT_EQ(libc.Processes->Objects(0)->ProcessID, 0x80000000u);
        EXPECT_EQ(libc.Processes->Objects(1)->UsageCount, 4);
        EXPECT_EQ(out.fileDate(libc.ModulePath), (platform::LocalDate{2026, 12, 1}));
        // A date entered as nullopt is written as null and comes back as no date.
        EXPECT_EQ(out.fileDate("/tmp/libgone.so (deleted)"), std::nullopt);
        EXPECT_EQ(out.modules->Objects(1)->Usage, comparison ? -2 : 2);
    }
}

// Checks the order of members by searching for each name from the place where the previous one was
// found. A name that stands only earlier in the text is not found and the test stops there.
TEST(SnapshotFile, MembersStandInTheDocumentsOrder)
{
    const std::string text = writeSnapshotJson(sample(true));
    std::size_t at = 0;
    for (const char* name : {"format", "version", "createdAt", "comparison", "unreadableProcesses", "modules", "module",
                             "usage", "size", "path", "fileDate", "change", "processes", "processName", "processId",
                             "usageCount"}) {
        // The closing quote and colon belong to the search, so "module" does not match inside
        // "modules", nor "usage" inside "usageCount".
        const auto next = text.find("\"" + std::string(name) + "\":", at);
        ASSERT_NE(next, std::string::npos) << name << " missing or out of order in\n" << text;
        at = next;
    }
}

/** The document as the JSON library's own dump writes it: the bytes every writer keeps. */
std::string libraryDump(const SnapshotDocument& document)
{
    using nlohmann::ordered_json;
    // ordered_json keeps members in the order of insertion, where the plain json type sorts them
    // by name. The order of the statements below is therefore part of the expected bytes.
    ordered_json modules = ordered_json::array();
    const TModuleList& list = *document.modules;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TModuleData& m = *list.Objects(i);
        ordered_json processes = ordered_json::array();
        for (std::int32_t p = 0; p < m.Processes->Count(); ++p) {
            const TProcessData& process = *m.Processes->Objects(p);
            // A braced list whose elements are all pairs starting with a string becomes a JSON
            // object, not an array.
            ordered_json entry = {{"processName", m.Processes->Strings(p)},
                                  {"processId", process.ProcessID},
                                  {"usageCount", process.UsageCount}};
            // The three optional members of a user are left out when they say nothing: a Current
            // state, an empty unit, an empty build id. An ordinary user thus has just its name, id
            // and count.
            if (process.State != platform::ModuleState::Current)
                entry["state"] = platform::moduleStateName(process.State);
            if (!process.Unit.empty())
                entry["unit"] = process.Unit;
            if (!process.RunningBuildId.empty())
                entry["runningBuildId"] = process.RunningBuildId;
            processes.push_back(std::move(entry));
        }
        ordered_json entry = {{"module", list.Strings(i)}, {"usage", m.Usage}, {"size", m.ModuleSize}, {"path", m.ModulePath}};
        const auto date = document.fileDate(m.ModulePath);
        // Unlike the optional members, "fileDate" is present in each module, with null for an
        // unknown date.
        entry["fileDate"] = date ? ordered_json(platform::isoDate(*date)) : ordered_json(nullptr);
        if (document.comparison)
            entry["change"] = std::string(changeName(m.Change));
        // "change" has to be added before these four and "processes" after them, since insertion
        // order is output order. Empty values are skipped, not written as empty strings.
        for (const auto& [name, value] : {std::pair{"soname", m.Soname}, std::pair{"buildId", m.BuildId},
                                          std::pair{"package", m.Package}, std::pair{"packageVersion", m.PackageVersion}})
            if (!value.empty())
                entry[name] = value;
        entry["processes"] = std::move(processes);
        modules.push_back(std::move(entry));
    }
    // Modules are moved in last, after the scalar members. The captions of the two compared
    // snapshots have no place here, so this serves documents in which they are empty.
    ordered_json root = {{"format", "tessaly-snapshot"},
                         {"version", 2},
                         {"createdAt", platform::isoDateTime(document.createdAt)},
                         {"host", document.host},
                         {"comparison", document.comparison},
                         {"unreadableProcesses", document.unreadableProcesses},
                         {"modules", std::move(modules)}};
    // Indents by one space and leaves non-ASCII characters unescaped. With the replace handler
    // ill-formed UTF-8 becomes U+FFFD; the default handler would throw on it. The final newline is
    // added by hand because dump writes none.
    return root.dump(1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// Puts each text through names, paths and some of the optional members, and compares whole
// outputs, so one differing escape or replacement character fails the test.
TEST(SnapshotFile, WriterKeepsTheLibrarysBytesForEveryKindOfText)
{
    // The explicit length on the "nul" text is needed because construction from a plain literal
    // would stop at the first NUL. The "cut" text is split into two literals because the A would
    // otherwise be read as a further digit of the \x82 escape.
    const std::vector<std::string> texts = {
        "", "plain", "quote \" and backslash \\", std::string("controls \x01\x1f\t\n\b\f\r\x7f", 17),
        "caf\xC3\xA9 \xF0\x9F\x98\x80", "lone \x80 and \xFF", "cut at the end \xE2\x82", "cut \xE2\x82" "A in the middle",
        "overlong \xC0\xAF", "surrogate \xED\xA0\x80", std::string("nul \0 inside", 13), "/usr/lib/libssl.so.3 (deleted)",
    };
    for (bool comparison : {false, true}) {
        SnapshotDocument d;
        d.comparison = comparison;
        d.createdAt = platform::now();
        d.unreadableProcesses = 4;
        d.host = texts[4];
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The index drives the numbers: i = 3 gives size 12288 and usage 3, or -3 in a
            // comparison; i = 0 covers zero for both.
            auto* m = new TModuleData(int(i) * 4096, "/lib/" + texts[i], comparison ? -int(i) : int(i));
            m->Change = TModuleChange(i % 4);
            // Odd modules carry the four optional members and even ones leave them empty, so both
            // branches of the writer are met.
            if (i % 2) {
                m->Soname = texts[i];
                m->BuildId = "0123abcd";
                m->Package = "libssl3:amd64";
                m->PackageVersion = "3.0.15-1~deb12u1";
            }
            // Gives 0 to 3 users per module, so the empty array is covered too. User 0 has no
            // unit, and user 2 alone has a running build id.
            for (std::size_t p = 0; p < i % 4; ++p) {
                // 4000000000 lies above 2147483647, so an id printed as signed would come out
                // negative and break the match.
                auto* user = new TProcessData(int(p), std::uint32_t(4000000000u + p));
                user->State = platform::ModuleState(p % 6);
                user->Unit = p ? texts[(i + p) % texts.size()] : "";
                user->RunningBuildId = p == 2 ? "feed" : "";
                m->Processes->AddObject(texts[(i + 3 * p) % texts.size()], user);
            }
            d.modules->AddObject(texts[i], m);
            // Modules 0, 3, 6 and 9 get no entry and must be written with a null date. For the
            // others i is the month and i + 1 the day, so i = 11 gives 2026-11-12, and none is out
            // of range.
            if (i % 3)
                d.fileDates[m->ModulePath] = platform::LocalDate{2026, int(i), int(i) + 1};
        }
        EXPECT_EQ(writeSnapshotJson(d), libraryDump(d));
    }
    // The default document covers an empty module list and an empty host.
    EXPECT_EQ(writeSnapshotJson(SnapshotDocument{}), libraryDump(SnapshotDocument{}));
}

// Covers the optional members on the way through text and back, then checks that members the
// reader does not know neither stop the reading nor reach the next writing.
TEST(SnapshotFile, VersionTwoMembersSurviveAndUnknownOnesArePassedOver)
{
    SnapshotDocument in;
    in.host = "web-01";
    auto* ssl = new TModuleData(4096, "/usr/lib/libssl.so.3 (deleted)", 1);
    ssl->Soname = "libssl.so.3";
    ssl->BuildId = "ab12";
    ssl->Package = "libssl3:amd64";
    ssl->PackageVersion = "3.0.15-1";
    auto* nginx = new TProcessData(3, 4242);
    nginx->State = platform::ModuleState::ReplacedIdentical;
    nginx->Unit = "nginx.service";
    nginx->RunningBuildId = "cd34";
    ssl->Processes->AddObject("/usr/sbin/nginx", nginx);
    in.modules->AddObject("LIBSSL.SO.3", ssl);
    std::string text = writeSnapshotJson(in);
    // A later writer's members, of every kind, at every level.
    for (const auto& [after, extra] : {std::pair{"\"host\": \"web-01\"", R"(, "later": {"a": [1, {"b": null}], "c": "d"})"},
                                       std::pair{"\"size\": 4096", R"(, "later": [[], {}])"},
                                       std::pair{"\"usageCount\": 3", R"(, "later": 1.5e3)"}}) {
        // Each anchor is a complete member and each extra text starts with a comma, so the result
        // is still valid JSON. The anchors contain the writer's space after the colon; a change of
        // spacing would make the ASSERT below fail.
        const auto at = text.find(after);
        ASSERT_NE(at, std::string::npos) << after;
        text.insert(at + std::strlen(after), extra);
    }
    const SnapshotDocument out = readSnapshotJson(text, "v2.json");
    EXPECT_EQ(out.host, "web-01");
    ASSERT_EQ(out.modules->Count(), 1);
    const TModuleData& m = *out.modules->Objects(0);
    EXPECT_EQ(m.Soname, "libssl.so.3");
    EXPECT_EQ(m.BuildId, "ab12");
    EXPECT_EQ(m.Package, "libssl3:amd64");
    EXPECT_EQ(m.PackageVersion, "3.0.15-1");
    ASSERT_EQ(m.Processes->Count(), 1);
    const TProcessData& p = *m.Processes->Objects(0);
    EXPECT_EQ(p.State, platform::ModuleState::ReplacedIdentical);
    EXPECT_EQ(p.Unit, "nginx.service");
    EXPECT_EQ(p.RunningBuildId, "cd34");
    EXPECT_EQ(p.ProcessID, 4242u);
    // Unknown members are dropped, not carried along: reading a document and writing it again
    // loses them.
    EXPECT_EQ(writeSnapshotJson(out).find("later"), std::string::npos);
}

// One malformed document and a piece of the message it must raise. The name becomes part of the
// test's name, so GoogleTest needs it unique and made of letters, digits and underscores.
struct BadCase {
    const char* name;
    std::string json;
    std::string fault;
};

class SnapshotFileBadInput : public testing::TestWithParam<BadCase> {};

TEST_P(SnapshotFileBadInput, NamesTheFileAndTheFault)
{
    try {
        readSnapshotJson(GetParam().json, "old.json");
        // Reached when nothing was thrown. An exception of another type is not caught here and is
        // reported by GoogleTest as a failure.
        FAIL() << "accepted";
    } catch (const SnapshotFileError& e) {
        const std::string what = e.what();
        // rfind with position 0 can match at the start alone, which makes it a test for a prefix.
        EXPECT_EQ(what.rfind("old.json: ", 0), 0u) << what;
        EXPECT_NE(what.find(GetParam().fault), std::string::npos) << what;
        // The message has to stay on one line.
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// Ends after a comma, so a case can append further members; used alone it is the truncated
// document. It says version 1, which the reader still accepts: the cases built on it fail for
// their own fault, not for the version.
const std::string kHead = R"({"format":"tessaly-snapshot","version":1,"createdAt":"2026-12-22T06:40:02.000+01:00",)";

// Each document is meant to break one rule, so that the expected piece of text identifies the
// check that fired. Numbers are chosen past the limits: 99999999999 exceeds 2147483647 for a size,
// and the 24-digit count exceeds 64 bits, which shares its message with fractions. The date
// 2026-02-30 has the right shape but names no day. The lambda at the end turns the case's name
// into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotFileBadInput,
    testing::Values(
        BadCase{"empty", "", "not valid JSON"},
        BadCase{"truncated", kHead, "not valid JSON"},
        BadCase{"array", "[1,2]", "not a Tessaly snapshot"},
        BadCase{"other_format", R"({"format":"pmap","version":1})", "not a Tessaly snapshot"},
        BadCase{"version_3", R"({"format":"tessaly-snapshot","version":3})", "version 3 is not supported"},
        BadCase{"no_modules", kHead + R"("comparison":false,"unreadableProcesses":0})", "\"modules\" is missing"},
        BadCase{"bad_time", R"({"format":"tessaly-snapshot","version":1,"createdAt":"yesterday"})", "createdAt"},
        BadCase{"usage_text", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":"1","size":1,"path":"/a","fileDate":null,"processes":[]}]})", "modules[0].usage: expected an integer"},
        BadCase{"size_too_big", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":99999999999,"path":"/a","fileDate":null,"processes":[]}]})", "out of range"},
        BadCase{"bad_date", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":"2026-02-30","processes":[]}]})", "fileDate"},
        BadCase{"bad_change", kHead + R"("comparison":true,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":null,"change":"moved","processes":[]}]})", "change"},
        BadCase{"duplicate_process_member", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":null,"processes":[{"processName":"/b","processId":1,"processId":2,"usageCount":1}]}]})", "processes[0]: \"processId\" stands twice"},
        BadCase{"unknown_state", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":null,"processes":[{"processName":"/b","processId":1,"usageCount":1,"state":"stale"}]}]})", "processes[0].state: \"stale\" is not one of"},
        BadCase{"negative_usage_count", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":null,"processes":[{"processName":"/b","processId":1,"usageCount":-1}]}]})", "processes[0].usageCount: -1 is negative"},
        BadCase{"comparison_without_change", kHead + R"("comparison":true,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":null,"processes":[]}]})", "modules[0]: \"change\" is missing"},
        BadCase{"module_not_an_object", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[1]})", "document.modules: expected an object"},
        BadCase{"integer_beyond_64_bits", kHead + R"("comparison":false,"unreadableProcesses":123456789012345678901234,"modules":[]})", "document.unreadableProcesses: expected an integer, not a fraction or a number out of range"},
        BadCase{"fraction", kHead + R"("comparison":false,"unreadableProcesses":1.5,"modules":[]})", "document.unreadableProcesses: expected an integer, not a fraction"},
        BadCase{"negative_pid", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":null,"processes":[{"processName":"/b","processId":-1,"usageCount":1}]}]})", "processes[0].processId"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(SnapshotFile, MissingFileAndDirectoryAreClearFaults)
{
    const auto dir = std::filesystem::temp_directory_path();
    // The inner try checks the exact message, then rethrows so that EXPECT_THROW still sees the
    // exception and its type.
    EXPECT_THROW(
        {
            try {
                loadSnapshotFile("/nonexistent/snap.json");
            } catch (const SnapshotFileError& e) {
                EXPECT_STREQ(e.what(), "/nonexistent/snap.json: cannot open: No such file or directory");
                throw;
            }
        },
        SnapshotFileError);
    // A directory exists but is no document; just the type of the exception is checked, not its
    // wording.
    EXPECT_THROW(loadSnapshotFile(dir.string()), SnapshotFileError);
#ifndef _WIN32
    // A device that never ends is turned away before its first byte, not read forever.
    try {
        loadSnapshotFile("/dev/zero");
        ADD_FAILURE() << "accepted /dev/zero";
    } catch (const SnapshotFileError& e) {
        EXPECT_STREQ(e.what(), "/dev/zero: cannot open: a character device, not a regular file");
    }
#endif
}

// Compares one snapshot with itself, which is allowed, and then offers a comparison as either
// input, which must be refused.
TEST(SnapshotFile, SavedComparisonIsNoInputToACompare)
{
    const auto dir = std::filesystem::temp_directory_path();
    SnapshotDocument snapshot, comparison;
    comparison.comparison = true;
    const auto snapshotPath = (dir / "tessaly-compare-snapshot.json").string();
    const auto comparisonPath = (dir / "tessaly-compare-comparison.json").string();
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before anything reads it.
    std::ofstream(snapshotPath) << writeSnapshotJson(snapshot);
    std::ofstream(comparisonPath) << writeSnapshotJson(comparison);
    EXPECT_TRUE(compareSnapshotFiles(snapshotPath, snapshotPath).comparison);
    // Both orders are tried; the message must name the comparison's path whichever side it was
    // given on.
    for (const auto& [older, newer] : {std::pair{comparisonPath, snapshotPath}, std::pair{snapshotPath, comparisonPath}}) {
        try {
            compareSnapshotFiles(older, newer);
            // ADD_FAILURE lets the test go on, so the second order is still tried and the files
            // below are still removed.
            ADD_FAILURE() << "compared a comparison";
        } catch (const SnapshotFileError& e) {
            EXPECT_EQ(std::string(e.what()), comparisonPath + ": is a comparison, not a snapshot");
        }
    }
    std::filesystem::remove(snapshotPath);
    std::filesystem::remove(comparisonPath);
}

TEST(SnapshotFile, AComparisonNamesItsTwoSnapshotsAndKeepsThem)
{
    const auto dir = std::filesystem::temp_directory_path();
    SnapshotDocument older = sample(false), newer = sample(false);
    // Fixed times that differ make the two captions distinct and predictable. Quarters and halves
    // are exact in a double.
    older.createdAt = 46000.25;
    newer.createdAt = 46000.5;
    const auto olderPath = (dir / "tessaly-named-older.json").string();
    const auto newerPath = (dir / "tessaly-named-newer.json").string();
    std::ofstream(olderPath) << writeSnapshotJson(older);
    std::ofstream(newerPath) << writeSnapshotJson(newer);
    const SnapshotDocument comparison = compareSnapshotFiles(olderPath, newerPath);
    // The expected name is the caption for two modules at that time, an em dash in UTF-8, and the
    // file's name without its directory.
    EXPECT_EQ(comparison.newer, listCaption(false, 2, 46000.5) + " \xE2\x80\x94 tessaly-named-newer.json");
    EXPECT_EQ(comparison.older, listCaption(false, 2, 46000.25) + " \xE2\x80\x94 tessaly-named-older.json");
    // Saved and read again, it still names them; a snapshot has no such members.
    const SnapshotDocument again = readSnapshotJson(writeSnapshotJson(comparison), "again.json");
    EXPECT_EQ(again.newer, comparison.newer);
    EXPECT_EQ(again.older, comparison.older);
    // The writer leaves the member out of a snapshot altogether, rather than writing it empty.
    EXPECT_EQ(writeSnapshotJson(older).find("\"newer\""), std::string::npos);
    std::filesystem::remove(olderPath);
    std::filesystem::remove(newerPath);
}

// A Linux path is a string of bytes and need not be UTF-8, while the reader refuses ill-formed
// text. The writer must replace such bytes, or its own output could not be read back.
TEST(SnapshotFile, InvalidUtf8PathIsStillWritten)
{
    SnapshotDocument d;
    d.modules->AddObject("LIB\xff.SO", new TModuleData(1, "/lib/lib\xff.so", 1));
    const SnapshotDocument back = readSnapshotJson(writeSnapshotJson(d), "x");
    ASSERT_EQ(back.modules->Count(), 1);
    // The one byte FF comes back as the three bytes of U+FFFD, so the path read is no longer the
    // path on disk.
    EXPECT_EQ(back.modules->Objects(0)->ModulePath, "/lib/lib\xEF\xBF\xBD.so");
}

// The two numbers of a module and the exact text expected for each, padding included.
struct RowCase {
    std::int32_t usage, size;
    const char* usageText;
    const char* sizeText;
};

TEST(formatModuleRow, PadsUsageAndSizeAndLeavesAMissingDateEmpty)
{
    // Usage is right-aligned to four characters and size to five, the minus sign counted: -2
    // becomes two spaces and "-2". Longer numbers are not cut, as 12345 and 1234567 show.
    for (const auto& c : {RowCase{3, 4096, "   3", " 4096"}, RowCase{-2, 1, "  -2", "    1"},
                          RowCase{12345, 1234567, "12345", "1234567"}, RowCase{0, 0, "   0", "    0"}}) {
        // The constructor takes the size first, while the case lists the usage first.
        TModuleData m(c.size, "/lib/x.so", c.usage);
        const auto row = formatModuleRow("X.SO", m, std::nullopt);
        EXPECT_EQ(row.module, "X.SO");
        EXPECT_EQ(row.usage, c.usageText);
        EXPECT_EQ(row.size, c.sizeText);
        EXPECT_EQ(row.fileDate, "");
        EXPECT_EQ(row.fullPath, "/lib/x.so");
    }
    TModuleData m(1, "/lib/x.so", 1);
    // The expected text comes from formatShortDate itself, so the test does not depend on how that
    // function lays out a date.
    EXPECT_EQ(formatModuleRow("X", m, platform::LocalDate{2026, 12, 22}).fileDate,
              platform::formatShortDate({2026, 12, 22}));
}

} // namespace
