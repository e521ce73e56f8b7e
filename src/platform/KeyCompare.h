#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/**
 * The key comparison of every list. Keys that differ only in letter case are equal, and the
 * order is a consistent total order. On Linux the two keys' Unicode simple case folds are
 * compared, byte by byte (ASCII takes a fast path; bytes that are not valid UTF-8 are compared
 * as they stand); on Windows the system's CompareStringA under the user's locale, case ignored.
 *
 * @return negative, zero or positive.
 */
int compareKeys(std::string_view a, std::string_view b) noexcept;

/** A hash of a key's fold: keys that compare equal hash equal. Builds no string. */
std::size_t hashFoldedKey(std::string_view key) noexcept;

/**
 * The Unicode simple case fold of a key (bytes that are not UTF-8 stay as they stand); keys
 * that compare equal have equal folds, and a part of a key is found in the fold of the key.
 */
std::string foldKey(std::string_view key);

/** The key a module name is listed under: a to z upper-cased, every other byte unchanged. */
std::string upperCaseAscii(std::string_view text);

} // namespace platform
