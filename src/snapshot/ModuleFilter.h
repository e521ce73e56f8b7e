#pragma once

#include "snapshot/ModuleData.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/** Whether any process of the module runs a build of it that is no longer on disk. */
bool hasStaleUser(const TModuleData& module);

/**
 * The find text of a module list: which entries hold a text in their name, path or package,
 * case-folded as keys are. The folded texts are made once, so that each further text costs
 * one substring search per entry.
 */
class ModuleFilter {
public:
    explicit ModuleFilter(const TModuleList& list);

    /** Entry i holds `text` (empty: every entry), and has a stale user where `staleOnly`. */
    bool matches(std::int32_t index, std::string_view foldedText, bool staleOnly) const;
    /** One flag per entry, in list order. */
    std::vector<bool> filter(std::string_view text, bool staleOnly) const;
    std::int32_t count() const { return static_cast<std::int32_t>(FEntries.size()); }

private:
    struct Entry {
        std::string folded; // name, path and package, folded, each closed by a NUL
        bool stale = false;
    };
    std::vector<Entry> FEntries;
};
