#pragma once

#include <string_view>

namespace platform {

/**
 * Compares two Debian package versions as dpkg does: the epoch as a number (none is 0), then
 * the upstream version and the revision (after the last hyphen; none is "0"), each by dpkg's
 * rule of alternating non-digit runs (letters before other characters, `~` before anything,
 * even the end) and digit runs compared as numbers. Negative, zero or positive as `a` sorts
 * before, equal to or after `b`.
 */
int compareDebianVersions(std::string_view a, std::string_view b);

} // namespace platform
