#include "platform/KeyCompare.h"
#include "snapshot/ModuleData.h"

#include <memory>
#include <vector>

namespace {

/** A module's own process is struck: the first user whose executable file is the module itself. */
void strikeOwnProcesses(TModuleList& ModuleList)
{
    for (std::int32_t i = 0; i < ModuleList.Count(); ++i) {
        TModuleData* module = ModuleList.Objects(i);
        std::int32_t index;
        if (module->Processes->Find(module->ModulePath, index))
            module->Processes->Delete(index);
    }
}

} // namespace

SnapshotCounts TakeModuleSnapshot(TModuleList& ModuleList, platform::ProcessTable& table)
{
    SnapshotCounts counts;
    ModuleList.Clear();
    if (!table.open())
        return counts;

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
            for (const auto& module : modules) {
                std::int32_t index;
                if (ModuleList.Find(module.szModule, index)) {
                    ModuleList.Objects(index)->Processes->AddObject(process.szExeFile,
                                                                    std::make_unique<TProcessData>(process, module));
                } else {
                    ModuleList.AddObject(platform::upperCaseAscii(module.szModule),
                                         std::make_unique<TModuleData>(process.szExeFile, process, module));
                }
            }
        }
    } catch (...) {
        strikeOwnProcesses(ModuleList);
        throw;
    }
    strikeOwnProcesses(ModuleList);
    return counts;
}

SnapshotCounts TakeModuleSnapshot(TModuleList& ModuleList)
{
    const auto table = platform::makeSystemProcessTable();
    return TakeModuleSnapshot(ModuleList, *table);
}
