/*
 * Builds a comparison in two passes: the newer list is walked with each key looked up in the older
 * one, then the older entries that no lookup hit are added as deleted. Both public functions run
 * the same template and differ only in the copy function they hand it, which decides how an
 * entry's users reach the result. Entries are added to whatever the comparison list already holds,
 * as it is not cleared here.
 */
#include "snapshot/Compare.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

// List is deduced as const or mutable TModuleList, so one body serves both the copy that only
// reads its source and the one that alters it.
template <class List, class Copy>
void compareInto(List& NewerList, List& OlderList, TModuleList& ComparisonList, Copy copyOf)
{
    // One mark per module of the older list, however many there are.
    std::vector<unsigned char> seen(static_cast<std::size_t>(OlderList.Count()), 0);

    auto append = [&](const std::string& key, auto& source, TModuleChange change, std::int32_t usage) {
        auto copy = copyOf(source);
        copy->Usage = usage;
        copy->Change = change;
        ComparisonList.AddObject(key, std::move(copy));
    };

    for (std::int32_t i = 0; i < NewerList.Count(); ++i) {
        const std::string& key = NewerList.Strings(i);
        auto& newer = *NewerList.Objects(i);
        std::int32_t j;
        if (OlderList.Find(key, j)) {
            const TModuleData& older = *OlderList.Objects(j);
            if (newer.Usage != older.Usage) {
                // Counts read back from a document may lie far apart: the difference is taken
                // wide and held at the ends of Usage's range rather than wrapping its sign.
                const auto difference = static_cast<std::int64_t>(newer.Usage) - older.Usage;
                // Usage 2 against an older 5 gives -3 and chDecrease.
                append(key, newer, difference < 0 ? chDecrease : chIncrease,
                       static_cast<std::int32_t>(std::clamp<std::int64_t>(
                           difference, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max())));
            }
            // Marked for equal usages too, or the second pass would list an unchanged module as
            // deleted.
            seen[static_cast<std::size_t>(j)] = 1;
        } else {
            append(key, newer, chAdded, newer.Usage);
        }
    }
    for (std::int32_t j = 0; j < OlderList.Count(); ++j) {
        if (!seen[static_cast<std::size_t>(j)])
            append(OlderList.Strings(j), *OlderList.Objects(j), chDeleted, OlderList.Objects(j)->Usage);
    }
}

} // namespace

void CompareSnapshots(const TModuleList& NewerList, const TModuleList& OlderList, TModuleList& ComparisonList)
{
    compareInto(NewerList, OlderList, ComparisonList, [](const TModuleData& source) { return TModuleData::CreateCopy(source); });
}

void CompareSnapshotsTakingUsers(TModuleList& NewerList, TModuleList& OlderList, TModuleList& ComparisonList)
{
    compareInto(NewerList, OlderList, ComparisonList,
                [](TModuleData& source) { return TModuleData::CreateCopyTakingUsers(source); });
}
