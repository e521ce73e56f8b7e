/*
 * Formats a module's numbers, date and path as row texts, and names a comparison's change.
 */
#include "snapshot/ModuleRow.h"

#include <cstdio>

ModuleRowTexts formatModuleRow(std::string_view key, const TModuleData& module,
                               const std::optional<platform::LocalDate>& fileDate)
{
    // The width in the format is a minimum, so longer numbers are not cut; a 32-bit value takes at
    // most 11 characters, which fits with the NUL.
    char usage[16];
    char size[16];
    std::snprintf(usage, sizeof usage, "%4d", static_cast<int>(module.Usage));
    std::snprintf(size, sizeof size, "%5d", static_cast<int>(module.ModuleSize));
    return ModuleRowTexts{std::string(key), usage, size, fileDate ? platform::formatShortDate(*fileDate) : std::string(),
                          module.ModulePath};
}

std::string_view changeName(TModuleChange change)
{
    switch (change) {
    case chAdded:
        return "added";
    case chDeleted:
        return "deleted";
    case chIncrease:
        return "increase";
    case chDecrease:
        return "decrease";
    }
    // Reached only by a value outside the four enumerators, which the byte-sized enum can hold.
    return "added";
}
