#pragma once

#include "platform/RecordedProcessTable.h"

#include <vector>

namespace platform {

/**
 * Passes a table through and keeps what it delivered, so that one walk serves a list and what
 * is asked of it later (the details of a module, a second judge over the same processes).
 */
class RecordingProcessTable : public ProcessTable {
public:
    RecordingProcessTable(ProcessTable& table, std::vector<RecordedProcessTable::Process>& walk)
        : FTable(table), FWalk(walk)
    {
    }

    bool open() override { return FTable.open(); }

    bool nextProcess(ProcessEntry& process) override
    {
        if (!FTable.nextProcess(process))
            return false;
        FWalk.push_back({process, {}, TableError::Vanished});
        return true;
    }

    TableError modules(std::uint32_t processId, std::vector<ModuleEntry>& modules) override
    {
        const TableError error = FTable.modules(processId, modules);
        for (auto it = FWalk.rbegin(); it != FWalk.rend(); ++it) {
            if (it->entry.th32ProcessID == processId) {
                it->modules = modules;
                it->error = error;
                break;
            }
        }
        return error;
    }

private:
    ProcessTable& FTable;
    std::vector<RecordedProcessTable::Process>& FWalk;
};

} // namespace platform
