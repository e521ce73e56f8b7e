/*
 * Walks the process table, judges the executable modules and memory of each readable process, and
 * reports what looks out of place. Findings that need only a path, a file's place or the process's
 * own facts are raised during the walk; modules on system paths are set aside as candidates and
 * checked against the package database afterwards. Facts about files, processes and packages come
 * through callbacks, and a check whose callback is not set is left out or goes without that fact.
 * Findings pass through one collector that drops repeats and are sorted at the end; the table,
 * summary and JSON writers then read the finished report.
 */
#include "snapshot/Suspicious.h"

#include "snapshot/JsonWriter.h"
#include "snapshot/Stale.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Whether the path lies strictly below the folder. For "/tmp", "/tmp/x" passes, but "/tmp" itself
// and "/tmpfoo/x" do not. The size is tested first, so the index of the last test stays in range.
bool under(std::string_view path, std::string_view folder)
{
    return path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

/** Whether a mapped name is the kernel's own object (shared memory, a device, a driver) and no file. */
bool kernelObjectName(std::string_view path)
{
    // This must come before the prefixes below, where "/dev/" would otherwise take files in
    // /dev/shm for kernel objects.
    if (path.rfind("/dev/shm/", 0) == 0)
        return false;
    for (std::string_view prefix : {"/SYSV", "/dev/", "/[aio]", "/anon_hugepage"})
        if (path.rfind(prefix, 0) == 0)
            return true;
    // The name must end after "/drm" or go on with a space: "/drm mm object" counts, a file
    // "/drmtool/x" does not.
    return path.rfind("/drm", 0) == 0 && (path.size() == 4 || path[4] == ' ');
}

/** The folder for passing files that `path` lies in, empty where none. */
std::string_view scratchFolder(std::string_view path)
{
    // The views returned point at string literals, so a kept path can hold one for the whole walk.
    for (std::string_view folder : {"/tmp", "/var/tmp", "/dev/shm", "/run/user"}) {
        if (under(path, folder))
            return folder;
    }
    return {};
}

std::string fileName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Whole MiB are given as MiB, other sizes from 1024 bytes on as KiB rounded up: 2097152 gives "2
// MiB", 1536 gives "2 KiB", 1023 gives "1023 bytes".
std::string sizeText(std::uint64_t bytes)
{
    if (bytes >= (std::uint64_t(1) << 20) && bytes % (std::uint64_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024)
        return std::to_string((bytes + 1023) / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

/** A module of a system path, judged against the package database once the walk is done. */
struct PackageCandidate {
    // An index into the list of walked processes, not a process ID. It holds because unreadable
    // processes are squeezed out before the index is stored.
    std::uint32_t process;
    std::uint32_t slot;  ///< the judge's kept path
    std::uint64_t device;
    std::uint64_t inode;
    platform::ModuleState state;
};

/** The process a finding names, as the walk met it. */
struct WalkedProcess {
    platform::ProcessEntry entry;
    // Stays at its defaults where the facts were not asked for or no answer came back.
    platform::CodeFacts facts;
    // How the process sees the file system, as facts.view names it; an empty view stands for this
    // program's own.
    std::string view;
};

// The upper 32 bits of a device number are its major. With major 0 on one side and 8 on the other,
// equal inodes are enough; with majors 8 and 259 the same inode number means two different files.
bool sameFile(std::uint64_t deviceA, std::uint64_t inodeA, std::uint64_t deviceB, std::uint64_t inodeB)
{
    // btrfs and overlay give other device numbers in maps than stat does: only where both
    // majors are real is the device compared.
    const bool compareDevice = (deviceA >> 32) != 0 && (deviceB >> 32) != 0;
    return inodeA == inodeB && (!compareDevice || deviceA == deviceB);
}

// Collects the findings and keeps one for each reason, process and path. It writes straight into
// the caller's vector, which must outlive it.
class Findings {
public:
    explicit Findings(std::vector<SuspiciousFinding>& out) : out_(out) {}

    void add(const platform::ProcessEntry& process, std::optional<std::string> path, SuspiciousReason reason,
             std::string detail)
    {
        // The detail is no part of the key, so the first detail stays and later ones are lost:
        // callers join all they have to say before they add. The path is copied into the key here,
        // before the push below moves it away.
        if (!seen_.insert({reason, process.th32ProcessID, path.value_or(std::string())}).second)
            return;
        out_.push_back({process.th32ProcessID, process.szExeFile, process.user, std::move(path), reason, std::move(detail)});
    }

private:
    std::vector<SuspiciousFinding>& out_;
    std::set<std::tuple<SuspiciousReason, std::uint32_t, std::string>> seen_;
};

} // namespace

// These names go into the table and the JSON, and suspiciousReasonNamed() reads them back, so a
// changed name no longer matches what was written before. A new reason needs a case here, in the
// title and in the help.
const char* suspiciousReasonName(SuspiciousReason reason)
{
    switch (reason) {
    case SuspiciousReason::WritablePath: return "writable-path";
    case SuspiciousReason::Memfd: return "memfd";
    case SuspiciousReason::Preload: return "preload";
    case SuspiciousReason::Unpackaged: return "unpackaged";
    case SuspiciousReason::ModifiedPackageFile: return "modified-package-file";
    case SuspiciousReason::AnonymousExecutable: return "anonymous-executable";
    }
    return "writable-path";
}

std::optional<SuspiciousReason> suspiciousReasonNamed(std::string_view name)
{
    // Asking suspiciousReasonName() for each reason keeps both directions in step without a second
    // table. The match is exact, case included, and an unknown name gives nullopt.
    for (const auto reason : kSuspiciousReasons) {
        if (name == suspiciousReasonName(reason))
            return reason;
    }
    return std::nullopt;
}

const char* suspiciousReasonTitle(SuspiciousReason reason)
{
    switch (reason) {
    case SuspiciousReason::WritablePath: return "Executable code from a place that other users can change";
    case SuspiciousReason::Memfd: return "Executable code from memory with no file on disk";
    case SuspiciousReason::Preload: return "Libraries preloaded before all others";
    case SuspiciousReason::Unpackaged: return "Executable code in the system folders that no package installed";
    case SuspiciousReason::ModifiedPackageFile: return "Packaged files that are not what their package shipped";
    case SuspiciousReason::AnonymousExecutable: return "Memory that is writable and executable at once";
    }
    return "";
}

const char* suspiciousReasonHelp(SuspiciousReason reason)
{
    switch (reason) {
    case SuspiciousReason::WritablePath:
        return "The process runs code from a file on a tmpfs, in /tmp, /var/tmp, /dev/shm or /run/user, or from a "
               "file or folder that a user other than root and the process's own user can change: whoever can write "
               "there decides what the process runs. Find out who put the file there (its owner and time), compare it "
               "with the program's own files, and stop the process if no one expects it.";
    case SuspiciousReason::Memfd:
        return "The process runs code from memory that has no file on disk: a memfd, or a file on a tmpfs that was "
               "deleted after it was mapped. Some programs do so on purpose (sandboxes, self-extracting programs); "
               "malware does it to leave nothing behind. Check which program it is and whether it is known to do "
               "so; as root the code can be copied from /proc/PID/map_files for a closer look.";
    case SuspiciousReason::Preload:
        return "A library is loaded into the process before all others, through LD_PRELOAD in the environment it "
               "was started with or through /etc/ld.so.preload, which applies to every program. Such a library can "
               "change what any function of the process does. /etc/ld.so.preload is empty on a normal system, and "
               "LD_PRELOAD is set by debugging and profiling tools: find out who set it.";
    case SuspiciousReason::Unpackaged:
        return "The process runs a file under /usr, /lib, /bin or /sbin that no installed package owns (/usr/local "
               "is meant for such files and is not judged). Packages put everything else there: a file that none "
               "knows was copied by hand or left behind by a removed package. Find where it came from (its time and "
               "owner); software of your own belongs in /usr/local or /opt.";
    case SuspiciousReason::ModifiedPackageFile:
        return "The process runs a packaged file whose bytes are not those its package shipped: its MD5 differs "
               "from the package's sum (checked with --verify), or the build the process maps differs from the file "
               "on disk although no upgrade replaced it (a copy mounted over it in the process's own mounts). "
               "Reinstall the package (apt-get install --reinstall PACKAGE), restart the process, and find out who "
               "changed the file.";
    case SuspiciousReason::AnonymousExecutable:
        return "The process holds memory that is writable and executable at once and belongs to no file: where "
               "injected code lives. Runtimes that compile code as they run (the Java VM, node, browsers' content "
               "processes, Python's ctypes) do this as their normal work and are listed only with --all. For any "
               "other program ask whether it compiles code at run time; else save the memory (gcore PID) and stop it.";
    }
    return "";
}

bool isJitRuntime(std::string_view executable)
{
    // Only the last part of the path counts, and it must match as a whole: "/usr/bin/java" is a
    // runtime, "javac" is not.
    const std::string name = fileName(executable);
    static constexpr std::string_view exact[] = {"java", "node", "nodejs", "firefox", "firefox-esr",
                                                 "firefox-bin", "chromium", "chrome"};
    if (std::find(std::begin(exact), std::end(exact), name) != std::end(exact))
        return true;
    // python3, python3.11, python3.11d: the interpreter, not a program named after it.
    if (name.rfind("python3", 0) == 0) {
        // Seven characters are "python3". "python3.11" leaves ".11" and passes, "python3-config"
        // leaves "-config" and fails; a bare "python3" leaves nothing, for which all_of is true.
        const std::string_view rest = std::string_view(name).substr(7);
        return std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'd'; });
    }
    return false;
}

bool isSystemPath(std::string_view path)
{
    // Paths below /usr are decided here for good: "/usr/lib/x.so" is a system path,
    // "/usr/local/lib/x.so" is not.
    if (under(path, "/usr"))
        return !under(path, "/usr/local") && path != "/usr/local";
    if (under(path, "/bin") || under(path, "/sbin"))
        return true;
    // /lib, /lib32, /lib64, /libx32 and any other /lib* of the root
    if (path.substr(0, 4) == "/lib") {
        // The search starts after the leading slash. "/lib64/ld.so" has a slash at 6 with a name
        // behind it and passes; "/library" has none, and "/lib/" has nothing after it, so both
        // fail.
        const auto slash = path.find('/', 1);
        return slash != std::string_view::npos && slash + 1 < path.size();
    }
    return false;
}

bool isScratchPath(std::string_view path) { return !scratchFolder(path).empty(); }

std::int32_t SuspiciousReport::count(SuspiciousReason reason) const
{
    return static_cast<std::int32_t>(
        std::count_if(findings.begin(), findings.end(), [reason](const SuspiciousFinding& f) { return f.reason == reason; }));
}

std::int32_t SuspiciousReport::suspiciousProcesses() const
{
    // A process may have several findings, so its ID goes through a set and counts once.
    std::unordered_set<std::uint32_t> ids;
    for (const auto& finding : findings)
        ids.insert(finding.processId);
    return static_cast<std::int32_t>(ids.size());
}

SuspiciousReport findSuspiciousModules(platform::ProcessTable& table, const SuspiciousFacts& facts,
                                       const SuspiciousOptions& options)
{
    using platform::ModuleState;
    const auto started = std::chrono::steady_clock::now();
    SuspiciousReport report;
    report.createdAt = platform::now();
    report.verified = options.verify;
    report.all = options.all;
    // A table that does not open returns with captured still false, which tells this case apart
    // from a walk that found nothing.
    if (!table.open())
        return report;
    report.captured = true;

    // First the processes, then their facts, read meanwhile on threads of their own while the
    // modules are taken; the package database is read while the modules are taken and the facts
    // and places judged. The pass needs only the paths: where the table names them at once, it
    // starts before the modules are taken, else once they are.
    bool prepared = false;
    if (facts.prepare && facts.modulePaths) {
        std::vector<std::string> paths = facts.modulePaths();
        std::sort(paths.begin(), paths.end());
        if (!paths.empty())
            facts.prepare(paths);
        // Set for an empty list as well: the table has answered, so the slower pass over all
        // modules below is not needed.
        prepared = true;
    }
    std::vector<WalkedProcess> walked;
    platform::ProcessEntry process;
    while (table.nextProcess(process))
        walked.push_back({process, {}, {}});
    // A process whose executable cannot be named (a kernel thread, "[kthreadd]") has no
    // environment and no memory of its own to read.
    std::future<std::vector<platform::CodeFacts>> reading;
    // Kernel threads leave gaps, so this maps a position in the answer back to walked. With a
    // kernel thread at 1 of three processes it holds 0 and 2, and answer 1 goes to process 2.
    std::vector<std::size_t> asked;
    if (facts.processes) {
        std::vector<std::uint32_t> pids;
        pids.reserve(walked.size());
        for (std::size_t i = 0; i < walked.size(); ++i) {
            if (walked[i].entry.szExeFile.rfind('[', 0) == 0)
                continue;
            asked.push_back(i);
            pids.push_back(walked[i].entry.th32ProcessID);
        }
        // The thread uses facts by reference. That holds because get() below waits for it, and on
        // an early exit the destructor of a future from std::async waits too.
        reading = std::async(std::launch::async, [&facts, pids = std::move(pids)] { return facts.processes(pids); });
    }
    // The modules are taken one process at a time into one table, judged and let go; where the
    // table does not name its paths at once, they are taken once before for the package pass.
    std::vector<platform::ModuleEntry> modules;
    if (!prepared && facts.prepare) {
        // The set sorts the paths and drops repeats, since many processes map the same libraries.
        std::set<std::string> paths;
        for (const auto& p : walked) {
            // A process that cannot be read is passed over without being counted here; the walk
            // below asks again and does the counting, so none counts twice.
            if (table.modules(p.entry.th32ProcessID, modules) != platform::TableError::None)
                continue;
            for (const auto& module : modules) {
                if (module.state != ModuleState::Special)
                    paths.insert(module.szExePath);
            }
        }
        if (!paths.empty())
            facts.prepare(std::vector<std::string>(paths.begin(), paths.end()));
    }
    // The facts must be in place before the walk, which reads them and moves the entries that
    // asked points to. An answer shorter than the question leaves the other processes with default
    // facts.
    if (reading.valid()) {
        auto read = reading.get();
        for (std::size_t i = 0; i < asked.size() && i < read.size(); ++i)
            walked[asked[i]].facts = std::move(read[i]);
    }

    // The set below holds views into these strings, so the vector must stay alive and unchanged as
    // long as the set is used.
    std::vector<std::string> preloadFile = facts.preloadFile ? facts.preloadFile() : std::vector<std::string>();
    const std::unordered_set<std::string_view> preloaded(preloadFile.begin(), preloadFile.end());
    Findings found(report.findings);
    // Filled during the walk with system-path modules in the state Current, Modified or
    // ReplacedIdentical. Deleted and Replaced ones stay out, as the file now at their path is not
    // the one the process maps.
    std::vector<PackageCandidate> candidates;
    // Thousands of processes map the same few hundred files: each place is looked at once.
    // A file is its device and inode; a process with a view of its own sees its own files.
    struct PlaceKey {
        std::uint64_t device, inode;
        // Zero for files seen in this program's own view, else the process ID, so that processes
        // with a view of their own share no answer.
        std::uint32_t viewOf;
        // Part of the key because the question is whether someone other than this user can write
        // there. The text lies in an entry of walked that is already in its final slot, so the
        // view stays good.
        std::string_view user;
        bool operator==(const PlaceKey&) const = default;
    };
    struct PlaceHash {
        std::size_t operator()(const PlaceKey& k) const noexcept
        {
            return std::hash<std::uint64_t>{}(k.inode * 31 + k.device) ^ (std::hash<std::string_view>{}(k.user) << 1) ^ k.viewOf;
        }
    };
    std::unordered_map<PlaceKey, platform::FilePlace, PlaceHash> places;
    // Thousands of modules share a few hundred paths: each distinct path is kept once, with
    // what its name alone says, and found again by the table's number for it. The table's
    // texts are taken again for the next process.
    struct KeptPath {
        std::string_view path;
        std::string_view scratch;  // the folder for passing files it lies in
        bool memfd = false;
        bool kernelObject = false;
        bool system = false;
    };
    std::vector<KeptPath> kept;  // its paths are the keys of slotByText, which never move
    std::unordered_map<std::string, std::uint32_t> slotByText;
    constexpr std::uint32_t kNoSlot = ~std::uint32_t(0);
    // Sized by the count the table gives at this point. A module whose number lies beyond it is
    // still handled, only by a lookup of its text each time.
    std::vector<std::uint32_t> slotByNumber(table.pathCount(), kNoSlot);
    auto slotOf = [&](const platform::ModuleEntry& module) -> std::uint32_t {
        const bool numbered = module.pathNumber < slotByNumber.size();
        if (numbered && slotByNumber[module.pathNumber] != kNoSlot)
            return slotByNumber[module.pathNumber];
        // The size of kept is the slot a new path will get. It is stored only when the path is
        // new, and the push below then fills that very slot, which keeps the map and the vector in
        // step.
        const auto [it, added] = slotByText.try_emplace(module.szExePath, std::uint32_t(kept.size()));
        if (added) {
            const std::string_view path = it->first;
            kept.push_back({path, scratchFolder(path), path.rfind("/memfd:", 0) == 0, kernelObjectName(path),
                            isSystemPath(path)});
        }
        if (numbered)
            slotByNumber[module.pathNumber] = it->second;
        return it->second;
    };
    // A path without a file is remembered as an empty answer, so it too is asked for once. The
    // keys are views of the kept paths.
    std::unordered_map<std::string_view, std::optional<std::pair<std::uint64_t, std::uint64_t>>> onDisk;
    auto diskFileOf = [&](std::string_view path) -> const std::optional<std::pair<std::uint64_t, std::uint64_t>>& {
        auto [it, first] = onDisk.try_emplace(path);
        if (first && facts.diskFile)
            it->second = facts.diskFile(std::string(path));
        return it->second;
    };
    // Joins reasons to one detail: "in /tmp" and "on tmpfs" become "in /tmp; on tmpfs".
    auto join = [](const std::vector<std::string>& parts) {
        std::string detail;
        for (const auto& part : parts)
            detail += (detail.empty() ? "" : "; ") + part;
        return detail;
    };

    // Another user's process, or one that ended meanwhile, is counted and passed over.
    std::size_t index = 0;
    for (std::size_t next = 0; next < walked.size(); ++next) {
        if (table.modules(walked[next].entry.th32ProcessID, modules) != platform::TableError::None) {
            ++report.unreadableProcesses;
            continue;
        }
        // Readable processes move down over unreadable ones: of three with the second unreadable,
        // the third moves to slot 1. The test avoids moving an entry onto itself. From here on the
        // entry is used through index, since the one at next may be empty.
        if (index != next)
            walked[index] = std::move(walked[next]);
        WalkedProcess& self = walked[index];
        const platform::ProcessEntry& process = self.entry;
        if (facts.view)
            self.view = facts.view(process.th32ProcessID, self.facts);
        if (self.facts.preload) {
            for (const auto& entry : platform::preloadEntries(*self.facts.preload)) {
                // An entry without a slash is a name the loader searches for, so it is compared
                // with the module's name; one with a slash is compared with the whole path.
                const bool bare = entry.find('/') == std::string::npos;
                const bool mapped = std::any_of(modules.begin(), modules.end(), [&](const platform::ModuleEntry& m) {
                    return bare ? m.szModule == entry : m.szExePath == entry;
                });
                found.add(process, entry, SuspiciousReason::Preload,
                          mapped ? "LD_PRELOAD in its environment"
                                 : "LD_PRELOAD in its environment; not mapped (the loader could not load it, or "
                                   "the process unloaded it)");
            }
        }

        for (const auto& module : modules) {
            const std::string& mapped = module.szExePath;
            const std::uint32_t slot = slotOf(module);
            const KeptPath& known = kept[slot];
            // The first seven characters, "/memfd:", are cut from the detail, while the finding's
            // path keeps them. There is no file to judge for its place or package, so the module
            // is done.
            if (known.memfd) {
                found.add(process, mapped, SuspiciousReason::Memfd,
                          "executable mapping of the memfd \"" + mapped.substr(7) + "\"");
                continue;
            }
            // Both must hold. The name alone could be that of an ordinary file, and a Special
            // module with another name, such as a file in /dev/shm, is still judged.
            if (module.state == ModuleState::Special && known.kernelObject)
                continue;
            const std::string_view path = known.path;
            // Files in /dev/shm are special to the stale judge, but they are files all the same;
            // one whose name is gone is no longer the file at its path.
            const bool gone = module.state == ModuleState::Deleted ||
                              (module.state == ModuleState::Special && [&] {
                                  const auto& disk = diskFileOf(path);
                                  return !disk || !sameFile(disk->first, disk->second, module.device, module.inode);
                              }());
            // A deleted file on a tmpfs is left in memory alone and is reported like a memfd. One
            // on another file system goes on to the checks by name, but its place is not looked
            // at.
            if (gone && facts.deviceFileSystem &&
                facts.deviceFileSystem(process.th32ProcessID, module.device) == "tmpfs") {
                found.add(process, mapped, SuspiciousReason::Memfd, "executable mapping of a deleted file on a tmpfs");
                continue;
            }
            if (!preloaded.empty() && preloaded.count(path))
                found.add(process, std::string(path), SuspiciousReason::Preload, "named in /etc/ld.so.preload");

            // All reasons for the place are gathered before one call, because a second
            // WritablePath finding for the same process and path would be dropped along with its
            // detail.
            std::vector<std::string> why;
            if (!known.scratch.empty())
                why.push_back("in " + std::string(known.scratch));
            if (!gone && facts.place) {
                // Services with mounts of their own mostly see the host's very files: those are
                // looked at once, in this program's view.
                bool hostView = self.view.empty();
                // A process with another root keeps its own view, as the same path leads through
                // other folders there. With the host's root, a matching file on disk lets it share
                // the answer found in this program's view.
                if (!hostView && !self.facts.otherRoot) {
                    const auto& disk = diskFileOf(path);
                    hostView = disk && sameFile(disk->first, disk->second, module.device, module.inode);
                }
                // For files in the host's view the key has no process in it: a hundred processes
                // of one user that map the same library cause one look, and a second user causes
                // one more.
                auto [it, added] = places.try_emplace(
                    PlaceKey{module.device, module.inode, hostView ? 0 : process.th32ProcessID, process.user});
                if (added)
                    it->second = facts.place(hostView ? std::string() : self.view, std::string(path), process.user);
                // An answer without a file system name or a writer adds no reason, so the module
                // raises no finding for its place.
                const platform::FilePlace& place = it->second;
                if (place.fileSystem == "tmpfs" || place.fileSystem == "ramfs")
                    why.push_back("on " + place.fileSystem);
                if (!place.writableBy.empty())
                    why.push_back(place.writableBy);
            }
            if (!why.empty())
                found.add(process, std::string(path), SuspiciousReason::WritablePath, join(why));

            // A container's or chroot's files are not the host's packages.
            if (!self.facts.otherRoot && known.system &&
                (module.state == ModuleState::Current || module.state == ModuleState::Modified ||
                 module.state == ModuleState::ReplacedIdentical))
                candidates.push_back({std::uint32_t(index), slot, module.device, module.inode, module.state});
        }

        // All regions of a process make one finding without a path: 8192 bytes in two regions read
        // "8 KiB in 2 regions".
        if (self.facts.anonymousExecutableBytes > 0) {
            const bool jit = isJitRuntime(process.szExeFile);
            if (!jit || options.all) {
                const auto regions = self.facts.anonymousExecutableRegions;
                found.add(process, std::nullopt, SuspiciousReason::AnonymousExecutable,
                          sizeText(self.facts.anonymousExecutableBytes) + " in " + std::to_string(regions) +
                              (regions == 1 ? " region" : " regions") + (jit ? "; a known JIT runtime" : ""));
            }
        }
        ++index;
    }
    // Cuts off the entries left behind by the moves, so that the count below covers the readable
    // processes alone.
    walked.resize(index);
    report.processes = static_cast<std::int32_t>(walked.size());

    if (!candidates.empty() && facts.owner) {
        std::vector<std::optional<platform::PackageInfo>> owners(kept.size());
        // Kept apart from the owners because an empty owner is an answer of its own, that no
        // package has the file, and must not be asked for again.
        std::vector<bool> ownerAsked(kept.size(), false);
        for (const auto& candidate : candidates) {
            if (!ownerAsked[candidate.slot]) {
                ownerAsked[candidate.slot] = true;
                owners[candidate.slot] = facts.owner(std::string(kept[candidate.slot].path));
            }
        }

        // What --verify hashes: each distinct packaged file once, as the first process that
        // maps it sees it, all asked at once so that they may be read side by side.
        using FileKey = std::pair<std::uint64_t, std::uint64_t>;
        // Both maps go by device and inode: hashes holds what was measured, shippedSums what the
        // package states. A file mapped by many processes is thus read once, and each of them can
        // still get its finding.
        std::map<FileKey, std::optional<std::string>> hashes;
        std::map<FileKey, std::optional<std::string>> shippedSums;
        // One of the two hash callbacks is enough. The single one is called below only where the
        // batch one is not set, and this test makes sure that it is there then.
        if (options.verify && facts.packagedMd5 && (facts.fileMd5 || facts.fileMd5s)) {
            std::vector<std::pair<std::string, std::string>> asked;
            std::vector<FileKey> keys;
            for (const auto& candidate : candidates) {
                const auto& package = owners[candidate.slot];
                // A ReplacedIdentical module is not hashed: the file now at its path is not the
                // mapped inode that the key names.
                if (!package || candidate.state == ModuleState::ReplacedIdentical)
                    continue;
                const FileKey key{candidate.device, candidate.inode};
                // A file whose package states no sum is entered too, with an empty value, so the
                // database is asked once for each file.
                if (shippedSums.count(key))
                    continue;
                auto shipped = facts.packagedMd5(package->name, std::string(kept[candidate.slot].path));
                if (shipped) {
                    // The question and its key are added together, so that sum i belongs to key i.
                    asked.emplace_back(walked[candidate.process].view, std::string(kept[candidate.slot].path));
                    keys.push_back(key);
                }
                shippedSums.emplace(key, std::move(shipped));
            }
            std::vector<std::optional<std::string>> sums;
            if (facts.fileMd5s) {
                sums = facts.fileMd5s(asked);
            } else {
                for (const auto& [view, path] : asked)
                    sums.push_back(facts.fileMd5(view, path));
            }
            // A sum that could not be taken is counted as unhashed and raises no finding. The
            // count must come before the move, which empties the value.
            for (std::size_t i = 0; i < keys.size() && i < sums.size(); ++i) {
                ++(sums[i] ? report.hashedFiles : report.unhashedFiles);
                hashes.emplace(keys[i], std::move(sums[i]));
            }
        }

        // Build-ids of the files in this program's own view, kept by path, since several services
        // may differ from the same host file.
        std::unordered_map<std::string_view, std::string> diskBuildIds;
        for (const auto& candidate : candidates) {
            // Here owner is the process that maps the file; what the database calls the owner is
            // in package.
            const WalkedProcess& owner = walked[candidate.process];
            const auto& package = owners[candidate.slot];
            if (!package) {
                found.add(owner.entry, std::string(kept[candidate.slot].path), SuspiciousReason::Unpackaged,
                          "no installed package owns it");
                continue;
            }
            std::vector<std::string> why;
            // Same inode, same build; the one case where the process's file is not the one
            // the package database describes is a process with mounts of its own.
            if (owner.facts.otherMountNamespace && candidate.state == ModuleState::Current && facts.diskFile &&
                facts.buildId) {
                // With the same inode there is nothing to compare, so the two build-ids are read
                // only where the files differ.
                const auto& disk = diskFileOf(kept[candidate.slot].path);
                if (disk && !sameFile(disk->first, disk->second, candidate.device, candidate.inode)) {
                    const std::string seen = facts.buildId(owner.view, std::string(kept[candidate.slot].path));
                    auto [id, first] = diskBuildIds.try_emplace(kept[candidate.slot].path);
                    if (first)
                        id->second = facts.buildId({}, std::string(kept[candidate.slot].path));
                    // A build-id that is empty on either side proves nothing, so both must be
                    // there and differ.
                    if (!seen.empty() && !id->second.empty() && seen != id->second)
                        why.push_back("maps build-id " + seen + "; the file on disk has " + id->second);
                }
            }
            const FileKey key{candidate.device, candidate.inode};
            if (const auto hash = hashes.find(key); hash != hashes.end() && hash->second) {
                // The lookup finds an entry for each hashed key, because a key gets its shipped
                // sum before it can get a hash.
                const auto& shipped = shippedSums[key];
                if (shipped && *hash->second != *shipped)
                    why.push_back("MD5 " + *hash->second + "; " + package->name +
                                  (package->version.empty() ? "" : " " + package->version) + " shipped " + *shipped);
            }
            // A differing build-id and a differing MD5 end up in the same finding, joined by "; ".
            if (!why.empty())
                found.add(owner.entry, std::string(kept[candidate.slot].path), SuspiciousReason::ModifiedPackageFile, join(why));
        }
    }

    // Package findings were added after those of the walk, so the list is sorted by reason,
    // process and path. A finding without a path comes before those with one. The collector let
    // each such key in once, so no ties are left whose order could change between runs.
    std::sort(report.findings.begin(), report.findings.end(), [](const SuspiciousFinding& a, const SuspiciousFinding& b) {
        return std::tie(a.reason, a.processId, a.path) < std::tie(b.reason, b.processId, b.path);
    });
    report.captureSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

std::string suspiciousTable(const SuspiciousReport& report, ModuleTableFormat format)
{
    std::string out;
    appendTableRow(out, {"Reason", "Process ID", "Executable", "User", "Path", "Detail"}, format);
    // The lines keep the report's order; a finding without a path gets an empty cell, so the
    // columns stay in place.
    for (const SuspiciousFinding& f : report.findings) {
        const std::string pid = platform::formatProcessId(f.processId);
        appendTableRow(out,
                       {suspiciousReasonName(f.reason), pid, f.executable, f.user,
                        f.path ? std::string_view(*f.path) : std::string_view(), f.detail},
                       format);
    }
    return out;
}

std::string suspiciousSummary(const SuspiciousReport& report)
{
    const auto findings = report.findings.size();
    if (findings == 0)
        return "No suspicious module found.";
    // Findings and processes are counted apart, each with its own plural: three findings of one
    // process give "3 findings in 1 process".
    const auto processes = report.suspiciousProcesses();
    return std::to_string(findings) + (findings == 1 ? " finding in " : " findings in ") + std::to_string(processes) +
           (processes == 1 ? " process" : " processes");
}

std::string writeSuspiciousJson(const SuspiciousReport& report)
{
    std::string text;
    {
        // The inner block ends the writer's life before the text is read for the return value.
        JsonWriter out(text);
        out.beginObject();
        out.member("format", "tessaly-suspicious");
        out.member("version", 1);
        out.key("host").stringOrNull(report.host);
        out.member("takenAt", platform::isoDateTime(report.createdAt));
        out.member("verified", report.verified);
        out.member("unreadableProcesses", report.unreadableProcesses);
        out.key("findings").beginArray();
        for (const auto& finding : report.findings) {
            out.beginObject();
            out.member("pid", finding.processId);
            out.member("executable", finding.executable);
            out.key("user").stringOrNull(finding.user);
            // The path stays an optional up to the writer, so that a finding about anonymous
            // memory is not given a made-up path.
            out.key("path").optional(finding.path);
            out.member("reason", suspiciousReasonName(finding.reason));
            out.member("detail", finding.detail);
            out.endObject();
        }
        out.endArray();
        out.endObject();
    }
    return text + "\n";
}
