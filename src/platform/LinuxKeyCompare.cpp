#include "platform/CaseFold.h"
#include "platform/KeyCompare.h"

namespace platform {

// Linux has no locale comparison that folds case the same way in every locale: keys compare
// by their simple case folds.
int compareKeys(std::string_view a, std::string_view b) noexcept
{
    return compareFoldedKeys(a, b);
}

std::size_t hashFoldedKey(std::string_view key) noexcept
{
    return hashFold(key);
}

} // namespace platform
