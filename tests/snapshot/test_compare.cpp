/*
 * Builds pairs of module lists from short literals, runs CompareSnapshots on them and checks the
 * resulting list of changes. A table of cases covers the kind of change, the usage difference and
 * the order of rows. Two further tests check that results are independent copies and that large
 * lists work. The call takes the newer list first, while the case literals give the older one
 * first.
 */
#include "snapshot/Compare.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

struct M {
    std::string key;
    std::int32_t usage;
    // Empty means that makeList derives the path from the key, as in "/lib/A".
    std::string path = "";
};

std::unique_ptr<TModuleList> makeList(const std::vector<M>& modules)
{
    auto list = std::make_unique<TModuleList>(true);
    for (const auto& m : modules) {
        auto* data = new TModuleData(100, m.path.empty() ? "/lib/" + m.key : m.path, m.usage);
        // The user's name contains the module key, so a test can tell whose process list reached
        // the result. The list owns the module, which in turn holds this entry.
        data->Processes->AddObject("/bin/user-of-" + m.key, new TProcessData(1, 42));
        list->AddObject(m.key, data);
    }
    return list;
}

struct Row {
    std::string key;
    TModuleChange change;
    // The difference for a changed module, but the full count for an added or deleted one.
    std::int32_t usage;
    friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows(const TModuleList& list)
{
    std::vector<Row> out;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        out.push_back({list.Strings(i), list.Objects(i)->Change, list.Objects(i)->Usage});
    return out;
}

struct Case {
    const char* name;
    std::vector<M> older, newer;
    std::vector<Row> expected;
};

class CompareSnapshotsCases : public testing::TestWithParam<Case> {};

TEST_P(CompareSnapshotsCases, GivesTheChangesInNewerThenOlderOrder)
{
    const auto older = makeList(GetParam().older);
    const auto newer = makeList(GetParam().newer);
    TModuleList result(true);
    CompareSnapshots(*newer, *older, result);
    // Compares order as well: the last case expects NEW and UP in newer's order, then GONE1 and
    // GONE2 in older's, with SAME left out.
    EXPECT_EQ(rows(result), GetParam().expected);
}

// The range case: for A, 2147483647 - (-2) is 2147483649 and is held at 2147483647; for B,
// -2147483648 - 2 is held at -2147483648. Plain 32-bit subtraction would overflow there.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareSnapshotsCases,
    testing::Values(
        Case{"same_modules_same_usage", {{"A", 1}, {"B", 2}}, {{"B", 2}, {"A", 1}}, {}},
        Case{"empty_older_all_added", {}, {{"A", 1}, {"B", 2}}, {{"A", chAdded, 1}, {"B", chAdded, 2}}},
        Case{"empty_newer_all_deleted", {{"A", 1}, {"B", 2}}, {}, {{"A", chDeleted, 1}, {"B", chDeleted, 2}}},
        Case{"usage_5_to_7_is_increase_2", {{"A", 5}}, {{"A", 7}}, {{"A", chIncrease, 2}}},
        Case{"usage_7_to_5_is_decrease_minus_2", {{"A", 7}}, {{"A", 5}}, {{"A", chDecrease, -2}}},
        Case{"equal_usage_other_path_gives_nothing", {{"A", 3, "/old/a"}}, {{"A", 3, "/new/a"}}, {}},
        Case{"usage_far_apart_is_held_at_the_range_end", {{"A", -2}, {"B", 2}},
             {{"A", std::numeric_limits<std::int32_t>::max()}, {"B", std::numeric_limits<std::int32_t>::min()}},
             {{"A", chIncrease, std::numeric_limits<std::int32_t>::max()},
              {"B", chDecrease, std::numeric_limits<std::int32_t>::min()}}},
        Case{"keys_match_case_ignored_newer_key_kept", {{"LIBC.SO", 3}}, {{"libc.so", 4}}, {{"libc.so", chIncrease, 1}}},
        Case{"changed_and_added_first_then_deleted",
             {{"GONE1", 1}, {"SAME", 1}, {"UP", 1}, {"GONE2", 4}},
             {{"NEW", 2}, {"UP", 3}, {"SAME", 1}},
             {{"NEW", chAdded, 2}, {"UP", chIncrease, 2}, {"GONE1", chDeleted, 1}, {"GONE2", chDeleted, 4}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CompareSnapshots, ChangedModuleCarriesTheNewerModuleAndOutlivesBothSources)
{
    auto older = makeList({{"A", 1, "/old/a"}, {"GONE", 2}});
    auto newer = makeList({{"A", 3, "/new/a"}});
    // Differs from the 100 that makeList sets, so the size can be traced to the newer module.
    newer->Objects(0)->ModuleSize = 777;
    newer->Objects(0)->Processes->AddObject("/bin/second", new TProcessData(5, 0xFFFFFFFFu));
    TModuleList result(true);
    CompareSnapshots(*newer, *older, result);
    // Both sources are destroyed before the checks, so the result must own deep copies, process
    // lists included.
    older.reset();
    newer.reset();
    ASSERT_EQ(result.Count(), 2);
    const TModuleData& a = *result.Objects(0);
    EXPECT_EQ(a.ModulePath, "/new/a");
    EXPECT_EQ(a.ModuleSize, 777);
    ASSERT_EQ(a.Processes->Count(), 2);
    EXPECT_EQ(a.Processes->Strings(1), "/bin/second");
    EXPECT_EQ(a.Processes->Objects(1)->ProcessID, 0xFFFFFFFFu);
    // A deleted module exists in the older list alone, so its processes come from there.
    EXPECT_EQ(result.Objects(1)->Processes->Strings(0), "/bin/user-of-GONE");
}

TEST(CompareSnapshots, OlderListMayHoldMoreThan65536Modules)
{
    std::vector<M> many;
    for (int i = 0; i < 70000; ++i)
        many.push_back({"M" + std::to_string(i), 1});
    const auto older = makeList(many);
    // The older list was already built, so it keeps usage 1. The change sits at index 69999, which
    // a 16-bit index would wrap to 4463.
    many.back().usage = 2;
    const auto newer = makeList(many);
    TModuleList result(true);
    CompareSnapshots(*newer, *older, result);
    EXPECT_EQ(rows(result), (std::vector<Row>{{"M69999", chIncrease, 1}}));
}

} // namespace
