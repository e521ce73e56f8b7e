/*
 * Walks a process table, groups the modules that are not plainly the file on disk into one entry
 * per path, state and root, and turns the result into a summary line or a JSON document. The walk
 * comes first and collects what the processes themselves show; only then are the package, version,
 * build-id and upgrade time filled in through the callbacks of StaleFacts. Entries under a foreign
 * root skip that second step. The report carries more states than the stale ones, so the counting
 * methods filter by state again each time they are called.
 */
#include "snapshot/Stale.h"

#include "platform/KeyCompare.h"
#include "snapshot/JsonWriter.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace {

/** Whether the report names a library in this state: the stale ones, identical reinstalls, the unjudged. */
bool reported(platform::ModuleState state)
{
    return platform::isStale(state) || state == platform::ModuleState::ReplacedIdentical
        || state == platform::ModuleState::Unknown;
}

// Completes the entries in place, after the walk. The order within an entry matters: the upgrade
// time is looked up by the package name that the owner step has just set.
void addFacts(std::vector<StaleLibrary>& libraries, const StaleFacts& facts)
{
    // The list can name a path twice, since entries of one path in different states stay apart,
    // and it is empty when all entries are under a foreign root.
    if (facts.prepare) {
        std::vector<std::string> paths;
        paths.reserve(libraries.size());
        for (const auto& library : libraries)
            if (!library.foreignRoot)
                paths.push_back(library.path);
        facts.prepare(paths);
    }
    for (auto& library : libraries) {
        if (library.foreignRoot)
            continue;
        // A package with an empty version leaves `packageVersion` unset, so the document shows
        // null and not an empty string.
        if (facts.owner) {
            if (auto owner = facts.owner(library.path)) {
                library.package = owner->name;
                if (!owner->version.empty())
                    library.packageVersion = owner->version;
            }
        }
        // A deleted library has nothing at its path to read a build-id from; where the process
        // table read it, it did so as the processes see the path.
        if (facts.buildId && !library.diskBuildId && library.state != platform::ModuleState::Deleted) {
            auto id = facts.buildId(library.path);
            if (!id.empty())
                library.diskBuildId = std::move(id);
        }
        if (facts.upgradedAt && library.package)
            library.upgradedAt = facts.upgradedAt(*library.package);
    }
}

} // namespace

// Counts processes, not uses: if process 10 holds two stale libraries and process 11 one of them,
// the set ends with two ids and the result is 2.
std::int32_t StaleReport::staleProcesses() const
{
    std::unordered_set<std::uint32_t> ids;
    for (const auto& library : libraries) {
        if (!platform::isStale(library.state))
            continue;
        for (const auto& process : library.processes)
            ids.insert(process.processId);
    }
    return static_cast<std::int32_t>(ids.size());
}

std::int32_t StaleReport::staleLibraries() const
{
    return static_cast<std::int32_t>(
        std::count_if(libraries.begin(), libraries.end(), [](const StaleLibrary& l) { return platform::isStale(l.state); }));
}

// These entries are in the report but not in staleLibraries(), so a report can have entries while
// its stale count is 0.
std::int32_t StaleReport::unknownLibraries() const
{
    return static_cast<std::int32_t>(std::count_if(libraries.begin(), libraries.end(), [](const StaleLibrary& l) {
        return l.state == platform::ModuleState::Unknown;
    }));
}

StaleReport findStaleLibraries(platform::ProcessTable& table, const StaleFacts& facts)
{
    // The steady clock measures the duration, so a change of the system time during the walk can't
    // distort it; `createdAt` takes the wall time separately.
    const auto started = std::chrono::steady_clock::now();
    StaleReport report;
    report.createdAt = platform::now();
    // `captured` stays false and the counts stay 0 here, which is how a caller tells a failed open
    // from a walk that found nothing.
    if (!table.open())
        return report;
    report.captured = true;

    // The map's order becomes the order of the report: by path, then state, then root, where false
    // sorts before true and puts the own root first.
    std::map<std::tuple<std::string, platform::ModuleState, bool>, StaleLibrary> found;
    std::unordered_set<std::string> names;
    platform::ProcessEntry process;
    std::vector<platform::ModuleEntry> modules;
    while (table.nextProcess(process)) {
        // Another user's process, or one that ended meanwhile, is counted, never the end of the walk.
        if (const auto error = table.modules(process.th32ProcessID, modules); error != platform::TableError::None) {
            // The conditional picks one of the two counters and the increment acts on that counter
            // itself. Such a process is not added to `processes`.
            ++(error == platform::TableError::Vanished ? report.endedProcesses : report.unreadableProcesses);
            continue;
        }
        ++report.processes;
        for (const auto& module : modules) {
            // Names are gathered before the state filter, so current modules count too.
            // Upper-casing makes "libfoo.so" and "LIBFOO.SO" one name, and the same name under two
            // paths is also counted once.
            names.insert(platform::upperCaseAscii(module.szModule));
            if (!reported(module.state))
                continue;
            // If process 10 has a path as Deleted and process 11 has it as Unknown, two entries
            // result. Where the key exists already, the entry is returned unchanged and only gains
            // ids and processes.
            auto [it, added] = found.try_emplace({module.szExePath, module.state, module.foreignRoot});
            StaleLibrary& library = it->second;
            if (added) {
                library.path = module.szExePath;
                library.state = module.state;
                library.foreignRoot = module.foreignRoot;
            }
            // The first non-empty id found stays. Build-ids are not part of the key, so later
            // processes of the same entry don't change it.
            if (!library.runningBuildId && !module.runningBuildId.empty())
                library.runningBuildId = module.runningBuildId;
            if (!library.diskBuildId && !module.diskBuildId.empty())
                library.diskBuildId = module.diskBuildId;
            // Processes come in ascending id, so a process met again is the last one added.
            if (library.processes.empty() || library.processes.back().processId != process.th32ProcessID)
                library.processes.push_back({process.th32ProcessID, process.szExeFile, process.unit, process.user});
        }
    }
    report.modules = static_cast<std::int32_t>(names.size());
    report.libraries.reserve(found.size());
    // The libraries are moved out of the map, which is not used again; each holds its own copy of
    // the path, state and root from the key.
    for (auto& [key, library] : found)
        report.libraries.push_back(std::move(library));
    if (!report.libraries.empty())
        addFacts(report.libraries, facts);
    report.captureSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

std::string staleSummary(const StaleReport& report)
{
    const auto processes = report.staleProcesses();
    const auto libraries = report.staleLibraries();
    // The sentence is chosen by the stale count alone, so it also stands for a report with only
    // identical or unknown entries, or one whose table didn't open; `captured` tells the latter
    // apart.
    if (libraries == 0)
        return "No process uses a deleted or replaced library.";
    return std::to_string(processes) + (processes == 1 ? " process uses " : " processes use ") +
           std::to_string(libraries) + (libraries == 1 ? " stale library" : " stale libraries");
}

std::string writeStaleJson(const StaleReport& report)
{
    std::string text;
    {
        JsonWriter out(text);
        out.beginObject();
        out.member("format", "tessaly-stale");
        out.member("version", 1);
        out.member("createdAt", platform::isoDateTime(report.createdAt));
        // Plain strings use empty for "not known" and go through stringOrNull; the facts held as
        // optionals go through optional. Either way the key is present.
        out.key("host").stringOrNull(report.host);
        out.member("unreadableProcesses", report.unreadableProcesses);
        out.key("libraries").beginArray();
        for (const auto& library : report.libraries) {
            out.beginObject();
            out.member("path", library.path);
            out.member("state", platform::moduleStateName(library.state));
            out.member("foreignRoot", library.foreignRoot);
            out.key("package").optional(library.package);
            out.key("packageVersion").optional(library.packageVersion);
            out.key("runningBuildId").optional(library.runningBuildId);
            out.key("diskBuildId").optional(library.diskBuildId);
            out.key("upgradedAt");
            // The time has to be formatted as text first, so null is written by hand here.
            if (library.upgradedAt)
                out.string(platform::isoDateTime(*library.upgradedAt));
            else
                out.null();
            out.key("processes").beginArray();
            for (const auto& p : library.processes) {
                out.beginObject();
                out.member("processId", p.processId);
                out.member("processName", p.processName);
                out.key("unit").stringOrNull(p.unit);
                out.key("user").stringOrNull(p.user);
                out.endObject();
            }
            out.endArray();
            out.endObject();
        }
        out.endArray();
        out.endObject();
    }
    return text + "\n";
}
