/*
 * Turns stale-library records into the texts, table lines and restart commands that users see, and
 * sums up for a module what its processes run of it. The row formatters and the table take
 * finished records and judge no staleness themselves. The module functions build on one another:
 * moduleState() ranks the states of the processes, usablePath() uses the winning state to decide
 * whether the kernel's note may be cut, and moduleFileName() takes the last part of that path. No
 * function keeps anything between calls.
 */
#include "snapshot/StaleRow.h"

#include "platform/DateTime.h"
#include "platform/KeyCompare.h"

StaleLibraryTexts formatStaleLibrary(const StaleLibrary& library)
{
    StaleLibraryTexts texts;
    texts.path = library.path;
    texts.state = platform::moduleStateName(library.state);
    // The version is looked at only inside this branch, so a version without a package name is not
    // shown.
    if (library.package) {
        texts.package = *library.package;
        if (library.packageVersion)
            texts.package += ' ' + *library.packageVersion;
    }
    if (library.upgradedAt)
        texts.upgradedAt = platform::formatDateTime(*library.upgradedAt);
    return texts;
}

StaleProcessTexts formatStaleProcess(const StaleProcess& process)
{
    return StaleProcessTexts{platform::formatProcessId(process.processId), process.processName, process.unit,
                             process.user};
}

std::string staleLibraryKey(const StaleLibrary& library)
{
    // "/usr/lib/libssl.so.3" gives "LIBSSL.SO.3"; a path without a slash is the key as a whole.
    const auto slash = library.path.rfind('/');
    return platform::upperCaseAscii(slash == std::string::npos ? library.path : library.path.substr(slash + 1));
}

bool runsStaleBuild(const TModuleData& module)
{
    for (std::int32_t i = 0; i < module.Processes->Count(); ++i) {
        // An entry of the list may be null and is passed over, here and in moduleState().
        const TProcessData* process = module.Processes->Objects(i);
        if (process && platform::isStale(process->State))
            return true;
    }
    return false;
}

platform::ModuleState moduleState(const TModuleData& module)
{
    using platform::ModuleState;
    ModuleState best = ModuleState::Current;
    // The rank orders states by how much they tell, not by their enum values. A state without a
    // case ranks 0, the same as Current, and since only a higher rank replaces the best one, such
    // a state is never returned.
    const auto rank = [](ModuleState state) {
        switch (state) {
        case ModuleState::Deleted: return 4;
        case ModuleState::Replaced: return 3;
        case ModuleState::Modified: return 2;
        case ModuleState::ReplacedIdentical: return 1;
        default: return 0;
        }
    };
    for (std::int32_t i = 0; i < module.Processes->Count(); ++i) {
        const TProcessData* process = module.Processes->Objects(i);
        if (process && rank(process->State) > rank(best))
            best = process->State;
    }
    return best;
}

std::string usablePath(const TModuleData& module)
{
    using platform::ModuleState;
    const ModuleState state = moduleState(module);
    // A capture names a file without the kernel's note; a document of an older version may
    // still carry it, and there it is the kernel's only where the mapped file's name is gone.
    constexpr std::string_view note = " (deleted)";
    const std::string& path = module.ModulePath;
    // Modified is left out on purpose of the rule: there the name still exists on disk, so an
    // ending " (deleted)" belongs to the file's own name.
    const bool gone = state == ModuleState::Deleted || state == ModuleState::Replaced || state == ModuleState::ReplacedIdentical;
    // The path must be longer than the note, so the result is never empty: "/usr/lib/a.so
    // (deleted)" becomes "/usr/lib/a.so", while a path that is just the note stays as it is.
    if (gone && path.size() > note.size() && path.compare(path.size() - note.size(), note.size(), note) == 0)
        return path.substr(0, path.size() - note.size());
    return path;
}

std::string moduleFileName(const TModuleData& module)
{
    const std::string path = usablePath(module);
    // A Unix path has only "/" between its parts (a backslash is part of a name); a Windows
    // path has either.
    const std::size_t slash = !path.empty() && path[0] == '/' ? path.rfind('/') : path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string restartCommand(const std::string& unit)
{
    if (unit.empty())
        return {};
    if (unit == "init.scope")
        return "sudo systemctl daemon-reexec";
    // A user's unit stands below user@UID.service: that user restarts it in their own manager.
    constexpr std::string_view manager = "user@";
    if (unit.compare(0, manager.size(), manager) == 0) {
        const std::size_t slash = unit.find('/');
        if (slash != std::string::npos && slash + 1 < unit.size())
            return "systemctl --user restart " + unit.substr(slash + 1);
    }
    return "sudo systemctl restart " + unit;
}

std::string staleTable(const StaleReport& report, ModuleTableFormat format)
{
    std::string out;
    appendTableRow(out, {"Library", "State", "Package", "Package Version", "Upgraded At", "Running Build-ID", "On-Disk Build-ID",
                         "Process ID", "Executable", "Unit", "User"},
                   format);
    for (const StaleLibrary& library : report.libraries) {
        const std::string upgraded = library.upgradedAt ? platform::isoDateTime(*library.upgradedAt) : std::string();
        const auto line = [&](const StaleProcess* process) {
            const std::string pid = process ? platform::formatProcessId(process->processId) : std::string();
            appendTableRow(out,
                           {library.path, platform::moduleStateName(library.state), library.package.value_or(""),
                            library.packageVersion.value_or(""), upgraded, library.runningBuildId.value_or(""),
                            library.diskBuildId.value_or(""), pid, process ? process->processName : std::string_view(),
                            process ? process->unit : std::string_view(), process ? process->user : std::string_view()},
                           format);
        };
        // A null process leaves the four process columns empty, so every line has as many cells as
        // the header.
        if (library.processes.empty())
            line(nullptr);
        for (const StaleProcess& process : library.processes)
            line(&process);
    }
    return out;
}
