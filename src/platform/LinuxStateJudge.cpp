#include "platform/LinuxStateJudge.h"

#include "platform/ElfFile.h"
#include "platform/LinuxFd.h"
#include "platform/LinuxPathInRoot.h"
#include "platform/LinuxProcFiles.h"
#include "platform/LinuxProcmapQuery.h"
#include "platform/ProcText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

/** What is at a path now, as one process's mount namespace sees it. */
struct PathLook {
    bool looked = false;
    bool exists = false;
    bool unknown = false; ///< the path could not be looked at (no access, a link out of the root)
    bool literal = false; ///< a noted path that really is a file of that name
    std::uint64_t dev = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t size = 0;
    bool diskAsked = false;
    std::uint32_t diskFact = 0;
};

/** One mount namespace's view of the files: the paths are resolved inside `root`. */
struct View {
    Fd root;
    bool foreign = false;
    std::vector<PathLook> looks;

    void open(const std::string& at, bool isForeign, std::size_t files)
    {
        root.reset(::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        foreign = isForeign;
        looks.resize(files);
    }
};

/** What stat says of the mapped file itself, through map_files; asked once per file. */
struct MappedStat {
    bool asked = false;
    bool known = false;
    std::uint64_t dev = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t links = 0;
};

std::uint64_t deviceOf(dev_t dev)
{
    return std::uint64_t{::major(dev)} << 32 | ::minor(dev);
}

std::int64_t nanosecondsOf(const timespec& t)
{
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The device counts only where both majors are real: btrfs subvolumes and overlay mounts give
// maps other device numbers than stat.
bool sameFile(const PathLook& look, const File& file)
{
    if (!look.exists || look.inode != file.inode)
        return false;
    const auto majorOf = [](std::uint64_t dev) { return dev >> 32; };
    return majorOf(look.dev) == 0 || majorOf(file.dev) == 0 || look.dev == file.dev;
}

/** What the mapped file itself says through map_files: its name is gone, it is not, or unknown. */
enum class MappedFile : std::uint8_t { Gone, Linked, Unknown };

} // namespace

class StateJudge::Impl {
public:
    Impl(const std::string& procRoot, const std::string& fileRoot, LinuxProcessTable::Snapshot& snapshot)
        : procRoot_(procRoot), fileRoot_(fileRoot), snapshot_(snapshot), files_(snapshot.files)
    {
        std::vector<char> buffer;
        const Fd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.ok() && !readLinkAt(root.get(), "self/ns/mnt", buffer, ownNamespace_))
            ownNamespace_.clear();
        std::string_view text;
        if (root.ok() && readFileAt(root.get(), "stat", buffer, text) && !parseBootTime(text, bootSeconds_))
            bootSeconds_ = 0;
        const long ticks = ::sysconf(_SC_CLK_TCK);
        ticksPerSecond_ = ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
    }

    void lookInOwnNamespace(unsigned threads)
    {
        View& own = ownView();
        std::atomic<std::size_t> nextRun{0};
        constexpr std::size_t kRun = 64;
        auto work = [&] {
            for (;;) {
                const std::size_t from = nextRun.fetch_add(kRun, std::memory_order_relaxed);
                if (from >= files_.size())
                    break;
                for (std::size_t f = from; f < std::min(files_.size(), from + kRun); ++f)
                    if (!files_[f].special)
                        look(own, static_cast<std::uint32_t>(f));
            }
        };
        std::vector<std::jthread> pool;
        for (unsigned i = 1; i < threads && files_.size() > kRun * i; ++i) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
    }

    void judge(Process& process, std::vector<ModuleRef>& arena)
    {
        if (process.count == 0)
            return;
        View& view = viewOf(process);
        for (std::uint32_t m = process.first; m < process.first + process.count; ++m) {
            ModuleRef& ref = arena[m];
            ref.state = stateOf(process, view, ref);
            ref.literalName = files_[ref.file].noted && view.looks[ref.file].literal;
            ref.foreignRoot = view.foreign;
        }
    }

private:
    View& ownView()
    {
        if (!ownOpened_) {
            ownOpened_ = true;
            own_.open(fileRoot_.empty() ? std::string("/") : fileRoot_, false, files_.size());
        }
        return own_;
    }

    View& viewOf(const Process& process)
    {
        if (process.mountNamespace.empty() || ownNamespace_.empty() || process.mountNamespace == ownNamespace_)
            return ownView();
        auto [it, added] = views_.try_emplace(process.mountNamespace);
        if (added)
            it->second.open(processDir(process) + "/root", true, files_.size());
        return it->second;
    }

    std::string processDir(const Process& process) const
    {
        return procRoot_ + "/" + std::to_string(process.entry.th32ProcessID);
    }

    static void lookAt(const View& view, std::string_view path, PathLook& look)
    {
        look.exists = false;
        look.unknown = true;
        if (!view.root.ok())
            return;
        int error = 0;
        const Fd fd(openInRoot(view.root.get(), path, O_PATH, error));
        struct stat st {};
        if (!fd.ok() || ::fstat(fd.get(), &st) != 0) {
            look.unknown = fd.ok() || (error != ENOENT && error != ENOTDIR);
            return;
        }
        look.exists = true;
        look.unknown = false;
        look.dev = deviceOf(st.st_dev);
        look.inode = st.st_ino;
        look.modifiedNs = nanosecondsOf(st.st_mtim);
        look.size = st.st_size;
    }

    PathLook& look(View& view, std::uint32_t f)
    {
        PathLook& look = view.looks[f];
        if (look.looked)
            return look;
        look.looked = true;
        const File& file = files_[f];
        lookAt(view, file.path, look);
        if (file.noted) {
            // A file may really be named so: then it is the one the kernel means.
            if (sameFile(look, file)) {
                look.literal = true;
                return look;
            }
            lookAt(view, file.pathMeant(false), look);
        }
        return look;
    }

    std::uint32_t diskFact(View& view, std::uint32_t f, PathLook& look)
    {
        if (look.diskAsked)
            return look.diskFact;
        look.diskAsked = true;
        if (!view.root.ok())
            return 0;
        int error = 0;
        // A FIFO or a device planted at the path must neither block nor be read.
        const Fd fd(openInRoot(view.root.get(), files_[f].pathMeant(look.literal), O_RDONLY | O_NONBLOCK | O_NOCTTY,
                               error));
        struct stat st {};
        if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return 0;
        // Read through the descriptor, so that the file is the one resolved in the process's root.
        const auto facts = readElfFacts("/proc/self/fd/" + std::to_string(fd.get()));
        if (facts && !facts->buildId.empty()) {
            look.diskFact = static_cast<std::uint32_t>(snapshot_.diskBuildIds.size());
            snapshot_.diskBuildIds.push_back(facts->buildId);
        }
        return look.diskFact;
    }

    // The build-id of the file the process maps, asked of the kernel with the ioctl where it
    // has one, else read through map_files; once per file, since every process maps the same.
    const std::string& runningBuildId(const Process& process, const ModuleRef& ref)
    {
        File& file = files_[ref.file];
        if (file.runningAsked)
            return file.runningBuildId;
        const std::string dir = processDir(process);
        if (queryAnswers_) {
            const Fd maps(::open((dir + "/maps").c_str(), O_RDONLY | O_CLOEXEC));
            bool noIoctl = false;
            if (maps.ok() && queryBuildId(maps.get(), ref.start, file.inode, file.runningBuildId, noIoctl)) {
                file.runningAsked = true;
                return file.runningBuildId;
            }
            queryAnswers_ = !noIoctl;
        }
        if (const auto facts = readElfFacts(dir + "/map_files/" + mapFilesName(ref.start, ref.end))) {
            file.runningAsked = true;
            file.runningBuildId = facts->buildId;
        }
        return file.runningBuildId;
    }

    const MappedStat& mappedStat(const Process& process, const ModuleRef& ref)
    {
        if (mapped_.size() != files_.size())
            mapped_.resize(files_.size());
        MappedStat& m = mapped_[ref.file];
        if (m.asked)
            return m;
        m.asked = true;
        struct stat st {};
        const std::string link = processDir(process) + "/map_files/" + mapFilesName(ref.start, ref.end);
        // The kernel's inode again, so that the entry is the mapping that was read.
        if (::stat(link.c_str(), &st) != 0 || st.st_ino != files_[ref.file].inode)
            return m;
        m.known = true;
        m.dev = deviceOf(st.st_dev);
        m.inode = st.st_ino;
        m.size = st.st_size;
        m.modifiedNs = nanosecondsOf(st.st_mtim);
        m.links = st.st_nlink;
        return m;
    }

    MappedFile mappedFile(const Process& process, const ModuleRef& ref)
    {
        const MappedStat& m = mappedStat(process, ref);
        if (!m.known)
            return MappedFile::Unknown;
        return m.links == 0 ? MappedFile::Gone : MappedFile::Linked;
    }

    /**
     * Whether the path names the mapped file. Where the devices differ and one is anonymous
     * (btrfs, overlay: other numbers in maps than in stat), the inode alone would also take two
     * tmpfs mounts' files of the same inode number for one: the mapped file itself settles it,
     * by device and inode where its stat speaks of the path's device, else by size and time.
     */
    bool isMappedFile(const Process& process, const ModuleRef& ref, const PathLook& now)
    {
        const File& file = files_[ref.file];
        if (!sameFile(now, file))
            return false;
        if (now.dev == file.dev)
            return true;
        const MappedStat& m = mappedStat(process, ref);
        if (!m.known)
            return true;
        if (m.dev == now.dev)
            return m.inode == now.inode;
        return m.size == now.size && m.modifiedNs == now.modifiedNs;
    }

    /** A module whose path could not be judged: what the mapped file says, else unknown. */
    ModuleState fromMappedFile(const Process& process, const ModuleRef& ref)
    {
        if (mappedFile(process, ref) != MappedFile::Gone)
            return ModuleState::Unknown;
        runningBuildId(process, ref);
        return ModuleState::Deleted;
    }

    ModuleState stateOf(const Process& process, View& view, ModuleRef& ref)
    {
        const File& file = files_[ref.file];
        if (ref.shared || file.special)
            return ModuleState::Special;
        PathLook& now = look(view, ref.file);
        if (now.unknown)
            return fromMappedFile(process, ref);
        if (now.literal || isMappedFile(process, ref, now))
            return writtenAfterStart(process, now) ? ModuleState::Modified : ModuleState::Current;
        if (!now.exists) {
            // Without the note the kernel still knows the file by that name, which the process's
            // view does not hold: only the file itself can tell.
            if (!file.noted)
                return fromMappedFile(process, ref);
            runningBuildId(process, ref);
            return ModuleState::Deleted;
        }
        const std::string& running = runningBuildId(process, ref);
        ref.diskFact = diskFact(view, ref.file, now);
        const std::string& disk = snapshot_.diskBuildIds[ref.diskFact];
        return !disk.empty() && disk == running ? ModuleState::ReplacedIdentical : ModuleState::Replaced;
    }

    // btime counts whole seconds, so only a write more than a second after the start counts.
    // The change time is not asked: a new hard link, chmod or chown moves it as well, and one
    // link to libc made every process that maps it look written in place.
    bool writtenAfterStart(const Process& process, const PathLook& now) const
    {
        if (bootSeconds_ == 0 || process.startTicks == 0)
            return false;
        const std::uint64_t seconds = bootSeconds_ + process.startTicks / ticksPerSecond_;
        const std::uint64_t rest = process.startTicks % ticksPerSecond_ * 1000000000ULL / ticksPerSecond_;
        const auto startNs = static_cast<std::int64_t>(seconds * 1000000000ULL + rest);
        return now.modifiedNs > startNs + 1000000000LL;
    }

    const std::string& procRoot_;
    const std::string& fileRoot_;
    LinuxProcessTable::Snapshot& snapshot_;
    std::vector<File>& files_;
    std::string ownNamespace_;
    std::uint64_t bootSeconds_ = 0;
    std::uint64_t ticksPerSecond_ = 100;
    bool queryAnswers_ = true;
    bool ownOpened_ = false;
    std::vector<MappedStat> mapped_;
    View own_;
    std::unordered_map<std::string, View> views_;
};

StateJudge::StateJudge(const std::string& procRoot, const std::string& fileRoot, LinuxProcessTable::Snapshot& snapshot)
    : impl_(std::make_unique<Impl>(procRoot, fileRoot, snapshot))
{
}

StateJudge::~StateJudge() = default;

void StateJudge::lookInOwnNamespace(unsigned threads)
{
    impl_->lookInOwnNamespace(threads);
}

void StateJudge::judge(Process& process, std::vector<ModuleRef>& arena)
{
    impl_->judge(process, arena);
}

} // namespace platform
