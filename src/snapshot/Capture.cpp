#include "platform/KeyCompare.h"
#include "snapshot/ModuleData.h"

#include <memory>
#include <string>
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

SnapshotCounts TakeModuleSnapshot(TModuleList& ModuleList, platform::ProcessTable& table, std::size_t modulesPerProcess)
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
            // One process that maps a huge number of files (another user's, through an
            // administrator's capture) must not make the document and the window huge: only its
            // first modules are taken, and the note names it.
            if (modules.size() > modulesPerProcess) {
                counts.cappedProcesses.push_back({process.th32ProcessID, process.szExeFile, modules.size()});
                modules.resize(modulesPerProcess);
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
