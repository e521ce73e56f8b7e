#include "platform/LinuxProcessTable.h"

#include "platform/ElfFile.h"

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
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
constexpr std::uint64_t kVmaShared = 0x08;
constexpr std::uint64_t kCoveringOrNextVma = 0x10;
constexpr std::uint64_t kFileBackedVma = 0x20;
#ifdef PROCMAP_QUERY
static_assert(PROCMAP_QUERY == kProcmapQuery);
#endif

constexpr std::size_t kInitialBuffer = 64 * 1024;
constexpr std::size_t kNameBuffer = PATH_MAX;
constexpr std::size_t kBuildIdBuffer = 64;
constexpr std::string_view kDeletedNote = " (deleted)";
// The kernel's internal shared-memory mount (memfd files, SysV segments, shared anonymous
// memory) shows as device 00:01.
constexpr std::uint64_t kSharedMemoryDevice = 1;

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

/** Reads a file of `dir` whole; false where it cannot be opened or read. */
bool readFileAt(int dir, const char* name, std::vector<char>& buffer, std::string_view& text)
{
    const Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return false;
    std::size_t length = 0;
    if (readWhole(fd.get(), buffer, length) != 0)
        return false;
    text = std::string_view(buffer.data(), length);
    return true;
}

/** A link's target into `out`; false where it cannot be read. */
bool readLinkAt(int dir, const char* name, std::vector<char>& buffer, std::string& out)
{
    if (buffer.empty())
        buffer.resize(kInitialBuffer);
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            out.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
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

/** What `stat` tells of a process. */
struct StatFields {
    std::string_view comm;
    std::int32_t threads = 0;
    std::uint64_t startTicks = 0; ///< clock ticks after boot; 0 where the line stops before it
    bool kernelThread = false;
};

constexpr std::uint64_t kKernelThreadFlag = 0x00200000; // PF_KTHREAD of include/linux/sched.h

/**
 * Parses `stat`. The command name may hold anything, ") (" and spaces included, so the fields
 * are counted from the last ')' (as proc(5) advises).
 */
bool parseStat(std::string_view text, StatFields& fields)
{
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    fields.comm = text.substr(open + 1, close - open - 1);
    Cursor c{text.data() + close + 1, text.data() + text.size()};
    // Fields 3 (state) to 19 (nice) come before num_threads, field 20; field 9 holds the flags.
    for (int field = 3; field < 20; ++field) {
        if (field == 9) {
            c.skipSpaces();
            std::uint64_t flags = 0;
            if (!c.number<10>(flags))
                return false;
            fields.kernelThread = (flags & kKernelThreadFlag) != 0;
            continue;
        }
        if (!c.skipField())
            return false;
    }
    c.skipSpaces();
    std::uint64_t value = 0;
    if (!c.number<10>(value))
        return false;
    fields.threads = static_cast<std::int32_t>(std::min<std::uint64_t>(value, INT32_MAX));
    // Field 21 (itrealvalue), then 22: the start time.
    fields.startTicks = 0;
    if (c.skipField()) {
        c.skipSpaces();
        if (!c.number<10>(fields.startTicks))
            fields.startTicks = 0;
    }
    return true;
}

/** The real uid of `status` ("Uid:\treal\teffective..."); false where there is none. */
bool parseRealUid(std::string_view text, std::uint32_t& uid)
{
    std::size_t from = 4;
    if (text.rfind("Uid:", 0) != 0) {
        const auto at = text.find("\nUid:");
        if (at == std::string_view::npos)
            return false;
        from = at + 5;
    }
    Cursor c{text.data() + from, text.data() + text.size()};
    while (!c.atEnd() && (*c.p == '\t' || *c.p == ' '))
        ++c.p;
    std::uint64_t value = 0;
    if (!c.number<10>(value) || value > UINT32_MAX)
        return false;
    uid = static_cast<std::uint32_t>(value);
    return true;
}

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

/**
 * The systemd unit of a process from its `cgroup`: the unified hierarchy's line ("0::"), else
 * systemd's own named one. Slices are skipped; the first service or scope is the unit, and
 * below a user manager (user@UID.service) the user's service or scope is named after it.
 */
std::string unitOf(std::string_view cgroup)
{
    std::string_view path;
    bool found = false;
    for (std::size_t at = 0; at < cgroup.size() && !found;) {
        auto end = cgroup.find('\n', at);
        if (end == std::string_view::npos)
            end = cgroup.size();
        const std::string_view line = cgroup.substr(at, end - at);
        if (line.rfind("0::", 0) == 0) {
            path = line.substr(3);
            found = true;
        } else if (const auto named = line.find(":name=systemd:"); named != std::string_view::npos && path.empty()) {
            path = line.substr(named + 14);
        }
        at = end + 1;
    }
    std::string unit;
    bool userManager = false;
    for (std::size_t at = 0; at <= path.size();) {
        auto end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || endsWith(part, ".slice"))
            continue;
        const bool isUnit = endsWith(part, ".service") || endsWith(part, ".scope");
        if (unit.empty()) {
            if (!isUnit)
                break;
            unit.assign(part);
            userManager = part.rfind("user@", 0) == 0 && endsWith(part, ".service");
            if (!userManager)
                break;
            continue;
        }
        if (isUnit)
            unit.append("/").append(part);
        break;
    }
    return unit;
}

/** The kernel's spelling of a path in maps: a newline is written `\012`. */
void spellAsKernel(std::string_view raw, std::string& out)
{
    out.clear();
    for (char ch : raw)
        if (ch == '\n')
            out += "\\012";
        else
            out += ch;
}

/** The path a spelling names: `\012` back to a newline. */
std::string unspell(std::string_view spelled)
{
    std::string out;
    out.reserve(spelled.size());
    for (std::size_t i = 0; i < spelled.size(); ++i) {
        if (spelled.compare(i, 4, "\\012") == 0) {
            out += '\n';
            i += 3;
        } else {
            out += spelled[i];
        }
    }
    return out;
}

/** Mappings that are no library: shared memory, memfd and SysV files, devices, driver buffers. */
bool isSpecialPath(std::string_view path)
{
    for (std::string_view prefix : {"/memfd:", "/SYSV", "/dev/", "/[aio]", "/anon_hugepage"})
        if (path.rfind(prefix, 0) == 0)
            return true;
    return path.rfind("/drm", 0) == 0 && (path.size() == 4 || path[4] == ' ');
}

std::string hexOf(const unsigned char* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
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

/** One module of one process: an index into the table's files, its extent and its state. */
struct ModuleRef {
    std::uint32_t file = 0;
    std::int32_t size = 0;
    /** The file's first mapping in the process, as map_files names it. */
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool shared = false;
    /** A noted path that names a file really called so: the note is part of its name. */
    bool literalName = false;
    ModuleState state = ModuleState::Current;
};

/** One process as open() read it. */
struct Process {
    ProcessEntry entry;
    TableError error = TableError::None;
    std::uint32_t reader = 0; ///< whose module arena holds the modules
    std::uint32_t first = 0;  ///< first module in that arena
    std::uint32_t count = 0;
    std::uint64_t startTicks = 0;
    bool hasUid = false;
    std::uint32_t uid = 0;
    /** The target of `ns/mnt`; empty where it cannot be read (taken as this program's own). */
    std::string mountNamespace;
    /** Private anonymous memory mapped rwx, counted where the text of maps was read. */
    bool anonymousKnown = false;
    std::uint64_t anonymousBytes = 0;
    std::uint32_t anonymousRegions = 0;
};

/** One distinct file of the table. */
struct File {
    std::string path;
    std::uint64_t dev = 0;
    std::uint64_t inode = 0;
    std::uint32_t nameOffset = 0;
    std::int32_t usage = 0;
    bool noted = false;   ///< the path ends in the kernel's " (deleted)" note
    bool special = false; ///< by its name no library (see isSpecialPath)
    bool runningAsked = false;
    std::string runningBuildId;
};

/** Whether the kernel answers PROCMAP_QUERY: not yet known, yes, no. */
enum class QueryState : int { Unknown, Answers, Absent };

/** What the readers of one open() share. */
struct ReadContext {
    int root;
    MapsSource source;
    bool readsOwners;
    std::atomic<int> queryState{static_cast<int>(QueryState::Unknown)};
};

/** How the ioctl walk of one process ended. */
enum class QueryOutcome : std::uint8_t {
    Done,        ///< every file-backed mapping was read
    NoIoctl,     ///< the kernel, or the file, has no such ioctl
    Refused,     ///< the process belongs to another user
    TextInstead, ///< this process is read from the text (a kernel thread, an odd reply)
};

} // namespace

struct LinuxProcessTable::Snapshot {
    std::vector<Process> processes;
    std::vector<std::vector<ModuleRef>> arenas;
    std::vector<File> files;
    bool usedQuery = false;
};

namespace {

/** One reader thread's state: its buffers, its files and the modules of the processes it read. */
class ProcReader {
public:
    explicit ProcReader(ReadContext& context) : context_(context) {}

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
    }
    void addMapping(std::uint64_t dev, std::uint64_t inode, std::string_view path, std::uint64_t start,
                    std::uint64_t end, bool executable, bool shared);
    bool parseMapsText(std::string_view text);
    QueryOutcome queryMaps(int fd);
    TableError readMaps(int fd);
    void readOwner(int dir, bool kernelThread, Process& out);

    ReadContext& context_;
    std::vector<char> buffer_;
    std::vector<char> name_;
    std::string escaped_;
    std::string comm_;
    std::vector<Pending> pending_;
    std::vector<std::uint32_t> slotStamp_;
    std::vector<std::uint32_t> slotIndex_;
    std::uint32_t stamp_ = 0;
    bool anonymousKnown_ = false;
    std::uint64_t anonymousBytes_ = 0;
    std::uint32_t anonymousRegions_ = 0;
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

// One line: "start-end perms offset major:minor inode [padding path]". The path runs to the end
// of the line and may hold spaces; the kernel escapes a newline in it as "\012".
bool ProcReader::parseMapsText(std::string_view text)
{
    anonymousKnown_ = true;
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
            addMapping(major << 32 | minor, inode, path, start, end, perms[2] == 'x', perms[3] == 's');
        else if (inode == 0 && perms[0] == 'r' && perms[1] == 'w' && perms[2] == 'x' && perms[3] == 'p') {
            anonymousBytes_ += end - start;
            ++anonymousRegions_;
        }
    }
    return true;
}

QueryOutcome ProcReader::queryMaps(int fd)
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
            switch (errno) {
            case ENOENT: return QueryOutcome::Done; // no mapping at or above the address
            case ENOTTY: return QueryOutcome::NoIoctl;
            case EACCES:
            case EPERM: return QueryOutcome::Refused;
            default: return QueryOutcome::TextInstead; // a kernel thread's ESRCH, a path too long
            }
        }
        // A reply that does not move forward, or names more than the buffer, is not trusted;
        // the text of this one process tells the story instead.
        if (q.vma_end <= address || q.vma_start > q.vma_end || q.vma_name_size > name_.size())
            return QueryOutcome::TextInstead;
        address = q.vma_end;
        // The size counts the terminating NUL.
        std::string_view path(name_.data(), q.vma_name_size > 0 ? q.vma_name_size - 1 : 0);
        if (path.empty() || path.front() != '/')
            continue;
        // The text of maps escapes a newline in a path; the ioctl gives the raw bytes.
        if (path.find('\n') != std::string_view::npos) {
            spellAsKernel(path, escaped_);
            path = escaped_;
        }
        addMapping(std::uint64_t{q.dev_major} << 32 | q.dev_minor, q.inode, path, q.vma_start, q.vma_end,
                   (q.vma_flags & kVmaExecutable) != 0, (q.vma_flags & kVmaShared) != 0);
    }
}

TableError ProcReader::readMaps(int fd)
{
    beginProcess();
    if (context_.source == MapsSource::Query
        && context_.queryState.load(std::memory_order_relaxed) != static_cast<int>(QueryState::Absent)) {
        switch (queryMaps(fd)) {
        case QueryOutcome::Done: {
            int unknown = static_cast<int>(QueryState::Unknown);
            context_.queryState.compare_exchange_strong(unknown, static_cast<int>(QueryState::Answers),
                                                        std::memory_order_relaxed);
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
        return errorOf(err);
    if (!parseMapsText(std::string_view(buffer_.data(), length))) {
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

    // The link gives the raw bytes; the modules' paths are in the kernel's spelling, and the
    // executable must match its own module for the strike of own processes.
    if (readLinkAt(dir.get(), "exe", buffer_, escaped_))
        spellAsKernel(escaped_, out.entry.szExeFile);
    else
        out.entry.szExeFile.assign("[").append(comm_).append("]");

    const Fd maps(::openat(dir.get(), "maps", O_RDONLY | O_CLOEXEC));
    out.error = maps.ok() ? readMaps(maps.get()) : errorOf(errno);
    out.first = static_cast<std::uint32_t>(arena.size());
    if (out.error == TableError::None) {
        for (const Pending& p : pending_)
            if (p.executable)
                arena.push_back({p.file, static_cast<std::int32_t>(std::min<std::uint64_t>(p.high - p.low, INT32_MAX)),
                                 p.firstStart, p.firstEnd, p.shared, false, ModuleState::Current});
    }
    out.count = static_cast<std::uint32_t>(arena.size() - out.first);
    out.anonymousKnown = out.error == TableError::None && anonymousKnown_;
    out.anonymousBytes = anonymousBytes_;
    out.anonymousRegions = anonymousRegions_;
    if (context_.readsOwners)
        readOwner(dir.get(), stat.kernelThread, out);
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

/** What is at a path now, as one process's mount namespace sees it. */
struct PathLook {
    bool looked = false;
    bool exists = false;
    bool unknown = false; ///< the path could not be looked at (no access): nothing to judge
    bool literal = false; ///< a noted path that really is a file of that name
    std::uint64_t dev = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    bool diskAsked = false;
    std::string diskBuildId;
};

/**
 * Decides the state of every module. One stat per distinct path and mount namespace; the
 * build-ids are read only for the files that are not the ones at their paths.
 */
class StateJudge {
public:
    StateJudge(const std::string& procRoot, const std::string& fileRoot, std::vector<File>& files)
        : procRoot_(procRoot), fileRoot_(fileRoot), files_(files)
    {
        std::vector<char> buffer;
        const Fd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.ok() && !readLinkAt(root.get(), "self/ns/mnt", buffer, ownNamespace_))
            ownNamespace_.clear();
        std::string_view text;
        if (root.ok() && readFileAt(root.get(), "stat", buffer, text)) {
            if (const auto at = text.find("\nbtime "); at != std::string_view::npos) {
                Cursor c{text.data() + at + 7, text.data() + text.size()};
                std::uint64_t value = 0;
                if (c.number<10>(value))
                    bootSeconds_ = value;
            }
        }
        const long ticks = ::sysconf(_SC_CLK_TCK);
        ticksPerSecond_ = ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
    }

    /**
     * Looks at every file's path in this program's own mount namespace on `threads` threads
     * at once: most processes live there, and the looks are the bulk of the judging.
     */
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

    void judge(const Process& process, std::vector<ModuleRef>& arena)
    {
        if (process.count == 0)
            return;
        View& view = viewOf(process);
        for (std::uint32_t m = process.first; m < process.first + process.count; ++m) {
            arena[m].state = stateOf(process, view, arena[m]);
            arena[m].literalName = files_[arena[m].file].noted && view.looks[arena[m].file].literal;
        }
    }

private:
    /** One mount namespace's view of the files: the paths are looked up below `dir`. */
    struct View {
        std::string prefix;
        std::unique_ptr<Fd> root;
        std::vector<PathLook> looks;

        void open(std::string at, std::size_t files)
        {
            prefix = std::move(at);
            if (!prefix.empty())
                root = std::make_unique<Fd>(::open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            looks.resize(files);
        }
        /** Whether the view's root could be opened; a closed one judges nothing. */
        bool usable() const { return prefix.empty() || root->ok(); }
        int dir() const { return prefix.empty() ? AT_FDCWD : root->get(); }
    };

    View& ownView()
    {
        if (own_.looks.size() != files_.size())
            own_.open(fileRoot_, files_.size());
        return own_;
    }

    View& viewOf(const Process& process)
    {
        if (process.mountNamespace.empty() || ownNamespace_.empty() || process.mountNamespace == ownNamespace_)
            return ownView();
        auto [it, added] = views_.try_emplace(process.mountNamespace);
        if (added)
            it->second.open(procRoot_ + "/" + std::to_string(process.entry.th32ProcessID) + "/root", files_.size());
        return it->second;
    }

    // `path` is absolute; below a view's root it is looked up relative to that root.
    static void statInto(const View& view, const char* path, PathLook& look)
    {
        struct stat st {};
        if (!view.usable()) {
            look.exists = false;
            look.unknown = true;
            return;
        }
        if (::fstatat(view.dir(), view.prefix.empty() ? path : path + 1, &st, 0) != 0) {
            look.exists = false;
            look.unknown = errno != ENOENT && errno != ENOTDIR;
            return;
        }
        look.exists = true;
        look.unknown = false;
        look.dev = std::uint64_t{::major(st.st_dev)} << 32 | ::minor(st.st_dev);
        look.inode = st.st_ino;
        const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
        look.modifiedNs = ns(st.st_mtim);
    }

    // The device counts only where both majors are real: btrfs subvolumes and overlay mounts
    // give maps other device numbers than stat.
    static bool sameFile(const PathLook& look, const File& file)
    {
        if (!look.exists || look.inode != file.inode)
            return false;
        const auto majorOf = [](std::uint64_t dev) { return dev >> 32; };
        return majorOf(look.dev) == 0 || majorOf(file.dev) == 0 || look.dev == file.dev;
    }

    /** The path of the file that is meant, without the note, as the file system spells it. */
    static std::string pathMeant(const File& file)
    {
        return unspell(file.noted ? std::string_view(file.path).substr(0, file.path.size() - kDeletedNote.size())
                                  : std::string_view(file.path));
    }

    static void statPath(const View& view, const std::string& spelled, PathLook& look)
    {
        if (spelled.find("\\012") == std::string::npos)
            statInto(view, spelled.c_str(), look);
        else
            statInto(view, unspell(spelled).c_str(), look);
    }

    PathLook& look(View& view, std::uint32_t f)
    {
        PathLook& look = view.looks[f];
        if (look.looked)
            return look;
        look.looked = true;
        const File& file = files_[f];
        if (file.noted) {
            // A file may really be named so: then it is the one the kernel means.
            statPath(view, file.path, look);
            if (sameFile(look, file)) {
                look.literal = true;
                return look;
            }
            statInto(view, pathMeant(file).c_str(), look);
            return look;
        }
        statPath(view, file.path, look);
        return look;
    }

    const std::string& diskBuildId(View& view, std::uint32_t f, PathLook& look)
    {
        if (!look.diskAsked) {
            look.diskAsked = true;
            if (const auto facts = readElfFacts(view.prefix + pathMeant(files_[f])))
                look.diskBuildId = facts->buildId;
        }
        return look.diskBuildId;
    }

    // The build-id of the file the process maps, asked of the kernel with the ioctl where it
    // has one, else read through map_files; once per file, since every process maps the same.
    const std::string& runningBuildId(const Process& process, const ModuleRef& ref)
    {
        File& file = files_[ref.file];
        if (file.runningAsked)
            return file.runningBuildId;
        const std::string dir = procRoot_ + "/" + std::to_string(process.entry.th32ProcessID);
        if (queryAnswers_) {
            const Fd maps(::open((dir + "/maps").c_str(), O_RDONLY | O_CLOEXEC));
            if (maps.ok()) {
                unsigned char id[kBuildIdBuffer];
                ProcmapQuery q{};
                q.size = sizeof q;
                q.query_flags = kFileBackedVma;
                q.query_addr = ref.start;
                q.build_id_addr = reinterpret_cast<std::uintptr_t>(id);
                q.build_id_size = sizeof id;
                int rc;
                do
                    rc = ::ioctl(maps.get(), kProcmapQuery, &q);
                while (rc < 0 && errno == EINTR);
                if (rc == 0 && q.inode == file.inode && q.build_id_size <= sizeof id) {
                    file.runningAsked = true;
                    file.runningBuildId = hexOf(id, q.build_id_size);
                    return file.runningBuildId;
                }
                if (rc < 0 && errno == ENOTTY)
                    queryAnswers_ = false;
            }
        }
        char range[40];
        std::snprintf(range, sizeof range, "/map_files/%lx-%lx", static_cast<unsigned long>(ref.start),
                      static_cast<unsigned long>(ref.end));
        if (const auto facts = readElfFacts(dir + range)) {
            file.runningAsked = true;
            file.runningBuildId = facts->buildId;
        }
        return file.runningBuildId;
    }

    ModuleState stateOf(const Process& process, View& view, const ModuleRef& ref)
    {
        const File& file = files_[ref.file];
        if (ref.shared || file.special)
            return ModuleState::Special;
        PathLook& now = look(view, ref.file);
        if (now.unknown)
            return ModuleState::Current;
        if (now.literal || sameFile(now, file))
            return writtenAfterStart(process, now) ? ModuleState::Modified : ModuleState::Current;
        if (!now.exists) {
            if (!file.noted)
                return ModuleState::Current; // the kernel still knows the name: nothing to tell
            runningBuildId(process, ref);
            return ModuleState::Deleted;
        }
        const std::string& running = runningBuildId(process, ref);
        const std::string& disk = diskBuildId(view, ref.file, now);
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
    std::vector<File>& files_;
    std::string ownNamespace_;
    std::uint64_t bootSeconds_ = 0;
    std::uint64_t ticksPerSecond_ = 100;
    bool queryAnswers_ = true;
    View own_;
    std::unordered_map<std::string, View> views_;
};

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
        file.noted = endsWith(file.path, kDeletedNote);
        file.special = isSpecialPath(file.path);
        const auto slash = file.path.rfind('/');
        file.nameOffset = static_cast<std::uint32_t>(slash == std::string::npos ? 0 : slash + 1);
        file.usage = usage[f];
    }
    global.entries.clear();
    return files;
}

unsigned coresOfThisProcess()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

/** Every module's state and every process's user name. */
void judgeStates(const std::string& procRoot, const std::string& fileRoot, unsigned threads,
                 LinuxProcessTable::Snapshot& snapshot, std::vector<ProcReader>& readers)
{
    StateJudge judge(procRoot, fileRoot, snapshot.files);
    judge.lookInOwnNamespace(threads);
    UserNames users;
    for (Process& process : snapshot.processes) {
        judge.judge(process, readers[process.reader].arena);
        if (process.hasUid)
            process.entry.user = users.nameOf(process.uid);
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
        wanted = std::clamp(coresOfThisProcess(), 1u, 8u);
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

    // Measured on Linux 6.18 under a desktop-like load (300 processes of 70 libraries), the
    // text of maps read the whole capture faster than the ioctl on one thread (104 against
    // 114 ms) and no slower on eight or on two cores: the ioctl is asked once per mapping, the
    // text once per process. The ioctl stays for the build-ids of the few files that differ.
    ReadContext context{root.get(), source_ == MapsSource::Query ? MapsSource::Query : MapsSource::Text,
                        readsStates_};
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
        entry.szExePath.assign(file.path);
        // The kernel's note is not part of the name, unless a file really is named so.
        const bool nameGone = file.noted && !ref.literalName;
        const std::size_t nameEnd = nameGone ? file.path.size() - kDeletedNote.size() : file.path.size();
        entry.szModule.assign(file.path, file.nameOffset, nameEnd - std::min<std::size_t>(nameEnd, file.nameOffset));
        entry.GlblcntUsage = file.usage;
        entry.modBaseSize = ref.size;
        entry.state = ref.state;
        entry.device = file.dev;
        entry.inode = file.inode;
        if (ref.state == ModuleState::Current || ref.state == ModuleState::Special)
            entry.runningBuildId.clear();
        else
            entry.runningBuildId.assign(file.runningBuildId);
    }
    return TableError::None;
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
    return ProcessExtras{it->anonymousKnown, it->anonymousBytes, it->anonymousRegions, it->mountNamespace};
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
