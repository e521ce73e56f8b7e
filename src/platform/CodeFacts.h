#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/**
 * What a process shows beyond its mapped files, for judging the code it runs: who it runs as,
 * what it was told to preload, and whether it holds memory that is both writable and
 * executable. Read from `PID/environ`, `PID/ns/mnt`, `PID/root` and `PID/maps`.
 */
struct CodeFacts {
    /** Whether `environ` could be read: root and the process's own user may. */
    bool environReadable = false;
    /** LD_PRELOAD of the environment the process started with, where it is set. */
    std::optional<std::string> preload;
    /** Private anonymous memory mapped writable and executable (`rwxp`): its bytes and regions. */
    std::uint64_t anonymousExecutableBytes = 0;
    std::uint32_t anonymousExecutableRegions = 0;
    /** The process has mounts of its own (`ns/mnt` differs): its files are looked at through `PID/root`. */
    bool otherMountNamespace = false;
    /** Its root is another tree than this program's (a container, a chroot). */
    bool otherRoot = false;
};

/** Writable and executable private anonymous memory of a process. */
struct AnonymousExecutable {
    std::uint64_t bytes = 0;
    std::uint32_t regions = 0;
};

/** What a capture already read of a process, so that it is not read twice. */
struct KnownCodeFacts {
    bool anonymousKnown = false;
    AnonymousExecutable anonymous;
    bool mountNamespaceKnown = false;
    std::string mountNamespace;
    bool environKnown = false;
    bool environReadable = false;
    std::optional<std::string> preload;
};

/**
 * Reads CodeFacts of the processes of one proc root (default `/proc`; tests pass a fixture
 * tree). What cannot be read stays at its default: a process that ended, or another user's
 * environment, is no error. Anonymous memory is asked of the PROCMAP_QUERY ioctl where the
 * kernel has it (only the writable and executable mappings come back), else read from the text.
 */
class CodeFactsReader {
public:
    explicit CodeFactsReader(std::string procRoot = "/proc");

    /**
     * The facts of one process, reading only what `known` does not hold; may be called from
     * several threads at once. The root is looked at only for a process with mounts of its own.
     */
    CodeFacts read(std::uint32_t pid, const KnownCodeFacts& known = {}) const;

    /**
     * The facts of many processes, in the order of `pids` (`known` empty, or one per pid),
     * read on up to `threads` threads (0: the cores this program may run on, at most 8); no
     * thread is started for processes of which nothing is left to read.
     */
    std::vector<CodeFacts> read(const std::vector<std::uint32_t>& pids, const std::vector<KnownCodeFacts>& known = {},
                                   unsigned threads = 0) const;

    /** The folder through which `pid` sees its files: "" for this program's own view, else "PROC/PID/root". */
    std::string viewOf(std::uint32_t pid, const CodeFacts& facts) const;

private:
    std::string procRoot_;
    std::string ownNamespace_;
    bool hasOwnRoot_ = false;
    std::uint64_t ownRootDevice_ = 0;
    std::uint64_t ownRootInode_ = 0;
};

/** The value of `name` in an environment block (NUL-separated NAME=value entries), where it is set. */
std::optional<std::string> environmentValue(std::string_view environ, std::string_view name);

/**
 * The entries of a preload list as the dynamic loader splits them: by blanks, tabs, newlines
 * and colons; in `/etc/ld.so.preload` (`fileSyntax`) a '#' also starts a comment to the end of
 * its line. Empty entries are dropped.
 */
std::vector<std::string> preloadEntries(std::string_view text, bool fileSyntax = false);

/** The entries of the loader's preload file (`/etc/ld.so.preload`); none where it is missing. */
std::vector<std::string> readPreloadFile(const std::string& path = "/etc/ld.so.preload");

/** Writable and executable private anonymous memory of the text of a `maps` file. */
AnonymousExecutable anonymousExecutableInMaps(std::string_view maps);

/**
 * The file system type of device `device` (major << 32 | minor, as maps gives it) in the text
 * of a `mountinfo` file: "tmpfs", "ext4"; empty where no mount has that device.
 */
std::string fileSystemOfDevice(std::string_view mountinfo, std::uint64_t device);

/** The same, of the mounts `pid` sees (`PROC/PID/mountinfo`). */
std::string deviceFileSystem(const std::string& procRoot, std::uint32_t pid, std::uint64_t device);

} // namespace platform
