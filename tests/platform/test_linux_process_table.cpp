/*
 * Checks how processes, their modules and the states of those modules are read from a proc tree.
 * Scenes are folders of made-up stat, maps, exe and map_files entries, or links to real /proc
 * directories, and a LinuxProcessTable is pointed at them. A table is opened first, then walked
 * with nextProcess, and asked for the modules of a process by its id. The same scene is read
 * through the text of maps and through the kernel's query, with several thread counts, and the
 * results must match. Later scenes add a disk of their own, so that a mapped file can be compared
 * with what lies at its path now.
 */
#include "platform/ElfFile.h"
#include "platform/LinuxPathInRoot.h"
#include "platform/LinuxProcessTable.h"
#include "platform/ScriptedProcessTable.h"
#include "snapshot/ModuleData.h"

#include "RemoveTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

// The test's own environment; spawnWith hands it on to the children.
extern char** environ;

namespace fs = std::filesystem;
using platform::LinuxProcessTable;
using platform::MapsSource;
using platform::ModuleEntry;
using platform::ProcessEntry;
using platform::TableError;

namespace {

/** A proc tree of the test's own making, removed when the test ends. */
class ProcTree {
public:
    ProcTree()
    {
        // mkdtemp writes the chosen name over the six X, so it needs a writable string of our own.
        std::string pattern = (fs::temp_directory_path() / "tessaly-proc-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~ProcTree()
    {
        // Some scenes hold paths longer than one system call takes.
        removeTree(AT_FDCWD, root_.c_str());
    }
    const fs::path& root() const { return root_; }

    /** A process directory with its stat; exe and maps as given (an empty exe: no link). */
    fs::path process(std::uint32_t pid, const std::string& comm, int threads, const std::string& exe,
                     const std::string& maps, std::uint64_t startTicks = 12345)
    {
        // Calling this again for the same id with an exe fails, because create_symlink does not
        // replace an existing link.
        const fs::path dir = root_ / std::to_string(pid);
        fs::create_directories(dir);
        // Counted from 1, the fields that matter here are the name in parentheses (2), the flags
        // (9), the thread count (20) and the start time in clock ticks since boot (22). The other
        // values are filler that keeps those in place.
        std::ofstream(dir / "stat") << pid << " (" << comm << ") S 1 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 "
                                    << threads << " 0 " << startTicks << " 1000 200 18446744073709551615 0 0 0\n";
        // The target need not exist: the link may dangle, and its text is what counts.
        if (!exe.empty())
            fs::create_symlink(exe, dir / "exe");
        std::ofstream(dir / "maps") << maps;
        return dir;
    }

private:
    fs::path root_;
};

/** One line of maps as the kernel prints it. */
std::string line(std::uint64_t start, std::uint64_t end, const char* perms, const char* dev, std::uint64_t inode,
                 const std::string& path)
{
    // The offset is fixed at zero. Addresses take at least eight digits and grow beyond that, as
    // with 7f0000000000.
    char head[160];
    std::snprintf(head, sizeof head, "%08lx-%08lx %s 00000000 %s %lu", static_cast<unsigned long>(start),
                  static_cast<unsigned long>(end), perms, dev, static_cast<unsigned long>(inode));
    std::string text = head;
    if (!path.empty()) {
        // Paths start at column 73 unless the numbers already reach it; then one space parts them.
        // For 0x1000-0x2000 on 08:01 with inode 42 the head has 40 characters, so 33 spaces
        // follow.
        text.append(text.size() < 73 ? 73 - text.size() : 1, ' ');
        text += path;
    } else {
        text += ' ';
    }
    return text + "\n";
}

/** Four mappings of a library as ld.so makes them, from `base`. */
std::string library(std::uint64_t base, const char* dev, std::uint64_t inode, const std::string& path)
{
    // The pieces touch and cover 0x8000 bytes, the size expected of such a module, and only the
    // second is executable. Bases within one process must lie at least 0x8000 apart, or the ranges
    // overlap.
    return line(base, base + 0x1000, "r--p", dev, inode, path) + line(base + 0x1000, base + 0x5000, "r-xp", dev, inode, path)
         + line(base + 0x5000, base + 0x6000, "r--p", dev, inode, path)
         + line(base + 0x6000, base + 0x8000, "rw-p", dev, inode, path);
}

// The three fields of a module that the maps text alone decides, with an equality so that whole
// lists can be compared at once.
struct Module {
    std::string name;
    std::string path;
    std::int32_t size;
    bool operator==(const Module&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Module& m)
{
    return out << "{" << m.name << ", " << m.path << ", " << m.size << "}";
}

// Gives the result code through error and the modules as the return value. Call it before looking
// at error, which callers leave uninitialized.
std::vector<Module> modulesOf(LinuxProcessTable& table, std::uint32_t pid, TableError& error)
{
    std::vector<ModuleEntry> entries;
    error = table.modules(pid, entries);
    std::vector<Module> result;
    for (const auto& e : entries)
        result.push_back({e.szModule, e.szExePath, e.modBaseSize});
    return result;
}

/** Everything a table delivers, as one text: equal texts mean equal tables. */
std::string dump(LinuxProcessTable& table)
{
    std::ostringstream out;
    // A text of its own, so a table that fails to open cannot pass for an empty one.
    if (!table.open())
        return "not opened";
    ProcessEntry p;
    std::vector<ModuleEntry> modules;
    while (table.nextProcess(p)) {
        // The modules are fetched in the middle of this statement, for their result code, and
        // printed by the loop below. The vector is reused between processes, so modules() has to
        // clear what the previous one left.
        out << p.th32ProcessID << " " << p.cntUsage << " " << p.szExeFile << " error "
            << static_cast<int>(table.modules(p.th32ProcessID, modules)) << "\n";
        for (const auto& m : modules)
            out << "  " << m.szModule << " | " << m.szExePath << " | " << m.GlblcntUsage << " | " << m.modBaseSize << "\n";
    }
    return out.str();
}

const std::string kLibc = "/usr/lib/x86_64-linux-gnu/libc.so.6";

// The text of one maps file and what it should give. With an error the module list is expected to
// be empty.
struct MapsCase {
    const char* name;
    std::string maps;
    TableError error;
    std::vector<Module> modules;
};

std::vector<MapsCase> mapsCases()
{
    // 4517 characters, more than a page of 4096 bytes, so the line cannot fit a buffer of one
    // page.
    const std::string longPath = "/opt/" + std::string(300, 'd') + "/" + std::string(4200, 'e') + "/libdeep.so";
    // A module's size runs from its lowest start to its highest end, gaps included: prog has
    // 0x91000 - 0x10000 = 0x81000. Its place in the list comes from its first mapping, even a
    // non-executable one, so b.so precedes a.so with 0x6000 - 0x1000 = 0x5000. For huge.so the
    // span is 0x200000000, which does not fit 32 bits and is held at INT32_MAX. One malformed line
    // voids the whole process, including good modules read before it.
    return {
        {"several_mappings_of_one_file", library(0x7f0000000000, "08:01", 42, kLibc), TableError::None,
         {{"libc.so.6", kLibc, 0x8000}}},
        {"size_spans_non_executable_mappings_far_away",
         line(0x10000, 0x11000, "r-xp", "08:01", 7, "/usr/bin/prog") + line(0x20000, 0x21000, "rw-p", "00:00", 0, "")
             + line(0x90000, 0x91000, "rw-p", "08:01", 7, "/usr/bin/prog"),
         TableError::None, {{"prog", "/usr/bin/prog", 0x81000}}},
        {"file_without_executable_mapping_is_no_module",
         line(0x1000, 0x2000, "r--s", "08:01", 9, "/usr/share/fonts/a font.ttf") + library(0x100000, "08:01", 42, kLibc),
         TableError::None, {{"libc.so.6", kLibc, 0x8000}}},
        {"deleted_library_name_and_path_without_note",
         library(0x4000, "fd:00", 77, "/usr/lib/libgone.so.1 (deleted)"), TableError::None,
         {{"libgone.so.1", "/usr/lib/libgone.so.1", 0x8000}}},
        {"spaces_in_path", library(0x4000, "08:02", 5, "/opt/my app/lib x.so"), TableError::None,
         {{"lib x.so", "/opt/my app/lib x.so", 0x8000}}},
        {"path_longer_than_page_kept_whole", library(0x4000, "08:02", 6, longPath), TableError::None,
         {{"libdeep.so", longPath, 0x8000}}},
        {"special_and_anonymous_mappings_ignored",
         line(0x1000, 0x2000, "r-xp", "00:00", 0, "[vdso]") + line(0x3000, 0x4000, "rwxp", "00:00", 0, "")
             + line(0x5000, 0x6000, "r-xp", "00:0e", 12, "anon_inode:[perf_event]")
             + line(0x7000, 0x8000, "rw-p", "00:00", 0, "[heap]"),
         TableError::None, {}},
        {"modules_in_address_order_of_first_mapping",
         line(0x1000, 0x2000, "r--p", "08:01", 2, "/lib/b.so") + line(0x3000, 0x4000, "r-xp", "08:01", 1, "/lib/a.so")
             + line(0x5000, 0x6000, "r-xp", "08:01", 2, "/lib/b.so"),
         TableError::None, {{"b.so", "/lib/b.so", 0x5000}, {"a.so", "/lib/a.so", 0x1000}}},
        {"replaced_file_same_path_other_inode_is_two_modules",
         line(0x1000, 0x2000, "r-xp", "08:01", 1, "/lib/a.so") + line(0x3000, 0x4000, "r-xp", "08:01", 2, "/lib/a.so"),
         TableError::None, {{"a.so", "/lib/a.so", 0x1000}, {"a.so", "/lib/a.so", 0x1000}}},
        {"size_clamped_to_int32_max",
         line(0x1000, 0x2000, "r-xp", "08:01", 3, "/lib/huge.so")
             + line(0x200000000, 0x200001000, "r--p", "08:01", 3, "/lib/huge.so"),
         TableError::None, {{"huge.so", "/lib/huge.so", INT32_MAX}}},
        {"last_line_without_newline", "00001000-00002000 r-xp 00000000 08:01 3 /lib/c.so", TableError::None,
         {{"c.so", "/lib/c.so", 0x1000}}},
        {"wide_device_numbers", line(0x1000, 0x3000, "r-xp", "103:1f", 3, "/lib/c.so"), TableError::None,
         {{"c.so", "/lib/c.so", 0x2000}}},
        {"empty_maps", "", TableError::None, {}},
        {"garbage_line", library(0x4000, "08:01", 42, kLibc) + "this is not a mapping\n", TableError::BadFormat, {}},
        {"line_cut_after_range", "00001000-00002000\n", TableError::BadFormat, {}},
        {"line_cut_in_perms", "00001000-00002000 r-", TableError::BadFormat, {}},
        {"line_without_inode", "00001000-00002000 r-xp 00000000 08:01\n", TableError::BadFormat, {}},
        {"end_below_start", "00003000-00002000 r-xp 00000000 08:01 3 /lib/c.so\n", TableError::BadFormat, {}},
        {"device_without_minor", "00001000-00002000 r-xp 00000000 08 3 /lib/c.so\n", TableError::BadFormat, {}},
    };
}

// Runs the cases against both ways of choosing the source, which must not differ for plain files.
class MapsParsing : public testing::TestWithParam<std::tuple<MapsCase, MapsSource>> {};

TEST_P(MapsParsing, GivesTheModulesOfOneProcess)
{
    const auto& [c, source] = GetParam();
    ProcTree tree;
    tree.process(10, "prog", 1, "/usr/bin/prog", c.maps);
    // An empty folder serves as the disk, so that files of the host with the same paths have no
    // say in the result.
    fs::create_directories(tree.root() / "fs");
    LinuxProcessTable table(tree.root().string(), 1, source, (tree.root() / "fs").string());
    ASSERT_TRUE(table.open());
    ProcessEntry p;
    ASSERT_TRUE(table.nextProcess(p));
    TableError error;
    // modulesOf sets error, so this line must stay above the check of the code.
    EXPECT_EQ(modulesOf(table, 10, error), c.modules);
    EXPECT_EQ(error, c.error);
    // The maps here are ordinary files, which do not answer the kernel's query, so the automatic
    // choice has to end with the text.
    EXPECT_FALSE(table.usedQuery());
}

INSTANTIATE_TEST_SUITE_P(Cases, MapsParsing,
                         testing::Combine(testing::ValuesIn(mapsCases()),
                                          testing::Values(MapsSource::Text, MapsSource::Automatic)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                  + (std::get<1>(info.param) == MapsSource::Text ? "_text" : "_automatic");
                         });

// Just directories whose whole name is a number that fits the id are processes. 12a and 007x are
// not numbers, 99999999999 exceeds 32 bits, 42 is a file, and 150 has no stat. Creation runs from
// the highest id down, so that ascending order is the table's work.
TEST(LinuxProcessTable, ProcessesComeInAscendingIdAndOthersAreIgnored)
{
    ProcTree tree;
    tree.process(300, "c", 1, "/usr/bin/c", "");
    tree.process(20, "b", 1, "/usr/bin/b", "");
    tree.process(3, "a", 1, "/usr/bin/a", "");
    for (const char* dir : {"self", "sys", "12a", "007x", "99999999999"})
        fs::create_directories(tree.root() / dir);
    std::ofstream(tree.root() / "uptime") << "1.0 2.0\n";
    std::ofstream(tree.root() / "42") << "a numeric file, no process\n";
    // A process that ended between the listing and its stat.
    fs::create_directories(tree.root() / "150");

    LinuxProcessTable table(tree.root().string());
    ASSERT_TRUE(table.open());
    std::vector<std::uint32_t> pids;
    ProcessEntry p;
    while (table.nextProcess(p))
        pids.push_back(p.th32ProcessID);
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{3, 20, 300}));
    // Starts with one entry in it, to show that a failing call empties the vector and leaves no
    // modules of an earlier process.
    std::vector<ModuleEntry> modules{ModuleEntry{}};
    EXPECT_EQ(table.modules(150, modules), TableError::Vanished);
    EXPECT_TRUE(modules.empty());
}

// The inputs of stat and exe and the name the process should be given; an empty exe stands for a
// missing link.
struct ProcessCase {
    const char* name;
    std::string comm;
    int threads;
    std::string exe;
    std::string expectedExe;
};

class ProcessEntries : public testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessEntries, ReadStatAndExe)
{
    const auto& c = GetParam();
    ProcTree tree;
    tree.process(77, c.comm, c.threads, c.exe, "");
    LinuxProcessTable table(tree.root().string());
    ASSERT_TRUE(table.open());
    ProcessEntry p;
    ASSERT_TRUE(table.nextProcess(p));
    EXPECT_EQ(p.th32ProcessID, 77u);
    // cntUsage carries the thread count, the field that slips when the name in stat is split
    // wrongly.
    EXPECT_EQ(p.cntUsage, c.threads);
    EXPECT_EQ(p.szExeFile, c.expectedExe);
    std::vector<ModuleEntry> modules;
    EXPECT_EQ(table.modules(77, modules), TableError::None);
    EXPECT_TRUE(modules.empty());
    EXPECT_FALSE(table.nextProcess(p));
}

// A name may hold spaces, digits and parentheses, so stat can be split safely only after the last
// ')': "a) (b" with 17 threads would otherwise yield other fields. Without an exe link the name
// appears in brackets. An exe link is taken byte for byte, so "\012" in it stays four characters.
// With no mapping to go by, the " (deleted)" ending is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessEntries,
    testing::Values(ProcessCase{"executable_link", "bash", 1, "/usr/bin/bash", "/usr/bin/bash"},
                    ProcessCase{"deleted_executable", "old", 3, "/usr/bin/old (deleted)", "/usr/bin/old (deleted)"},
                    ProcessCase{"kernel_thread_without_link", "kthreadd", 1, "", "[kthreadd]"},
                    ProcessCase{"comm_with_close_open_paren", "a) (b", 17, "", "[a) (b]"},
                    ProcessCase{"comm_with_spaces_and_digits", "x 1 2 3 4 5", 9, "", "[x 1 2 3 4 5]"},
                    ProcessCase{"long_executable_path", "deep", 2, "/" + std::string(3000, 'p'),
                                "/" + std::string(3000, 'p')},
                    ProcessCase{"newline_in_executable_path_kept_raw", "nl", 1, "/opt/a\nb/prog", "/opt/a\nb/prog"},
                    ProcessCase{"backslash_in_executable_path_kept_raw", "bs", 1, "/opt/a\\012b/prog",
                                "/opt/a\\012b/prog"}),
    [](const auto& info) { return std::string(info.param.name); });

// spoil receives the process directory after its maps was removed and may put something else in
// that place.
struct UnreadableCase {
    const char* name;
    void (*spoil)(const fs::path& dir);
    TableError error;
};

class UnreadableMaps : public testing::TestWithParam<UnreadableCase> {};

// The tests run as root, which reads anything; unreadable maps are made of other stuff.
TEST_P(UnreadableMaps, ProcessIsDeliveredAndItsModulesFail)
{
    const auto& c = GetParam();
    ProcTree tree;
    // Three processes map the same libc and the middle one is spoiled, so a reader that stops at a
    // failure would lose the process after it.
    tree.process(5, "a", 1, "/usr/bin/a", library(0x1000, "08:01", 42, kLibc));
    const fs::path dir = tree.process(6, "b", 4, "/usr/bin/b", library(0x1000, "08:01", 42, kLibc));
    tree.process(7, "c", 1, "/usr/bin/c", library(0x1000, "08:01", 42, kLibc));
    // Removed first, because spoil may create a link or a folder under the same name.
    fs::remove(dir / "maps");
    c.spoil(dir);

    LinuxProcessTable table(tree.root().string());
    ASSERT_TRUE(table.open());
    ProcessEntry p;
    std::vector<std::uint32_t> pids;
    while (table.nextProcess(p))
        pids.push_back(p.th32ProcessID);
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{5, 6, 7}));
    TableError error;
    EXPECT_TRUE(modulesOf(table, 6, error).empty());
    EXPECT_EQ(error, c.error);
    // An unreadable process is no user of what the others map.
    const auto others = modulesOf(table, 7, error);
    // An assertion, since the first entry is read further down.
    ASSERT_EQ(others.size(), 1u);
    std::vector<ModuleEntry> modules;
    table.modules(7, modules);
    // Two users, processes 5 and 7; process 6 would make three if it were counted.
    EXPECT_EQ(modules[0].GlblcntUsage, 2);
}

// Missing maps and a dangling link both look like a process that has ended, hence Vanished. A
// folder exists but cannot be read as text, hence BadFormat.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableMaps,
    testing::Values(UnreadableCase{"maps_missing", [](const fs::path&) {}, TableError::Vanished},
                    UnreadableCase{"maps_dangling_symlink",
                                   [](const fs::path& d) { fs::create_symlink("/nonexistent/maps", d / "maps"); },
                                   TableError::Vanished},
                    UnreadableCase{"maps_is_directory", [](const fs::path& d) { fs::create_directories(d / "maps"); },
                                   TableError::BadFormat}),
    [](const auto& info) { return std::string(info.param.name); });

// A file is known by device and inode together, not by its path. Inode 42 on 08:01 is used by
// processes 1, 2 and 4, so its usage is 3 under either of the two paths process 2 has for it.
// Inode 50 on 08:01 has two users, and the same inode number on 08:02 has one.
TEST(LinuxProcessTable, GlobalUsageCountsProcessesByDeviceAndInode)
{
    ProcTree tree;
    const std::string libfoo = "/usr/lib/libfoo.so";
    tree.process(1, "a", 1, "/usr/bin/a", library(0x1000, "08:01", 42, kLibc) + library(0x10000, "08:01", 50, libfoo));
    // The same libc through another path (a hard link), mapped twice: still one user.
    tree.process(2, "b", 1, "/usr/bin/b",
                 library(0x1000, "08:01", 42, kLibc) + library(0x20000, "08:01", 42, "/lib/x86_64-linux-gnu/libc.so.6"));
    // Same inode on another device: another file.
    tree.process(3, "c", 1, "/usr/bin/c", library(0x1000, "08:02", 50, libfoo));
    tree.process(4, "d", 1, "/usr/bin/d", library(0x1000, "08:01", 42, kLibc) + library(0x10000, "08:01", 50, libfoo));

    // Usage is a sum over processes, so it is taken with one thread and with several.
    for (unsigned threads : {1u, 3u}) {
        LinuxProcessTable table(tree.root().string(), threads);
        ASSERT_TRUE(table.open());
        std::vector<ModuleEntry> modules;
        ASSERT_EQ(table.modules(2, modules), TableError::None);
        // The two paths stay two modules of the process although they are one file.
        ASSERT_EQ(modules.size(), 2u);
        EXPECT_EQ(modules[0].GlblcntUsage, 3);
        EXPECT_EQ(modules[1].GlblcntUsage, 3);
        EXPECT_EQ(modules[1].szExePath, "/lib/x86_64-linux-gnu/libc.so.6");
        ASSERT_EQ(table.modules(3, modules), TableError::None);
        ASSERT_EQ(modules.size(), 1u);
        EXPECT_EQ(modules[0].GlblcntUsage, 1);
        ASSERT_EQ(table.modules(4, modules), TableError::None);
        ASSERT_EQ(modules.size(), 2u);
        EXPECT_EQ(modules[0].GlblcntUsage, 3);
        EXPECT_EQ(modules[1].GlblcntUsage, 2);
    }
}

// Builds sixty processes with overlapping libraries, kernel threads and broken maps, and holds
// each combination of source and thread count against one dump made by a single thread from the
// text.
TEST(LinuxProcessTable, ThreadCountAndSourceDoNotChangeTheResult)
{
    ProcTree tree;
    for (std::uint32_t pid = 100; pid < 160; ++pid) {
        std::string maps;
        // Process 100 gets 100 % 9 = 1 library, number (100 * 7 + 0) % 13 = 11, thus lib11.so with
        // inode 1011. At most 8 are taken in a row out of 13, so no process maps one library
        // twice.
        for (std::uint32_t m = 0; m < pid % 9; ++m)
            maps += library(0x100000 * (m + 1), "08:01", 1000 + (pid * 7 + m) % 13,
                            "/usr/lib/lib" + std::to_string((pid * 7 + m) % 13) + ".so");
        // Hits ids 102, 119, 136 and 153, so that failing processes are spread among the good
        // ones.
        if (pid % 17 == 0)
            maps += "broken\n";
        tree.process(pid, "p" + std::to_string(pid), static_cast<int>(pid % 5 + 1),
                     pid % 4 == 0 ? "" : "/usr/bin/p" + std::to_string(pid % 3), maps);
    }
    LinuxProcessTable one(tree.root().string(), 1, MapsSource::Text);
    const std::string expected = dump(one);
    // Guards against a hollow comparison: tables that do not open would also agree with one
    // another.
    EXPECT_NE(expected.find("lib12.so"), std::string::npos);
    // Asking for the query on plain files must still give the text's result, as the files cannot
    // answer it.
    for (unsigned threads : {2u, 5u, 8u, 0u})
        for (MapsSource source : {MapsSource::Text, MapsSource::Query, MapsSource::Automatic}) {
            LinuxProcessTable table(tree.root().string(), threads, source);
            EXPECT_EQ(dump(table), expected) << threads << " threads";
        }
}

/** A capture's list, every entry and every user, as one text. */
std::string dumpList(const TModuleList& list)
{
    std::ostringstream out;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TModuleData& m = *list.Objects(i);
        // Strings(i) is the name under which the list keeps the module, in upper case, beside the
        // path as it was found.
        out << list.Strings(i) << " | " << m.ModulePath << " | " << m.Usage << " | " << m.ModuleSize << "\n";
        for (std::int32_t p = 0; p < m.Processes->Count(); ++p) {
            const TProcessData& user = *m.Processes->Objects(p);
            // Users are indented by two spaces; the test below relies on that to see where one
            // module's users end.
            out << "  " << m.Processes->Strings(p) << " " << user.ProcessID << " " << user.UsageCount << " "
                << platform::moduleStateName(user.State) << "\n";
        }
    }
    return out.str();
}

// The capture goes from a path the table numbers straight to its module; replayed, the same
// walk carries no numbers and every module is looked up by name. Both must give one list.
TEST(LinuxProcessTable, CaptureOfTheTableEqualsTheCaptureOfItsReplay)
{
    // The tree is read twice in each round, once by the capture and once for the replay, and stays
    // unchanged between.
    ProcTree tree;
    const std::string libfoo = "/usr/lib/libfoo.so";
    // Executables that map themselves: the first process of each is struck from its users,
    // not one that maps the file without running it.
    tree.process(5, "x", 1, "/usr/bin/x", line(0x400000, 0x401000, "r-xp", "08:01", 7, "/usr/bin/a"));
    // Process 10 is the first to run /usr/bin/a, so it is struck from that file's users. Three
    // processes map the file, 5, 10 and 11, which gives usage 3 with 5 and 11 left as users.
    tree.process(10, "a", 2, "/usr/bin/a", line(0x400000, 0x401000, "r-xp", "08:01", 7, "/usr/bin/a") +
                 library(0x1000, "08:01", 42, kLibc) + library(0x10000, "08:01", 50, libfoo));
    tree.process(11, "a", 1, "/usr/bin/a", line(0x400000, 0x401000, "r-xp", "08:01", 7, "/usr/bin/a") +
                 library(0x1000, "08:01", 42, kLibc));
    // The same name by another path and device joins the module first met; so does a name in other case.
    tree.process(12, "b", 1, "/usr/bin/b", library(0x1000, "08:02", 42, "/srv/root/lib/libc.so.6") +
                 library(0x10000, "08:01", 51, "/usr/lib/LIBFOO.so"));
    // A gone library, and a process that maps the file its name now gives.
    tree.process(13, "c", 1, "/usr/bin/c", library(0x1000, "08:01", 60, "/usr/lib/libgone.so (deleted)") +
                 library(0x10000, "08:01", 50, libfoo));
    tree.process(14, "d", 1, "/usr/bin/d", library(0x1000, "08:01", 61, "/usr/lib/libgone.so") +
                 line(0x400000, 0x401000, "r-xp", "08:01", 8, "/usr/bin/d"));
    // One whose maps cannot be read, and one that maps nothing.
    tree.process(15, "e", 1, "/usr/bin/e", "broken\n");
    tree.process(16, "kthread", 1, "", "");
    // Forty processes share three programs and seven libraries, enough for several threads to meet
    // the same files.
    for (std::uint32_t pid = 100; pid < 140; ++pid)
        tree.process(pid, "p", 1, "/usr/bin/p" + std::to_string(pid % 3),
                     line(0x400000, 0x401000, "r-xp", "08:01", 900 + pid % 3, "/usr/bin/p" + std::to_string(pid % 3)) +
                     library(0x1000, "08:01", 42, kLibc) + library(0x10000, "08:01", 1000 + pid % 7,
                                                                  "/usr/lib/lib" + std::to_string(pid % 7) + ".so"));

    for (unsigned threads : {1u, 3u}) {
        LinuxProcessTable table(tree.root().string(), threads);
        TModuleList captured(true);
        const SnapshotCounts counts = TakeModuleSnapshot(captured, table);
        // Process 15 with its broken line; process 16, with empty maps, is readable and has no
        // modules.
        EXPECT_EQ(counts.unreadableProcesses, 1);
        // Together with the check that the replay has no path numbers, this makes sure the two
        // captures really take different routes.
        ASSERT_GT(table.pathCount(), 0u);

        std::vector<platform::ScriptedProcessTable::Process> walk;
        ProcessEntry process;
        // Opens the table again, because the capture has already walked it to the end.
        ASSERT_TRUE(table.open());
        while (table.nextProcess(process)) {
            walk.push_back({process, {}, TableError::None});
            // The entry is pushed first and then filled in place; its error is kept too, so the
            // replay fails where the table failed.
            walk.back().error = table.modules(process.th32ProcessID, walk.back().modules);
        }
        platform::ScriptedProcessTable replay(std::move(walk));
        ASSERT_EQ(replay.pathCount(), 0u);
        TModuleList replayed(true);
        TakeModuleSnapshot(replayed, replay);

        const std::string text = dumpList(captured);
        EXPECT_EQ(text, dumpList(replayed)) << threads << " threads";
        // What the list holds, not only that both agree.
        EXPECT_NE(text.find("LIBC.SO.6 | " + kLibc + " | "), std::string::npos) << text;
        EXPECT_EQ(text.find("/srv/root"), std::string::npos) << text;
        EXPECT_NE(text.find("LIBFOO.SO | " + libfoo), std::string::npos) << text;
        EXPECT_EQ(text.find("LIBFOO.SO | /usr/lib/LIBFOO.so"), std::string::npos) << text;
        // No file of the scene is on disk: every state is unknown.
        EXPECT_NE(text.find("A | /usr/bin/a | 3 | 4096\n  /usr/bin/x 5 1 unknown\n  /usr/bin/a 11 1 unknown\nLIB"), std::string::npos) << text;
        // Usage 1 but no user line: the one process that maps this program runs it and is struck.
        // The next check looks for an indented line after it and must find none.
        EXPECT_NE(text.find("D | /usr/bin/d | 1 | 4096\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("D | /usr/bin/d | 1 | 4096\n "), std::string::npos) << text;
        EXPECT_NE(text.find("LIBGONE.SO | /usr/lib/libgone.so | "), std::string::npos) << text;
    }
}

// After a failed open the other calls must still be harmless: the walk ends at once and any
// process counts as vanished.
TEST(LinuxProcessTable, MissingRootDoesNotOpen)
{
    LinuxProcessTable table("/nonexistent/proc");
    EXPECT_FALSE(table.open());
    ProcessEntry p;
    EXPECT_FALSE(table.nextProcess(p));
    std::vector<ModuleEntry> modules;
    EXPECT_EQ(table.modules(1, modules), TableError::Vanished);
}

TEST(LinuxProcessTable, OpeningAgainTakesAFreshSnapshot)
{
    ProcTree tree;
    tree.process(1, "a", 1, "/usr/bin/a", library(0x1000, "08:01", 42, kLibc));
    LinuxProcessTable table(tree.root().string());
    ASSERT_TRUE(table.open());
    // Added between the two opens, so it can be seen only if the second open reads the tree anew.
    // The usage of 2 shows that the counts are taken again as well.
    tree.process(2, "b", 1, "/usr/bin/b", library(0x1000, "08:01", 42, kLibc));
    ASSERT_TRUE(table.open());
    std::vector<ModuleEntry> modules;
    ASSERT_EQ(table.modules(2, modules), TableError::None);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].GlblcntUsage, 2);
}

/** Child processes of the test, ended and reaped when it ends. */
class Children {
public:
    ~Children()
    {
        // SIGKILL cannot be ignored, so the wait after it ends, and the wait clears the zombie
        // away.
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Spawns with the environment unchanged and waits for the loader.
    pid_t spawn(const char* program, std::vector<std::string> args) { return spawnWith(program, std::move(args), {}); }

    /**
     * The same, with `extra` ("NAME=value") before the test's own environment. Unless `settle`
     * is false (a program that runs another), it waits until the child's loader mapped libc.
     */
    pid_t spawnWith(const char* program, std::vector<std::string> args, std::vector<std::string> extra,
                    bool settle = true)
    {
        // The arrays point into the strings of extra and args, which are parameters held by value
        // and thus outlive the call to posix_spawn. Both arrays need a null pointer at the end.
        std::vector<char*> env;
        for (auto& e : extra)
            env.push_back(e.data());
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn returns an error number and does not set errno; callers get -1 instead and
        // check for a positive id.
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv.data(), env.data()) != 0)
            return -1;
        // Noted before the wait, so the destructor ends the child whatever happens afterwards.
        pids_.push_back(pid);
        if (!settle)
            return pid;
        // Wait until the child runs the program, not the test's copy of itself, and its loader
        // has mapped libc: before that its maps are still changing under the test's reads.
        const std::string dir = "/proc/" + std::to_string(pid);
        // At most 500 rounds of 10 ms, about 5 seconds. Running out is not reported here; the
        // caller's own checks then meet the unfinished child.
        for (int i = 0; i < 500; ++i) {
            std::error_code ec;
            const auto target = fs::read_symlink(dir + "/exe", ec);
            // Compares the last name alone, because /bin may be a link to /usr/bin and exe shows
            // the resolved path.
            if (!ec && target.filename() == fs::path(program).filename()) {
                std::ifstream maps(dir + "/maps");
                const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
                if (text.find("/libc.so") != std::string::npos)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pid;
    }

private:
    std::vector<pid_t> pids_;
};

// A tree of links to the children's own /proc directories: the kernel's files, but only these
// processes, so that the usage counts do not move with the rest of the system.
TEST(LinuxProcessTable, LiveTextAndQueryAgree)
{
    Children children;
    ProcTree tree;
    // Two processes of one program and one of another, so that a usage of 2 as well as of 1
    // occurs.
    for (const char* program : {"/bin/sleep", "/bin/sleep", "/usr/bin/tail"}) {
        const pid_t pid = children.spawn(program, std::string(program) == "/usr/bin/tail"
                                                      ? std::vector<std::string>{"-f", "/dev/null"}
                                                      : std::vector<std::string>{"30"});
        ASSERT_GT(pid, 0);
        fs::create_directory_symlink("/proc/" + std::to_string(pid), tree.root() / std::to_string(pid));
    }
    // A kernel thread has no memory: the ioctl refuses it, the text is empty.
    std::string kthreadd;
    std::getline(std::ifstream("/proc/2/stat"), kthreadd);
    // Inside a container id 2 may be missing or an ordinary process, so its name is checked before
    // it joins the scene.
    const bool kernelThread = kthreadd.rfind("2 (kthreadd)", 0) == 0;
    if (kernelThread)
        fs::create_directory_symlink("/proc/2", tree.root() / "2");
    LinuxProcessTable text(tree.root().string(), 1, MapsSource::Text);
    const std::string expected = dump(text);
    if (kernelThread) {
        // One thread, the name in brackets, result code 0 and no module line: empty maps are a
        // success.
        EXPECT_EQ(expected.rfind("2 1 [kthreadd] error 0\n", 0), 0u) << expected;
    }
    EXPECT_FALSE(text.usedQuery());
    EXPECT_NE(expected.find("libc.so.6 | "), std::string::npos) << expected;
    EXPECT_NE(expected.find("/usr/bin/sleep | 2 | "), std::string::npos) << expected;

    LinuxProcessTable query(tree.root().string(), 2, MapsSource::Query);
    const std::string queried = dump(query);
    // By default the table asks the ioctl wherever the kernel answers it.
    LinuxProcessTable automatic(tree.root().string(), 2, MapsSource::Automatic);
    const std::string chosen = dump(automatic);
    // The automatic choice must use the query exactly when an explicit request for it works. This
    // stands above the skip, so it is checked on kernels without the query too.
    EXPECT_EQ(automatic.usedQuery(), query.usedQuery());
    EXPECT_EQ(chosen, expected);
    if (!query.usedQuery())
        GTEST_SKIP() << "the kernel has no PROCMAP_QUERY";
    EXPECT_EQ(queried, expected);
}

// Writable and executable memory of no file is counted in the very walk that takes the files,
// through the ioctl as in the text, and never becomes a module: the list stays what it is
// without the count. The test's own memory is the scene.
TEST(LinuxProcessTable, LiveWritableCodeIsCountedInTheOneWalkAndIsNoModule)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    constexpr int kCode = PROT_READ | PROT_WRITE | PROT_EXEC;
    struct Mapping {
        void* at;
        std::size_t size;
    };
    std::vector<Mapping> mapped;
    // Maps pages that are readable, writable and executable, notes them for the guard below, and
    // throws on failure because a lambda with a return value cannot use gtest's assertions.
    auto map = [&](std::size_t pages, int flags, int fd = -1) {
        void* at = ::mmap(nullptr, pages * page, kCode, flags, fd, 0);
        if (at == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        mapped.push_back({at, pages * page});
        return at;
    };
    // Unmaps on every way out, including a failed assertion or a skip, which simply return. It
    // holds a reference, so it must be declared after the vector and is destroyed before it.
    struct Unmap {
        std::vector<Mapping>& mapped;
        ~Unmap()
        {
            for (const Mapping& m : mapped)
                ::munmap(m.at, m.size);
        }
    } unmap{mapped};

    ProcTree tree;
    map(3, MAP_PRIVATE | MAP_ANONYMOUS);
    void* named = map(1, MAP_PRIVATE | MAP_ANONYMOUS);
    // "[anon:tessaly-jit]" where the kernel names anonymous memory (a region of its own); else
    // plain memory, which may join the other.
    bool isNamed = false;
#if defined(PR_SET_VMA) && defined(PR_SET_VMA_ANON_NAME)
    // Succeeds just where the kernel can name anonymous memory; on failure the page stays unnamed
    // and the test asks for less.
    isNamed = ::prctl(PR_SET_VMA, PR_SET_VMA_ANON_NAME, named, page, "tessaly-jit") == 0;
#endif
    map(2, MAP_SHARED | MAP_ANONYMOUS); // shared: not counted, and a module of its own (/dev/zero)
    const fs::path file = tree.root() / "tessaly-rwx-file";
    {
        // The block closes the stream, so both pages are in the file before it is mapped.
        std::ofstream out(file, std::ios::binary);
        out << std::string(2 * page, 'x');
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    map(2, MAP_PRIVATE, fd); // a file's memory, writable and executable: a module, not counted
    ::close(fd);
    // The mapping outlives the closed descriptor. The tree then gets a single process, this one,
    // so the usage of the mapped file is 1.
    const auto self = static_cast<std::uint32_t>(::getpid());
    fs::create_directory_symlink("/proc/" + std::to_string(self), tree.root() / std::to_string(self));

    LinuxProcessTable text(tree.root().string(), 1, MapsSource::Text);
    text.setCountsWritableCode(true);
    // Taken with counting switched on and compared below with a dump without it, which shows that
    // counting changes no line.
    const std::string expected = dump(text);
    EXPECT_NE(expected.find("tessaly-rwx-file | " + file.string() + " | 1 | " + std::to_string(2 * page) + "\n"),
              std::string::npos)
        << expected;
    const auto counted = text.extras(self);
    ASSERT_TRUE(counted && counted->anonymousKnown);
    // Three plain pages and the named one make 4; the two shared pages and the two of the file are
    // left out. It is a lower bound because the process may hold other memory of this kind.
    EXPECT_GE(counted->anonymousExecutableBytes, 4 * page);
    // The named page cannot merge with the plain ones, so there are at least two regions; unnamed,
    // they may lie side by side and count as one.
    EXPECT_GE(counted->anonymousExecutableRegions, isNamed ? 2u : 1u);
    if (isNamed) {
        EXPECT_EQ(expected.find("tessaly-jit"), std::string::npos) << expected;
    }

    LinuxProcessTable files(tree.root().string(), 1, MapsSource::Query);
    const std::string plain = dump(files);
    if (!files.usedQuery())
        GTEST_SKIP() << "the kernel has no PROCMAP_QUERY";
    // The query without counting must give the very dump that the text gave with it.
    EXPECT_EQ(plain, expected);
    EXPECT_FALSE(files.extras(self)->anonymousKnown) << "not asked for, not counted";

    LinuxProcessTable counting(tree.root().string(), 1, MapsSource::Query);
    counting.setCountsWritableCode(true);
    EXPECT_EQ(dump(counting), expected) << "memory of no file enters no module, and no size changes";
    ASSERT_TRUE(counting.usedQuery());
    const auto queried = counting.extras(self);
    ASSERT_TRUE(queried && queried->anonymousKnown);
    // Here equality is possible: both readers look at the same memory of the same process.
    EXPECT_EQ(queried->anonymousExecutableBytes, counted->anonymousExecutableBytes);
    EXPECT_EQ(queried->anonymousExecutableRegions, counted->anonymousExecutableRegions);
    std::vector<ModuleEntry> modules;
    ASSERT_EQ(counting.modules(self, modules), TableError::None);
    // Names the kernel makes up, such as [heap] or [anon:...], do not start with a slash, so none
    // of them has become a module.
    for (const auto& m : modules)
        EXPECT_EQ(m.szExePath.front(), '/') << m.szExePath;
}

// ---- States of modules, units and users -------------------------------------------------------

const fs::path kLibA = "/usr/lib/x86_64-linux-gnu/libz.so.1.2.13";
// Two different real libraries serve as build A and build B. The tests copy them, so they must be
// installed, and their build ids must differ.
const fs::path kLibB = "/usr/lib/x86_64-linux-gnu/libbz2.so.1.0.4";

// A file that cannot be read and one without a build id both give an empty string.
std::string buildIdOf(const fs::path& path)
{
    const auto facts = platform::readElfFacts(path.string());
    return facts ? facts->buildId : std::string();
}

/** A device and inode as maps prints them. */
struct Identity {
    std::string dev;
    std::uint64_t inode;
};

// Follows links and throws if there is no file. Device numbers are printed in hex with at least
// two digits: major 8, minor 1 gives 08:01.
Identity identityOf(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("no file " + path.string());
    char dev[32];
    std::snprintf(dev, sizeof dev, "%02x:%02x", ::major(st.st_dev), ::minor(st.st_dev));
    return {dev, st.st_ino};
}

/**
 * One process (id 10) of a proc tree and the disk it sees under the tree's "fs" folder: files
 * are put there, mapped, and the mapped copies are kept apart as map_files shows them.
 */
class StateScene {
public:
    StateScene()
    {
        fs::create_directories(disk());
        fs::create_directories(tree.root() / "mapped");
        fs::create_directories(tree.root() / "self" / "ns");
        // The mount namespace of the reader itself. A process whose link holds another text is
        // looked at through its own root.
        fs::create_symlink("mnt:[1]", tree.root() / "self" / "ns" / "mnt");
        // btime is the boot time that turns a start time in ticks into a date, which can then be
        // compared with a file's times.
        std::ofstream(tree.root() / "stat") << "cpu  1 2 3 4\nbtime " << bootSeconds << "\nprocesses 9\n";
    }

    // Closing the last descriptor lets the unlinked copies go; the tree is removed afterwards,
    // when the members are destroyed.
    ~StateScene()
    {
        for (int fd : held)
            ::close(fd);
    }

    fs::path disk() const { return tree.root() / "fs"; }

    /** The container's disk: the root of a process in another mount namespace. */
    fs::path container() const { return tree.root() / "container"; }

    /**
     * A mapped build whose last name is gone, as the kernel shows it in map_files: a link to
     * a file this test holds open after unlinking it (its link count is 0).
     */
    fs::path goneCopy(const fs::path& elf, Identity& id)
    {
        // The order matters: the identity needs the name, and the descriptor must be open before
        // the name is removed, as it is then all that keeps the file alive. The path returned
        // works while this program runs and holds the descriptor.
        const fs::path at = mappedCopy(elf);
        id = identityOf(at);
        const int fd = ::open(at.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open " + at.string());
        held.push_back(fd);
        fs::remove(at);
        return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
    }

    /** A copy of `elf` at `path` below `under` (the disk by default). */
    Identity install(const std::string& path, const fs::path& elf, fs::path under = {})
    {
        // Leaves 512 characters for the tree's own folder in front: with a PATH_MAX of 4096, paths
        // from 3584 characters on go the long way.
        if (path.size() >= PATH_MAX - 512)
            return installDeep(path, elf, under.empty() ? disk() : under);
        // relative_path() drops the leading slash. Joining an absolute path would throw away the
        // folder on the left and write to the host's own disk.
        const fs::path at = (under.empty() ? disk() : under) / fs::path(path).relative_path();
        fs::create_directories(at.parent_path());
        // copy_file refuses an existing target, so whatever an earlier step put there has to go
        // first.
        fs::remove(at);
        fs::copy_file(elf, at);
        return identityOf(at);
    }

    /** The same for a path too long for one system call: made one folder at a time. */
    static Identity installDeep(const std::string& path, const fs::path& elf, const fs::path& under)
    {
        // Walks down by folder descriptors, so the kernel gets just one component per call and the
        // total length does not matter.
        int dir = ::open(under.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        std::string rest = path.substr(1);
        // For /opt/ddd/liba.so the rest is opt/ddd/liba.so; the loop makes and enters opt, then
        // ddd, and leaves liba.so as the file's name. The result of mkdirat is not looked at
        // because the folder may exist already.
        for (auto slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/')) {
            const std::string part = rest.substr(0, slash);
            rest.erase(0, slash + 1);
            ::mkdirat(dir, part.c_str(), 0755);
            // The next folder is opened before the current one is closed, since it is found
            // relative to it. A failure leaves -1, which makes the later calls fail and ends in
            // the exception below.
            const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(dir);
            dir = next;
        }
        std::ifstream in(elf, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int fd = ::openat(dir, rest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::close(dir);
        struct stat st {};
        // The identity is taken from the open descriptor, as the path is too long for stat. The
        // chain stops at the first failure, so st is used just when the whole file was written.
        const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
                             && ::fstat(fd, &st) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!written)
            throw std::runtime_error("cannot write " + rest);
        char dev[32];
        std::snprintf(dev, sizeof dev, "%02x:%02x", ::major(st.st_dev), ::minor(st.st_dev));
        return {dev, st.st_ino};
    }

    /** A mapped build that is no longer at any path: a copy kept for map_files. */
    fs::path mappedCopy(const fs::path& elf)
    {
        // A running number as the name keeps copies of the same library apart, each with an inode
        // of its own.
        const fs::path at = tree.root() / "mapped" / std::to_string(copies++);
        fs::copy_file(elf, at);
        return at;
    }

    /** Maps `path` as one library; `copy` answers for it in map_files. */
    void map(const std::string& path, const Identity& id, const fs::path& copy = {}, const char* perms = "r-xp")
    {
        // Plain executable permissions stand for a library and give its usual four mappings; any
        // others give a single one, as for shared memory or a device.
        if (std::string(perms) == "r-xp") {
            maps += library(next, id.dev.c_str(), id.inode, path);
        } else {
            maps += line(next, next + 0x1000, perms, id.dev.c_str(), id.inode, path);
        }
        // Entries in map_files are named by their range in hex without leading zeros. The link
        // covers the first page: for the first library that is 10000-11000.
        if (!copy.empty()) {
            char range[64];
            std::snprintf(range, sizeof range, "%lx-%lx", static_cast<unsigned long>(next),
                          static_cast<unsigned long>(next + 0x1000));
            links.emplace_back(range, copy);
        }
        // Steps far beyond the 0x8000 bytes a library takes, so that ranges neither touch nor
        // overlap.
        next += 0x100000;
    }

    /** Writes the process; it started long after its files were made unless `longAgo`. */
    void write()
    {
        const long tck = ::sysconf(_SC_CLK_TCK);
        // bootSeconds lies 100000 seconds back, so now is about 100000, counted from boot. longAgo
        // starts the process at second 10, well before the scene's files were written;
        // startedAnHourAgo puts it at about 96400; otherwise it starts 1000 seconds in the future,
        // later than any file of the scene.
        const std::uint64_t now = static_cast<std::uint64_t>(::time(nullptr)) - bootSeconds;
        const std::uint64_t seconds = longAgo ? 10 : startedAnHourAgo ? now - 3600 : now + 1000;
        const fs::path dir = tree.process(10, "prog", 1, "/usr/bin/prog", maps, seconds * static_cast<std::uint64_t>(tck));
        fs::create_directories(dir / "map_files");
        for (const auto& [range, copy] : links)
            fs::create_symlink(copy, dir / "map_files" / range);
        // Without a namespace set, the process gets neither ns nor root and shares the disk the
        // table was given. The folder "gone" is not created, so with rootGone the root link
        // dangles.
        if (!mountNamespace.empty()) {
            fs::create_directories(dir / "ns");
            fs::create_symlink(mountNamespace, dir / "ns" / "mnt");
            fs::create_directory_symlink(tree.root() / (rootGone ? "gone" : "container"), dir / "root");
        }
    }

    ProcTree tree;
    std::string maps;
    // Pairs of a range and the file that answers for it, turned into links when the process is
    // written.
    std::vector<std::pair<std::string, fs::path>> links;
    std::string mountNamespace;
    bool longAgo = false;
    bool rootGone = false; ///< the process's root cannot be reached: it ended meanwhile
    bool startedAnHourAgo = false; ///< after its files were last written
    std::uint64_t next = 0x10000;
    int copies = 0;
    // Open descriptors of unlinked files, owned by the scene.
    std::vector<int> held;
    // Invented, so that start times do not depend on when the machine was really started.
    const std::uint64_t bootSeconds = static_cast<std::uint64_t>(::time(nullptr)) - 100000;
};

// Which build the module reports as running: A for the id of kLibA, None for an empty id.
enum class Build : std::uint8_t { None, A };

struct StateExpected {
    std::string name;
    platform::ModuleState state;
    Build running;
    bool operator==(const StateExpected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StateExpected& e)
{
    return out << "{" << e.name << ", " << platform::moduleStateName(e.state) << ", "
               << (e.running == Build::A ? "A" : "-") << "}";
}

// build fills the scene; the test writes the process afterwards, so the order of its steps matters
// just among themselves.
struct StateCase {
    const char* name;
    void (*build)(StateScene& scene);
    std::vector<StateExpected> expected;
};

using platform::ModuleState;
const std::string kPath = "/usr/lib/liba.so.1";
// A component longer than NAME_MAX: no file system can hold it, so the path cannot be looked at.
const std::string kTooLongName = "/opt/" + std::string(300, 'n');

/** A folder whose path is longer than PATH_MAX, each component within NAME_MAX. */
std::string longPath()
{
    // Each round adds 201 characters to the 4 of /opt; with a PATH_MAX of 4096 the loop stops
    // after 21 rounds at 4225.
    std::string path = "/opt";
    while (path.size() <= PATH_MAX)
        path += "/" + std::string(200, 'd');
    return path;
}

std::vector<StateCase> stateCases()
{
    // A row gives the files on disk, the mapping and the map_files copy. Without a copy the
    // running build cannot be read and is expected as None. A module that is Current or Modified
    // reports none either, even when the mapped file has a build id.
    return {
        {"suffix_with_nothing_at_path",
         [](StateScene& s) {
             // The kernel's note and an empty path together mean deleted; the build id comes from
             // the copy behind map_files.
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kPath + " (deleted)", identityOf(copy), copy);
         },
         {{"liba.so.1", ModuleState::Deleted, Build::A}}},
        {"other_build_renamed_over_it",
         [](StateScene& s) {
             s.install(kPath, kLibB);
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kPath + " (deleted)", identityOf(copy), copy);
         },
         {{"liba.so.1", ModuleState::Replaced, Build::A}}},
        {"identical_build_renamed_over_it",
         [](StateScene& s) {
             // Another inode with the same build id, as when a package is installed again:
             // replaced, yet running the same code.
             s.install(kPath, kLibA);
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kPath + " (deleted)", identityOf(copy), copy);
         },
         {{"liba.so.1", ModuleState::ReplacedIdentical, Build::A}}},
        {"other_inode_at_path_without_note",
         [](StateScene& s) {
             // No note this time: the inode in maps differing from the one at the path is enough.
             s.install(kPath, kLibB);
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kPath, identityOf(copy), copy);
         },
         {{"liba.so.1", ModuleState::Replaced, Build::A}}},
        {"same_file_unchanged_since_start", [](StateScene& s) { s.map(kPath, s.install(kPath, kLibA)); },
         {{"liba.so.1", ModuleState::Current, Build::None}}},
        {"written_in_place_after_start",
         [](StateScene& s) {
             s.map(kPath, s.install(kPath, kLibA));
             // Puts the start before the file was written, so the same inode now has newer
             // contents than the process may have loaded.
             s.longAgo = true;
         },
         {{"liba.so.1", ModuleState::Modified, Build::None}}},
        {"only_change_time_after_start_hard_link_or_chmod",
         [](StateScene& s) {
             const Identity id = s.install(kPath, kLibA);
             // Sets the last write a year back, while the new hard link changes the inode's change
             // time to now. The start lies between the two, and the state must follow the time of
             // writing.
             fs::last_write_time(s.disk() / fs::path(kPath).relative_path(),
                                 fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
             fs::create_hard_link(s.disk() / fs::path(kPath).relative_path(), s.disk() / "hard-link");
             s.map(kPath, id);
             s.startedAnHourAgo = true;
         },
         {{"liba.so.1", ModuleState::Current, Build::None}}},
        {"memfd", [](StateScene& s) { s.map("/memfd:jit-code (deleted)", {"00:01", 1042}); },
         {{"memfd:jit-code", ModuleState::Special, Build::None}}},
        {"sysv_segment", [](StateScene& s) { s.map("/SYSV0000abcd (deleted)", {"00:01", 98307}, {}, "r-xs"); },
         {{"SYSV0000abcd", ModuleState::Special, Build::None}}},
        {"shared_jit_file",
         [](StateScene& s) { s.map("/var/tmp/jit.bin", s.install("/var/tmp/jit.bin", kLibA), {}, "rwxs"); },
         {{"jit.bin", ModuleState::Special, Build::None}}},
        {"device_name", [](StateScene& s) { s.map("/dev/dri/renderD128", {"00:05", 612}, {}, "r-xs"); },
         {{"renderD128", ModuleState::Special, Build::None}}},
        {"literal_deleted_in_file_name",
         [](StateScene& s) { s.map("/opt/odd/libodd.so (deleted)", s.install("/opt/odd/libodd.so (deleted)", kLibA)); },
         {{"libodd.so (deleted)", ModuleState::Current, Build::None}}},
        {"btrfs_like_device_mismatch",
         [](StateScene& s) { s.map(kPath, {"00:2e", s.install(kPath, kLibA).inode}); },
         {{"liba.so.1", ModuleState::Current, Build::None}}},
        {"other_mount_namespace_seen_through_its_root",
         [](StateScene& s) {
             s.install(kPath, kLibB); // our own view has another file there
             s.map(kPath, s.install(kPath, kLibA, s.tree.root() / "container"));
             s.mountNamespace = "mnt:[4026532999]";
         },
         {{"liba.so.1", ModuleState::Current, Build::None}}},
        {"other_mount_namespace_whose_root_is_gone_is_not_judged",
         [](StateScene& s) {
             // The copy is not passed to map() and the root link dangles. Neither the path nor the
             // mapped file can then be examined, and the note alone is not enough for a verdict.
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kPath + " (deleted)", identityOf(copy));
             s.mountNamespace = "mnt:[4026532999]";
             s.rootGone = true;
         },
         {{"liba.so.1", ModuleState::Unknown, Build::None}}},
        {"two_stale_libraries_in_one_process",
         [](StateScene& s) {
             // Only the first library gets a map_files link. The second is still known to be
             // deleted, just not which build it was.
             const fs::path a = s.mappedCopy(kLibA), b = s.mappedCopy(kLibB);
             s.map("/usr/lib/libone.so (deleted)", identityOf(a), a);
             s.map("/usr/lib/libtwo.so (deleted)", identityOf(b));
         },
         {{"libone.so", ModuleState::Deleted, Build::A}, {"libtwo.so", ModuleState::Deleted, Build::None}}},
        {"deleted_at_a_path_longer_than_PATH_MAX",
         [](StateScene& s) {
             // One system call cannot take this path, so finding nothing there requires going down
             // folder by folder.
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(longPath() + "/liba.so (deleted)", identityOf(copy), copy);
         },
         {{"liba.so", ModuleState::Deleted, Build::A}}},
        {"current_at_a_path_longer_than_PATH_MAX",
         [](StateScene& s) { s.map(longPath() + "/liba.so", s.install(longPath() + "/liba.so", kLibA)); },
         {{"liba.so", ModuleState::Current, Build::None}}},
        {"unreadable_path_judged_from_the_gone_mapped_file",
         [](StateScene& s) {
             // The path cannot be looked at, but the mapped file has a link count of 0, which
             // proves that its last name is gone.
             Identity id;
             const fs::path copy = s.goneCopy(kLibA, id);
             s.map(kTooLongName + "/liba.so (deleted)", id, copy);
         },
         {{"liba.so", ModuleState::Deleted, Build::A}}},
        {"unreadable_path_with_a_linked_mapped_file_is_not_judged",
         [](StateScene& s) {
             // The same path, but the mapped file still has a name somewhere, so nothing shows
             // whether it was replaced.
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kTooLongName + "/liba.so", identityOf(copy), copy);
         },
         {{"liba.so", ModuleState::Unknown, Build::None}}},
        {"nothing_at_a_path_the_kernel_still_names_is_not_current",
         [](StateScene& s) {
             // The kernel gives no note, yet nothing lies at the path. The two contradict each
             // other, so neither current nor deleted may be claimed.
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kPath, identityOf(copy), copy);
         },
         {{"liba.so.1", ModuleState::Unknown, Build::None}}},
        {"absolute_link_in_another_namespace_resolved_in_its_root",
         [](StateScene& s) {
             // On this host the link's target is build A, as mapped; in the process's root it is B.
             s.install(kLibA.string(), kLibB, s.container());
             fs::create_directories(s.container() / fs::path(kPath).parent_path().relative_path());
             // The target is absolute. Followed on the host it would lead to the real kLibA and
             // the answer would be an identical replacement; within the container it leads to
             // build B.
             fs::create_symlink(kLibA, s.container() / fs::path(kPath).relative_path());
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kPath + " (deleted)", identityOf(copy), copy);
             s.mountNamespace = "mnt:[4026532999]";
         },
         {{"liba.so.1", ModuleState::Replaced, Build::A}}},
        {"link_climbing_past_the_root_stays_inside",
         [](StateScene& s) {
             s.install(kLibA.string(), kLibB, s.container());
             fs::create_directories(s.container() / fs::path(kPath).parent_path().relative_path());
             // Inside a root, ".." at the top stays at the top. A plain join of the paths would
             // climb out of the container and find the host's file instead.
             fs::create_symlink("../../../../../../../../../../../.." + kLibA.string(),
                                s.container() / fs::path(kPath).relative_path());
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kPath + " (deleted)", identityOf(copy), copy);
             s.mountNamespace = "mnt:[4026532999]";
         },
         {{"liba.so.1", ModuleState::Replaced, Build::A}}},
        {"newline_in_name_decoded_once",
         [](StateScene& s) {
             // maps writes a newline as the four characters \012. The name has to be decoded
             // before the file is looked up, and the module is then called by the decoded name.
             s.install("/opt/libnl\nrep.so", kLibB);
             const fs::path copy = s.mappedCopy(kLibA);
             s.map("/opt/libnl\\012rep.so (deleted)", identityOf(copy), copy);
         },
         {{"libnl\nrep.so", ModuleState::Replaced, Build::A}}},
        {"literal_backslash_in_name_told_apart_by_map_files",
         [](StateScene& s) {
             // In maps this name looks just like one with an escaped newline. The raw name in
             // map_files decides, so the backslash stays; the link leads to no file, hence no
             // running build.
             s.install("/opt/lib\\012fake.so", kLibB);
             // map_files names the file with its raw bytes: here a backslash, no newline.
             s.map("/opt/lib\\012fake.so (deleted)", identityOf(s.mappedCopy(kLibA)), "/opt/lib\\012fake.so (deleted)");
         },
         {{"lib\\012fake.so", ModuleState::Replaced, Build::None}}},
        {"fifo_at_the_path_is_another_file_and_never_read",
         [](StateScene& s) {
             // Opening the FIFO to read its build id would wait for a writer, so its type has to
             // be seen first. It still counts as a different file at the path.
             fs::create_directories(s.disk() / fs::path(kPath).parent_path().relative_path());
             ::mkfifo((s.disk() / fs::path(kPath).relative_path()).c_str(), 0644);
             const fs::path copy = s.mappedCopy(kLibA);
             s.map(kPath + " (deleted)", identityOf(copy), copy);
         },
         {{"liba.so.1", ModuleState::Replaced, Build::A}}},
        {"process_that_ends_before_its_build_id_is_read",
         [](StateScene& s) { s.map(kPath + " (deleted)", identityOf(s.mappedCopy(kLibA))); },
         {{"liba.so.1", ModuleState::Deleted, Build::None}}},
    };
}

class ModuleStates : public testing::TestWithParam<std::tuple<StateCase, MapsSource>> {};

TEST_P(ModuleStates, FollowWhatIsAtThePathNow)
{
    const auto& [c, source] = GetParam();
    StateScene scene;
    c.build(scene);
    scene.write();
    LinuxProcessTable table(scene.tree.root().string(), 1, source, scene.disk().string());
    ASSERT_TRUE(table.open());
    std::vector<ModuleEntry> modules;
    ASSERT_EQ(table.modules(10, modules), TableError::None);
    const std::string a = buildIdOf(kLibA);
    // With an empty id for A, modules without an id would be taken for build A and the table would
    // prove nothing.
    ASSERT_FALSE(a.empty());
    std::vector<StateExpected> got;
    for (const auto& m : modules) {
        got.push_back({m.szModule, m.state, m.runningBuildId == a ? Build::A : Build::None});
        // A build id other than A must be empty, or a wrong build would hide behind None.
        if (m.runningBuildId != a) {
            EXPECT_EQ(m.runningBuildId, "") << m.szExePath;
        }
        // The name must be the last component of the path. In /usr/lib/liba.so.1 the last slash is
        // at index 8, and "/liba.so.1" searched backwards from there must be found at 8.
        EXPECT_EQ(m.szExePath.rfind('/' + m.szModule, m.szExePath.rfind('/')), m.szExePath.rfind('/'));
    }
    EXPECT_EQ(got, c.expected);
    // The paths handed out before the modules are taken are the modules' own, special files apart.
    std::set<std::string> paths;
    // The set sorts the paths and drops duplicates, and modulePaths() is expected to come in just
    // that form.
    for (const auto& m : modules)
        if (m.state != ModuleState::Special)
            paths.insert(m.szExePath);
    EXPECT_EQ(table.modulePaths(), std::vector<std::string>(paths.begin(), paths.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleStates,
                         testing::Combine(testing::ValuesIn(stateCases()),
                                          testing::Values(MapsSource::Text, MapsSource::Query)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                  + (std::get<1>(info.param) == MapsSource::Text ? "_text" : "_query");
                         });

// The table gives each path as the process names it, the facts of the file at it as the
// process sees it, and says which processes see the files through a root of their own.
TEST(LinuxProcessTable, PathsAreRawAndDiskFactsComeFromTheProcesssRoot)
{
    StateScene scene;
    scene.install("/opt/libnl\nrep.so", kLibB);
    const fs::path copy = scene.mappedCopy(kLibA);
    scene.map("/opt/libnl\\012rep.so (deleted)", identityOf(copy), copy);
    // The scene writes process 10 only, so the second process is put together by hand below.
    scene.write();
    // A second process in a container: the same path holds build A on the host, B inside.
    scene.install(kPath, kLibA);
    scene.install(kPath, kLibB, scene.container());
    const fs::path inner = scene.mappedCopy(kLibA);
    const fs::path dir = scene.tree.process(11, "app", 1, "/usr/bin/app",
                                            library(0x10000, identityOf(inner).dev.c_str(), identityOf(inner).inode,
                                                    kPath + " (deleted)"));
    fs::create_directories(dir / "ns");
    // Another namespace than the reader's, which together with the root link sends the lookup into
    // the container.
    fs::create_symlink("mnt:[4026532999]", dir / "ns" / "mnt");
    fs::create_directory_symlink(scene.container(), dir / "root");

    LinuxProcessTable table(scene.tree.root().string(), 1, MapsSource::Text, scene.disk().string());
    ASSERT_TRUE(table.open());
    std::vector<ModuleEntry> modules;
    ASSERT_EQ(table.modules(10, modules), TableError::None);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].szExePath, "/opt/libnl\nrep.so");
    // The build now lying at the path, as opposed to the one that is mapped.
    EXPECT_EQ(modules[0].diskBuildId, buildIdOf(kLibB));
    EXPECT_FALSE(modules[0].foreignRoot);
    ASSERT_EQ(table.modules(11, modules), TableError::None);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].szExePath, kPath);
    // The mapped build is A and the host has A at this path too, so the host's view would call it
    // an identical replacement.
    EXPECT_EQ(modules[0].state, ModuleState::Replaced);
    EXPECT_EQ(modules[0].diskBuildId, buildIdOf(kLibB)); // the container's file, not the host's A
    EXPECT_TRUE(modules[0].foreignRoot);
}

// A gone executable is named as its own module is: without the kernel's note, so that the
// strike of own processes and the stale list name one file one way.
TEST(LinuxProcessTable, GoneExecutableIsNamedWithoutTheNote)
{
    StateScene scene;
    const fs::path copy = scene.mappedCopy(kLibA);
    scene.map("/usr/bin/prog (deleted)", identityOf(copy), copy);
    scene.write();
    // The scene has made a link without the note, which must go before the new one can take its
    // name.
    fs::remove(scene.tree.root() / "10" / "exe");
    fs::create_symlink("/usr/bin/prog (deleted)", scene.tree.root() / "10" / "exe");
    LinuxProcessTable table(scene.tree.root().string(), 1, MapsSource::Text, scene.disk().string());
    ASSERT_TRUE(table.open());
    ProcessEntry p;
    ASSERT_TRUE(table.nextProcess(p));
    // The process also maps the gone file, and both names lose the note. Compare the table of
    // ReadStatAndExe, where nothing is mapped and the note stays.
    EXPECT_EQ(p.szExeFile, "/usr/bin/prog");
    std::vector<ModuleEntry> modules;
    ASSERT_EQ(table.modules(10, modules), TableError::None);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].szExePath, p.szExeFile);
    EXPECT_EQ(modules[0].state, ModuleState::Deleted);
}

TEST(LinuxProcessTable, SharedMemoryFilesAreToldApartByPath)
{
    ProcTree tree;
    // A SysV segment and a memfd binary with the same inode number on the shared-memory device.
    tree.process(1, "ipc", 1, "/usr/bin/ipc", line(0x1000, 0x2000, "r-xs", "00:01", 5, "/SYSV00000001 (deleted)"));
    // Four processes share one memfd. Its device and inode equal those of the SysV segment above,
    // so counting by these numbers alone would give 5 users instead of 1 and 4.
    for (std::uint32_t pid = 2; pid <= 5; ++pid)
        tree.process(pid, "jit", 1, "/usr/bin/jit", line(0x1000, 0x2000, "r-xp", "00:01", 5, "/memfd:x (deleted)"));
    LinuxProcessTable table(tree.root().string(), 2, MapsSource::Text, (tree.root() / "fs").string());
    ASSERT_TRUE(table.open());
    std::vector<ModuleEntry> modules;
    ASSERT_EQ(table.modules(1, modules), TableError::None);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].GlblcntUsage, 1);
    ASSERT_EQ(table.modules(3, modules), TableError::None);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].GlblcntUsage, 4);
    // Device 00:01 has major 0 and minor 1, which as one number is 1.
    EXPECT_EQ(modules[0].device, 1u);
    EXPECT_EQ(modules[0].inode, 5u);
}

// The texts of cgroup and status, where an empty one means the file is missing, and the unit and
// user they should give.
struct OwnerCase {
    const char* name;
    std::string cgroup;
    std::string status;
    std::string unit;
    std::string user;
    bool kernelThread = false;
};

class ProcessOwners : public testing::TestWithParam<OwnerCase> {};

TEST_P(ProcessOwners, UnitFromCgroupAndUserFromRealUid)
{
    const auto& c = GetParam();
    ProcTree tree;
    const fs::path dir = tree.process(42, "p", 1, "/usr/bin/p", "");
    if (!c.cgroup.empty())
        std::ofstream(dir / "cgroup") << c.cgroup;
    if (!c.status.empty())
        std::ofstream(dir / "status") << c.status;
    // Overwrites the stat written before. 69238880 is 0x4208060, in which the bit 0x200000 marks a
    // kernel thread; the usual 4194560 is 0x400100 and lacks it.
    if (c.kernelThread) // PF_KTHREAD in the flags, field 9
        std::ofstream(dir / "stat") << "42 (kworker/0:1) I 2 0 0 0 -1 69238880 0 0 0 0 0 0 0 0 20 0 1 0 30 0 0\n";
    LinuxProcessTable table(tree.root().string());
    ASSERT_TRUE(table.open());
    ProcessEntry p;
    ASSERT_TRUE(table.nextProcess(p));
    EXPECT_EQ(p.unit, c.unit);
    EXPECT_EQ(p.user, c.user);
}

// The first of the four Uid numbers is the real one: 0 gives root although the others are 33, and
// an id without an account, such as 54321, stays a number. Units below a user manager are named
// with it in front, and a folder below a service belongs to the service. The line starting with
// 0:: wins over the named hierarchy whichever comes first. For a kernel thread neither file is
// heeded.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessOwners,
    testing::Values(
        OwnerCase{"service", "0::/system.slice/nginx.service\n", "Name:\tnginx\nUid:\t0\t33\t33\t33\n",
                  "nginx.service", "root"},
        OwnerCase{"scope_below_user_manager",
                  "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal.scope\n",
                  "Uid:\t54321\t54321\t54321\t54321\n", "user@1000.service/app-org.gnome.Terminal.scope", "54321"},
        OwnerCase{"user_manager_itself", "0::/user.slice/user-1000.slice/user@1000.service/init.scope\n", "",
                  "user@1000.service/init.scope", ""},
        OwnerCase{"session_scope", "0::/user.slice/user-1000.slice/session-3.scope\n", "", "session-3.scope", ""},
        OwnerCase{"sub_cgroup_of_a_service", "0::/system.slice/docker.service/payload\n", "", "docker.service", ""},
        OwnerCase{"no_unit", "0::/\n", "", "", ""},
        OwnerCase{"outside_systemd", "0::/lxc.payload.web/system.slice/x.service\n", "", "", ""},
        OwnerCase{"named_systemd_hierarchy", "12:cpu,cpuacct:/\n1:name=systemd:/system.slice/cron.service\n", "",
                  "cron.service", ""},
        OwnerCase{"unified_line_before_named_one", "1:name=systemd:/system.slice/a.service\n0::/system.slice/b.service\n",
                  "", "b.service", ""},
        OwnerCase{"no_cgroup_file", "", "", "", ""},
        OwnerCase{"status_without_uid", "", "Name:\tp\n", "", ""},
        OwnerCase{"kernel_thread_is_root_in_no_unit", "0::/system.slice/x.service\n", "Uid:\t5\t5\t5\t5\n", "", "root",
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinuxProcessTable, ReaderThreadsFollowTheAffinityMask)
{
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 2)
        GTEST_SKIP() << "one core only";
    cpu_set_t two;
    CPU_ZERO(&two);
    // Takes the first two cores this process may use; cores 0 and 1 may be forbidden to it.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
    const LinuxProcessTable table;
    // The request is large enough that the cores, not the work, set the limit. The mask is
    // restored before any check, so the rest of the program does not stay on two cores.
    const unsigned onTwo = table.readerThreads(1000);
    ::sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(onTwo, 3u); // one more than the cores
    // One more than the cores, but at most 8: four cores give 5, sixteen give 8.
    EXPECT_EQ(LinuxProcessTable().readerThreads(1000), std::min(static_cast<unsigned>(CPU_COUNT(&saved)) + 1, 8u));
    // There is no use for more threads than processes to read.
    EXPECT_EQ(table.readerThreads(1), 1u);
    // A number given to the constructor is taken as it is, without regard to the cores.
    EXPECT_EQ(LinuxProcessTable("/proc", 3).readerThreads(1000), 3u);
}

// Real processes and files: a copy of a real library is mapped, another build is renamed over
// it, and a second mapped copy is deleted.
TEST(LinuxProcessTable, LiveReplacedAndDeletedLibraries)
{
    ProcTree tree;
    // Lies inside the tree, where a name that is no number is not taken for a process, and is
    // removed together with it.
    const fs::path work = tree.root() / "files";
    fs::create_directories(work);
    const fs::path replacedPath = work / "libtessaly-replaced.so";
    const fs::path deletedPath = work / "libtessaly-deleted.so";
    const fs::path keptPath = work / "libtessaly-kept.so";
    fs::copy_file(kLibA, replacedPath);
    fs::copy_file(kLibB, deletedPath);
    fs::copy_file(kLibB, keptPath);
    // Preloading makes the loader map the three libraries into a program that does not need them.
    const std::string preload = "LD_PRELOAD=" + replacedPath.string() + ":" + deletedPath.string() + ":" + keptPath.string();

    Children children;
    // Returns once libc is mapped, so the files are changed below a child that has finished
    // mapping them.
    const pid_t pid = children.spawnWith("/bin/sleep", {"30"}, {preload});
    ASSERT_GT(pid, 0);
    fs::create_directory_symlink("/proc/" + std::to_string(pid), tree.root() / std::to_string(pid));

    const fs::path newer = work / "newer.so";
    fs::copy_file(kLibB, newer);
    // The copy is made under another name and renamed into place. The path then leads to a new
    // inode while the child keeps the old one; writing over the file would change the mapped file
    // itself.
    fs::rename(newer, replacedPath);
    fs::remove(deletedPath);

    for (MapsSource source : {MapsSource::Text, MapsSource::Query}) {
        LinuxProcessTable table(tree.root().string(), 1, source);
        ASSERT_TRUE(table.open());
        std::vector<ModuleEntry> modules;
        ASSERT_EQ(table.modules(static_cast<std::uint32_t>(pid), modules), TableError::None);
        std::map<std::string, std::pair<ModuleState, std::string>> got;
        for (const auto& m : modules)
            got[m.szModule] = {m.state, m.runningBuildId};
        using Seen = std::pair<ModuleState, std::string>;
        // The running build is A although the path now holds B. The untouched library is current
        // and therefore carries no running id.
        EXPECT_EQ(got["libtessaly-replaced.so"], Seen(ModuleState::Replaced, buildIdOf(kLibA)));
        EXPECT_EQ(got["libtessaly-deleted.so"], Seen(ModuleState::Deleted, buildIdOf(kLibB)));
        EXPECT_EQ(got["libtessaly-kept.so"], Seen(ModuleState::Current, ""));
        EXPECT_EQ(got["libc.so.6"].first, ModuleState::Current);
        EXPECT_EQ(got["sleep"].first, ModuleState::Current);
    }
}

// A user in a mount namespace of their own maps a library on a private tmpfs, then puts a link
// in its place whose absolute target is on another private tmpfs: build B there, while the
// same path on this host holds build A, the one mapped. Resolved against this host's root the
// link would say "replaced by the same build"; inside the process's root it is another build.
TEST(LinuxProcessTable, LiveLinkInAnotherMountNamespaceIsResolvedInItsRoot)
{
    ProcTree tree;
    const fs::path mapped = tree.root() / "mapped", target = tree.root() / "target";
    fs::create_directories(mapped);
    fs::create_directories(target);
    fs::copy_file(kLibA, target / "lib.so"); // what this host sees at the link's target
    const fs::path ready = tree.root() / "pid";
    // "$1" and "$2" are the folders for the two private disks, "$3" and "$4" the builds A and B,
    // "$5" the file for the answer. The loop waits up to 400 times 10 ms for the library to be
    // mapped before it is swapped for the link. The id is written under another name and moved
    // into place, so the test cannot read half of it.
    const std::string script = R"(set -e
mount -t tmpfs tessaly "$1"
mount -t tmpfs tessaly "$2"
cp "$3" "$1/lib.so"
cp "$4" "$2/lib.so"
LD_PRELOAD="$1/lib.so" /bin/sleep 30 &
child=$!
i=0
while ! grep -q "$1/lib.so" /proc/$child/maps 2>/dev/null; do
  i=$((i + 1)); [ $i -lt 400 ] || exit 3; sleep 0.01
done
rm "$1/lib.so"
ln -s "$2/lib.so" "$1/lib.so"
echo $child > "$5.tmp"
mv "$5.tmp" "$5"
wait
)";
    Children children;
    // -U and -r give a user namespace in which the caller is root, -m a mount namespace. The word
    // "sh" after the script fills $0. The wait for libc is switched off because unshare soon
    // becomes a shell and its exe no longer matches.
    const pid_t shell = children.spawnWith("/usr/bin/unshare",
                                           {"-Urm", "/bin/sh", "-c", script, "sh", mapped.string(), target.string(),
                                            kLibA.string(), kLibB.string(), ready.string()},
                                           {}, false);
    ASSERT_GT(shell, 0);
    std::string pidText;
    // Waits up to 1000 rounds of 10 ms for the id. An end of the shell before that is taken as a
    // refusal by the kernel and skips the test.
    for (int i = 0; i < 1000 && pidText.empty(); ++i) {
        int status = 0;
        if (::waitpid(shell, &status, WNOHANG) == shell)
            GTEST_SKIP() << "the kernel refuses a user and mount namespace here (unshare -Urm ended with "
                         << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
        std::ifstream(ready) >> pidText;
        if (pidText.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(pidText.empty()) << "the namespace's process did not start";
    // unshare was given no process namespace, so the id seen by the script is valid here as well.
    const pid_t sleeper = static_cast<pid_t>(std::stol(pidText));
    fs::create_directory_symlink("/proc/" + pidText, tree.root() / pidText);
    fs::create_directory_symlink("/proc/self", tree.root() / "self"); // this program's own namespace

    LinuxProcessTable table(tree.root().string(), 1, MapsSource::Text);
    ASSERT_TRUE(table.open());
    std::vector<ModuleEntry> modules;
    // The sleeper is a child of the shell and unknown to Children, so it is killed as soon as the
    // table has been read and before an assertion can leave the test.
    const TableError error = table.modules(static_cast<std::uint32_t>(sleeper), modules);
    ::kill(sleeper, SIGKILL);
    ASSERT_EQ(error, TableError::None);
    const ModuleEntry* lib = nullptr;
    for (const auto& m : modules)
        if (m.szModule == "lib.so")
            lib = &m;
    ASSERT_NE(lib, nullptr);
    // The path as the process names it, without the kernel's note and without following the link
    // that now lies there.
    EXPECT_EQ(lib->szExePath, (mapped / "lib.so").string());
    EXPECT_EQ(lib->state, ModuleState::Replaced);
    EXPECT_EQ(lib->runningBuildId, buildIdOf(kLibA));
    EXPECT_EQ(lib->diskBuildId, buildIdOf(kLibB));
    EXPECT_TRUE(lib->foreignRoot);
}

TEST(LinuxProcessTable, LiveSystemTableHoldsThisProcess)
{
    const auto table = platform::makeSystemProcessTable();
    ASSERT_TRUE(table->open());
    ProcessEntry p;
    bool found = false;
    // No process has the id 0, so the first comparison holds as well, and each later id must be
    // greater than the one before.
    std::uint32_t previous = 0;
    while (table->nextProcess(p)) {
        EXPECT_GT(p.th32ProcessID, previous);
        previous = p.th32ProcessID;
        found = found || p.th32ProcessID == static_cast<std::uint32_t>(::getpid());
    }
    // The modules are asked for by this id, so there is no point in going on if the walk missed
    // it.
    ASSERT_TRUE(found);
    std::vector<ModuleEntry> modules;
    ASSERT_EQ(table->modules(static_cast<std::uint32_t>(::getpid()), modules), TableError::None);
    bool libc = false;
    for (const auto& m : modules)
        libc = libc || m.szModule == "libc.so.6";
    EXPECT_TRUE(libc);
}

} // namespace
