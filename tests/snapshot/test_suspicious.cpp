/*
 * Runs findSuspiciousModules on small invented systems and compares the findings with the expected
 * ones. A World holds the processes and the answers to the fact questions; its run() turns the
 * first into a ScriptedProcessTable and the second into the functions of SuspiciousFacts. The
 * SuspiciousRule cases, grouped by rule, print the findings with describe() and compare the list
 * whole, so a surplus finding or another order fails as well. The remaining tests cover hashing,
 * path and runtime classification, reason names, the JSON document and the summary.
 */
#include "platform/ScriptedProcessTable.h"
#include "snapshot/Suspicious.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

namespace {

using platform::ModuleState;
using platform::ScriptedProcessTable;

const std::string kZ = "/usr/lib/x86_64-linux-gnu/libz.so.1.2.13";
const std::string kC = "/usr/lib/x86_64-linux-gnu/libc.so.6";

// inode 0 asks for one derived from the path, so the same path in two processes counts as one
// file. Cases in which a process sees another file at a path pass an inode of their own.
platform::ModuleEntry module(const std::string& path, ModuleState state = ModuleState::Current, std::uint64_t inode = 0)
{
    auto entry = ScriptedProcessTable::module(path, 1, 4096);
    entry.state = state;
    // The shift binds tighter than the |, so this is 8 in the upper 32 bits and 1 in the lower.
    // The 64-bit type is needed, as shifting a 32-bit int by 32 is undefined. Cases that describe
    // the file on disk or its device spell out the same value.
    entry.device = std::uint64_t{8} << 32 | 1;
    // The mask applies to the hash alone, since ?: binds more loosely than &; a given inode is
    // kept as it is.
    entry.inode = inode ? inode : std::hash<std::string>{}(path) & 0xffffff;
    return entry;
}

// Filled by position in the cases, so the order of the fields matters. facts and user have
// defaults and may be left off the end.
struct Proc {
    std::uint32_t pid;
    std::string exe;
    std::vector<platform::ModuleEntry> modules;
    platform::CodeFacts facts = {};
    std::string user = "alice";
};

/** A system of the test's own: what each fact function answers. */
struct World {
    std::vector<Proc> processes;
    std::vector<std::string> preloadFile;
    std::map<std::string, platform::FilePlace> places;       // by path; default: ext4, nobody else writes
    std::map<std::uint64_t, std::string> deviceFileSystems;  // by device
    std::map<std::string, std::string> owners;               // path -> package
    std::map<std::string, std::string> shipped;              // path -> md5 of the package
    // The view is empty for a process that shares the host's mounts and "/proc/<pid>/root" for one
    // with its own. The libz of pid 50 can thus have one entry under "/proc/50/root/usr/lib/..."
    // and another under "/usr/lib/...".
    std::map<std::string, std::string> hashes;               // view + path -> md5 now
    std::map<std::string, std::string> buildIds;             // view + path -> build-id
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> disk; // path -> device, inode in this view

    // Builds table and facts anew on each call and leaves the World unchanged. If hashed is given,
    // it receives view + path for each file whose MD5 is asked for, in call order.
    SuspiciousReport run(SuspiciousOptions options = {}, std::vector<std::string>* hashed = nullptr) const
    {
        std::vector<ScriptedProcessTable::Process> table;
        for (const auto& p : processes) {
            ScriptedProcessTable::Process entry;
            entry.entry.th32ProcessID = p.pid;
            entry.entry.szExeFile = p.exe;
            entry.entry.user = p.user;
            entry.modules = p.modules;
            table.push_back(entry);
        }
        ScriptedProcessTable scripted(table);
        SuspiciousFacts facts;
        // Answers in the order of the pids asked for. A pid the World lacks adds nothing and one
        // listed twice adds two answers, either of which would shift the later ones, so pids in a
        // World have to be distinct.
        facts.processes = [this](const std::vector<std::uint32_t>& pids) {
            std::vector<platform::CodeFacts> out;
            for (auto pid : pids)
                for (const auto& p : processes)
                    if (p.pid == pid)
                        out.push_back(p.facts);
            return out;
        };
        // The mount namespace alone decides: ownMounts() gives pid 50 the view "/proc/50/root"
        // whether or not otherRoot is set.
        facts.view = [](std::uint32_t pid, const platform::CodeFacts& f) {
            return f.otherMountNamespace ? "/proc/" + std::to_string(pid) + "/root" : std::string();
        };
        facts.preloadFile = [this] { return preloadFile; };
        // Looks up by path alone and ignores the other two arguments, so a place holds for all
        // processes of the World. A path without an entry counts as found, on ext4, with
        // writableBy empty.
        facts.place = [this](const std::string&, const std::string& path, const std::string&) {
            const auto it = places.find(path);
            if (it != places.end())
                return it->second;
            platform::FilePlace place;
            place.found = true;
            place.fileSystem = "ext4";
            return place;
        };
        facts.deviceFileSystem = [this](std::uint32_t, std::uint64_t device) {
            const auto it = deviceFileSystems.find(device);
            return it == deviceFileSystems.end() ? std::string("ext4") : it->second;
        };
        // The version is the same for each package; it turns up as "1.0-1" in the detail of the
        // modified-package-file case.
        facts.owner = [this](const std::string& path) -> std::optional<platform::PackageInfo> {
            const auto it = owners.find(path);
            if (it == owners.end())
                return std::nullopt;
            return platform::PackageInfo{it->second, "1.0-1", "", "", ""};
        };
        facts.packagedMd5 = [this](const std::string&, const std::string& path) -> std::optional<std::string> {
            const auto it = shipped.find(path);
            return it == shipped.end() ? std::nullopt : std::optional(it->second);
        };
        // Notes the question before the lookup, so a file that cannot be hashed is recorded too.
        // No entry in hashes stands for an unreadable file.
        facts.fileMd5 = [this, hashed](const std::string& view, const std::string& path) -> std::optional<std::string> {
            if (hashed)
                hashed->push_back(view + path);
            const auto it = hashes.find(view + path);
            return it == hashes.end() ? std::nullopt : std::optional(it->second);
        };
        facts.diskFile = [this](const std::string& path) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
            const auto it = disk.find(path);
            return it == disk.end() ? std::nullopt : std::optional(it->second);
        };
        // An unknown build-id is an empty string here, where the facts around it answer
        // std::nullopt.
        facts.buildId = [this](const std::string& view, const std::string& path) {
            const auto it = buildIds.find(view + path);
            return it == buildIds.end() ? std::string() : it->second;
        };
        // The functions refer to this World and to hashed by pointer. That holds because facts is
        // a local that ends with this call.
        return findSuspiciousModules(scripted, facts, options);
    }
};

/** A finding as a case expects it: "reason pid path | detail". */
std::string describe(const SuspiciousFinding& f)
{
    // A finding about the process as a whole, such as anonymous memory, has no path and shows "-"
    // in its place.
    return std::string(suspiciousReasonName(f.reason)) + " " + std::to_string(f.processId) + " " +
           f.path.value_or("-") + " | " + f.detail;
}

struct Case {
    const char* name;
    World world;
    SuspiciousOptions options;
    std::vector<std::string> findings;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

/** A world whose processes all map packaged libc and libz, unchanged. */
World packaged(std::vector<Proc> processes)
{
    World w;
    w.processes = std::move(processes);
    // These three files are the only ones with an owner. Another file mapped from a system folder,
    // such as libevil.so below, brings an unpackaged finding, so a case for a different rule has
    // to map owned files or stay outside those folders.
    w.owners = {{kC, "libc6:amd64"}, {kZ, "zlib1g:amd64"}, {"/usr/bin/sleep", "coreutils"}};
    return w;
}

// sleep is at index 0 and libc at 1, so the first extra module is at index 2. The Memfd cases
// change modules[2] and depend on this order. The executable stays sleep even if the Proc names
// another exe; the rules then judge the mapped files.
std::vector<platform::ModuleEntry> plain(std::vector<platform::ModuleEntry> more = {})
{
    std::vector<platform::ModuleEntry> modules{module("/usr/bin/sleep"), module(kC)};
    modules.insert(modules.end(), more.begin(), more.end());
    return modules;
}

// environReadable is set along with the value, as a preload text can only come from an environment
// that was read.
platform::CodeFacts withPreload(std::string value)
{
    platform::CodeFacts f;
    f.environReadable = true;
    f.preload = std::move(value);
    return f;
}

platform::CodeFacts withAnonymous(std::uint64_t bytes, std::uint32_t regions)
{
    platform::CodeFacts f;
    f.anonymousExecutableBytes = bytes;
    f.anonymousExecutableRegions = regions;
    return f;
}

// otherRoot false is a process with mounts of its own on the host's root, whose files are still
// compared with the host's. true stands for a container, whose files are not looked up in the
// host's packages.
platform::CodeFacts ownMounts(bool otherRoot = false)
{
    platform::CodeFacts f;
    f.otherMountNamespace = true;
    f.otherRoot = otherRoot;
    return f;
}

// Takes the World by value and returns it, so it can wrap packaged() inside a Case. The braces
// fill found, fileSystem and writableBy in that order.
World withPlace(World w, const std::string& path, std::string fileSystem, std::string writableBy = {})
{
    w.places[path] = {true, std::move(fileSystem), std::move(writableBy)};
    return w;
}

class SuspiciousRule : public ::testing::TestWithParam<Case> {};

TEST_P(SuspiciousRule, FindsWhatTheRuleSaysAndNothingElse)
{
    const SuspiciousReport report = GetParam().world.run(GetParam().options);
    ASSERT_TRUE(report.captured);
    std::vector<std::string> got;
    for (const auto& f : report.findings)
        got.push_back(describe(f));
    EXPECT_EQ(got, GetParam().findings);
}

// The folder's name and the file system are separate grounds, joined by "; ". A file in /dev/shm
// on tmpfs gives "in /dev/shm; on tmpfs", one under /srv/ram just "on tmpfs", and one in /tmp on
// ext4 just "in /tmp". A folder others can write to is a third ground, whose text comes from
// writableBy unchanged. The user's own home gives none.
INSTANTIATE_TEST_SUITE_P(
    WritablePath, SuspiciousRule,
    ::testing::Values(
        Case{"library_copied_to_dev_shm",
             withPlace(packaged({{10, "/usr/bin/sleep", plain({module("/dev/shm/x/libz.so.1")})}}), "/dev/shm/x/libz.so.1", "tmpfs"),
             {},
             {"writable-path 10 /dev/shm/x/libz.so.1 | in /dev/shm; on tmpfs"}},
        Case{"tmp_on_disk_by_name_alone",
             packaged({{10, "/tmp/build/a.out", {module("/tmp/build/a.out"), module(kC)}}}),
             {},
             {"writable-path 10 /tmp/build/a.out | in /tmp"}},
        Case{"dev_shm_is_a_file_though_special_to_the_stale_judge",
             [] {
                 World w = withPlace(packaged({{10, "/usr/bin/sleep", plain({module("/dev/shm/l.so", ModuleState::Special, 31)})}}),
                                     "/dev/shm/l.so", "tmpfs");
                 // Same device and inode 31 as the mapping, so the file is still at its path and
                 // the finding is writable-path. deleted_file_in_dev_shm below has no such entry
                 // and a device on tmpfs, and is reported as memfd.
                 w.disk["/dev/shm/l.so"] = {std::uint64_t{8} << 32 | 1, 31};
                 return w;
             }(),
             {},
             {"writable-path 10 /dev/shm/l.so | in /dev/shm; on tmpfs"}},
        Case{"other_tmpfs_mount",
             withPlace(packaged({{10, "/usr/bin/sleep", plain({module("/srv/ram/libx.so")})}}), "/srv/ram/libx.so", "tmpfs"),
             {},
             {"writable-path 10 /srv/ram/libx.so | on tmpfs"}},
        Case{"folder_another_user_can_write",
             withPlace(packaged({{10, "/opt/app/bin/app", {module("/opt/app/bin/app"), module(kC)}}}), "/opt/app/bin/app",
                       "ext4", "/opt/app is writable by everyone"),
             {},
             {"writable-path 10 /opt/app/bin/app | /opt/app is writable by everyone"}},
        Case{"own_home_is_no_finding",
             packaged({{10, "/home/alice/bin/tool", {module("/home/alice/bin/tool"), module(kC)}}}),
             {},
             {}},
        Case{"deleted_library_in_tmp_still_named",
             packaged({{10, "/usr/bin/sleep", plain({module("/tmp/libq.so", ModuleState::Deleted)})}}),
             {},
             {"writable-path 10 /tmp/libq.so | in /tmp"}},
        Case{"one_finding_per_process_and_file",
             withPlace(packaged({{10, "/usr/bin/sleep", plain({module("/dev/shm/l.so")})},
                                 {11, "/usr/bin/sleep", plain({module("/dev/shm/l.so")})}}),
                       "/dev/shm/l.so", "tmpfs"),
             {},
             {"writable-path 10 /dev/shm/l.so | in /dev/shm; on tmpfs",
              "writable-path 11 /dev/shm/l.so | in /dev/shm; on tmpfs"}}));

// The state Special is not enough for a finding: SYSV segments and /dev/dri/card0 have it and
// pass. What counts is a path that starts with "/memfd:", whose rest is quoted as the name, or a
// deleted file whose device holds a tmpfs. A deleted library on ext4 is left to the stale report.
INSTANTIATE_TEST_SUITE_P(
    Memfd, SuspiciousRule,
    ::testing::Values(
        Case{"memfd_mapping",
             packaged({{20, "/usr/bin/python3.11", plain({module("/memfd:payload", ModuleState::Special)})}}),
             {},
             {"memfd 20 /memfd:payload | executable mapping of the memfd \"payload\""}},
        Case{"deleted_file_on_tmpfs",
             [] {
                 World w = packaged({{20, "/usr/bin/sleep", plain({module("/run/x/lib.so", ModuleState::Deleted)})}});
                 w.deviceFileSystems[std::uint64_t{8} << 32 | 1] = "tmpfs";
                 // Moves the extra module alone to device 42, so sleep and libc stay on a device
                 // that answers ext4.
                 w.processes[0].modules[2].device = 42;
                 w.deviceFileSystems[42] = "tmpfs";
                 w.deviceFileSystems.erase(std::uint64_t{8} << 32 | 1);
                 return w;
             }(),
             {},
             {"memfd 20 /run/x/lib.so | executable mapping of a deleted file on a tmpfs"}},
        Case{"deleted_file_in_dev_shm",
             [] {
                 World w = packaged({{20, "/usr/bin/sleep", plain({module("/dev/shm/x.so", ModuleState::Special)})}});
                 w.processes[0].modules[2].device = 42;
                 w.deviceFileSystems[42] = "tmpfs";
                 return w;
             }(),
             {},
             {"memfd 20 /dev/shm/x.so | executable mapping of a deleted file on a tmpfs"}},
        Case{"deleted_file_on_disk_is_stale_not_memfd",
             packaged({{20, "/usr/bin/sleep", plain({module(kZ, ModuleState::Deleted)})}}),
             {},
             {}},
        Case{"sysv_and_device_mappings_pass",
             packaged({{20, "/usr/bin/sleep", plain({module("/SYSV00000000", ModuleState::Special),
                                                     module("/dev/dri/card0", ModuleState::Special)})}}),
             {},
             {}}));

// LD_PRELOAD is split at spaces and colons, so " : " names nothing and gives no finding. A bare
// name matches a mapped module by its file name: libz.so.1.2.13 is found in the mapped libz, while
// /opt/missing.so is not mapped and says so. It is listed first because "/" sorts before "l",
// although it comes second in the variable.
INSTANTIATE_TEST_SUITE_P(
    Preload, SuspiciousRule,
    ::testing::Values(
        Case{"ld_preload_mapped",
             packaged({{30, "/usr/bin/sleep", plain({module(kZ)}), withPreload(kZ)}}),
             {},
             {"preload 30 " + kZ + " | LD_PRELOAD in its environment"}},
        Case{"ld_preload_two_entries_bare_name",
             packaged({{30, "/usr/bin/sleep", plain({module(kZ)}), withPreload("libz.so.1.2.13 /opt/missing.so")}}),
             {},
             {"preload 30 /opt/missing.so | LD_PRELOAD in its environment; not mapped (the loader could not load it, or "
              "the process unloaded it)",
              "preload 30 libz.so.1.2.13 | LD_PRELOAD in its environment"}},
        Case{"empty_ld_preload",
             packaged({{30, "/usr/bin/sleep", plain(), withPreload(" : ")}}),
             {},
             {}},
        Case{"ld_so_preload_entry",
             [] {
                 // Pid 31 does not map libz and gets no finding, although the preload file names
                 // it: an entry there is reported for the processes that have it mapped.
                 World w = packaged({{30, "/usr/bin/sleep", plain({module(kZ)})}, {31, "/usr/bin/sleep", plain()}});
                 w.preloadFile = {kZ};
                 return w;
             }(),
             {},
             {"preload 30 " + kZ + " | named in /etc/ld.so.preload"}}));

// The rule covers system folders, among them /lib64 and /sbin, but neither /usr/local nor /opt. In
// root_lib_and_sbin the findings come out by path, /lib64 before /sbin, although the modules are
// listed the other way round. A replaced file and the files of a container are passed over, even
// though no package of the World owns them.
INSTANTIATE_TEST_SUITE_P(
    Unpackaged, SuspiciousRule,
    ::testing::Values(
        Case{"library_no_package_owns",
             packaged({{40, "/usr/bin/sleep", plain({module("/usr/lib/x86_64-linux-gnu/libevil.so")})}}),
             {},
             {"unpackaged 40 /usr/lib/x86_64-linux-gnu/libevil.so | no installed package owns it"}},
        Case{"usr_local_and_opt_are_not_judged",
             packaged({{40, "/usr/local/bin/tool", {module("/usr/local/bin/tool"), module("/opt/x/lib.so"), module(kC)}}}),
             {},
             {}},
        Case{"root_lib_and_sbin",
             packaged({{40, "/sbin/thing", {module("/sbin/thing"), module("/lib64/ld-other.so"), module(kC)}}}),
             {},
             {"unpackaged 40 /lib64/ld-other.so | no installed package owns it",
              "unpackaged 40 /sbin/thing | no installed package owns it"}},
        Case{"replaced_file_is_the_stale_report's",
             packaged({{40, "/usr/bin/sleep", plain({module("/usr/lib/x86_64-linux-gnu/libgone.so.1", ModuleState::Replaced)})}}),
             {},
             {}},
        Case{"container_files_are_not_the_hosts",
             packaged({{40, "/usr/bin/app", {module("/usr/bin/app"), module(kC)}, ownMounts(true)}}),
             {},
             {}}));

// The first option turns on the comparison of MD5 sums, the second admits known JIT runtimes.
// Without the first, a file is judged by build-id alone, and then only where a process with its
// own mounts maps another file than the one on disk.
INSTANTIATE_TEST_SUITE_P(
    ModifiedPackageFile, SuspiciousRule,
    ::testing::Values(
        Case{"changed_bytes_with_verify",
             [] {
                 World w = packaged({{50, "/usr/bin/sleep", plain({module(kZ)})}});
                 // libc's two sums agree and sleep has no shipped sum to compare with, so libz is
                 // left as the one finding.
                 w.shipped = {{kZ, "c7c774d91213e966a04b2e51c787be23"}, {kC, "aaaa"}};
                 w.hashes = {{kZ, "00000000000000000000000000000000"}, {kC, "aaaa"}};
                 return w;
             }(),
             {true, false},
             {"modified-package-file 50 " + kZ +
              " | MD5 00000000000000000000000000000000; zlib1g:amd64 1.0-1 shipped c7c774d91213e966a04b2e51c787be23"}},
        Case{"changed_bytes_unseen_without_verify",
             [] {
                 World w = packaged({{50, "/usr/bin/sleep", plain({module(kZ)})}});
                 w.shipped = {{kZ, "c7c774d91213e966a04b2e51c787be23"}};
                 w.hashes = {{kZ, "00000000000000000000000000000000"}};
                 return w;
             }(),
             {},
             {}},
        Case{"bind_mounted_copy_with_another_build",
             [] {
                 World w = packaged({{50, "/usr/bin/sleep", plain({module(kZ, ModuleState::Current, 777)}), ownMounts()}});
                 // The process maps inode 777 while the host has 555 at that path, so these are
                 // two files and their build-ids are compared: bad1 in the view of pid 50 against
                 // 900d on the host.
                 w.disk[kZ] = {std::uint64_t{8} << 32 | 1, 555};
                 w.buildIds = {{"/proc/50/root" + kZ, "bad1"}, {kZ, "900d"}};
                 return w;
             }(),
             {},
             {"modified-package-file 50 " + kZ + " | maps build-id bad1; the file on disk has 900d"}},
        Case{"own_mounts_same_file_is_no_finding",
             [] {
                 World w = packaged({{50, "/usr/bin/sleep", plain({module(kZ, ModuleState::Current, 777)}), ownMounts()}});
                 // Device and inode equal those of the mapping, so both views show one file. The
                 // differing build-ids below would give a finding if they were compared, which
                 // shows that they are not.
                 w.disk[kZ] = {std::uint64_t{8} << 32 | 1, 777};
                 w.buildIds = {{"/proc/50/root" + kZ, "bad1"}, {kZ, "900d"}};
                 return w;
             }(),
             {},
             {}},
        Case{"other_file_same_build_is_no_finding",
             [] {
                 World w = packaged({{50, "/usr/bin/sleep", plain({module(kZ, ModuleState::Current, 777)}), ownMounts()}});
                 w.disk[kZ] = {std::uint64_t{8} << 32 | 1, 555};
                 // Two files, inodes 777 and 555, but of one build: a mere copy is no finding.
                 w.buildIds = {{"/proc/50/root" + kZ, "900d"}, {kZ, "900d"}};
                 return w;
             }(),
             {},
             {}},
        Case{"unreadable_file_is_not_judged",
             [] {
                 World w = packaged({{50, "/usr/bin/sleep", plain({module(kZ)})}});
                 // A shipped sum but no entry in hashes: fileMd5 answers std::nullopt, and an
                 // unknown sum is not taken for a changed one.
                 w.shipped = {{kZ, "c7c774d91213e966a04b2e51c787be23"}};
                 return w;
             }(),
             {true, false},
             {}}));

// 8192 bytes print as "8 KiB" and 4 << 20 as "4 MiB", with "region" in the singular for one. A
// known runtime is passed over unless the second option is set, and its detail then says what it
// is. Python counts as a runtime too, but python3-evil does not, as its name does not fit the
// pattern.
INSTANTIATE_TEST_SUITE_P(
    AnonymousExecutable, SuspiciousRule,
    ::testing::Values(
        Case{"plain_program",
             packaged({{60, "/usr/bin/sleep", plain(), withAnonymous(8192, 2)}}),
             {},
             {"anonymous-executable 60 - | 8 KiB in 2 regions"}},
        Case{"jit_runtime_only_with_all",
             packaged({{60, "/usr/lib/jvm/java-17-openjdk-amd64/bin/java", plain(), withAnonymous(std::uint64_t(4) << 20, 1)},
                       {61, "/usr/bin/python3.11", plain(), withAnonymous(4096, 1)}}),
             {},
             {}},
        Case{"jit_runtime_with_all",
             packaged({{60, "/usr/lib/jvm/java-17-openjdk-amd64/bin/java", plain(), withAnonymous(std::uint64_t(4) << 20, 1)}}),
             {false, true},
             {"anonymous-executable 60 - | 4 MiB in 1 region; a known JIT runtime"}},
        Case{"named_like_a_runtime_is_not_one",
             packaged({{60, "/usr/bin/python3-evil", plain(), withAnonymous(4096, 1)}}),
             {},
             {"anonymous-executable 60 - | 4 KiB in 1 region"}},
        Case{"none",
             packaged({{60, "/usr/bin/sleep", plain()}}),
             {},
             {}}));

TEST(Suspicious, VerifyHashesEachDistinctFileOnceAsEachProcessSeesIt)
{
    // Pids 70 and 71 map the same libz, which is hashed once. Pid 72 has mounts of its own and
    // inode 999 for libz, so its copy is hashed again through /proc/72/root. Its sleep and libc
    // have the same device and inode as the others' and need no second reading. That makes four
    // files.
    World w = packaged({{70, "/usr/bin/sleep", plain({module(kZ)})},
                        {71, "/usr/bin/sleep", plain({module(kZ)})},
                        {72, "/usr/bin/sleep", plain({module(kZ, ModuleState::Current, 999)}), ownMounts()}});
    w.shipped = {{kZ, "11"}, {kC, "22"}, {"/usr/bin/sleep", "33"}};
    w.hashes = {{kZ, "11"}, {kC, "22"}, {"/usr/bin/sleep", "33"}, {"/proc/72/root" + kZ, "44"}};
    std::vector<std::string> hashed;
    const auto report = w.run({true, false}, &hashed);
    // The order of hashing is not part of the check, so the list is sorted to match the expected
    // one.
    std::sort(hashed.begin(), hashed.end());
    EXPECT_EQ(hashed, (std::vector<std::string>{"/proc/72/root" + kZ, "/usr/bin/sleep", kC, kZ}));
    EXPECT_EQ(report.hashedFiles, 4);
    ASSERT_EQ(report.findings.size(), 1u);
    // Just the copy of pid 72 differs: its sum is 44, while the package shipped 11.
    EXPECT_EQ(report.findings[0].processId, 72u);
}

TEST(Suspicious, UnreadableProcessesAreCountedAndAFailedTableIsNoCapture)
{
    ScriptedProcessTable table;
    table.add(1, "/usr/bin/a", {}, 1, platform::TableError::PermissionDenied);
    // No package is known to own this file in a system folder, but the empty facts below hold no
    // owner function either, so the rule cannot judge it and stays silent.
    table.add(2, "/usr/bin/b", {module("/usr/bin/b")});
    const auto report = findSuspiciousModules(table, {}, {});
    EXPECT_TRUE(report.captured);
    EXPECT_EQ(report.unreadableProcesses, 1);
    EXPECT_EQ(report.processes, 1);
    EXPECT_TRUE(report.findings.empty()) << "an unknown fact makes no finding";
    // The same table, processes and all, now fails to open, and captured has to turn false.
    table.setOpens(false);
    EXPECT_FALSE(findSuspiciousModules(table, {}, {}).captured);
}

struct PathCase {
    const char* path;
    bool system;
    bool scratch;
};

TEST(Suspicious, SystemAndScratchFolders)
{
    // Folders are matched as whole names: /usr/local is left out but /usr/localx is not, and
    // /tmpfoo is no scratch folder. For the lib folders the start of the name is enough, so
    // /library counts like /lib64, whereas /libfoo is a file directly in the root and does not.
    // Under /run, user is scratch and lock is not.
    const PathCase cases[] = {
        {"/usr/lib/libx.so", true, false},   {"/usr/local/lib/libx.so", false, false}, {"/usr/localx/lib.so", true, false},
        {"/lib/x86_64-linux-gnu/a.so", true, false}, {"/lib64/ld.so", true, false}, {"/library/x.so", true, false},
        {"/libfoo", false, false},            {"/bin/sh", true, false},                 {"/sbin/init", true, false},
        {"/opt/x/y.so", false, false},        {"/tmp/x.so", false, true},               {"/tmpfoo/x.so", false, false},
        {"/var/tmp/a", false, true},          {"/dev/shm/a", false, true},              {"/run/user/1000/a", false, true},
        {"/run/lock/a", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSystemPath(c.path), c.system) << c.path;
        EXPECT_EQ(isScratchPath(c.path), c.scratch) << c.path;
    }
}

TEST(Suspicious, JitRuntimes)
{
    // The file name decides, not the folder: /tmp/java/evil is no runtime. A version may follow,
    // as in python3.11, but not an arbitrary tail as in python3-x or nodejs2.
    for (const char* jit : {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "/usr/bin/node", "/usr/bin/nodejs",
                            "/usr/lib/firefox-esr/firefox-esr", "/usr/lib/chromium/chromium", "/usr/bin/python3.11",
                            "/usr/bin/python3"})
        EXPECT_TRUE(isJitRuntime(jit)) << jit;
    for (const char* other : {"/usr/bin/sleep", "/tmp/java/evil", "/usr/bin/python3-x", "/usr/bin/nodejs2", "[kthreadd]"})
        EXPECT_FALSE(isJitRuntime(other)) << other;
}

TEST(Suspicious, EveryReasonHasANameTitleAndHelpAndIsFoundByName)
{
    for (const auto reason : kSuspiciousReasons) {
        // Going from reason to name and back also catches two reasons that share a name, since one
        // of them would then come back as the other.
        EXPECT_EQ(suspiciousReasonNamed(suspiciousReasonName(reason)), reason);
        EXPECT_GT(std::string(suspiciousReasonTitle(reason)).size(), 10u);
        // The lower limits catch a title or help text that is empty or a mere stub, without fixing
        // its wording.
        EXPECT_GT(std::string(suspiciousReasonHelp(reason)).size(), 100u);
    }
    EXPECT_FALSE(suspiciousReasonNamed("stale"));
}

TEST(Suspicious, DocumentCarriesEveryFindingWithNullForWhatIsNotKnown)
{
    // The hex escape ends at the p, which is no hex digit, so the name holds the single byte 0xff.
    // That byte is not valid UTF-8, and the document has to show U+FFFD, the bytes EF BF BD, in
    // its place. The quote in the library's path has to be escaped, and the empty user has to
    // become null.
    World w = packaged({{80, "/usr/bin/sle\xffp", plain({module("/dev/shm/a\"b.so")}), withAnonymous(4096, 1), ""}});
    w.places["/dev/shm/a\"b.so"] = {true, "tmpfs", ""};
    SuspiciousReport report = w.run();
    report.host = "alpha";
    const std::string text = writeSuspiciousJson(report);
    rapidjson::Document doc;
    // Has to stop the test on an error, as the members of a document that failed to parse cannot
    // be read.
    ASSERT_FALSE(doc.Parse(text.c_str()).HasParseError()) << text;
    EXPECT_STREQ(doc["format"].GetString(), "tessaly-suspicious");
    EXPECT_EQ(doc["version"].GetInt(), 1);
    EXPECT_STREQ(doc["host"].GetString(), "alpha");
    EXPECT_TRUE(doc["takenAt"].IsString());
    const auto& findings = doc["findings"];
    // The same process gives both findings: the library in /dev/shm and the 4096 bytes of
    // anonymous memory, which has no path and therefore a null.
    ASSERT_EQ(findings.Size(), 2u);
    EXPECT_EQ(findings[0]["pid"].GetUint(), 80u);
    EXPECT_STREQ(findings[0]["reason"].GetString(), "writable-path");
    EXPECT_STREQ(findings[0]["path"].GetString(), "/dev/shm/a\"b.so");
    EXPECT_STREQ(findings[0]["executable"].GetString(), "/usr/bin/sle\xEF\xBF\xBDp");
    EXPECT_TRUE(findings[0]["user"].IsNull());
    EXPECT_STREQ(findings[1]["reason"].GetString(), "anonymous-executable");
    EXPECT_TRUE(findings[1]["path"].IsNull());
    EXPECT_STREQ(findings[1]["detail"].GetString(), "4 KiB in 1 region");
}

TEST(Suspicious, Summary)
{
    SuspiciousReport report;
    EXPECT_EQ(suspiciousSummary(report), "No suspicious module found.");
    // Findings are counted one by one but processes by distinct pid: after the three pushes pid 1
    // has two findings and pid 2 has one, hence "3 findings in 2 processes". With a single finding
    // both words are in the singular.
    report.findings.push_back({1, "a", "u", std::nullopt, SuspiciousReason::Memfd, ""});
    EXPECT_EQ(suspiciousSummary(report), "1 finding in 1 process");
    report.findings.push_back({1, "a", "u", "/x", SuspiciousReason::Preload, ""});
    report.findings.push_back({2, "b", "u", "/x", SuspiciousReason::Preload, ""});
    EXPECT_EQ(suspiciousSummary(report), "3 findings in 2 processes");
}

} // namespace
