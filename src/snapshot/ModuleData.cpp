/*
 * Builds module entries and copies them. Both copy functions start from copyWithoutUsers and
 * differ only in the users: one clones each process, the other takes over the source's list.
 */
#include "snapshot/ModuleData.h"

TModuleData::TModuleData(const std::string& processName, const platform::ProcessEntry& process,
                         const platform::ModuleEntry& module)
    : ModuleSize(module.modBaseSize), ModulePath(module.szExePath), Usage(module.GlblcntUsage),
      Processes(std::make_unique<TProcessList>(true))
{
    Processes->AddObject(processName, std::make_unique<TProcessData>(process, module));
}

TModuleData::TModuleData(std::int32_t moduleSize, std::string modulePath, std::int32_t usage)
    : ModuleSize(moduleSize), ModulePath(std::move(modulePath)), Usage(usage),
      Processes(std::make_unique<TProcessList>(true))
{
}

namespace {

/** A copy of `source` with no users yet. */
std::unique_ptr<TModuleData> copyWithoutUsers(const TModuleData& source)
{
    // TModuleData has no copy constructor, so the fields are carried over by hand: a new field has
    // to be added here, or copies lose it. Change is left at its default.
    auto copy = std::make_unique<TModuleData>(source.ModuleSize, source.ModulePath, source.Usage);
    copy->Soname = source.Soname;
    copy->BuildId = source.BuildId;
    copy->Package = source.Package;
    copy->PackageVersion = source.PackageVersion;
    return copy;
}

} // namespace

std::unique_ptr<TModuleData> TModuleData::CreateCopy(const TModuleData& source)
{
    auto copy = copyWithoutUsers(source);
    for (std::int32_t i = 0; i < source.Processes->Count(); ++i)
        copy->Processes->AddObject(source.Processes->Strings(i), TProcessData::CreateCopy(*source.Processes->Objects(i)));
    return copy;
}

std::unique_ptr<TModuleData> TModuleData::CreateCopyTakingUsers(TModuleData& source)
{
    auto copy = copyWithoutUsers(source);
    // A swap instead of a move: `source` receives the copy's new, empty list, so its Processes is
    // not null and can still be counted.
    std::swap(copy->Processes, source.Processes);
    return copy;
}
