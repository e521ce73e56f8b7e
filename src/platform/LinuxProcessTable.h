#pragma once

#include "platform/CodeFacts.h"
#include "platform/ProcessTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/** Where a process's mappings are read from. */
enum class MapsSource : std::uint8_t {
    /**
     * The ioctl where the kernel answers it, decided at run time by the first process read: a
     * kernel before 6.11 (or a file outside procfs) gives the text from then on.
     */
    Automatic,
    Text,  ///< always the text of `maps`
    Query, ///< the PROCMAP_QUERY ioctl; a kernel or file without it falls back to the text
};

/**
 * The process table of a Linux proc tree.
 *
 * open() reads the whole tree at once: every numeric directory of the proc root is one process,
 * read on a small pool of threads that is joined before open() returns. After that the table is
 * a plain snapshot and answers from memory.
 *
 * - cntUsage is the number of threads of `stat`; szExeFile is the target of `exe`, raw bytes as
 *   the module paths are (without the kernel's note where its own module's name is gone), or
 *   "[comm]" where that link cannot be read (kernel threads, other users' processes). unit is the systemd unit of `cgroup`; user is the
 *   name of the real uid of `status`, or that uid in decimal where it has no name.
 * - A module is a file (a path beginning with '/') of which at least one mapping is executable.
 *   All mappings with the same device, inode and path are one module; its size spans all of them
 *   (highest end minus lowest start, clamped to INT32_MAX); modules come in the address order of
 *   their first mapping. GlblcntUsage counts the processes of this table that map a file with
 *   the same device and inode; on the kernel's internal shared-memory device (00:01) the path
 *   is part of that identity, since memfd files and SysV segments there share inode numbers.
 * - Paths are raw bytes: the text of `maps` writes a newline as `\012`, which is decoded once
 *   where the line is read (map_files tells a real backslash apart where it can be asked);
 *   the kernel's " (deleted)" note is dropped from szModule and szExePath where the file's
 *   name is gone (the state says so), and kept where a file really is named so.
 * - Each module has its state: the file at its path, as the process sees it (inside `PID/root`
 *   when the process is in another mount namespace, links resolved there), is compared with
 *   the mapped device and inode, and for the files that differ the GNU build-ids of both are
 *   compared (see StateJudge). A path that cannot be looked at is judged from map_files, else
 *   it is unknown.
 * - A process whose `stat` cannot be read (it ended before it was read) is left out. A process
 *   whose mappings cannot be read is delivered, and modules() gives the reason.
 */
class LinuxProcessTable : public ProcessTable {
public:
    /**
     * `threads` 0 picks one more than the cores this process may run on, at most 8: a reader
     * waits for the kernel often enough that one more keeps the cores busy. `fileRoot` is
     * put before the paths of processes in this program's own mount namespace when they are
     * looked at on disk: empty for the live system, a folder of files for a fixture tree.
     */
    explicit LinuxProcessTable(std::string procRoot = "/proc", unsigned threads = 0,
                               MapsSource source = MapsSource::Automatic, std::string fileRoot = {});
    ~LinuxProcessTable() override;
    LinuxProcessTable(const LinuxProcessTable&) = delete;
    LinuxProcessTable& operator=(const LinuxProcessTable&) = delete;

    bool open() override;
    bool nextProcess(ProcessEntry& process) override;
    TableError modules(std::uint32_t processId, std::vector<ModuleEntry>& modules) override;
    /** Two per distinct file: the path the file is meant by, and its name where the note is its own. */
    std::size_t pathCount() const override;

    /** Whether the last open() walked the mappings through the PROCMAP_QUERY ioctl. */
    bool usedQuery() const;

    /**
     * Off, open() reads only the processes and their modules: no unit, no user, every module
     * current. For benchmarks that weigh what the rest costs; on by default.
     */
    void setReadsStates(bool on) { readsStates_ = on; }

    /**
     * On, open() also counts each process's writable and executable anonymous memory, for
     * extras(): the text gives it for nothing; through the ioctl the walk then takes every
     * mapping, not only the files' (memory of no file still enters no module). Off by default.
     */
    void setCountsWritableCode(bool on) { countsWritableCode_ = on; }

    /**
     * On, open() also reads LD_PRELOAD from each process's environment where this program may
     * (root, or the process's own user), in the same visit as its other files, for extras().
     * Off by default.
     */
    void setReadsPreloads(bool on) { readsPreloads_ = on; }

    /**
     * What open() saw of a process beyond its modules, for judging what it runs: its private
     * anonymous memory mapped writable and executable (`rwxp`), counted from the text of maps or,
     * with setCountsWritableCode, in the ioctl's walk (else not known), and its mount namespace
     * (the target of `ns/mnt`, empty where it was not read).
     */
    struct ProcessExtras {
        bool anonymousKnown = false;
        std::uint64_t anonymousExecutableBytes = 0;
        std::uint32_t anonymousExecutableRegions = 0;
        std::string mountNamespace;
        /** With setReadsPreloads: whether `environ` was read, and LD_PRELOAD where it is set. */
        bool environKnown = false;
        bool environReadable = false;
        std::optional<std::string> preload;

        /** What of this a CodeFactsReader need not read again. */
        KnownCodeFacts known() const;
    };
    /** Nothing for a process that is not in the table. */
    std::optional<ProcessExtras> extras(std::uint32_t processId) const;

    /**
     * The distinct paths of the modules of every readable process of the last open(), as
     * modules() names them, apart from special files (memfds, /dev/shm...); sorted. Cheaper
     * than asking modules() of every process where only the paths are wanted.
     */
    std::vector<std::string> modulePaths() const;

    /** The number of reader threads open() uses for `processes` processes. */
    unsigned readerThreads(std::size_t processes) const;

    /** What open() read; defined beside the reader. */
    struct Snapshot;

private:
    std::string procRoot_;
    std::string fileRoot_;
    unsigned threads_;
    MapsSource source_;
    bool readsStates_ = true;
    bool countsWritableCode_ = false;
    bool readsPreloads_ = false;
    std::unique_ptr<Snapshot> snapshot_;
    std::size_t next_ = 0;
};

} // namespace platform
