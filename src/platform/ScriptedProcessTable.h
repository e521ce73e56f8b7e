#pragma once

#include "platform/RecordedProcessTable.h"

#include <string>
#include <utility>
#include <vector>

namespace platform {

/**
 * A process table whose content a test or benchmark writes in advance, without a live /proc.
 * It fails where the platform can: the table may fail to open, and each process's module
 * table may fail with a given error.
 */
class ScriptedProcessTable : public RecordedProcessTable {
public:
    using RecordedProcessTable::RecordedProcessTable;

    /** Adds a process with its modules (in the order given), or one whose table fails. */
    ScriptedProcessTable& add(std::uint32_t pid, std::string exeFile, std::vector<ModuleEntry> modules,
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
};

} // namespace platform
