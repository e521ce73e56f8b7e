#pragma once

#include "platform/DateTime.h"
#include "platform/PackageDatabase.h"
#include "platform/ProcessTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/** One process that holds a library that is not the one on disk. */
struct StaleProcess {
    std::uint32_t processId = 0;
    /** The process's executable, as the process table names it. */
    std::string processName;
    /** Its systemd unit, empty where it is in none. */
    std::string unit;
    std::string user;
};

/** One library file that some processes run in an old build, with where it came from. */
struct StaleLibrary {
    /** The path as its processes name it. */
    std::string path;
    platform::ModuleState state = platform::ModuleState::Current;
    /**
     * The processes see the path through a root of their own (a container): this system's
     * package database and files say nothing of it, so only what the process table read
     * through that root is known.
     */
    bool foreignRoot = false;
    std::optional<std::string> package;        ///< "libssl3:amd64"
    std::optional<std::string> packageVersion; ///< the version installed now
    std::optional<std::string> runningBuildId; ///< of the build the processes run
    std::optional<std::string> diskBuildId;    ///< of the file at the path now
    /** When dpkg last installed or upgraded the package, where its log says so. */
    std::optional<platform::TDateTime> upgradedAt;
    /** Its processes, in ascending process id, each once. */
    std::vector<StaleProcess> processes;
};

/** What one walk of the process table found of old builds still running. */
struct StaleReport {
    /** False when the process table could not be read at all: nothing below is known. */
    bool captured = false;
    platform::TDateTime createdAt = 0;
    /** The host the walk ran on; empty where it is not known. */
    std::string host;
    double captureSeconds = 0;
    std::int32_t processes = 0;           ///< processes whose modules were read
    std::int32_t unreadableProcesses = 0; ///< processes passed over: another user's, or shielded
    std::int32_t endedProcesses = 0;      ///< processes that ended while the walk ran: not unreadable
    std::int32_t modules = 0;             ///< distinct module names, as the list counts them
    /**
     * One entry per (path, state, root), sorted by path, state and then the own root first: the
     * stale states, `replaced-identical` and `unknown` (reported, not counted); current and
     * special modules are left out.
     */
    std::vector<StaleLibrary> libraries;

    /** Processes that hold at least one stale library (replaced-identical ones do not count). */
    std::int32_t staleProcesses() const;
    /** Entries in a stale state. */
    std::int32_t staleLibraries() const;
    /** Entries whose state could not be judged. */
    std::int32_t unknownLibraries() const;
};

/**
 * Where the facts of a library on disk come from. Tests give their own; an empty function
 * leaves its fact unknown.
 */
struct StaleFacts {
    /** Called once with every path before the first owner() question, so one pass finds them all. */
    std::function<void(const std::vector<std::string>& paths)> prepare;
    std::function<std::optional<platform::PackageInfo>(const std::string& path)> owner;
    /** The GNU build-id of the file at the path now, empty where it has none or cannot be read. */
    std::function<std::string(const std::string& path)> buildId;
    std::function<std::optional<platform::TDateTime>(const std::string& package)> upgradedAt;
};

/**
 * The facts of this system: the package database `packages` (which must outlive the facts),
 * dpkg's log, and the files' own ELF notes.
 */
StaleFacts systemStaleFacts(platform::PackageDatabase& packages);

/**
 * Walks `table` once and groups the libraries that processes run in a build other than the
 * one on disk. The facts are asked only when there is something to report.
 */
StaleReport findStaleLibraries(platform::ProcessTable& table, const StaleFacts& facts);

/** The same, of the system's own process table with the system's facts over `packages`, on this host. */
StaleReport findStaleLibraries(platform::PackageDatabase& packages);

/** The last line of a report: "3 processes use 2 stale libraries", or that none does. */
std::string staleSummary(const StaleReport& report);

/**
 * The report as the stale-library document (format "tessaly-stale", version 1), UTF-8 JSON:
 * one entry per library with its processes, null for every fact that is not known.
 */
std::string writeStaleJson(const StaleReport& report);
