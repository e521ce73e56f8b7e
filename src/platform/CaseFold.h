#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

/**
 * Unicode's simple case folding of UTF-8 keys (ASCII on a fast path; bytes that are not UTF-8
 * stand for themselves). foldKey() gives the fold on every platform; on Linux the key comparison
 * is this one.
 */

/** The order of the two keys' folds, byte by byte: negative, zero or positive. */
int compareFoldedKeys(std::string_view a, std::string_view b) noexcept;

/** A hash of a key's fold: keys with equal folds hash equal. Builds no string. */
std::size_t hashFold(std::string_view key) noexcept;

} // namespace platform
