#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/**
 * The key comparison of every list: the two keys' Unicode simple case folds are compared.
 * Keys that differ only in letter case are equal; the order is the byte order of the folded
 * keys, a consistent total order. ASCII takes a fast path; bytes that are not valid UTF-8 are
 * compared as they stand.
 *
 * @return negative, zero or positive.
 */
int compareKeys(std::string_view a, std::string_view b) noexcept;

/** A hash of a key's fold: keys that compare equal hash equal. Builds no string. */
std::size_t hashFoldedKey(std::string_view key) noexcept;

/** The simple case fold of a key, as compareKeys() sees it; equal keys have equal folds. */
std::string foldKey(std::string_view key);

/** The key a module name is listed under: a to z upper-cased, every other byte unchanged. */
std::string upperCaseAscii(std::string_view text);

} // namespace platform
