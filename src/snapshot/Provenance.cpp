#include "snapshot/Provenance.h"

#include "platform/Provenance.h"

void wantModuleProvenance(const TModuleList& modules, platform::PackageDatabase& packages)
{
    for (std::int32_t i = 0; i < modules.Count(); ++i) {
        // A mapped file's path is already resolved by the kernel: no link to follow here,
        // which keeps a repeated call (each details dialog makes one) cheap.
        if (const TModuleData* module = modules.Objects(i))
            packages.want(module->ModulePath);
    }
}

void fillModuleProvenance(TModuleList& modules, platform::PackageDatabase& packages)
{
    wantModuleProvenance(modules, packages);
    for (std::int32_t i = 0; i < modules.Count(); ++i) {
        TModuleData* module = modules.Objects(i);
        if (!module)
            continue;
        const auto provenance = platform::fileProvenance(module->ModulePath, &packages);
        if (!provenance)
            continue;
        module->Soname = provenance->elf.soname;
        module->BuildId = provenance->elf.buildId;
        if (provenance->package) {
            module->Package = provenance->package->name;
            module->PackageVersion = provenance->package->version;
        }
    }
}
