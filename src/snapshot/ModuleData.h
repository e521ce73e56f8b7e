#pragma once

#include "platform/ProcessTable.h"
#include "snapshot/TSortLst.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** A module's state in a comparison list; stored in one byte. */
enum TModuleChange : std::uint8_t {
    chAdded = 0,    ///< in the newer list only
    chDeleted = 1,  ///< in the older list only
    chIncrease = 2, ///< in both, with a higher usage count in the newer one
    chDecrease = 3, ///< in both, with a lower usage count in the newer one
};

/** One process that uses a module. */
class TProcessData {
public:
    explicit TProcessData(const platform::ProcessEntry& process)
        : UsageCount(process.cntUsage), ProcessID(process.th32ProcessID) {}
    /** A user of `module`: the process with what it runs of the module. */
    TProcessData(const platform::ProcessEntry& process, const platform::ModuleEntry& module)
        : UsageCount(process.cntUsage), ProcessID(process.th32ProcessID), State(module.state)
    {
        // Only a process that holds an old build needs its unit here: it is what to restart.
        // Copying it into every pair of a capture would cost more than the states themselves.
        if (State != platform::ModuleState::Current) {
            Unit = process.unit;
            RunningBuildId = module.runningBuildId;
        }
    }
    TProcessData(std::int32_t usageCount, std::uint32_t processId)
        : UsageCount(usageCount), ProcessID(processId) {}
    static std::unique_ptr<TProcessData> CreateCopy(const TProcessData& source)
    {
        return std::make_unique<TProcessData>(source);
    }

    std::int32_t UsageCount;
    std::uint32_t ProcessID;
    /** What the process runs of the module: current unless it holds an old build. */
    platform::ModuleState State = platform::ModuleState::Current;
    /** The process's systemd unit where it does not run the current build; else empty. */
    std::string Unit;
    /** The build-id the process runs, where it is not current; else empty. */
    std::string RunningBuildId;
};

using TProcessList = TSortableList<TProcessData>;

/** One module of a snapshot or of a comparison; owns its list of user processes. */
class TModuleData {
public:
    /** A module met first in `process`: its one user is that process, keyed by `processName`. */
    TModuleData(const std::string& processName, const platform::ProcessEntry& process,
                const platform::ModuleEntry& module);
    /** An empty module with no user process; Processes is a new owning list. */
    TModuleData(std::int32_t moduleSize, std::string modulePath, std::int32_t usage);
    TModuleData(const TModuleData&) = delete;
    TModuleData& operator=(const TModuleData&) = delete;
    ~TModuleData() = default;

    /** A deep copy; Change is not copied, the copy starts with chAdded. */
    static std::unique_ptr<TModuleData> CreateCopy(const TModuleData& source);
    /** The same, with the users of `source` moved into the copy instead of copied: `source` is left with none. */
    static std::unique_ptr<TModuleData> CreateCopyTakingUsers(TModuleData& source);

    std::int32_t ModuleSize;
    std::string ModulePath;
    std::int32_t Usage;
    std::unique_ptr<TProcessList> Processes;
    TModuleChange Change = chAdded;
    /** The module file's provenance, where it was asked for; empty where unknown. */
    std::string Soname;
    std::string BuildId;
    std::string Package;
    std::string PackageVersion;
};

/** A module list: one entry per module name, keyed by the name upper-cased, owning its modules. */
using TModuleList = TSortableList<TModuleData>;

/** What a capture tells beyond its list. */
/** A process that maps more files than a capture takes of one process. */
struct CappedProcess {
    std::uint32_t processId = 0;
    /** Its executable, as the process table gives it. */
    std::string exeFile;
    /** How many modules it maps in all; the capture took only the first ones. */
    std::size_t modules = 0;
};

struct SnapshotCounts {
    /** Processes whose module table could not be read: another user's, or shielded by the system. */
    std::int32_t unreadableProcesses = 0;
    /** Processes that ended while the capture ran: not unreadable, simply gone. */
    std::int32_t endedProcesses = 0;
    /** Processes of which only the first modules were taken, in ascending process id. */
    std::vector<CappedProcess> cappedProcesses;
};

/** No limit on the modules a capture takes of one process. */
inline constexpr std::size_t kAllModules = static_cast<std::size_t>(-1);

/**
 * Fills `ModuleList` (cleared first) from the process and module tables: one entry per module
 * name, in the order the names were first met; the caller sorts it. A process whose module
 * table cannot be read is passed over and counted, apart from one that ended meanwhile. Each module's own process is struck from
 * its users afterwards.
 */
SnapshotCounts TakeModuleSnapshot(TModuleList& ModuleList, platform::ProcessTable& table,
                                  std::size_t modulesPerProcess = kAllModules);

/** The same, from the system's own process table. */
SnapshotCounts TakeModuleSnapshot(TModuleList& ModuleList, std::size_t modulesPerProcess = kAllModules);

/**
 * The note on the processes a capture cut at `modulesPerProcess` modules, naming them (the
 * first ten, with the count of the others); empty for none.
 */
std::string cappedProcessesNote(const std::vector<CappedProcess>& processes, std::size_t modulesPerProcess);
