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

/** Whose path the writer follows, and what it leaves at the target. */
enum class WriteRule {
    /**
     * A file the user named (`tessaly-report -o`, the window's Save). A regular file keeps its
     * permission bits, less the set-user-id and set-group-id bits; a new one gets 0666 less the
     * umask. A symbolic link to a regular file is followed, so the link stays, unless another
     * user than the caller owns the link and the folder holding it is sticky or writable by
     * others (`/tmp`): such a link is refused, as is a link to nothing. A target that exists and is not a regular file
     * (`/dev/stdout`, a terminal, a pipe, a device node) is written in place, never replaced;
     * it is opened without blocking, so a FIFO that no process reads is refused at once.
     * The folder part of the path is followed as given.
     */
    UserFile,
    /**
     * A file a service writes for a collector into a folder another user may own (node_exporter's
     * textfile folder): nothing at the target is followed or written in place. The folder itself
     * must not be a symbolic link; whatever stands at the name (a link, a device, a pipe, a file)
     * is replaced by a new regular file of mode 0644, whatever the umask, so the collector can
     * read it. Only a folder at the name is refused.
     */
    ServiceFile,
    /**
     * A file a program keeps for itself between runs (a cache): replaced as a ServiceFile is,
     * nothing at the target followed and the folder not a symbolic link, but by a file of mode
     * 0600 that its owner alone may read. It is not flushed to the disk: after a crash it may
     * be cut, which its reader tells and passes over.
     */
    PrivateFile,
};

/**
 * Writes `contents` to `path` so that no reader ever sees a part of it and nothing is lost.
 *
 * The folder is opened once and everything after happens relative to it. The bytes go to an
 * unnamed temporary file in that folder (O_TMPFILE) or, where the file system has none, to
 * one named `.NAME.tmp-XXXXXX` (so it never ends in the target's extension and a collector
 * that reads `*.prom` or `*.pdf` passes over it); they are flushed to the disk (but for a
 * PrivateFile), and the file is renamed over the target. Named temporaries of this target that a killed writer left,
 * older than a minute and the caller's own, are removed before writing. On any failure the old
 * file is kept and the temporary file is removed. A write past the file size limit fails
 * with the reason instead of ending the program by SIGXFSZ.
 *
 * Throws FileWriteError naming the path and the reason; nothing else.
 */
void writeFileAtomically(const std::string& path, std::string_view contents, WriteRule rule = WriteRule::UserFile);

} // namespace platform
