/*
 * Prepares one folded text and one stale flag per module, then answers searches from these alone.
 * Entries are tied to list positions at construction, so a list that is sorted or changed later
 * needs a new filter.
 */
#include "snapshot/ModuleFilter.h"

#include "platform/KeyCompare.h"

bool hasStaleUser(const TModuleData& module)
{
    for (std::int32_t i = 0; i < module.Processes->Count(); ++i) {
        const TProcessData* process = module.Processes->Objects(i);
        if (process && platform::isStale(process->State))
            return true;
    }
    return false;
}

ModuleFilter::ModuleFilter(const TModuleList& list)
{
    FEntries.reserve(static_cast<std::size_t>(list.Count()));
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TModuleData& module = *list.Objects(i);
        Entry entry;
        // The NUL between the parts keeps a text from matching across two of them.
        for (std::string_view part : {std::string_view(list.Strings(i)), std::string_view(module.ModulePath),
                                      std::string_view(module.Package)}) {
            entry.folded += platform::foldKey(part);
            entry.folded += '\0';
        }
        entry.stale = hasStaleUser(module);
        FEntries.push_back(std::move(entry));
    }
}

bool ModuleFilter::matches(std::int32_t index, std::string_view foldedText, bool staleOnly) const
{
    // at() throws for an index out of range, a negative one included, since the cast makes it
    // huge.
    const Entry& entry = FEntries.at(static_cast<std::size_t>(index));
    if (staleOnly && !entry.stale)
        return false;
    return foldedText.empty() || entry.folded.find(foldedText) != std::string::npos;
}

std::vector<bool> ModuleFilter::filter(std::string_view text, bool staleOnly) const
{
    // Folded once here for all entries; matches() compares as is and relies on its caller for the
    // folding.
    const std::string folded = platform::foldKey(text);
    std::vector<bool> shown(FEntries.size());
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        shown[i] = matches(static_cast<std::int32_t>(i), folded, staleOnly);
    return shown;
}
