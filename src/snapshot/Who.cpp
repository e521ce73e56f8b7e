/*
 * Finds the processes that map files matching a pattern. One walk of the process table turns the
 * per-process module lists into a map keyed by file, each entry collecting its processes. Files
 * that match by name or path go straight into the report; the rest wait until their package is
 * known and join it if the package name matches. Sorting comes last, because both routes append to
 * the same list. The package questions go through callbacks, so the walk itself does not depend on
 * a real database.
 */
#include "snapshot/Who.h"

#include "platform/KeyCompare.h"
#include "platform/OwnProcess.h"

#include <algorithm>
#include <map>

namespace {

class Matcher {
public:
    explicit Matcher(const WhoQuery& query) : pattern_(platform::foldKey(query.pattern)), exact_(query.exact) {}

    bool matches(std::string_view text) const
    {
        // An empty text matches nothing, not even an empty pattern. An empty pattern matches any
        // other text, unless the match is exact.
        if (text.empty())
            return false;
        const std::string folded = platform::foldKey(text);
        return exact_ ? folded == pattern_ : folded.find(pattern_) != std::string::npos;
    }

    bool matchesPackage(const std::string& package) const
    {
        // "libc6:amd64" is tried whole and as "libc6", so an exact query finds it either way.
        // Without a colon, find gives npos and substr keeps the whole name.
        return matches(package) || matches(std::string_view(package).substr(0, package.find(':')));
    }

private:
    std::string pattern_;
    bool exact_;
};

std::string_view lastComponent(std::string_view path)
{
    // "/usr/lib/libz.so.1" gives "libz.so.1"; a path without a slash is returned whole. The result
    // is a view into the argument and must not outlive it.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

WhoFacts systemWhoFacts(platform::PackageDatabase& packages)
{
    WhoFacts facts;
    facts.prepare = [&packages](const std::vector<std::string>& paths) {
        for (const auto& path : paths)
            packages.want(path);
    };
    facts.owner = [&packages](const std::string& path) { return packages.owner(path); };
    return facts;
}

WhoReport findModuleUsers(platform::ProcessTable& table, const WhoQuery& query, const WhoFacts& facts,
                          std::uint32_t ownProcessId)
{
    WhoReport report;
    // A table that cannot be opened leaves `captured` false, which tells this case from a walk
    // that found nothing.
    if (!table.open())
        return report;
    report.captured = true;

    // Every mapped file, by path (and whether it is a container's), with the processes that map it.
    std::map<std::pair<std::string, bool>, WhoModule> files;
    platform::ProcessEntry process;
    std::vector<platform::ModuleEntry> modules;
    while (table.nextProcess(process)) {
        if (process.th32ProcessID == ownProcessId)
            continue;
        // A process whose modules cannot be read is only counted, and the walk goes on. One that
        // has ended since it was listed counts apart from those that refuse to be read.
        if (const auto error = table.modules(process.th32ProcessID, modules); error != platform::TableError::None) {
            ++(error == platform::TableError::Vanished ? report.endedProcesses : report.unreadableProcesses);
            continue;
        }
        for (const auto& module : modules) {
            // The key includes the root flag, so the same path seen in a container and on the host
            // makes two entries.
            WhoModule& file = files[{module.szExePath, module.foreignRoot}];
            if (file.path.empty()) {
                file.path = module.szExePath;
                file.foreignRoot = module.foreignRoot;
                file.name = module.szModule.empty() ? std::string(lastComponent(module.szExePath)) : module.szModule;
            }
            // A process can map one file several times. Its modules are handled together, so
            // comparing with the last entry is enough to drop the repeats.
            if (file.processes.empty() || file.processes.back().processId != process.th32ProcessID)
                file.processes.push_back({process.th32ProcessID, process.szExeFile, process.user});
        }
    }

    const Matcher matcher(query);
    // The pointers refer to values inside `files`. They stay valid because map nodes do not move
    // and nothing is inserted or erased after the walk.
    std::vector<WhoModule*> byPackage;
    for (auto& [path, file] : files) {
        if (matcher.matches(file.name) || matcher.matches(file.path))
            report.modules.push_back(std::move(file));
        else
            byPackage.push_back(&file);
    }
    if (facts.owner) {
        if (facts.prepare) {
            std::vector<std::string> paths;
            paths.reserve(files.size());
            for (const auto& [key, file] : files)
                if (!file.foreignRoot)
                    paths.push_back(file.path);
            facts.prepare(paths);
        }
        for (WhoModule& module : report.modules)
            if (!module.foreignRoot)
                module.package = facts.owner(module.path);
        for (WhoModule* file : byPackage) {
            if (file->foreignRoot)
                continue;
            auto package = facts.owner(file->path);
            if (package && matcher.matchesPackage(package->name)) {
                file->package = std::move(package);
                report.modules.push_back(std::move(*file));
            }
        }
    }
    // Equal names are ordered by path, then host files before container files, so the order is the
    // same on every run.
    std::sort(report.modules.begin(), report.modules.end(), [](const WhoModule& a, const WhoModule& b) {
        if (const int c = platform::compareKeys(a.name, b.name); c != 0)
            return c < 0;
        return a.path != b.path ? a.path < b.path : a.foreignRoot < b.foreignRoot;
    });
    for (WhoModule& module : report.modules) {
        std::sort(module.processes.begin(), module.processes.end(),
                  [](const WhoProcess& a, const WhoProcess& b) { return a.processId < b.processId; });
        // unique removes only neighbours, so the sort by id must come first. This catches a
        // process id that the table listed more than once.
        module.processes.erase(std::unique(module.processes.begin(), module.processes.end(),
                                           [](const WhoProcess& a, const WhoProcess& b) { return a.processId == b.processId; }),
                               module.processes.end());
    }
    return report;
}

WhoReport findModuleUsers(const WhoQuery& query, platform::PackageDatabase& packages)
{
    const auto table = platform::makeSystemProcessTable();
    return findModuleUsers(*table, query, systemWhoFacts(packages), platform::ownProcessId());
}
