#pragma once

#include "platform/ProcessTable.h"

#include <utility>
#include <vector>

namespace platform {

/**
 * A process table whose content is given in advance: a walk recorded earlier (the windows replay
 * the walk a list was taken from when a module's details or a second judge ask for it again), or
 * one written by hand for tests and benchmarks. It fails where the platform can: the table may
 * fail to open, and each process's module table may fail with a given error.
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

    /** Adds a process with its modules (in the order given), or one whose table fails. */
    RecordedProcessTable& add(std::uint32_t pid, std::string exeFile, std::vector<ModuleEntry> modules,
                              std::int32_t threads = 1, TableError error = TableError::None)
    {
        ProcessEntry entry;
        entry.th32ProcessID = pid;
        entry.cntUsage = threads;
        entry.szExeFile = std::move(exeFile);
        processes_.push_back({std::move(entry), std::move(modules), error});
        return *this;
    }

    void setOpens(bool opens) { opens_ = opens; }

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
        // A capture asks for the process it was just given: found at once, so that replaying a
        // walk of thousands of processes does not search the whole walk for each of them.
        if (next_ > 0 && next_ <= processes_.size() && processes_[next_ - 1].entry.th32ProcessID == processId)
            return modulesOf(processes_[next_ - 1], modules);
        for (const auto& p : processes_) {
            if (p.entry.th32ProcessID == processId)
                return modulesOf(p, modules);
        }
        return TableError::Vanished;
    }

    /** A module record: the name is the path's last component. */
    static ModuleEntry module(const std::string& path, std::int32_t usage, std::int32_t size)
    {
        const auto slash = path.rfind('/');
        ModuleEntry entry;
        entry.szModule = slash == std::string::npos ? path : path.substr(slash + 1);
        entry.szExePath = path;
        entry.GlblcntUsage = usage;
        entry.modBaseSize = size;
        return entry;
    }

private:
    static TableError modulesOf(const Process& p, std::vector<ModuleEntry>& modules)
    {
        if (p.error == TableError::None)
            modules = p.modules;
        return p.error;
    }

    std::vector<Process> processes_;
    bool opens_ = true;
    bool opened_ = false;
    std::size_t next_ = 0;
};

} // namespace platform
