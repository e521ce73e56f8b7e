#include "snapshot/StaleRow.h"

#include "platform/KeyCompare.h"

StaleLibraryTexts formatStaleLibrary(const StaleLibrary& library)
{
    StaleLibraryTexts texts;
    texts.path = library.path;
    texts.state = platform::moduleStateName(library.state);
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
    const auto slash = library.path.rfind('/');
    return platform::upperCaseAscii(slash == std::string::npos ? library.path : library.path.substr(slash + 1));
}

bool runsStaleBuild(const TModuleData& module)
{
    for (std::int32_t i = 0; i < module.Processes->Count(); ++i) {
        const TProcessData* process = module.Processes->Objects(i);
        if (process && platform::isStale(process->State))
            return true;
    }
    return false;
}
