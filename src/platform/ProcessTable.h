#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/** One process of the process table. */
struct ProcessEntry {
    /** The process identifier. */
    std::uint32_t th32ProcessID = 0;
    /** The process's usage count: on Linux its number of threads. */
    std::int32_t cntUsage = 0;
    /** The full path of the process's executable file, or "[comm]" where it cannot be read. */
    std::string szExeFile;
};

/** One module of one process. */
struct ModuleEntry {
    /** The last component of the module's path. */
    std::string szModule;
    /** The module file's full path, whole (never cut), as the kernel prints it. */
    std::string szExePath;
    /** The number of processes of this table that map the same file. */
    std::int32_t GlblcntUsage = 0;
    /** The extent of the file's mappings in the process, in bytes (clamped to INT32_MAX). */
    std::int32_t modBaseSize = 0;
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
};

/**
 * True when this program may read the module tables of every user's processes (it runs as
 * root). Processes it still cannot read then ended meanwhile, or the system shields them.
 */
bool readsEveryUsersProcesses();

/** The process table of this system, read from `/proc`. */
std::unique_ptr<ProcessTable> makeSystemProcessTable();

} // namespace platform
