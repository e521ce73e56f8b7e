#pragma once

#include "platform/PackageDatabase.h"
#include "platform/ProcessTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/** One process that maps a module. */
struct WhoProcess {
    std::uint32_t processId = 0;
    /** The process's executable, as the process table names it. */
    std::string executable;
    std::string user;
};

/** One mapped file and the processes that map it, in ascending process id, each once. */
struct WhoModule {
    /** The file's name, the last component of its path. */
    std::string name;
    std::string path;
    /** The processes see the path through a root of their own (a container): no package of this system's. */
    bool foreignRoot = false;
    std::optional<platform::PackageInfo> package;
    std::vector<WhoProcess> processes;
};

struct WhoReport {
    /** False when the process table could not be read at all. */
    bool captured = false;
    std::int32_t unreadableProcesses = 0; ///< another user's processes, or shielded ones
    std::int32_t endedProcesses = 0;      ///< processes that ended while the walk ran: not unreadable
    /** The matching modules, sorted by name and then path. */
    std::vector<WhoModule> modules;
};

/**
 * What a module must match: its name, its path or its package's name (with or without the
 * architecture) contains `pattern`, case folded; with `exact`, one of them is the whole pattern.
 */
struct WhoQuery {
    std::string pattern;
    bool exact = false;
};

/** Where the packages of module files come from. Tests give their own; empty ones know none. */
struct WhoFacts {
    /** Called once with every path before the first owner() question, so one pass finds them all. */
    std::function<void(const std::vector<std::string>& paths)> prepare;
    std::function<std::optional<platform::PackageInfo>(const std::string& path)> owner;
};

/** The facts of this system: the package database `packages`, which must outlive the facts. */
WhoFacts systemWhoFacts(platform::PackageDatabase& packages);

/**
 * Walks `table` once and gathers, file by file, the processes that map a module `query`
 * matches. The process that runs this walk is left out: it maps what it maps only to answer.
 */
WhoReport findModuleUsers(platform::ProcessTable& table, const WhoQuery& query, const WhoFacts& facts,
                          std::uint32_t ownProcessId);

/** The same, over the system's process table and the packages of `packages`. */
WhoReport findModuleUsers(const WhoQuery& query, platform::PackageDatabase& packages);
