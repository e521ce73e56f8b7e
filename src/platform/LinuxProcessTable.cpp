#include "platform/LinuxProcessTable.h"

#include "platform/LinuxFd.h"
#include "platform/LinuxProcFiles.h"
#include "platform/LinuxProcessSnapshot.h"
#include "platform/LinuxProcmapQuery.h"
#include "platform/LinuxStateJudge.h"
#include "platform/OwnProcess.h"
#include "platform/ProcText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

// The kernel's internal shared-memory mount (memfd files, SysV segments, shared anonymous
// memory) shows as device 00:01.
constexpr std::uint64_t kSharedMemoryDevice = 1;
// More readers than this gain nothing measurable: the kernel's locks of the proc tree bind.
constexpr unsigned kMaxReaders = 8;

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

/** Distinct files by device, inode and path, each once; an open-addressed index over them. */
class FileTable {
public:
    struct Entry {
        std::uint64_t dev;
        std::uint64_t inode;
        std::uint64_t hash;
        std::string path;
    };

    static std::uint64_t hashOf(std::uint64_t dev, std::uint64_t inode, std::string_view path)
    {
        return mix(std::hash<std::string_view>{}(path) ^ mix(dev * 0x9e3779b97f4a7c15ULL + inode));
    }

    std::uint32_t intern(std::uint64_t dev, std::uint64_t inode, std::string_view path)
    {
        return intern(dev, inode, path, hashOf(dev, inode, path));
    }

    std::uint32_t intern(std::uint64_t dev, std::uint64_t inode, std::string_view path, std::uint64_t hash)
    {
        if ((entries.size() + 1) * 2 > slots_.size())
            grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint32_t slot = slots_[i];
            if (slot == 0) {
                entries.push_back(Entry{dev, inode, hash, std::string(path)});
                slots_[i] = static_cast<std::uint32_t>(entries.size());
                return slot_to_id(slots_[i]);
            }
            const Entry& e = entries[slot_to_id(slot)];
            if (e.hash == hash && e.dev == dev && e.inode == inode && e.path == path)
                return slot_to_id(slot);
        }
    }

    std::vector<Entry> entries;

private:
    static std::uint32_t slot_to_id(std::uint32_t slot) { return slot - 1; }

    void grow()
    {
        std::vector<std::uint32_t> slots(std::max<std::size_t>(slots_.size() * 2, 1024), 0);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t id = 0; id < entries.size(); ++id) {
            std::size_t i = entries[id].hash & mask;
            while (slots[i] != 0)
                i = (i + 1) & mask;
            slots[i] = static_cast<std::uint32_t>(id + 1);
        }
        slots_ = std::move(slots);
    }

    std::vector<std::uint32_t> slots_;
};

/** Whether the kernel answers PROCMAP_QUERY: not yet known, yes, no. */
enum class QueryState : int { Unknown, Answers, Absent };

/** What the readers of one open() share. */
struct ReadContext {
    int root;
    MapsSource source;
    bool readsOwners;
    bool countsWritableCode;
    bool readsPreloads;
    std::atomic<int> queryState{static_cast<int>(QueryState::Unknown)};
};

/** One reader thread's state: its buffers, its files and the modules of the processes it read. */
class ProcReader final : public MappingSink {
public:
    explicit ProcReader(ReadContext& context) : context_(context) {}
    ProcReader(ProcReader&&) = default;

    /** Reads one process into `out`; false when it is to be left out of the table. */
    bool read(std::uint32_t pid, const char* name, Process& out);

    FileTable files;
    std::vector<ModuleRef> arena;

private:
    struct Pending {
        std::uint32_t file;
        std::uint64_t low;
        std::uint64_t high;
        std::uint64_t firstStart;
        std::uint64_t firstEnd;
        bool executable;
        bool shared;
    };

    void beginProcess()
    {
        anonymousKnown_ = false;
        anonymousBytes_ = 0;
        anonymousRegions_ = 0;
        pending_.clear();
        ++stamp_;
        havePrevious_ = false;
        spelled_.clear();
    }
    void addMapping(std::uint64_t dev, std::uint64_t inode, std::string_view path, std::uint64_t start,
                    std::uint64_t end, bool executable, bool shared);
    void add(const QueriedMapping& m) override
    {
        addMapping(m.device, m.inode, m.path, m.start, m.end, m.executable, m.shared);
    }
    /** Memory of no file enters no module; its writable and executable private part is counted. */
    void addAnonymous(const QueriedMapping& m) override
    {
        if (m.inode == 0 && m.writable && m.executable && !m.shared) {
            anonymousBytes_ += m.end - m.start;
            ++anonymousRegions_;
        }
    }
    bool parseMapsText(int dir, std::string_view text);
    std::string_view rawPath(int dir, const MapsLine& line);
    TableError readMaps(int dir, int fd);
    void readOwner(int dir, bool kernelThread, Process& out);

    ReadContext& context_;
    std::vector<char> buffer_;
    std::vector<char> name_;
    bool anonymousKnown_ = false; ///< the process's rwx anonymous memory was counted
    std::uint64_t anonymousBytes_ = 0;
    std::uint32_t anonymousRegions_ = 0;
    std::string spelled_; ///< the last ambiguous path of the text, as printed
    std::string raw_;     ///< what it names
    std::string comm_;
    std::vector<Pending> pending_;
    std::vector<std::uint32_t> slotStamp_;
    std::vector<std::uint32_t> slotIndex_;
    std::uint32_t stamp_ = 0;
    bool havePrevious_ = false;
    std::uint64_t prevDev_ = 0;
    std::uint64_t prevInode_ = 0;
    std::uint32_t prevFile_ = 0;
};

void ProcReader::addMapping(std::uint64_t dev, std::uint64_t inode, std::string_view path, std::uint64_t start,
                            std::uint64_t end, bool executable, bool shared)
{
    // The mappings of one file mostly follow each other, so the last file is tried first.
    std::uint32_t file;
    if (havePrevious_ && dev == prevDev_ && inode == prevInode_ && files.entries[prevFile_].path == path) {
        file = prevFile_;
    } else {
        file = files.intern(dev, inode, path);
        havePrevious_ = true;
        prevDev_ = dev;
        prevInode_ = inode;
        prevFile_ = file;
    }
    if (file >= slotStamp_.size()) {
        slotStamp_.resize(files.entries.size() * 2, 0);
        slotIndex_.resize(slotStamp_.size(), 0);
    }
    if (slotStamp_[file] != stamp_) {
        slotStamp_[file] = stamp_;
        slotIndex_[file] = static_cast<std::uint32_t>(pending_.size());
        pending_.push_back(Pending{file, start, end, start, end, executable, shared});
    } else {
        Pending& p = pending_[slotIndex_[file]];
        p.low = std::min(p.low, start);
        p.high = std::max(p.high, end);
        p.executable = p.executable || executable;
        p.shared = p.shared || shared;
    }
}

/**
 * The raw bytes of a maps line's path. The text writes a newline as `\012` and a backslash as
 * itself, so where `\012` stands the file is asked through map_files, whose link gives the raw
 * name; only an answer that is one of the two readings is taken, else the newline.
 */
std::string_view ProcReader::rawPath(int dir, const MapsLine& line)
{
    if (!isAmbiguousMapsPath(line.path))
        return line.path;
    // The mappings of one file follow each other: it is asked once.
    if (line.path == spelled_)
        return raw_;
    spelled_.assign(line.path);
    const std::string entry = "map_files/" + mapFilesName(line.start, line.end);
    if (readLinkAt(dir, entry.c_str(), name_, raw_) && raw_ == line.path)
        return raw_;
    decodeMapsPath(line.path, raw_);
    return raw_;
}

bool ProcReader::parseMapsText(int dir, std::string_view text)
{
    MapsLine line;
    while (!text.empty()) {
        if (!nextMapsLine(text, line))
            return false;
        if (!line.path.empty() && line.path.front() == '/')
            addMapping(line.device, line.inode, rawPath(dir, line), line.start, line.end, line.executable, line.shared);
        else
            addAnonymous({line.start, line.end, line.device, line.inode, line.writable, line.executable, line.shared,
                          line.path});
    }
    anonymousKnown_ = true;
    return true;
}

TableError ProcReader::readMaps(int dir, int fd)
{
    beginProcess();
    if (context_.source == MapsSource::Query
        && context_.queryState.load(std::memory_order_relaxed) != static_cast<int>(QueryState::Absent)) {
        // Where the writable and executable memory is counted, the one walk takes every
        // mapping: a second walk for it alone costs the kernel another pass over all of them.
        switch (queryMappings(fd, name_, *this, context_.countsWritableCode)) {
        case QueryOutcome::Done: {
            int unknown = static_cast<int>(QueryState::Unknown);
            context_.queryState.compare_exchange_strong(unknown, static_cast<int>(QueryState::Answers),
                                                        std::memory_order_relaxed);
            anonymousKnown_ = context_.countsWritableCode;
            return TableError::None;
        }
        case QueryOutcome::NoIoctl: {
            // An older kernel, or a file outside procfs: the text from now on, unless the
            // kernel has already answered it for another process.
            int unknown = static_cast<int>(QueryState::Unknown);
            context_.queryState.compare_exchange_strong(unknown, static_cast<int>(QueryState::Absent),
                                                        std::memory_order_relaxed);
            break;
        }
        case QueryOutcome::Refused: return TableError::PermissionDenied;
        case QueryOutcome::TextInstead: break;
        }
        beginProcess();
    }
    std::size_t length = 0;
    if (const int err = readWhole(fd, buffer_, length))
        return tableErrorOf(err);
    if (!parseMapsText(dir, std::string_view(buffer_.data(), length))) {
        pending_.clear();
        return TableError::BadFormat;
    }
    return TableError::None;
}

// Who the process belongs to: its real user, its unit and its mount namespace. Each may be
// missing (a process that ends meanwhile, a kernel without cgroups); none fails the process.
// A kernel thread runs as root in no unit and maps nothing: nothing of it is read.
void ProcReader::readOwner(int dir, bool kernelThread, Process& out)
{
    out.mountNamespace.clear();
    if (kernelThread) {
        out.hasUid = true;
        out.uid = 0;
        out.entry.unit.clear();
        return;
    }
    std::string_view text;
    out.hasUid = readFileAt(dir, "status", buffer_, text) && parseRealUid(text, out.uid);
    out.entry.unit = readFileAt(dir, "cgroup", buffer_, text) ? unitOf(text) : std::string();
    // The namespace matters only for judging modules.
    if (out.count > 0 && !readLinkAt(dir, "ns/mnt", buffer_, out.mountNamespace))
        out.mountNamespace.clear();
}

bool ProcReader::read(std::uint32_t pid, const char* name, Process& out)
{
    const Fd dir(::openat(context_.root, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok())
        return false;
    StatFields stat;
    std::string_view text;
    if (!readFileAt(dir.get(), "stat", buffer_, text) || !parseStat(text, stat))
        return false;
    comm_.assign(stat.comm);
    out.entry.th32ProcessID = pid;
    out.entry.cntUsage = stat.threads;
    out.startTicks = stat.startTicks;

    // The link gives the raw bytes, as the modules' paths are held; its note is settled once
    // the modules are judged (see nameExecutables).
    if (!readLinkAt(dir.get(), "exe", buffer_, out.entry.szExeFile))
        out.entry.szExeFile = "[" + comm_ + "]";

    const Fd maps(::openat(dir.get(), "maps", O_RDONLY | O_CLOEXEC));
    out.error = maps.ok() ? readMaps(dir.get(), maps.get()) : tableErrorOf(errno);
    out.first = static_cast<std::uint32_t>(arena.size());
    if (out.error == TableError::None) {
        for (const Pending& p : pending_)
            if (p.executable)
                arena.push_back({p.file, static_cast<std::int32_t>(std::min<std::uint64_t>(p.high - p.low, INT32_MAX)),
                                 p.firstStart, p.firstEnd, p.shared});
    }
    out.count = static_cast<std::uint32_t>(arena.size() - out.first);
    out.anonymousKnown = out.error == TableError::None && anonymousKnown_;
    out.anonymousBytes = anonymousBytes_;
    out.anonymousRegions = anonymousRegions_;
    if (context_.readsOwners)
        readOwner(dir.get(), stat.kernelThread, out);
    // A kernel thread has no environment.
    out.environKnown = context_.readsPreloads && !stat.kernelThread;
    out.environReadable = out.environKnown && readFileAt(dir.get(), "environ", buffer_, text);
    out.preload = out.environReadable ? environmentValue(text, "LD_PRELOAD") : std::nullopt;
    return true;
}

/** The numeric entries of the proc root, in ascending id. */
struct ProcessName {
    std::uint32_t pid;
    char text[12];
};

bool listProcesses(int root, std::vector<ProcessName>& names)
{
    const int listFd = ::dup(root);
    if (listFd < 0)
        return false;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view text(e->d_name);
        std::uint32_t pid = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
        if (ec != std::errc{} || end != text.data() + text.size() || text.size() >= sizeof(ProcessName::text))
            continue;
        ProcessName name{pid, {}};
        std::memcpy(name.text, text.data(), text.size());
        names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const ProcessName& a, const ProcessName& b) { return a.pid < b.pid; });
    return true;
}

/**
 * Reads every listed process on `count` threads. Each reader takes small runs of processes in
 * turn, so that a slow process holds up no one; `present` marks the processes that were read.
 */
void readProcesses(std::vector<ProcReader>& readers, const std::vector<ProcessName>& names,
                   std::vector<Process>& read, std::vector<char>& present)
{
    constexpr std::size_t kRun = 8;
    std::atomic<std::size_t> nextRun{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto work = [&](unsigned index) {
        try {
            ProcReader& reader = readers[index];
            for (;;) {
                const std::size_t from = nextRun.fetch_add(kRun, std::memory_order_relaxed);
                if (from >= names.size())
                    break;
                const std::size_t to = std::min(names.size(), from + kRun);
                for (std::size_t i = from; i < to; ++i) {
                    read[i].reader = index;
                    present[i] = reader.read(names[i].pid, names[i].text, read[i]) ? 1 : 0;
                }
            }
        } catch (...) {
            const std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
            nextRun.store(names.size());
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned i = 1; i < readers.size(); ++i) {
            try {
                pool.emplace_back(work, i);
            } catch (const std::system_error&) {
                break; // fewer threads: the others and this one share the work
            }
        }
        work(0);
    }
    if (failure)
        std::rethrow_exception(failure);
}

/** One table of files for all readers; the readers' module references are renumbered into it. */
FileTable mergeFiles(std::vector<ProcReader>& readers)
{
    FileTable global;
    std::vector<std::uint32_t> remap;
    for (ProcReader& reader : readers) {
        const auto& local = reader.files.entries;
        remap.assign(local.size(), UINT32_MAX);
        for (ModuleRef& ref : reader.arena) {
            std::uint32_t& to = remap[ref.file];
            if (to == UINT32_MAX) {
                const auto& e = local[ref.file];
                to = global.intern(e.dev, e.inode, e.path, e.hash);
            }
            ref.file = to;
        }
    }
    return global;
}

/**
 * Each file's number of user processes, by device and inode; on the shared-memory device by
 * device, inode and path, since that is what tells its files apart.
 */
std::vector<std::int32_t> countUsers(const FileTable& files, const std::vector<Process>& processes,
                                     const std::vector<ProcReader>& readers)
{
    struct DevInode {
        std::uint64_t dev, inode;
        bool operator==(const DevInode&) const = default;
    };
    struct DevInodeHash {
        std::size_t operator()(const DevInode& k) const { return mix(k.dev * 0x9e3779b97f4a7c15ULL + k.inode); }
    };
    std::unordered_map<DevInode, std::uint32_t, DevInodeHash> groups;
    std::vector<std::uint32_t> groupOf(files.entries.size());
    std::uint32_t groupCount = 0;
    for (std::size_t f = 0; f < files.entries.size(); ++f) {
        const auto& e = files.entries[f];
        if (e.dev == kSharedMemoryDevice) {
            groupOf[f] = groupCount++;
            continue;
        }
        const auto [it, added] = groups.try_emplace(DevInode{e.dev, e.inode}, groupCount);
        groupCount += added ? 1 : 0;
        groupOf[f] = it->second;
    }
    std::vector<std::int32_t> users(groupCount, 0);
    std::vector<std::size_t> lastUser(groupCount, SIZE_MAX);
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const Process& p = processes[i];
        const auto& arena = readers[p.reader].arena;
        for (std::uint32_t m = p.first; m < p.first + p.count; ++m) {
            const std::uint32_t group = groupOf[arena[m].file];
            if (lastUser[group] != i) {
                lastUser[group] = i;
                ++users[group];
            }
        }
    }
    std::vector<std::int32_t> usage(files.entries.size());
    for (std::size_t f = 0; f < usage.size(); ++f)
        usage[f] = users[groupOf[f]];
    return usage;
}

/** The name of a user id, or the id in decimal where it has none; asked once per id. */
class UserNames {
public:
    const std::string& nameOf(std::uint32_t uid)
    {
        auto [it, added] = names_.try_emplace(uid);
        if (added) {
            std::vector<char> buffer(16384);
            passwd entry {};
            passwd* found = nullptr;
            if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
                it->second = found->pw_name;
            else
                it->second = std::to_string(uid);
        }
        return it->second;
    }

private:
    std::unordered_map<std::uint32_t, std::string> names_;
};

/** The table's files, with what their names tell, from the merged table (which is emptied). */
std::vector<File> describeFiles(FileTable& global, const std::vector<std::int32_t>& usage)
{
    std::vector<File> files(global.entries.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        File& file = files[f];
        auto& entry = global.entries[f];
        file.path = std::move(entry.path);
        file.dev = entry.dev;
        file.inode = entry.inode;
        file.noted = hasDeletedNote(file.path);
        file.special = isSpecialPath(file.path);
        const auto slash = file.path.rfind('/');
        file.nameOffset = static_cast<std::uint32_t>(slash == std::string::npos ? 0 : slash + 1);
        file.usage = usage[f];
    }
    global.entries.clear();
    return files;
}

/** Every module's state and every process's user name. */
void judgeStates(const std::string& procRoot, const std::string& fileRoot, unsigned threads,
                 LinuxProcessTable::Snapshot& snapshot, std::vector<ProcReader>& readers)
{
    StateJudge judge(procRoot, fileRoot, snapshot);
    judge.lookInOwnNamespace(threads);
    UserNames users;
    for (Process& process : snapshot.processes) {
        judge.judge(process, readers[process.reader].arena);
        if (process.hasUid)
            process.entry.user = users.nameOf(process.uid);
    }
}

/**
 * The kernel notes a gone executable in `exe` as in maps: where the process's own module says
 * the name is gone, the executable is named as that module is, without the note.
 */
void nameExecutables(LinuxProcessTable::Snapshot& snapshot)
{
    for (Process& process : snapshot.processes) {
        std::string& exe = process.entry.szExeFile;
        if (!hasDeletedNote(exe))
            continue;
        const auto& arena = snapshot.arenas[process.reader];
        for (std::uint32_t m = process.first; m < process.first + process.count; ++m) {
            const File& file = snapshot.files[arena[m].file];
            if (file.path == exe) {
                exe.resize(file.pathMeant(arena[m].literalName).size());
                break;
            }
        }
    }
}
} // namespace

LinuxProcessTable::LinuxProcessTable(std::string procRoot, unsigned threads, MapsSource source, std::string fileRoot)
    : procRoot_(std::move(procRoot)), fileRoot_(std::move(fileRoot)), threads_(threads), source_(source)
{
}

LinuxProcessTable::~LinuxProcessTable() = default;

bool LinuxProcessTable::usedQuery() const
{
    return snapshot_ && snapshot_->usedQuery;
}

unsigned LinuxProcessTable::readerThreads(std::size_t processes) const
{
    unsigned wanted = threads_;
    if (wanted == 0)
        wanted = std::clamp(usableCores() + 1, 1u, kMaxReaders);
    return static_cast<unsigned>(std::clamp<std::size_t>(processes, 1, wanted));
}

bool LinuxProcessTable::open()
{
    snapshot_.reset();
    next_ = 0;

    const Fd root(::open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok())
        return false;
    std::vector<ProcessName> names;
    if (!listProcesses(root.get(), names))
        return false;

    // The ioctl gives the paths as raw bytes and spares the kernel formatting text that is
    // parsed again at once; where the kernel answers it, it reads the capture faster (see the
    // capture benchmark), so it is the default, and the text what a kernel without it gives.
    ReadContext context{root.get(), source_ == MapsSource::Text ? MapsSource::Text : MapsSource::Query,
                        readsStates_, countsWritableCode_, readsPreloads_};
    std::vector<ProcReader> readers;
    const unsigned count = readerThreads(names.size());
    readers.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        readers.emplace_back(context);
    std::vector<Process> read(names.size());
    std::vector<char> present(names.size(), 0);
    readProcesses(readers, names, read, present);

    auto snapshot = std::make_unique<Snapshot>();
    snapshot->usedQuery = context.queryState.load() == static_cast<int>(QueryState::Answers);
    snapshot->processes.reserve(names.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        if (present[i])
            snapshot->processes.push_back(std::move(read[i]));

    FileTable global = mergeFiles(readers);
    const std::vector<std::int32_t> usage = countUsers(global, snapshot->processes, readers);
    snapshot->files = describeFiles(global, usage);
    if (readsStates_)
        judgeStates(procRoot_, fileRoot_, count, *snapshot, readers);

    snapshot->arenas.reserve(readers.size());
    for (ProcReader& reader : readers)
        snapshot->arenas.push_back(std::move(reader.arena));
    nameExecutables(*snapshot);
    snapshot_ = std::move(snapshot);
    return true;
}

bool LinuxProcessTable::nextProcess(ProcessEntry& process)
{
    if (!snapshot_ || next_ >= snapshot_->processes.size())
        return false;
    process = snapshot_->processes[next_++].entry;
    return true;
}

TableError LinuxProcessTable::modules(std::uint32_t processId, std::vector<ModuleEntry>& modules)
{
    if (!snapshot_) {
        modules.clear();
        return TableError::Vanished;
    }
    const auto& processes = snapshot_->processes;
    const auto it = std::lower_bound(processes.begin(), processes.end(), processId,
                                     [](const Process& p, std::uint32_t pid) { return p.entry.th32ProcessID < pid; });
    if (it == processes.end() || it->entry.th32ProcessID != processId) {
        modules.clear();
        return TableError::Vanished;
    }
    if (it->error != TableError::None) {
        modules.clear();
        return it->error;
    }
    // Resizing rather than clearing lets the caller's strings keep their storage between calls.
    modules.resize(it->count);
    const auto& arena = snapshot_->arenas[it->reader];
    for (std::uint32_t i = 0; i < it->count; ++i) {
        const ModuleRef& ref = arena[it->first + i];
        const File& file = snapshot_->files[ref.file];
        ModuleEntry& entry = modules[i];
        // The kernel's note is not part of the path, unless a file really is named so.
        const std::string_view path = file.pathMeant(ref.literalName);
        entry.szExePath.assign(path);
        entry.szModule.assign(path.substr(std::min<std::size_t>(file.nameOffset, path.size())));
        entry.GlblcntUsage = file.usage;
        entry.modBaseSize = ref.size;
        entry.state = ref.state;
        entry.device = file.dev;
        entry.inode = file.inode;
        if (ref.state == ModuleState::Current || ref.state == ModuleState::Special)
            entry.runningBuildId.clear();
        else
            entry.runningBuildId.assign(file.runningBuildId);
        entry.diskBuildId.assign(snapshot_->diskBuildIds[ref.diskFact]);
        entry.foreignRoot = ref.foreignRoot;
        entry.pathNumber = ref.file * 2 + (ref.literalName ? 1 : 0);
    }
    return TableError::None;
}

std::vector<std::string> LinuxProcessTable::modulePaths() const
{
    std::vector<std::string> paths;
    if (!snapshot_)
        return paths;
    // Marked as pathNumber numbers the paths: each file as named with its note and without.
    std::vector<char> seen(snapshot_->files.size() * 2, 0);
    for (const Process& process : snapshot_->processes) {
        if (process.error != TableError::None)
            continue;
        const auto& arena = snapshot_->arenas[process.reader];
        for (std::uint32_t i = process.first; i < process.first + process.count; ++i) {
            const ModuleRef& ref = arena[i];
            if (ref.state == ModuleState::Special)
                continue;
            char& mark = seen[std::size_t{ref.file} * 2 + (ref.literalName ? 1 : 0)];
            if (mark)
                continue;
            mark = 1;
            paths.emplace_back(snapshot_->files[ref.file].pathMeant(ref.literalName));
        }
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

std::size_t LinuxProcessTable::pathCount() const
{
    return snapshot_ ? snapshot_->files.size() * 2 : 0;
}

std::optional<LinuxProcessTable::ProcessExtras> LinuxProcessTable::extras(std::uint32_t processId) const
{
    if (!snapshot_)
        return std::nullopt;
    const auto& processes = snapshot_->processes;
    const auto it = std::lower_bound(processes.begin(), processes.end(), processId,
                                     [](const Process& p, std::uint32_t pid) { return p.entry.th32ProcessID < pid; });
    if (it == processes.end() || it->entry.th32ProcessID != processId)
        return std::nullopt;
    return ProcessExtras{it->anonymousKnown,  it->anonymousBytes,    it->anonymousRegions, it->mountNamespace,
                         it->environKnown,    it->environReadable,   it->preload};
}

KnownCodeFacts LinuxProcessTable::ProcessExtras::known() const
{
    KnownCodeFacts k;
    k.anonymousKnown = anonymousKnown;
    k.anonymous = {anonymousExecutableBytes, anonymousExecutableRegions};
    k.mountNamespaceKnown = !mountNamespace.empty();
    k.mountNamespace = mountNamespace;
    k.environKnown = environKnown;
    k.environReadable = environReadable;
    k.preload = preload;
    return k;
}

bool readsEveryUsersProcesses()
{
    return ::geteuid() == 0;
}

std::string privilegedUserName()
{
    return "root";
}

std::string privilegedCommand(const std::string& command)
{
    return "sudo " + command;
}

std::unique_ptr<ProcessTable> makeSystemProcessTable()
{
    return std::make_unique<LinuxProcessTable>();
}

} // namespace platform
