/*
 * Runs ModuleFilter and hasStaleUser over a small list built by sample(). The filter returns one
 * flag per list entry, in the list's order, so the expected vectors depend on the order in which
 * sample() adds its modules: libc, libz, libstraße. Text and the stale-only switch are checked
 * alone and together.
 */
#include "snapshot/ModuleFilter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Three modules: a plain library, one with a package and a stale user, one with a non-ASCII name.
std::unique_ptr<TModuleList> sample()
{
    auto list = std::make_unique<TModuleList>(true);
    auto* libc = new TModuleData(100, "/usr/lib/x86_64-linux-gnu/libc.so.6", 3);
    libc->Package = "libc6";
    libc->Processes->AddObject("/usr/bin/bash", new TProcessData(1, 10));
    auto* stale = new TProcessData(1, 11);
    // One user in the Replaced state is enough to make libc stale, although the bash process
    // beside it is not.
    stale->State = platform::ModuleState::Replaced;
    libc->Processes->AddObject("/usr/sbin/sshd", stale);
    list->AddObject("LIBC.SO.6", libc);
    list->AddObject("LIBZ.SO.1", new TModuleData(50, "/usr/lib/x86_64-linux-gnu/libz.so.1", 1));
    list->AddObject("LIBSTRAßE.SO", new TModuleData(10, "/opt/Ärger/libstraße.so", 1));
    return list;
}

struct FilterCase {
    const char* name;
    std::string text;
    bool staleOnly;
    std::vector<bool> shown;
};

class ModuleFilterRows : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ModuleFilterRows, ShowsTheEntriesThatHoldTheText)
{
    const auto list = sample();
    const ModuleFilter filter(*list);
    EXPECT_EQ(filter.filter(GetParam().text, GetParam().staleOnly), GetParam().shown);
}

// An entry has to pass both the text and the stale-only test, so "libz" with stale only shows
// nothing. The text ".6/usr" would match if LIBC.SO.6 and its path were simply joined, so each
// field has to be searched on its own. "ÄRGER" finds the path with "Ärger", which takes case
// folding beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    Texts, ModuleFilterRows,
    ::testing::Values(FilterCase{"empty_text_shows_all", "", false, {true, true, true}},
                      FilterCase{"name_in_other_case", "libz", false, {false, true, false}},
                      FilterCase{"path_part", "x86_64", false, {true, true, false}},
                      FilterCase{"package", "LIBC6", false, {true, false, false}},
                      FilterCase{"non_ascii_upper_matches_lower", "ÄRGER", false, {false, false, true}},
                      FilterCase{"non_ascii_lower_matches_upper", "straße", false, {false, false, true}},
                      FilterCase{"nothing_matches", "libssl", false, {false, false, false}},
                      FilterCase{"no_match_across_name_and_path", ".6/usr", false, {false, false, false}},
                      FilterCase{"stale_only_alone", "", true, {true, false, false}},
                      FilterCase{"stale_only_with_text", "libz", true, {false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HasStaleUser, FollowsTheStatesOfTheUsers)
{
    const auto list = sample();
    EXPECT_TRUE(hasStaleUser(*list->Objects(0)));
    EXPECT_FALSE(hasStaleUser(*list->Objects(1)));
    // ReplacedIdentical does not count as stale, so adding such a user to libz, which had none,
    // changes nothing.
    auto* identical = new TProcessData(1, 12);
    identical->State = platform::ModuleState::ReplacedIdentical;
    list->Objects(1)->Processes->AddObject("/usr/bin/x", identical);
    EXPECT_FALSE(hasStaleUser(*list->Objects(1)));
}

} // namespace
