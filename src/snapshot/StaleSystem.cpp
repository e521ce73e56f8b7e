// The system's facts for the stale-library report, apart from the grouping so that a program
// that brings its own facts does not link the package database.
#include "snapshot/Stale.h"

#include "platform/DpkgLog.h"
#include "platform/ElfFile.h"
#include "platform/HostName.h"

#include <memory>

StaleFacts systemStaleFacts(platform::PackageDatabase& packages)
{
    StaleFacts facts;
    facts.prepare = [&packages](const std::vector<std::string>& paths) {
        for (const auto& path : paths)
            packages.want(path);
    };
    facts.owner = [&packages](const std::string& path) { return packages.owner(path); };
    facts.buildId = [](const std::string& path) {
        const auto elf = platform::readElfFacts(path);
        return elf ? elf->buildId : std::string();
    };
    auto log = std::make_shared<platform::DpkgLog>();
    facts.upgradedAt = [log](const std::string& package) { return log->upgradedAt(package); };
    return facts;
}

StaleReport findStaleLibraries(platform::PackageDatabase& packages)
{
    const auto table = platform::makeSystemProcessTable();
    StaleReport report = findStaleLibraries(*table, systemStaleFacts(packages));
    report.host = platform::hostName();
    return report;
}
