/*
 * Scripts process tables in memory and checks the module list that TakeModuleSnapshot builds from
 * them. Every test of the snapshot fills a table, takes the snapshot into an owning list and reads
 * it back, often through two helpers that find a module by key and flatten its users. The
 * expectations fix how modules are merged, which process is left out of an executable's users, how
 * faults are counted and what happens above the module limit. Deep copying of a module and the
 * wording of the note on cut processes are tested without a table.
 */
#include "platform/ScriptedProcessTable.h"
#include "snapshot/ModuleData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::ScriptedProcessTable;
using platform::TableError;

namespace {

// Shorthand for the module factory; the arguments are path, usage count and size, as the checks on
// Usage and ModuleSize show.
const auto mod = ScriptedProcessTable::module;

struct User {
    std::string name;
    std::uint32_t pid;
    // The defaulted comparison lets whole vectors of users be compared in one expectation.
    friend bool operator==(const User&, const User&) = default;
};

// Keeps the order of the Processes list, so callers also check the order in which users were
// added.
std::vector<User> users(const TModuleData& m)
{
    std::vector<User> out;
    for (std::int32_t i = 0; i < m.Processes->Count(); ++i)
        out.push_back({m.Processes->Strings(i), m.Processes->Objects(i)->ProcessID});
    return out;
}

// Throws on a missing module because gtest's ASSERT macros need a function returning void; the
// exception fails the calling test. The reference points into the list and is valid while the list
// keeps that object.
const TModuleData& entry(const TModuleList& list, const std::string& key)
{
    std::int32_t index;
    if (!list.Find(key, index))
        throw std::runtime_error("no module " + key);
    // Find ignores case, so this second check demands the exact spelling of the stored key.
    EXPECT_EQ(list.Strings(index), key);
    return *list.Objects(index);
}

TEST(TakeModuleSnapshot, NamesThatDifferInCaseAreOneModule)
{
    ScriptedProcessTable table;
    // The key is the file name in capitals, without its directory, so both spellings land in the
    // entry KERNEL32.DLL.
    table.add(10, "/bin/a", {mod("/lib/kernel32.dll", 4, 100)});
    table.add(20, "/bin/b", {mod("/lib/KERNEL32.DLL", 5, 200)});
    TModuleList list(true);
    TakeModuleSnapshot(list, table);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Strings(0), "KERNEL32.DLL");
    EXPECT_EQ(users(*list.Objects(0)), (std::vector<User>{{"/bin/a", 10}, {"/bin/b", 20}}));
}

TEST(TakeModuleSnapshot, FirstProcessGivesSizePathAndUsage)
{
    ScriptedProcessTable table;
    // The trailing 7 is the process's own usage count, which must come back as UsageCount of its
    // user entry, apart from the module's 3.
    table.add(1, "/bin/a", {mod("/usr/lib/libz.so.1", 3, 100)}, 7);
    // Same file name in another directory: the process is added as a user, but its path, count 9
    // and size 900 are ignored because the entry already exists.
    table.add(2, "/bin/b", {mod("/opt/other/libz.so.1", 9, 900)});
    table.add(3, "/bin/c", {mod("/usr/lib/libz.so.1", 3, 100)});
    TModuleList list(true);
    TakeModuleSnapshot(list, table);
    const auto& libz = entry(list, "LIBZ.SO.1");
    EXPECT_EQ(libz.ModulePath, "/usr/lib/libz.so.1");
    EXPECT_EQ(libz.ModuleSize, 100);
    EXPECT_EQ(libz.Usage, 3); // the global count of the first process, not the number of users
    EXPECT_EQ(users(libz), (std::vector<User>{{"/bin/a", 1}, {"/bin/b", 2}, {"/bin/c", 3}}));
    EXPECT_EQ(libz.Processes->Objects(0)->UsageCount, 7);
    EXPECT_EQ(libz.Change, chAdded);
}

TEST(TakeModuleSnapshot, OnlyTheFirstProcessOfAnExecutableIsStruck)
{
    ScriptedProcessTable table;
    // Both processes map their own executable. The first, 5, is struck from BASH and 6 stays,
    // while LIBC.SO.6 keeps both.
    table.add(5, "/usr/bin/bash", {mod("/usr/bin/bash", 2, 50), mod("/lib/libc.so.6", 3, 10)});
    table.add(6, "/usr/bin/bash", {mod("/usr/bin/bash", 2, 50), mod("/lib/libc.so.6", 3, 10)});
    table.add(7, "/usr/bin/CAT", {mod("/usr/bin/cat", 1, 5), mod("/lib/libc.so.6", 3, 10)}); // case aside
    TModuleList list(true);
    TakeModuleSnapshot(list, table);
    EXPECT_EQ(users(entry(list, "BASH")), (std::vector<User>{{"/usr/bin/bash", 6}}));
    // The one process of this executable is struck, yet the module stays listed with no users;
    // entry would throw if it were gone.
    EXPECT_TRUE(users(entry(list, "CAT")).empty());
    EXPECT_EQ(users(entry(list, "LIBC.SO.6")).size(), 3u); // a library loses nothing
}

TEST(TakeModuleSnapshot, UnreadableAndEndedProcessesArePassedOverAndCountedApart)
{
    ScriptedProcessTable table;
    table.add(1, "/bin/a", {mod("/bin/a", 1, 1), mod("/lib/liba.so", 1, 1)});
    table.add(2, "/bin/b", {mod("/bin/b", 1, 1)});
    table.add(3, "/bin/c", {}, 1, TableError::PermissionDenied);
    table.add(4, "/bin/d", {}, 1, TableError::Vanished);
    table.add(5, "/bin/e", {mod("/bin/e", 1, 1), mod("/lib/liba.so", 1, 1)});
    // A format fault counts as unreadable like the permission fault of process 3, while the
    // vanished process 4 goes into the other counter.
    table.add(7, "/bin/g", {}, 1, TableError::BadFormat);
    table.add(6, "[kthreadd]", {}); // maps nothing: contributes nothing, is not counted
    TModuleList list(true);
    const auto counts = TakeModuleSnapshot(list, table);
    EXPECT_EQ(counts.unreadableProcesses, 2); // permission and format faults
    EXPECT_EQ(counts.endedProcesses, 1);
    // The four are A, B, E and LIBA.SO. Process 5 comes after the failing 3 and 4, so its presence
    // shows that a fault doesn't end the walk.
    ASSERT_EQ(list.Count(), 4);
    for (const char* exe : {"A", "B", "E"})
        EXPECT_TRUE(users(entry(list, exe)).empty()) << exe;
    EXPECT_EQ(users(entry(list, "LIBA.SO")), (std::vector<User>{{"/bin/a", 1}, {"/bin/e", 5}}));
}

TEST(TakeModuleSnapshot, NoTableOrNoProcessGivesAnEmptyList)
{
    TModuleList list(true);
    // A leftover entry, there to prove that the list is emptied even when the table can't be
    // opened.
    list.AddObject("STALE", new TModuleData(1, "/stale", 1));
    ScriptedProcessTable failing;
    failing.add(1, "/bin/a", {mod("/bin/a", 1, 1)});
    failing.setOpens(false);
    // A table that doesn't open yields no processes, so nothing is counted as unreadable either.
    EXPECT_EQ(TakeModuleSnapshot(list, failing).unreadableProcesses, 0);
    EXPECT_EQ(list.Count(), 0); // cleared first

    ScriptedProcessTable empty;
    TakeModuleSnapshot(list, empty);
    EXPECT_EQ(list.Count(), 0);
}

TEST(TakeModuleSnapshot, KeysUpperCaseOnlyAsciiAndKeepLongTextsWhole)
{
    // The name has 303 characters and the path 5305, beyond Linux's usual NAME_MAX of 255 and
    // PATH_MAX of 4096, so a fixed buffer of those sizes would cut them.
    const std::string longName = std::string(300, 'x') + ".so";
    const std::string longPath = "/" + std::string(5000, 'd') + "/" + longName;
    ScriptedProcessTable table;
    table.add(1, "/bin/a", {mod("/lib/libé-ß.so", 1, 1), mod(longPath, 1, 1)});
    TModuleList list(true);
    TakeModuleSnapshot(list, table);
    ASSERT_EQ(list.Count(), 2);
    // The letters outside ASCII keep their bytes; upper-casing them could change the key's length
    // or depend on the locale.
    EXPECT_EQ(list.Strings(0), "LIBé-ß.SO");
    EXPECT_EQ(list.Strings(1), std::string(300, 'X') + ".SO");
    EXPECT_EQ(list.Objects(1)->ModulePath, longPath);
}

TEST(TakeModuleSnapshot, ManyModulesStayOneEntryEach)
{
    ScriptedProcessTable table;
    for (std::uint32_t pid = 1; pid <= 50; ++pid) {
        std::vector<platform::ModuleEntry> modules;
        // 7 and 80 share no factor, so the 60 modules of one process have distinct names: process
        // 1 gets lib1, lib8, lib15 and so on, wrapping at 80. Across the 50 processes all 80 names
        // occur.
        for (int m = 0; m < 60; ++m)
            modules.push_back(mod("/lib/lib" + std::to_string((m * 7 + pid) % 80) + ".so", 50, 4096));
        table.add(pid, "/bin/p" + std::to_string(pid), std::move(modules));
    }
    TModuleList list(true);
    TakeModuleSnapshot(list, table);
    EXPECT_EQ(list.Count(), 80);
    std::int32_t users = 0;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        users += list.Objects(i)->Processes->Count();
    // No process lists its own executable as a module, so none is struck and the users add up to
    // 3000.
    EXPECT_EQ(users, 50 * 60);
}

TEST(TakeModuleSnapshot, EachUserCarriesItsStateUnitAndRunningBuild)
{
    auto stale = mod("/usr/lib/libssl.so.3 (deleted)", 2, 100);
    // The path carries the suffix that Linux appends to a deleted file's mapping. The name is set
    // without it, so that all three processes meet under LIBSSL.SO.3.
    stale.szModule = "libssl.so.3";
    stale.state = platform::ModuleState::Deleted;
    stale.runningBuildId = "0123abcd";
    TModuleList list(true);
    platform::ScriptedProcessTable::Process nginx{{1, 1, "/usr/sbin/nginx", "nginx.service", "www-data"}, {stale}};
    // This process maps the current file and has no unit. Its entry must stay Current with empty
    // texts, which shows that state belongs to the user and not to the shared module.
    platform::ScriptedProcessTable::Process curl{{2, 1, "/usr/bin/curl", "", "root"}, {mod("/usr/lib/libssl.so.3", 1, 100)}};
    platform::ScriptedProcessTable::Process wget{{3, 1, "/usr/bin/wget", "user@1000.service/a.scope", "ann"}, {stale}};
    ScriptedProcessTable withUnits({nginx, curl, wget});
    TakeModuleSnapshot(list, withUnits);
    const auto& libssl = entry(list, "LIBSSL.SO.3");
    ASSERT_EQ(libssl.Processes->Count(), 3);
    struct Seen {
        std::uint32_t pid;
        platform::ModuleState state;
        std::string unit;
        std::string buildId;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (std::int32_t i = 0; i < libssl.Processes->Count(); ++i) {
        const TProcessData& p = *libssl.Processes->Objects(i);
        seen.push_back({p.ProcessID, p.State, p.Unit, p.RunningBuildId});
    }
    EXPECT_EQ(seen, (std::vector<Seen>{{1, platform::ModuleState::Deleted, "nginx.service", "0123abcd"},
                                       {2, platform::ModuleState::Current, "", ""},
                                       {3, platform::ModuleState::Deleted, "user@1000.service/a.scope", "0123abcd"}}));
}

TEST(TModuleData, CopyIsDeepAndStartsAsAdded)
{
    auto* source = new TModuleData(10, "/lib/x.so", 4);
    // Set to something other than chAdded, so that the check below shows a reset and not a copied
    // value.
    source->Change = chDecrease;
    // The process id lies above the signed 32-bit range, so a detour through a signed type with a
    // range check would show.
    source->Processes->AddObject("/bin/a", new TProcessData(2, 0x80000001u));
    std::unique_ptr<TModuleData> copy(TModuleData::CreateCopy(*source));
    // The source goes before the checks, so a copy that shared its process list would be left with
    // a dangling pointer.
    delete source;
    EXPECT_EQ(copy->ModuleSize, 10);
    EXPECT_EQ(copy->ModulePath, "/lib/x.so");
    EXPECT_EQ(copy->Usage, 4);
    EXPECT_EQ(copy->Change, chAdded);
    ASSERT_EQ(copy->Processes->Count(), 1);
    EXPECT_EQ(copy->Processes->Strings(0), "/bin/a");
    EXPECT_EQ(copy->Processes->Objects(0)->ProcessID, 0x80000001u);
    EXPECT_EQ(copy->Processes->Objects(0)->UsageCount, 2);
}

/** A process mapping `files` libraries, each its own. */
std::vector<platform::ModuleEntry> libraries(int files, const std::string& stem)
{
    // The stem keeps one process's files apart from another's: "small" gives small0.so, "lib"
    // gives lib0.so, so no entries merge and the counts simply add up.
    std::vector<platform::ModuleEntry> out;
    for (int i = 0; i < files; ++i)
        out.push_back(mod("/home/mallory/" + stem + std::to_string(i) + ".so", 1, 4096));
    return out;
}

struct CapCase {
    const char* name;
    int files;     ///< of the big process
    // True when files exceeds the limit of 8 that the test passes in.
    bool cut;
};

class TakeModuleSnapshotCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(TakeModuleSnapshotCap, TakesTheFirstModulesOfAProcessAndNamesIt)
{
    constexpr std::size_t kLimit = 8;
    ScriptedProcessTable table;
    // The big process stands between two small ones, so both a limit on the total and a walk that
    // stops at the cut would lose the last process.
    table.add(10, "/bin/small", libraries(3, "small"));
    table.add(4242, "/home/mallory/mapper", libraries(GetParam().files, "lib"));
    table.add(20, "/bin/late", {mod("/usr/lib/libc.so.6", 2, 100)});
    TModuleList list(true);
    const SnapshotCounts counts = TakeModuleSnapshot(list, table, kLimit);

    // With 9 files, 8 are taken and the list holds 3 + 8 + 1 = 12 entries; with 7 files it holds
    // 11.
    const int taken = GetParam().cut ? static_cast<int>(kLimit) : GetParam().files;
    // The processes before and after the big one are whole.
    EXPECT_EQ(list.Count(), 3 + taken + 1);
    EXPECT_EQ(users(entry(list, "LIBC.SO.6")), (std::vector<User>{{"/bin/late", 20}}));
    for (int i = 0; i < GetParam().files; ++i) {
        std::int32_t index;
        // Files 0 to 7 must be found and later ones not, so the cut keeps the first modules in
        // table order.
        EXPECT_EQ(list.Find("LIB" + std::to_string(i) + ".SO", index), i < taken) << i;
    }
    if (GetParam().cut) {
        ASSERT_EQ(counts.cappedProcesses.size(), 1u);
        EXPECT_EQ(counts.cappedProcesses[0].processId, 4242u);
        EXPECT_EQ(counts.cappedProcesses[0].exeFile, "/home/mallory/mapper");
        // Reports how many modules the process maps, 9 or 5000, and not the 8 that were kept.
        EXPECT_EQ(counts.cappedProcesses[0].modules, static_cast<std::size_t>(GetParam().files));
        EXPECT_EQ(cappedProcessesNote(counts.cappedProcesses, kLimit),
                  "1 process maps more than 8 modules; only the first 8 of it are listed: " +
                      platform::formatProcessId(4242) + " /home/mallory/mapper (" + std::to_string(GetParam().files) + ").");
    } else {
        EXPECT_TRUE(counts.cappedProcesses.empty());
        EXPECT_EQ(cappedProcessesNote(counts.cappedProcesses, kLimit), "");
    }
}

// 7, 8 and 9 surround the limit: exactly 8 modules is still whole, and the cut starts at 9.
INSTANTIATE_TEST_SUITE_P(Limits, TakeModuleSnapshotCap,
                         ::testing::Values(CapCase{"BelowTheLimit", 7, false}, CapCase{"AtTheLimit", 8, false},
                                           CapCase{"OneAbove", 9, true}, CapCase{"FarAbove", 5000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TakeModuleSnapshot, NoteNamesTenCutProcessesAndCountsTheOthers)
{
    std::vector<CappedProcess> processes;
    for (std::uint32_t pid = 1; pid <= 12; ++pid)
        processes.push_back({pid, "/bin/p" + std::to_string(pid), 100});
    const std::string note = cappedProcessesNote(processes, 50);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(note.rfind("12 processes map more than 50 modules; only the first 50 of each are listed: " +
                             platform::formatProcessId(1) + " /bin/p1 (100), ",
                         0),
              0u)
        << note;
    // Ten processes are named and the remaining 12 - 10 = 2 are just counted.
    EXPECT_NE(note.find(platform::formatProcessId(10) + " /bin/p10 (100) and 2 more."), std::string::npos) << note;
    EXPECT_EQ(note.find("/bin/p11"), std::string::npos) << note;
}

} // namespace
