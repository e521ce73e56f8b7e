#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/**
 * The state of one mapped file in one process: whether the process still runs the file that
 * is at its path now. `Deleted`, `Replaced` and `Modified` are stale: the process runs a build
 * that is no longer on disk and must be restarted to run the one that is.
 */
enum class ModuleState : std::uint8_t {
    Current,           ///< the path names the very file that is mapped
    Deleted,           ///< the mapped file's name is gone and nothing is at the path now
    Replaced,          ///< another build is at the path now
    ReplacedIdentical, ///< another file with the same build-id is at the path: a reinstall
    Modified,          ///< the same file, written in place after the process started
    Special,           ///< not a library: shared memory, memfd, SysV, device and driver mappings
    /**
     * The path could not be looked at as the process sees it (a link out of its root, a path
     * it cannot reach) and the mapped file does not say that its name is gone: not judged.
     */
    Unknown,
};

/**
 * Whether this platform's capture tells the states above apart. Linux does; Windows locks a
 * loaded module's file against deletion and replacement, and its capture gives every module
 * `Current`, so the windows offer nothing about stale builds there.
 */
bool tellsModuleStates();

/** The state's name as documents and the console spell it: "current", "replaced-identical", ... */
constexpr const char* moduleStateName(ModuleState state)
{
    switch (state) {
    case ModuleState::Current: return "current";
    case ModuleState::Deleted: return "deleted";
    case ModuleState::Replaced: return "replaced";
    case ModuleState::ReplacedIdentical: return "replaced-identical";
    case ModuleState::Modified: return "modified";
    case ModuleState::Special: return "special";
    case ModuleState::Unknown: return "unknown";
    }
    return "current";
}

/** Whether a process in this state runs a build that is no longer on disk. */
constexpr bool isStale(ModuleState state)
{
    return state == ModuleState::Deleted || state == ModuleState::Replaced || state == ModuleState::Modified;
}

/** One process of the process table. */
struct ProcessEntry {
    /** The process identifier. */
    std::uint32_t th32ProcessID = 0;
    /** The process's usage count: on Linux its number of threads. */
    std::int32_t cntUsage = 0;
    /**
     * The full path of the process's executable file, spelled as the platform spells module
     * paths (so that it matches the executable's own module), or "[comm]" where it cannot be read.
     */
    std::string szExeFile;
    /** The process's systemd unit ("nginx.service", "user@1000.service/app.scope"), or empty. */
    std::string unit;
    /** The name of the process's real user, or its decimal id where it has no name. */
    std::string user;
};

/** One module of one process. */
struct ModuleEntry {
    /** The last component of the module's path. */
    std::string szModule;
    /**
     * The module file's full path, whole (never cut), as the process names it: raw bytes (a
     * newline in a name is a newline), without the note Linux puts after a file whose name is
     * gone; `state` says that. Other platforms: as the system gives it.
     */
    std::string szExePath;
    /** The number of processes of this table that map the same file. */
    std::int32_t GlblcntUsage = 0;
    /** The extent of the file's mappings in the process, in bytes (clamped to INT32_MAX). */
    std::int32_t modBaseSize = 0;
    /** Whether the process still runs the file that is at the path now. */
    ModuleState state = ModuleState::Current;
    /** The mapped file's device (as maps gives it, major << 32 | minor) and inode. */
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    /** The GNU build-id of the mapped file in lower-case hex; asked only where not current. */
    std::string runningBuildId;
    /**
     * The GNU build-id of the file at the path now, as the process sees it; asked only where
     * another file is there (replaced, replaced-identical), else empty.
     */
    std::string diskBuildId;
    /**
     * The process sees the file system through a root of its own (another mount namespace, a
     * container): the path is the process's, and this system's files at that path are others.
     */
    bool foreignRoot = false;
    /**
     * The module's path among the table's paths, where the table numbers them (see
     * ProcessTable::pathCount): every module of the table with this number has this szExePath
     * and szModule. It lets a caller that groups modules by path look each path up once.
     */
    std::uint32_t pathNumber = 0;
};

/** Why a module table could not be made. */
enum class TableError : std::uint8_t {
    None,             ///< the table was made
    Vanished,         ///< the process ended meanwhile
    PermissionDenied, ///< the process belongs to another user
    BadFormat,        ///< the kernel's text could not be read as expected
};

/**
 * The process and module tables of the system, read once.
 *
 * Call order: open() once; then nextProcess() until it returns false. modules() may be called
 * for the process that nextProcess() delivered last (and for any process it delivered before).
 * Processes come in ascending process id. The table is a snapshot: what it delivers was read
 * when open() ran, so calling modules() twice gives the same answer.
 */
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    /** Takes the snapshot of all processes. False when there is none: the table is empty. */
    virtual bool open() = 0;

    /** The next process, in ascending id. False at the end (or when open() failed). */
    virtual bool nextProcess(ProcessEntry& process) = 0;

    /**
     * The modules of one delivered process, in the order the platform gives them, into
     * `modules` (cleared first). Anything but TableError::None means the module table could
     * not be made; `modules` is then empty. An empty table with None is a process that maps
     * no file (a kernel thread).
     */
    virtual TableError modules(std::uint32_t processId, std::vector<ModuleEntry>& modules) = 0;

    /**
     * How many paths the table numbers, after open(): every pathNumber it gives is below it.
     * 0, the default, numbers none: then pathNumber means nothing.
     */
    virtual std::size_t pathCount() const { return 0; }
};

/**
 * True when this program may read the module tables of every user's processes (it runs as
 * root). Processes it still cannot read then ended meanwhile, or the system shields them.
 */
bool readsEveryUsersProcesses();

/** Who may read every user's processes, as a note names them: "root" on Linux, "an administrator" on Windows. */
std::string privilegedUserName();

/**
 * How a user runs `command` with those rights: "sudo tessaly-cli list" on Linux; on Windows the
 * command in a prompt run as administrator.
 */
std::string privilegedCommand(const std::string& command);

/**
 * A process id as this platform's own tools show it: decimal on Linux, as ps, top and kill
 * take it; upper-case hexadecimal without prefix on Windows.
 */
std::string formatProcessId(std::uint32_t processId);

/** The process table of this system, read from `/proc`. */
std::unique_ptr<ProcessTable> makeSystemProcessTable();

} // namespace platform
