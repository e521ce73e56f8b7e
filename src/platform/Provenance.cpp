#include "platform/Provenance.h"

#include <climits>
#include <cstdlib>

namespace platform {

void wantProvenance(const std::string& path, PackageDatabase& packages)
{
    const std::string real = resolvedPath(path);
    packages.want(real);
    if (real != path)
        packages.want(path);
}

std::optional<FileProvenance> fileProvenance(const std::string& path, PackageDatabase* packages, const std::string& debugRoot)
{
    auto elf = readElfFacts(path);
    if (!elf)
        return std::nullopt;
    if (const auto mapped = mappedFileTarget(path)) {
        // A build a process runs, read through its mapping: named and owned as the path it
        // was mapped at. The package's version is the one installed now, which this build is
        // not where the file on disk is another: then the version is not known.
        FileProvenance p;
        p.realPath = *mapped;
        p.elf = std::move(*elf);
        if (packages)
            p.package = packages->owner(p.realPath);
        if (p.package) {
            const auto disk = readElfFacts(p.realPath);
            if (!disk || disk->buildId.empty() || disk->buildId != p.elf.buildId)
                p.package->version.clear();
        }
        p.debugSymbols = debugSymbolsInstalled(p.elf.buildId, debugRoot);
        return p;
    }
    FileProvenance p;
    p.realPath = resolvedPath(path);
    p.elf = std::move(*elf);
    if (packages) {
        p.package = packages->owner(p.realPath);
        if (!p.package && p.realPath != path)
            p.package = packages->owner(path);
    }
    p.debugSymbols = debugSymbolsInstalled(p.elf.buildId, debugRoot);
    return p;
}

} // namespace platform
