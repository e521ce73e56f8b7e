/*
 * Finds the modules of one process by a linear walk over the list and each module's users.
 */
#include "snapshot/ProcessModules.h"

std::vector<std::int32_t> modulesOfProcess(const TModuleList& list, std::uint32_t processId, std::string_view exePath)
{
    std::vector<std::int32_t> indexes;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TModuleData& module = *list.Objects(i);
        // An empty `exePath` must not match entries whose own path is empty. Where the path
        // matches, the users are not searched.
        bool used = !exePath.empty() && module.ModulePath == exePath;
        for (std::int32_t p = 0; !used && p < module.Processes->Count(); ++p) {
            const TProcessData* process = module.Processes->Objects(p);
            used = process && process->ProcessID == processId;
        }
        if (used)
            indexes.push_back(i);
    }
    return indexes;
}
