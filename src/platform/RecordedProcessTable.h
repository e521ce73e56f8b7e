#pragma once

#include "platform/ProcessTable.h"

#include <utility>
#include <vector>

namespace platform {

/**
 * A process table that replays a walk recorded earlier: each process with its modules, or with
 * the error its module table gave. A window that judges a capture again (after a package
 * changed the files on disk) reads its recording instead of a /proc that has moved on.
 */
class RecordedProcessTable : public ProcessTable {
public:
    struct Process {
        ProcessEntry entry;
        std::vector<ModuleEntry> modules;
        TableError error = TableError::None;
    };

    RecordedProcessTable() = default;
    explicit RecordedProcessTable(std::vector<Process> processes, bool opens = true)
        : processes_(std::move(processes)), opens_(opens) {}

    bool open() override
    {
        next_ = 0;
        opened_ = opens_;
        return opened_;
    }

    bool nextProcess(ProcessEntry& process) override
    {
        if (!opened_ || next_ >= processes_.size())
            return false;
        process = processes_[next_++].entry;
        return true;
    }

    TableError modules(std::uint32_t processId, std::vector<ModuleEntry>& modules) override
    {
        modules.clear();
        for (const auto& p : processes_) {
            if (p.entry.th32ProcessID == processId) {
                if (p.error == TableError::None)
                    modules = p.modules;
                return p.error;
            }
        }
        return TableError::Vanished;
    }

protected:
    std::vector<Process> processes_;
    bool opens_ = true;

private:
    bool opened_ = false;
    std::size_t next_ = 0;
};

} // namespace platform
