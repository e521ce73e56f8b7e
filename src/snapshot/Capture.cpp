#include "platform/KeyCompare.h"
#include "snapshot/ModuleData.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kNone = -1;

/**
 * The module list as a capture builds it. Each module path is looked up by name once: the
 * table numbers its paths, and a path already met goes straight to its module. A module's own
 * process (the first user whose executable file is the module itself) is noted as the user is
 * added, by comparing hashes of the folded keys first, so that no user list is scanned later.
 */
class ListBuilder {
public:
    ListBuilder(TModuleList& list, const platform::ProcessTable& table)
        : list_(list), moduleOfPath_(table.pathCount(), kNone)
    {
    }

    void beginProcess(const platform::ProcessEntry& process)
    {
        process_ = &process;
        exeHash_ = platform::hashFoldedKey(process.szExeFile);
    }

    void add(const platform::ModuleEntry& module)
    {
        const bool numbered = module.pathNumber < moduleOfPath_.size();
        std::int32_t index = numbered ? moduleOfPath_[module.pathNumber] : kNone;
        if (index == kNone && !list_.Find(module.szModule, index)) {
            // The notes come first: a module added without them could not be struck.
            pathHash_.push_back(platform::hashFoldedKey(module.szExePath));
            ownUser_.push_back(kNone);
            index = list_.AddObject(platform::upperCaseAscii(module.szModule),
                                    std::make_unique<TModuleData>(process_->szExeFile, *process_, module));
            TModuleData& added = *list_.Objects(index);
            // The table counts the users of each file: room for them all at once.
            if (numbered)
                added.Processes->Reserve(module.GlblcntUsage);
            noteOwnUser(index, added, 0);
        } else {
            TModuleData& found = *list_.Objects(index);
            noteOwnUser(index, found,
                        found.Processes->AddObject(process_->szExeFile, std::make_unique<TProcessData>(*process_, module)));
        }
        if (numbered)
            moduleOfPath_[module.pathNumber] = index;
    }

    /** Strikes each module's own process from its users. */
    void strikeOwnProcesses()
    {
        for (std::size_t i = 0; i < ownUser_.size(); ++i)
            if (ownUser_[i] != kNone)
                list_.Objects(static_cast<std::int32_t>(i))->Processes->Delete(ownUser_[i]);
        ownUser_.assign(ownUser_.size(), kNone);
    }

private:
    void noteOwnUser(std::int32_t index, const TModuleData& module, std::int32_t user)
    {
        auto& own = ownUser_[static_cast<std::size_t>(index)];
        if (own == kNone && exeHash_ == pathHash_[static_cast<std::size_t>(index)]
            && platform::compareKeys(process_->szExeFile, module.ModulePath) == 0)
            own = user;
    }

    TModuleList& list_;
    std::vector<std::int32_t> moduleOfPath_;
    std::vector<std::size_t> pathHash_;
    std::vector<std::int32_t> ownUser_;
    const platform::ProcessEntry* process_ = nullptr;
    std::size_t exeHash_ = 0;
};

} // namespace

SnapshotCounts TakeModuleSnapshot(TModuleList& ModuleList, platform::ProcessTable& table, std::size_t modulesPerProcess)
{
    SnapshotCounts counts;
    ModuleList.Clear();
    if (!table.open())
        return counts;

    ListBuilder builder(ModuleList, table);
    platform::ProcessEntry process;
    std::vector<platform::ModuleEntry> modules;
    // The own processes are struck whatever ends the walk, so that no executable lists itself.
    try {
        while (table.nextProcess(process)) {
            // Another user's process, or one that ended meanwhile, is passed over and counted:
            // stopping here would drop the rest of the system.
            if (const auto error = table.modules(process.th32ProcessID, modules); error != platform::TableError::None) {
                ++(error == platform::TableError::Vanished ? counts.endedProcesses : counts.unreadableProcesses);
                continue;
            }
            // One process that maps a huge number of files (another user's, through an
            // administrator's capture) must not make the document and the window huge: only its
            // first modules are taken, and the note names it.
            if (modules.size() > modulesPerProcess) {
                counts.cappedProcesses.push_back({process.th32ProcessID, process.szExeFile, modules.size()});
                modules.resize(modulesPerProcess);
            }
            builder.beginProcess(process);
            for (const auto& module : modules)
                builder.add(module);
        }
    } catch (...) {
        builder.strikeOwnProcesses();
        throw;
    }
    builder.strikeOwnProcesses();
    return counts;
}

SnapshotCounts TakeModuleSnapshot(TModuleList& ModuleList, std::size_t modulesPerProcess)
{
    const auto table = platform::makeSystemProcessTable();
    return TakeModuleSnapshot(ModuleList, *table, modulesPerProcess);
}

std::string cappedProcessesNote(const std::vector<CappedProcess>& processes, std::size_t modulesPerProcess)
{
    if (processes.empty())
        return {};
    constexpr std::size_t kNamed = 10;
    const bool one = processes.size() == 1;
    std::string note = (one ? "1 process maps" : std::to_string(processes.size()) + " processes map") + " more than " +
                       std::to_string(modulesPerProcess) + " modules; only the first " +
                       std::to_string(modulesPerProcess) + " of " + (one ? "it are" : "each are") + " listed: ";
    for (std::size_t i = 0; i < processes.size() && i < kNamed; ++i) {
        const CappedProcess& process = processes[i];
        note += (i == 0 ? "" : ", ") + platform::formatProcessId(process.processId) + " " + process.exeFile + " (" +
                std::to_string(process.modules) + ")";
    }
    if (processes.size() > kNamed)
        note += " and " + std::to_string(processes.size() - kNamed) + " more";
    return note + ".";
}
