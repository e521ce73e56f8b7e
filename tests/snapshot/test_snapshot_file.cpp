#include "snapshot/ModuleRow.h"
#include "snapshot/SnapshotFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

SnapshotDocument sample(bool comparison)
{
    SnapshotDocument d;
    d.comparison = comparison;
    d.unreadableProcesses = 3;
    d.createdAt = platform::now();
    auto* libc = new TModuleData(2093056, "/usr/lib/x86_64-linux-gnu/libc.so.6", 57);
    libc->Processes->AddObject("/usr/bin/bash", new TProcessData(1, 0x80000000u));
    libc->Processes->AddObject("[kworker/0:1]", new TProcessData(4, 255));
    libc->Change = chDecrease;
    d.modules->AddObject("LIBC.SO.6", libc);
    auto* gone = new TModuleData(10, "/tmp/libgone.so (deleted)", -2);
    gone->Change = chDeleted;
    d.modules->AddObject("LIBGONE.SO", gone);
    d.fileDates[libc->ModulePath] = platform::LocalDate{2026, 12, 1};
    d.fileDates[gone->ModulePath] = std::nullopt;
    return d;
}

TEST(SnapshotFile, DocumentSurvivesWriteAndRead)
{
    for (bool comparison : {false, true}) {
        const SnapshotDocument in = sample(comparison);
        const SnapshotDocument out = readSnapshotJson(writeSnapshotJson(in), "x.json");
        EXPECT_EQ(out.comparison, comparison);
        EXPECT_EQ(out.unreadableProcesses, 3);
        EXPECT_NEAR(out.createdAt, in.createdAt, 1e-6);
        ASSERT_EQ(out.modules->Count(), 2);
        EXPECT_EQ(out.modules->Strings(1), "LIBGONE.SO");
        const TModuleData& libc = *out.modules->Objects(0);
        EXPECT_EQ(libc.ModuleSize, 2093056);
        EXPECT_EQ(libc.Usage, 57);
        EXPECT_EQ(libc.Change, comparison ? chDecrease : chAdded);
        ASSERT_EQ(libc.Processes->Count(), 2);
        EXPECT_EQ(libc.Processes->Strings(1), "[kworker/0:1]");
        EXPECT_EQ(libc.Processes->Objects(0)->ProcessID, 0x80000000u);
        EXPECT_EQ(libc.Processes->Objects(1)->UsageCount, 4);
        EXPECT_EQ(out.fileDate(libc.ModulePath), (platform::LocalDate{2026, 12, 1}));
        EXPECT_EQ(out.fileDate("/tmp/libgone.so (deleted)"), std::nullopt);
        EXPECT_EQ(out.modules->Objects(1)->Usage, -2);
    }
}

TEST(SnapshotFile, MembersStandInTheDocumentsOrder)
{
    const std::string text = writeSnapshotJson(sample(true));
    std::size_t at = 0;
    for (const char* name : {"format", "version", "createdAt", "comparison", "unreadableProcesses", "modules", "module",
                             "usage", "size", "path", "fileDate", "change", "processes", "processName", "processId",
                             "usageCount"}) {
        const auto next = text.find("\"" + std::string(name) + "\":", at);
        ASSERT_NE(next, std::string::npos) << name << " missing or out of order in\n" << text;
        at = next;
    }
}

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
        FAIL() << "accepted";
    } catch (const SnapshotFileError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("old.json: ", 0), 0u) << what;
        EXPECT_NE(what.find(GetParam().fault), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

const std::string kHead = R"({"format":"tessaly-snapshot","version":1,"createdAt":"2026-12-22T06:40:02.000+01:00",)";

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotFileBadInput,
    testing::Values(
        BadCase{"empty", "", "not valid JSON"},
        BadCase{"truncated", kHead, "not valid JSON"},
        BadCase{"array", "[1,2]", "not a Tessaly snapshot"},
        BadCase{"other_format", R"({"format":"pmap","version":1})", "not a Tessaly snapshot"},
        BadCase{"version_2", R"({"format":"tessaly-snapshot","version":2})", "version 2 is not supported"},
        BadCase{"no_modules", kHead + R"("comparison":false,"unreadableProcesses":0})", "\"modules\" is missing"},
        BadCase{"bad_time", R"({"format":"tessaly-snapshot","version":1,"createdAt":"yesterday"})", "createdAt"},
        BadCase{"usage_text", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":"1","size":1,"path":"/a","fileDate":null,"processes":[]}]})", "modules[0].usage: expected an integer"},
        BadCase{"size_too_big", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":99999999999,"path":"/a","fileDate":null,"processes":[]}]})", "out of range"},
        BadCase{"bad_date", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":"2026-02-30","processes":[]}]})", "fileDate"},
        BadCase{"bad_change", kHead + R"("comparison":true,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":null,"change":"moved","processes":[]}]})", "change"},
        BadCase{"negative_pid", kHead + R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":"/a","fileDate":null,"processes":[{"processName":"/b","processId":-1,"usageCount":1}]}]})", "processes[0].processId"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(SnapshotFile, MissingFileAndDirectoryAreClearFaults)
{
    const auto dir = std::filesystem::temp_directory_path();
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
    EXPECT_THROW(loadSnapshotFile(dir.string()), SnapshotFileError);
#ifndef _WIN32
    // A device that never ends is turned away at its first bytes, not read forever.
    try {
        loadSnapshotFile("/dev/zero");
        ADD_FAILURE() << "accepted /dev/zero";
    } catch (const SnapshotFileError& e) {
        EXPECT_STREQ(e.what(), "/dev/zero: not valid JSON (it holds a NUL byte)");
    }
#endif
}

TEST(SnapshotFile, SavedComparisonIsNoInputToACompare)
{
    const auto dir = std::filesystem::temp_directory_path();
    SnapshotDocument snapshot, comparison;
    comparison.comparison = true;
    const auto snapshotPath = (dir / "tessaly-compare-snapshot.json").string();
    const auto comparisonPath = (dir / "tessaly-compare-comparison.json").string();
    std::ofstream(snapshotPath) << writeSnapshotJson(snapshot);
    std::ofstream(comparisonPath) << writeSnapshotJson(comparison);
    EXPECT_TRUE(compareSnapshotFiles(snapshotPath, snapshotPath).comparison);
    for (const auto& [older, newer] : {std::pair{comparisonPath, snapshotPath}, std::pair{snapshotPath, comparisonPath}}) {
        try {
            compareSnapshotFiles(older, newer);
            ADD_FAILURE() << "compared a comparison";
        } catch (const SnapshotFileError& e) {
            EXPECT_EQ(std::string(e.what()), comparisonPath + ": is a comparison, not a snapshot");
        }
    }
    std::filesystem::remove(snapshotPath);
    std::filesystem::remove(comparisonPath);
}

TEST(SnapshotFile, InvalidUtf8PathIsStillWritten)
{
    SnapshotDocument d;
    d.modules->AddObject("LIB\xff.SO", new TModuleData(1, "/lib/lib\xff.so", 1));
    const SnapshotDocument back = readSnapshotJson(writeSnapshotJson(d), "x");
    ASSERT_EQ(back.modules->Count(), 1);
    EXPECT_EQ(back.modules->Objects(0)->ModulePath, "/lib/lib\xEF\xBF\xBD.so");
}

struct RowCase {
    std::int32_t usage, size;
    const char* usageText;
    const char* sizeText;
};

TEST(formatModuleRow, PadsUsageAndSizeAndLeavesAMissingDateEmpty)
{
    for (const auto& c : {RowCase{3, 4096, "   3", " 4096"}, RowCase{-2, 1, "  -2", "    1"},
                          RowCase{12345, 1234567, "12345", "1234567"}, RowCase{0, 0, "   0", "    0"}}) {
        TModuleData m(c.size, "/lib/x.so", c.usage);
        const auto row = formatModuleRow("X.SO", m, std::nullopt);
        EXPECT_EQ(row.module, "X.SO");
        EXPECT_EQ(row.usage, c.usageText);
        EXPECT_EQ(row.size, c.sizeText);
        EXPECT_EQ(row.fileDate, "");
        EXPECT_EQ(row.fullPath, "/lib/x.so");
    }
    TModuleData m(1, "/lib/x.so", 1);
    EXPECT_EQ(formatModuleRow("X", m, platform::LocalDate{2026, 12, 22}).fileDate,
              platform::formatShortDate({2026, 12, 22}));
}

} // namespace
