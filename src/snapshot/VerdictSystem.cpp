// The system's facts for the restart verdict, apart from the judging so that a program that
// brings its own facts does not link the readers of /proc, /sys and dpkg.
#include "snapshot/Verdict.h"

#include "platform/DpkgLog.h"
#include "platform/HostName.h"
#include "platform/PackageDatabase.h"

#include <memory>

// The callbacks capture `packages` by reference, so the database must outlive the returned facts
// and all their copies.
VerdictFacts systemVerdictFacts(platform::PackageDatabase& packages, const platform::RestartRoots& roots)
{
    // One reader serves several callbacks. Each holds a share of it, so it lives until the last of
    // them is destroyed, and the callbacks stay copyable, as std::function requires.
    auto reader = std::make_shared<platform::RestartFactsReader>(roots);
    VerdictFacts facts;
    facts.kernel = [reader] { return reader->kernel(); };
    facts.installedKernels = [&packages] {
        std::vector<InstalledKernel> kernels;
        constexpr std::string_view prefix = "linux-image-";
        constexpr std::string_view unsigned_ = "-unsigned";
        for (auto& package : packages.installedPackages(prefix)) {
            // Cutting by length relies on each returned name starting with the prefix.
            // "linux-image-6.1.0-18-amd64-unsigned" becomes "6.1.0-18-amd64-unsigned" here and
            // "6.1.0-18-amd64" once the suffix is gone, so signed and unsigned images name their
            // release alike.
            std::string release = package.name.substr(prefix.size());
            if (release.ends_with(unsigned_))
                release.resize(release.size() - unsigned_.size());
            // The meta packages (linux-image-amd64) name no release.
            if (release.empty() || release[0] < '0' || release[0] > '9')
                continue;
            kernels.push_back({std::move(release), std::move(package.version)});
        }
        return kernels;
    };
    facts.microcode = [reader] { return reader->microcode(); };
    facts.rebootFlag = [reader] { return reader->rebootFlag(); };
    facts.process = [reader](std::uint32_t pid, bool openFiles) { return reader->process(pid, openFiles); };
    facts.file = [reader](std::uint32_t pid, const std::string& path) { return reader->file(pid, path); };
    facts.containerName = [reader](platform::ContainerEngine engine, const std::string& id) {
        return reader->containerName(engine, id);
    };
    facts.owner = [&packages](const std::string& path) -> std::optional<std::string> {
        auto owner = packages.owner(path);
        return owner ? std::optional<std::string>(owner->name) : std::nullopt;
    };
    // The log object is shared by the copies of the callback, so they all ask the same one.
    auto log = std::make_shared<platform::DpkgLog>();
    facts.upgradedAt = [log](const std::string& package) -> std::optional<double> {
        const auto when = log->upgradedAt(package);
        return when ? std::optional<double>(platform::unixSeconds(*when)) : std::nullopt;
    };
    facts.userName = [](std::uint32_t uid) { return platform::RestartFactsReader::userName(uid); };
    return facts;
}

RestartVerdict needsRestart(platform::PackageDatabase& packages, StaleReport* walked)
{
    // The table must stay alive through the judging call below, which works on it by reference.
    const auto table = platform::makeSystemProcessTable();
    RestartVerdict verdict = needsRestart(*table, systemStaleFacts(packages), systemVerdictFacts(packages), walked);
    verdict.host = platform::hostName();
    // `walked` may be null. Otherwise its host is set after the judging, to the same name as the
    // verdict's.
    if (walked)
        walked->host = verdict.host;
    return verdict;
}
