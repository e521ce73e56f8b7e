#include "platform/LinuxProcessTable.h"

#include <algorithm>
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
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// The /proc/PID/maps ioctl of Linux 6.11 (include/uapi/linux/fs.h). Debian 12's headers predate
// it, so the layout is spelled out here; where the headers have it, the numbers must agree.
struct ProcmapQuery {
    std::uint64_t size;
    std::uint64_t query_flags;
    std::uint64_t query_addr;
    std::uint64_t vma_start;
    std::uint64_t vma_end;
    std::uint64_t vma_flags;
    std::uint64_t vma_page_size;
    std::uint64_t vma_offset;
    std::uint64_t inode;
    std::uint32_t dev_major;
    std::uint32_t dev_minor;
    std::uint32_t vma_name_size;
    std::uint32_t build_id_size;
    std::uint64_t vma_name_addr;
    std::uint64_t build_id_addr;
};
static_assert(sizeof(ProcmapQuery) == 104);

constexpr unsigned long kProcmapQuery = _IOWR('f', 17, ProcmapQuery);
constexpr std::uint64_t kVmaExecutable = 0x04;
constexpr std::uint64_t kCoveringOrNextVma = 0x10;
constexpr std::uint64_t kFileBackedVma = 0x20;
#ifdef PROCMAP_QUERY
static_assert(PROCMAP_QUERY == kProcmapQuery);
#endif

constexpr std::size_t kInitialBuffer = 64 * 1024;
constexpr std::size_t kNameBuffer = PATH_MAX;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

TableError errorOf(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return TableError::PermissionDenied;
    case ENOENT:
    case ESRCH:
        return TableError::Vanished;
    default:
        return TableError::BadFormat;
    }
}

/** Reads an open file whole into `buffer` (grown as needed); 0 or the errno of the failure. */
int readWhole(int fd, std::vector<char>& buffer, std::size_t& length)
{
    length = 0;
    if (buffer.empty())
        buffer.resize(kInitialBuffer);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        length += static_cast<std::size_t>(n);
        if (length == buffer.size())
            buffer.resize(buffer.size() * 2);
    }
}

/** A forward cursor over kernel text; every read checks the bounds. */
struct Cursor {
    const char* p;
    const char* end;

    bool atEnd() const { return p == end; }
    // A constant base lets from_chars unroll into the digit loop of that base alone.
    template <int Base>
    bool number(std::uint64_t& value)
    {
        const auto [next, ec] = std::from_chars(p, end, value, Base);
        if (ec != std::errc{} || next == p)
            return false;
        p = next;
        return true;
    }
    bool expect(char c)
    {
        if (p == end || *p != c)
            return false;
        ++p;
        return true;
    }
    void skipSpaces()
    {
        while (p != end && *p == ' ')
            ++p;
    }
    bool skipField()
    {
        skipSpaces();
        if (p == end)
            return false;
        while (p != end && *p != ' ' && *p != '\n')
            ++p;
        return true;
    }
};

/**
 * Parses `stat`. The command name may hold anything, ") (" and spaces included, so the fields
 * are counted from the last ')' (as proc(5) advises).
 */
bool parseStat(std::string_view text, std::string_view& comm, std::int32_t& threads)
{
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    comm = text.substr(open + 1, close - open - 1);
    Cursor c{text.data() + close + 1, text.data() + text.size()};
    // Fields 3 (state) to 19 (nice) come before num_threads, field 20.
    for (int field = 3; field < 20; ++field)
        if (!c.skipField())
            return false;
    c.skipSpaces();
    std::uint64_t value = 0;
    if (!c.number<10>(value))
        return false;
    threads = static_cast<std::int32_t>(std::min<std::uint64_t>(value, INT32_MAX));
    return true;
}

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

} // namespace

/** One reader thread's state: its buffers, its files and the modules of the processes it read. */
class ProcReader {
public:
    ProcReader(LinuxProcessTable& table, int root) : table_(table), root_(root) {}

    /** Reads one process into `out`; false when it is to be left out of the table. */
    bool read(std::uint32_t pid, const char* name, LinuxProcessTable::Process& out);

    FileTable files;
    std::vector<LinuxProcessTable::ModuleRef> arena;

private:
    struct Pending {
        std::uint32_t file;
        std::uint64_t low;
        std::uint64_t high;
        bool executable;
    };

    void beginProcess()
    {
        pending_.clear();
        ++stamp_;
        havePrevious_ = false;
    }
    void addMapping(std::uint64_t dev, std::uint64_t inode, std::string_view path, std::uint64_t start,
                    std::uint64_t end, bool executable);
    bool parseMapsText(std::string_view text);
    int queryMaps(int fd);
    TableError readMaps(int fd);

    LinuxProcessTable& table_;
    int root_;
    std::vector<char> buffer_;
    std::vector<char> name_;
    std::string escaped_;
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
                            std::uint64_t end, bool executable)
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
        pending_.push_back(Pending{file, start, end, executable});
    } else {
        Pending& p = pending_[slotIndex_[file]];
        p.low = std::min(p.low, start);
        p.high = std::max(p.high, end);
        p.executable = p.executable || executable;
    }
}

// One line: "start-end perms offset major:minor inode [padding path]". The path runs to the end
// of the line and may hold spaces; the kernel escapes a newline in it as "\012".
bool ProcReader::parseMapsText(std::string_view text)
{
    Cursor c{text.data(), text.data() + text.size()};
    while (!c.atEnd()) {
        std::uint64_t start = 0, end = 0, offset = 0, major = 0, minor = 0, inode = 0;
        if (!c.number<16>(start) || !c.expect('-') || !c.number<16>(end) || !c.expect(' '))
            return false;
        if (c.end - c.p < 4)
            return false;
        const char* perms = c.p;
        for (int i = 0; i < 4; ++i)
            if (perms[i] == ' ' || perms[i] == '\n')
                return false;
        c.p += 4;
        if (!c.expect(' ') || !c.number<16>(offset) || !c.expect(' ') || !c.number<16>(major) || !c.expect(':')
            || !c.number<16>(minor) || !c.expect(' ') || !c.number<10>(inode))
            return false;
        if (end < start)
            return false;
        std::string_view path;
        if (!c.atEnd() && *c.p != '\n') {
            if (!c.expect(' '))
                return false;
            c.skipSpaces();
            const char* from = c.p;
            const void* newline = std::memchr(c.p, '\n', static_cast<std::size_t>(c.end - c.p));
            c.p = newline ? static_cast<const char*>(newline) : c.end;
            path = std::string_view(from, static_cast<std::size_t>(c.p - from));
        }
        if (!c.atEnd())
            ++c.p;
        if (!path.empty() && path.front() == '/')
            addMapping(major << 32 | minor, inode, path, start, end, perms[2] == 'x');
    }
    return true;
}

/** Walks the file-backed mappings through the ioctl; 0, or the errno that stopped it. */
int ProcReader::queryMaps(int fd)
{
    if (name_.empty())
        name_.resize(kNameBuffer);
    std::uint64_t address = 0;
    for (;;) {
        ProcmapQuery q{};
        q.size = sizeof q;
        q.query_flags = kCoveringOrNextVma | kFileBackedVma;
        q.query_addr = address;
        q.vma_name_addr = reinterpret_cast<std::uintptr_t>(name_.data());
        q.vma_name_size = static_cast<std::uint32_t>(name_.size());
        if (::ioctl(fd, kProcmapQuery, &q) < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOENT ? 0 : errno; // ENOENT: no mapping at or above the address
        }
        if (q.vma_end <= address)
            return EINVAL;
        address = q.vma_end;
        // The size counts the terminating NUL.
        std::string_view path(name_.data(), q.vma_name_size > 0 ? q.vma_name_size - 1 : 0);
        if (path.empty() || path.front() != '/')
            continue;
        // The text of maps escapes a newline in a path; the ioctl gives the raw bytes.
        if (path.find('\n') != std::string_view::npos) {
            escaped_.clear();
            for (char ch : path)
                if (ch == '\n')
                    escaped_ += "\\012";
                else
                    escaped_ += ch;
            path = escaped_;
        }
        addMapping(std::uint64_t{q.dev_major} << 32 | q.dev_minor, q.inode, path, q.vma_start, q.vma_end,
                   (q.vma_flags & kVmaExecutable) != 0);
    }
}

TableError ProcReader::readMaps(int fd)
{
    beginProcess();
    if (table_.source_ != MapsSource::Text && table_.queryState_.load(std::memory_order_relaxed) != 2) {
        const int err = queryMaps(fd);
        if (err == 0) {
            int unknown = 0;
            table_.queryState_.compare_exchange_strong(unknown, 1, std::memory_order_relaxed);
            return TableError::None;
        }
        if (err == ENOTTY || err == EINVAL) {
            // No such ioctl (an older kernel, or a file outside procfs): the text from now on,
            // unless the kernel has already answered it for another process.
            int unknown = 0;
            table_.queryState_.compare_exchange_strong(unknown, 2, std::memory_order_relaxed);
        } else if (err == EACCES || err == EPERM) {
            return errorOf(err);
        }
        // Otherwise the text tells the story: a kernel thread, which has no memory, fails the
        // ioctl with ESRCH but reads as an empty maps; a path longer than the ioctl returns
        // is whole in the text.
        beginProcess();
    }
    std::size_t length = 0;
    if (const int err = readWhole(fd, buffer_, length))
        return errorOf(err);
    if (!parseMapsText(std::string_view(buffer_.data(), length))) {
        pending_.clear();
        return TableError::BadFormat;
    }
    return TableError::None;
}

bool ProcReader::read(std::uint32_t pid, const char* name, LinuxProcessTable::Process& out)
{
    const Fd dir(::openat(root_, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok())
        return false;
    {
        const Fd stat(::openat(dir.get(), "stat", O_RDONLY | O_CLOEXEC));
        if (!stat.ok())
            return false;
        std::size_t length = 0;
        if (readWhole(stat.get(), buffer_, length) != 0)
            return false;
        std::string_view comm;
        if (!parseStat(std::string_view(buffer_.data(), length), comm, out.entry.cntUsage))
            return false;
        comm_.assign(comm);
    }
    out.entry.th32ProcessID = pid;

    for (;;) {
        const ssize_t n = ::readlinkat(dir.get(), "exe", buffer_.data(), buffer_.size());
        if (n < 0) {
            out.entry.szExeFile.assign("[").append(comm_).append("]");
            break;
        }
        if (static_cast<std::size_t>(n) < buffer_.size()) {
            out.entry.szExeFile.assign(buffer_.data(), static_cast<std::size_t>(n));
            break;
        }
        buffer_.resize(buffer_.size() * 2);
    }

    const Fd maps(::openat(dir.get(), "maps", O_RDONLY | O_CLOEXEC));
    out.error = maps.ok() ? readMaps(maps.get()) : errorOf(errno);
    out.first = static_cast<std::uint32_t>(arena.size());
    if (out.error == TableError::None) {
        for (const Pending& p : pending_)
            if (p.executable)
                arena.push_back({p.file, static_cast<std::int32_t>(std::min<std::uint64_t>(p.high - p.low, INT32_MAX))});
    }
    out.count = static_cast<std::uint32_t>(arena.size() - out.first);
    return true;
}

LinuxProcessTable::LinuxProcessTable(std::string procRoot, unsigned threads, MapsSource source)
    : procRoot_(std::move(procRoot)), threads_(threads), source_(source)
{
}

unsigned LinuxProcessTable::readerThreads(std::size_t processes) const
{
    unsigned wanted = threads_;
    if (wanted == 0)
        wanted = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return static_cast<unsigned>(std::clamp<std::size_t>(processes, 1, wanted));
}

bool LinuxProcessTable::open()
{
    processes_.clear();
    arenas_.clear();
    files_.clear();
    next_ = 0;
    opened_ = false;
    queryState_.store(0);

    const Fd root(::open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok())
        return false;

    struct Name {
        std::uint32_t pid;
        char text[12];
    };
    std::vector<Name> names;
    {
        const int listFd = ::dup(root.get());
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
            if (ec != std::errc{} || end != text.data() + text.size() || text.size() >= sizeof(Name::text))
                continue;
            Name name{pid, {}};
            std::memcpy(name.text, text.data(), text.size());
            names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.pid < b.pid; });

    // Each reader takes small runs of processes in turn, so that a slow process holds up no one.
    std::vector<Process> read(names.size());
    std::vector<char> present(names.size(), 0);
    const unsigned count = readerThreads(names.size());
    std::vector<ProcReader> readers;
    readers.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        readers.emplace_back(*this, root.get());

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
        for (unsigned i = 1; i < count; ++i) {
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

    // One table of files for all readers, and each file's number of users by device and inode.
    FileTable global;
    std::vector<std::vector<std::uint32_t>> remap(readers.size());
    for (std::size_t r = 0; r < readers.size(); ++r) {
        auto& local = readers[r].files.entries;
        remap[r].assign(local.size(), UINT32_MAX);
        for (ModuleRef& ref : readers[r].arena) {
            std::uint32_t& to = remap[r][ref.file];
            if (to == UINT32_MAX) {
                const auto& e = local[ref.file];
                to = global.intern(e.dev, e.inode, e.path, e.hash);
            }
            ref.file = to;
        }
    }
    struct DevInode {
        std::uint64_t dev, inode;
        bool operator==(const DevInode&) const = default;
    };
    struct DevInodeHash {
        std::size_t operator()(const DevInode& k) const { return mix(k.dev * 0x9e3779b97f4a7c15ULL + k.inode); }
    };
    std::unordered_map<DevInode, std::uint32_t, DevInodeHash> groups;
    std::vector<std::uint32_t> groupOf(global.entries.size());
    for (std::size_t f = 0; f < global.entries.size(); ++f)
        groupOf[f] = groups.try_emplace(DevInode{global.entries[f].dev, global.entries[f].inode},
                                        static_cast<std::uint32_t>(groups.size()))
                         .first->second;
    std::vector<std::int32_t> users(groups.size(), 0);
    std::vector<std::size_t> lastUser(groups.size(), SIZE_MAX);

    processes_.reserve(names.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (!present[i])
            continue;
        const Process& p = read[i];
        const auto& arena = readers[p.reader].arena;
        for (std::uint32_t m = p.first; m < p.first + p.count; ++m) {
            const std::uint32_t group = groupOf[arena[m].file];
            if (lastUser[group] != i) {
                lastUser[group] = i;
                ++users[group];
            }
        }
        processes_.push_back(std::move(read[i]));
    }

    files_.resize(global.entries.size());
    for (std::size_t f = 0; f < files_.size(); ++f) {
        File& file = files_[f];
        file.path = std::move(global.entries[f].path);
        const auto slash = file.path.rfind('/');
        file.nameOffset = static_cast<std::uint32_t>(slash == std::string::npos ? 0 : slash + 1);
        file.usage = users[groupOf[f]];
    }
    arenas_.reserve(readers.size());
    for (ProcReader& reader : readers)
        arenas_.push_back(std::move(reader.arena));
    opened_ = true;
    return true;
}

bool LinuxProcessTable::nextProcess(ProcessEntry& process)
{
    if (!opened_ || next_ >= processes_.size())
        return false;
    process = processes_[next_++].entry;
    return true;
}

TableError LinuxProcessTable::modules(std::uint32_t processId, std::vector<ModuleEntry>& modules)
{
    const auto it = std::lower_bound(processes_.begin(), processes_.end(), processId,
                                     [](const Process& p, std::uint32_t pid) { return p.entry.th32ProcessID < pid; });
    if (it == processes_.end() || it->entry.th32ProcessID != processId) {
        modules.clear();
        return TableError::Vanished;
    }
    if (it->error != TableError::None) {
        modules.clear();
        return it->error;
    }
    // Resizing rather than clearing lets the caller's strings keep their storage between calls.
    modules.resize(it->count);
    const auto& arena = arenas_[it->reader];
    for (std::uint32_t i = 0; i < it->count; ++i) {
        const ModuleRef& ref = arena[it->first + i];
        const File& file = files_[ref.file];
        ModuleEntry& entry = modules[i];
        entry.szExePath.assign(file.path);
        entry.szModule.assign(file.path, file.nameOffset);
        entry.GlblcntUsage = file.usage;
        entry.modBaseSize = ref.size;
    }
    return TableError::None;
}

bool readsEveryUsersProcesses()
{
    return ::geteuid() == 0;
}

std::unique_ptr<ProcessTable> makeSystemProcessTable()
{
    return std::make_unique<LinuxProcessTable>();
}

} // namespace platform
