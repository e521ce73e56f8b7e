#pragma once

#include "platform/ProcessTable.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/** Where a process's mappings are read from. */
enum class MapsSource : std::uint8_t {
    Automatic, ///< the PROCMAP_QUERY ioctl where the kernel has it, else the text of `maps`
    Text,      ///< always the text of `maps`
    Query,     ///< the ioctl; a kernel or file without it falls back to the text
};

/**
 * The process table of a Linux proc tree.
 *
 * open() reads the whole tree at once: every numeric directory of the proc root is one process,
 * read on a small pool of threads that is joined before open() returns. After that the table is
 * a plain snapshot and answers from memory.
 *
 * - cntUsage is the number of threads of `stat`; szExeFile is the target of `exe`, or "[comm]"
 *   where that link cannot be read (kernel threads, other users' processes).
 * - A module is a file (a path beginning with '/') of which at least one mapping is executable.
 *   All mappings with the same device, inode and path are one module; its size spans all of them
 *   (highest end minus lowest start, clamped to INT32_MAX); modules come in the address order of
 *   their first mapping. GlblcntUsage counts the processes of this table that map a file with
 *   the same device and inode.
 * - A process whose `stat` cannot be read (it ended before it was read) is left out. A process
 *   whose mappings cannot be read is delivered, and modules() gives the reason.
 */
class LinuxProcessTable : public ProcessTable {
public:
    /** `threads` 0 picks the number of cores, at most 8. */
    explicit LinuxProcessTable(std::string procRoot = "/proc", unsigned threads = 0,
                               MapsSource source = MapsSource::Automatic);

    bool open() override;
    bool nextProcess(ProcessEntry& process) override;
    TableError modules(std::uint32_t processId, std::vector<ModuleEntry>& modules) override;

    /** Whether the last open() read mappings through the PROCMAP_QUERY ioctl. */
    bool usedQuery() const { return queryState_.load() == 1; }

    /** The number of reader threads open() uses for `processes` processes. */
    unsigned readerThreads(std::size_t processes) const;

    /** One module of one process: an index into the table's files, and the module's extent. */
    struct ModuleRef {
        std::uint32_t file = 0;
        std::int32_t size = 0;
    };

    /** One process as open() read it. */
    struct Process {
        ProcessEntry entry;
        TableError error = TableError::None;
        std::uint32_t reader = 0; ///< whose module arena holds the modules
        std::uint32_t first = 0;  ///< first module in that arena
        std::uint32_t count = 0;
    };

    /** One distinct file of the table, with the number of processes that map its device+inode. */
    struct File {
        std::string path;
        std::uint32_t nameOffset = 0;
        std::int32_t usage = 0;
    };

private:
    std::string procRoot_;
    unsigned threads_;
    MapsSource source_;
    /** Whether the kernel answers PROCMAP_QUERY: 0 not yet known, 1 yes, 2 no. */
    std::atomic<int> queryState_{0};

    std::vector<Process> processes_;
    std::vector<std::vector<ModuleRef>> arenas_;
    std::vector<File> files_;
    std::size_t next_ = 0;
    bool opened_ = false;

    friend class ProcReader;
};

} // namespace platform
