#pragma once

#include "snapshot/ModuleData.h"
#include "snapshot/ModuleTable.h"
#include "snapshot/Stale.h"

#include <string>

/** The texts of a library row of the stale-library list, as its window and its report show them. */
struct StaleLibraryTexts {
    std::string path;           ///< without the kernel's " (deleted)" note
    std::string state;          ///< "deleted", "replaced", "modified", "replaced-identical"
    std::string package;        ///< "libssl3:amd64 3.0.15-1~deb12u1", the name alone, or empty
    std::string upgradedAt;     ///< the default date-time text, or empty where the log does not tell
};

/** The texts of a process row below its library. */
struct StaleProcessTexts {
    std::string processId;      ///< as this platform's tools show it (decimal on Linux)
    std::string processName;    ///< its executable
    std::string unit;           ///< its systemd unit, or empty
    std::string user;
};

/**
 * The command that restarts a process's systemd unit, as its row menu copies it: "sudo
 * systemctl restart nginx.service" for a system unit, "systemctl --user restart app.scope"
 * for a user's unit, "sudo systemctl daemon-reexec" for systemd itself (init.scope); empty for
 * a process in no unit.
 */
std::string restartCommand(const std::string& unit);

/**
 * The stale libraries as a table: one line per library and process (a library without a
 * process has one line), with a header line; times as ISO 8601, unknown facts empty.
 */
std::string staleTable(const StaleReport& report, ModuleTableFormat format);

/** The one formatting rule for a library row. */
StaleLibraryTexts formatStaleLibrary(const StaleLibrary& library);
/** The one formatting rule for a process row. */
StaleProcessTexts formatStaleProcess(const StaleProcess& process);

/** The key of the module a stale library is a file of: its file name upper-cased, as module lists key it. */
std::string staleLibraryKey(const StaleLibrary& library);

/** Whether some process of `module` runs a build of it that is no longer on disk. */
bool runsStaleBuild(const TModuleData& module);

/**
 * What the processes of `module` run of it, the most telling first: deleted, replaced or
 * modified where one process runs such an old build, else replaced-identical, else current.
 */
platform::ModuleState moduleState(const TModuleData& module);

/**
 * The module's path as a user can use it: without the kernel's " (deleted)" note where a
 * process runs a build whose name is gone (a file really named so keeps it).
 */
std::string usablePath(const TModuleData& module);

/** The module file's own name in its own case: the last part of usablePath(). */
std::string moduleFileName(const TModuleData& module);
