#pragma once

#include <cstddef>
#include <string>

namespace platform {

/**
 * The whole of the regular file at `path` into `text`, for the small files of the system that
 * are read at once (/proc and /sys texts, which give no size, as well as ordinary files). The
 * open does not block (see InputFile). False, with `text` incomplete, where the file cannot be
 * opened or read, or holds more than `limit` bytes.
 */
bool readWholeFile(const std::string& path, std::string& text, std::size_t limit);

} // namespace platform
