#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/**
 * The PROCMAP_QUERY ioctl of `/proc/PID/maps` (Linux 6.11): the mappings of a process one by
 * one, in binary, with the raw bytes of each file's path and, asked for, its GNU build-id.
 */

/** How a walk of one process's mappings ended. */
enum class QueryOutcome : std::uint8_t {
    Done,        ///< every file-backed mapping was given
    NoIoctl,     ///< the kernel, or the file, has no such ioctl
    Refused,     ///< the process belongs to another user
    TextInstead, ///< this process is to be read from the text (a kernel thread, an odd reply)
};

/** One mapping as the ioctl gives it. */
struct QueriedMapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t device = 0; ///< major << 32 | minor
    std::uint64_t inode = 0;
    bool writable = false;
    bool executable = false;
    bool shared = false;
    /**
     * A file's path, raw bytes (a newline is a newline) with the kernel's " (deleted)" note;
     * for memory of no file the kernel's name of it ("[heap]", "[anon:NAME]") or nothing.
     */
    std::string_view path;
};

/** Where the walk hands each mapping. */
class MappingSink {
public:
    /** A mapping of a file: its path begins with '/'. */
    virtual void add(const QueriedMapping& mapping) = 0;
    /** Any other mapping (heap, stack, JIT code, a vDSO), handed over only where the walk was asked for them. */
    virtual void addAnonymous(const QueriedMapping&) {}

protected:
    ~MappingSink() = default;
};

/**
 * Walks every file-backed mapping of the open maps file `mapsFd` in address order into `sink`;
 * with `anonymousToo`, every other mapping as well, in the same walk (the kernel then replies
 * once per mapping rather than skipping the others itself, which still costs less than a
 * second walk over the whole address space). `name` is the buffer for the paths (grown to
 * PATH_MAX). A reply that does not move forward, or names more than the buffer holds, ends the
 * walk with TextInstead: not trusted.
 */
QueryOutcome queryMappings(int mapsFd, std::vector<char>& name, MappingSink& sink, bool anonymousToo = false);

/**
 * The GNU build-id of the file mapped at `address`, in lower-case hex, where the mapping there
 * is still the file with `inode`. False where the kernel does not tell; `noIoctl` is set when
 * that is because it has no such ioctl.
 */
bool queryBuildId(int mapsFd, std::uint64_t address, std::uint64_t inode, std::string& buildId, bool& noIoctl);

/**
 * The private anonymous mappings that are writable and executable (`rwxp`) of the open maps
 * file `mapsFd`: their bytes and number. The kernel is asked for writable and executable
 * mappings only, so a process with none costs one call. False where it has no such ioctl or
 * does not answer; the text is read instead.
 */
bool queryAnonymousExecutable(int mapsFd, std::uint64_t& bytes, std::uint32_t& regions);

} // namespace platform
