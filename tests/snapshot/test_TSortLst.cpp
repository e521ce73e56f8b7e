/*
 * Drives the keyed object list with a payload that bumps a counter when destroyed, so ownership
 * can be checked as plain numbers. The first tests pin lookup, sorting, hand-over, freeing and
 * index checks on small lists whose results can be worked out by hand. The last one changes a list
 * at random and holds Find against a linear scan. Counters are declared before the lists and
 * objects that refer to them, because destructors still write to them at scope end.
 */
#include "snapshot/TSortLst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

/** An object that counts its own destruction. */
struct Counted {
    // In the initializer the outer name is the member and the inner one the parameter. The member
    // is a reference, so the caller's counter must outlive the object.
    explicit Counted(int& freed) : freed(freed) {}
    ~Counted() { ++freed; }
    int& freed;
};

// Copies the keys in list order, so one comparison checks both content and order.
std::vector<std::string> keys(const TSortableList<Counted>& list)
{
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    return out;
}

TEST(TSortableList, FindOnEmptyListGivesMinusOne)
{
    TSortableList<Counted> list(true);
    // The start value 7 is neither a valid result nor -1, so the check below proves that a miss
    // writes the index too.
    std::int32_t index = 7;
    EXPECT_FALSE(list.Find("kernel32.dll", index));
    EXPECT_EQ(index, -1);
}

TEST(TSortableList, FindIgnoresCaseAndGivesTheFirstOfEqualKeys)
{
    TSortableList<Counted> list(false);
    list.AddObject("USER32.DLL", nullptr);
    // AddObject returns the new entry's position: USER32.DLL took 0, so this one gets 1.
    EXPECT_EQ(list.AddObject("KERNEL32.DLL", nullptr), 1);
    EXPECT_EQ(list.AddObject("kernel32.dll", nullptr), 2); // a duplicate is appended, not refused
    EXPECT_EQ(list.Count(), 3);
    std::int32_t index;
    ASSERT_TRUE(list.Find("Kernel32.Dll", index));
    EXPECT_EQ(index, 1);
}

TEST(TSortableList, SortOrdersByKeyAndObjectsFollowTheirKeys)
{
    int freed = 0;
    TSortableList<Counted> one(true);
    one.AddObject("ONLY", new Counted(freed));
    one.Sort();
    EXPECT_EQ(keys(one), std::vector<std::string>{"ONLY"});

    TSortableList<Counted> two(false);
    // Both objects live on the stack, which suits a list that doesn't own them; an owning list
    // would delete them.
    Counted b(freed), a(freed);
    two.AddObject("B", &b);
    two.AddObject("a", &a);
    two.Sort();
    // Plain byte order would put "B" (0x42) before "a" (0x61), so this order shows that case is
    // ignored.
    EXPECT_EQ(keys(two), (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(two.Objects(0), &a);

    // A larger list of unique keys in random order comes out in the key comparison's order.
    std::mt19937 random(42);
    std::vector<std::string> names;
    // The prefix alternates in case, so a case-sensitive sort would split the names into two
    // blocks and fail.
    for (int i = 0; i < 500; ++i)
        names.push_back((i % 2 ? "lib" : "LIB") + std::to_string(random()) + ".so");
    TSortableList<Counted> many(false);
    for (const auto& n : names)
        many.AddObject(n, nullptr);
    many.Sort();
    // The expected order uses the same compareKeys, so this checks that Sort agrees with it, not
    // what that order is.
    std::sort(names.begin(), names.end(),
              [](const std::string& x, const std::string& y) { return platform::compareKeys(x, y) < 0; });
    EXPECT_EQ(keys(many), names);
}

TEST(TSortableList, OwningListFreesWhatItDropsAndNothingElse)
{
    int freed = 0;
    {
        TSortableList<Counted> list(true);
        // Four objects go in. Delete frees B (1), PutObject frees the old A (2), Clear frees the
        // new one, C and D (5), and scope end frees E (6).
        for (const char* k : {"A", "B", "C", "D"})
            list.AddObject(k, new Counted(freed));
        list.Delete(1);
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(keys(list), (std::vector<std::string>{"A", "C", "D"}));
        list.PutObject(0, new Counted(freed)); // the replaced object is freed
        EXPECT_EQ(freed, 2);
        list.Clear();
        EXPECT_EQ(freed, 5);
        EXPECT_EQ(list.Count(), 0);
        list.AddObject("E", new Counted(freed));
    }
    EXPECT_EQ(freed, 6); // the destructor frees the rest
}

TEST(TSortableList, OwnedHandOverIsFreedWithTheEntryAndRefusedByANonOwningList)
{
    int freed = 0;
    {
        TSortableList<Counted> list(true);
        EXPECT_EQ(list.AddObject("A", std::make_unique<Counted>(freed)), 0);
        EXPECT_EQ(list.AddObject("B", std::make_unique<Counted>(freed)), 1);
        list.Delete(0);
        EXPECT_EQ(freed, 1);
    }
    EXPECT_EQ(freed, 2);

    TSortableList<Counted> borrowing(false);
    EXPECT_THROW(borrowing.AddObject("A", std::make_unique<Counted>(freed)), std::logic_error);
    // A refusal must leave no entry behind, or the list would hold a pointer to a freed object.
    EXPECT_EQ(borrowing.Count(), 0);
    EXPECT_EQ(freed, 3); // the refused object went with its pointer
}

TEST(TSortableList, NonOwningListFreesNothing)
{
    int freed = 0;
    // Stack objects: they raise the counter themselves only after the final check, so any count
    // before that would come from the list.
    Counted a(freed), b(freed);
    {
        TSortableList<Counted> list(false);
        list.AddObject("A", &a);
        list.AddObject("B", &b);
        list.Delete(0);
        list.Clear();
        list.AddObject("A", &a);
    }
    EXPECT_EQ(freed, 0);
}

TEST(TSortableList, IndexOutOfBoundsRaisesAndFreesNothing)
{
    int freed = 0;
    TSortableList<Counted> list(true);
    list.AddObject("A", new Counted(freed));
    // With one entry, -1 and 1 are the nearest invalid indexes on either side.
    for (std::int32_t bad : {-1, 1}) {
        EXPECT_THROW(list.Delete(bad), EListError);
        EXPECT_THROW(list.Strings(bad), EListError);
        EXPECT_THROW(list.Objects(bad), EListError);
        EXPECT_THROW(list.PutObject(bad, nullptr), EListError);
        EXPECT_THROW(list.Exchange(0, bad), EListError);
    }
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(list.Count(), 1);
    // EXPECT_THROW checks just the type, so the message needs a catch block.
    try {
        list.Delete(list.Count());
        ADD_FAILURE() << "Delete(Count) did not raise";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds");
    }
    EXPECT_EQ(freed, 0);
}

// The list's index over folded keys is a shortcut: whatever happens to the list, Find must
// give what a linear scan gives.
TEST(TSortableList, FindAgreesWithALinearScanThroughChanges)
{
    std::mt19937 random(7);
    // Mixes pairs that differ in case, accented letters, bytes that aren't valid UTF-8, and the
    // Kelvin sign, which Unicode folds to k.
    const std::vector<std::string> pool = {"libc.so.6", "LIBC.SO.6", "libm.so.6", "ÉCOLE.SO", "école.so", "a", "A", "b",
                                           "ld-linux-x86-64.so.2", "\xff\xfe", "libstdc++.so.6", "LIBSTDC++.SO.6",
                                           "LIB\u212A.SO", "libk.so"};
    TSortableList<Counted> list(false);
    auto linear = [&list](const std::string& key) {
        for (std::int32_t i = 0; i < list.Count(); ++i) {
            if (platform::compareKeys(list.Strings(i), key) == 0)
                return i;
        }
        return -1;
    };
    for (int step = 0; step < 4000; ++step) {
        const auto& key = pool[random() % pool.size()];
        // Half of the draws probe and a fifth add, against a tenth that delete, so the list tends
        // to grow.
        switch (random() % 10) {
        case 0:
            // The guard also prevents a modulo by zero on an empty list.
            if (list.Count() > 0)
                list.Delete(static_cast<std::int32_t>(random() % static_cast<unsigned>(list.Count())));
            break;
        case 1:
            if (list.Count() > 1)
                list.Exchange(0, list.Count() - 1);
            break;
        case 2:
            // Sorting needs both this draw and a step divisible by 50, about 8 times in 4000
            // steps, so Find mostly meets an unsorted list.
            if (step % 50 == 0)
                list.Sort();
            break;
        case 3:
        case 4:
            // 14 names with 5 suffixes give 70 possible keys, so duplicates are frequent and
            // "first match" is really tested.
            list.AddObject(key + std::to_string(random() % 5), nullptr);
            break;
        default: {
            const std::string probe = key + std::to_string(random() % 5);
            std::int32_t index;
            const bool found = list.Find(probe, index);
            ASSERT_EQ(index, linear(probe)) << "step " << step << " key " << probe;
            ASSERT_EQ(found, index >= 0);
        }
        }
    }
}

} // namespace
