#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

/** A file that could not be written: what() is "PATH: reason". */
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/**
 * Writes `contents` to `path` so that no reader ever sees a part of it and nothing is lost.
 *
 * - A regular file or a new path: the bytes go to a temporary file in the same folder, named
 *   `.NAME.tmp-XXXXXX` (so it never ends in the target's extension and a collector that reads
 *   `*.prom` or `*.pdf` passes over it), are flushed to the disk and renamed over the target.
 *   A regular file keeps its permission bits; a symbolic link to one is followed, so the link
 *   stays. On any failure the old file is kept and the temporary file is removed.
 * - A target that exists and is not a regular file (`/dev/stdout`, a terminal, a pipe, a
 *   device node) is written in place, never replaced. It is opened without blocking: a FIFO
 *   that no process reads is refused at once instead of waiting for a reader.
 *
 * Throws FileWriteError naming the path and the reason; nothing else.
 */
void writeFileAtomically(const std::string& path, std::string_view contents);

} // namespace platform
