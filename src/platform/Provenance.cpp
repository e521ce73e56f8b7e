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

std::optional<FileProvenance> fileProvenance(const std::string& path, PackageDatabase& packages, const std::string& debugRoot)
{
    auto elf = readElfFacts(path);
    if (!elf)
        return std::nullopt;
    FileProvenance p;
    p.realPath = resolvedPath(path);
    p.elf = std::move(*elf);
    p.package = packages.owner(p.realPath);
    if (!p.package && p.realPath != path)
        p.package = packages.owner(path);
    p.debugSymbols = debugSymbolsInstalled(p.elf.buildId, debugRoot);
    return p;
}

} // namespace platform
