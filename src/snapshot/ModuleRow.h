#pragma once

#include "platform/DateTime.h"
#include "snapshot/ModuleData.h"

#include <optional>
#include <string>
#include <string_view>

/** The texts of one row of a module list, as the list window, the report and the console show them. */
struct ModuleRowTexts {
    std::string module;   ///< the key: the upper-cased module name
    std::string usage;    ///< Usage, "%4d" (a negative difference keeps its sign)
    std::string size;     ///< ModuleSize, "%5d"
    std::string fileDate; ///< the short date, or empty when there is no file
    std::string fullPath; ///< ModulePath
};

/** The one formatting rule for a module row. */
ModuleRowTexts formatModuleRow(std::string_view key, const TModuleData& module,
                               const std::optional<platform::LocalDate>& fileDate);

/** The text of a comparison's change: "added", "deleted", "increase", "decrease". */
std::string_view changeName(TModuleChange change);
