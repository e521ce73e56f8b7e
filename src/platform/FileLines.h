#pragma once

#include "platform/RegularFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

/** The longest line the readers of system files take; a longer one is passed over and counted. */
constexpr std::size_t kLongestLine = 64 * 1024;

/** What a reading of a file's lines met. */
struct FileLines {
    /** False where the path names no readable regular file (a FIFO, a device, a folder, nothing). */
    bool read = false;
    /** Lines longer than kLongestLine, passed over. */
    std::size_t overlong = 0;
};

/**
 * Calls `line` with each line of the regular file at `path`, without its newline, reading it in
 * pieces through `buffer` (reused), so that neither a big file nor one endless line is ever held
 * whole: memory stays at twice the longest line. A line longer than kLongestLine is not handed
 * over; `overlong` is called in its place, so that readers of lines in groups keep their count.
 * Anything but a regular file is refused without waiting on it.
 */
template <class Line, class Overlong>
FileLines forEachLineOfFile(const std::string& path, std::string& buffer, Line line, Overlong overlong)
{
    FileLines result;
    const RegularFile file(path);
    if (!file.isOpen())
        return result;
    if (buffer.size() < 2 * kLongestLine)
        buffer.resize(2 * kLongestLine);
    std::uint64_t offset = 0;
    std::size_t kept = 0;   // the start of a line the last piece cut
    bool skipping = false;  // within a line already known to be too long
    auto passOver = [&] {
        ++result.overlong;
        overlong();
    };
    for (;;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(buffer.size() - kept, file.size() - offset));
        if (n > 0 && !file.read(offset, buffer.data() + kept, n))
            return result;
        offset += n;
        const std::size_t filled = kept + n;
        const std::string_view text(buffer.data(), filled);
        if (n == 0) {
            if (skipping)
                passOver();
            else if (filled > 0)
                line(text);
            break;
        }
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1) {
            if (skipping || end - at > kLongestLine) {
                skipping = false;
                passOver();
            } else {
                line(text.substr(at, end - at));
            }
        }
        kept = filled - at;
        if (skipping || kept > kLongestLine) {
            skipping = true;  // the rest of this line is read and dropped
            kept = 0;
        }
        std::memmove(buffer.data(), buffer.data() + at, kept);
    }
    result.read = true;
    return result;
}

/** The same, where an overlong line is simply passed over. */
template <class Line>
FileLines forEachLineOfFile(const std::string& path, std::string& buffer, Line line)
{
    return forEachLineOfFile(path, buffer, line, [] {});
}

} // namespace platform
