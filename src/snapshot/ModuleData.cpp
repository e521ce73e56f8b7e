#include "snapshot/ModuleData.h"

#include <memory>

TModuleData::TModuleData(const std::string& processName, const platform::ProcessEntry& process,
                         const platform::ModuleEntry& module)
    : ModuleSize(module.modBaseSize), ModulePath(module.szExePath), Usage(module.GlblcntUsage),
      Processes(new TProcessList(true))
{
    try {
        Processes->AddObject(processName, new TProcessData(process, module));
    } catch (...) {
        delete Processes;
        throw;
    }
}

TModuleData::TModuleData(std::int32_t moduleSize, std::string modulePath, std::int32_t usage)
    : ModuleSize(moduleSize), ModulePath(std::move(modulePath)), Usage(usage), Processes(new TProcessList(true))
{
}

TModuleData::~TModuleData()
{
    delete Processes;
}

TModuleData* TModuleData::CreateCopy(const TModuleData& source)
{
    auto copy = std::make_unique<TModuleData>(source.ModuleSize, source.ModulePath, source.Usage);
    copy->Soname = source.Soname;
    copy->BuildId = source.BuildId;
    copy->Package = source.Package;
    copy->PackageVersion = source.PackageVersion;
    for (std::int32_t i = 0; i < source.Processes->Count(); ++i) {
        auto process = std::unique_ptr<TProcessData>(TProcessData::CreateCopy(*source.Processes->Objects(i)));
        copy->Processes->AddObject(source.Processes->Strings(i), process.get());
        process.release();
    }
    return copy.release();
}
