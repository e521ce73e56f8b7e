#pragma once

#include "platform/ElfFile.h"
#include "platform/PackageDatabase.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/** Where an ELF file comes from: its own facts, its package, its debug symbols. */
struct FileProvenance {
    /** The file's path with every link resolved (the path itself where that fails). */
    std::string realPath;
    ElfFacts elf;
    /** The installed package that owns the file, where one does. */
    std::optional<PackageInfo> package;
    /** Whether the debug symbols of its build-id are installed. */
    bool debugSymbols = false;
};

/**
 * The provenance of the ELF file at `path`: nothing where it is not ELF or cannot be read.
 * The package is looked up in `packages` by the resolved path, then by the path as given (a
 * link that a package ships where its target is someone else's); without a database the file
 * has no package. Reads the file's headers only.
 */
std::optional<FileProvenance> fileProvenance(const std::string& path, PackageDatabase* packages,
                                             const std::string& debugRoot = "/usr/lib/debug");

/** Tells `packages` that fileProvenance() will be asked of `path`, so that one pass serves all. */
void wantProvenance(const std::string& path, PackageDatabase& packages);

/** `path` with every link resolved; `path` itself where it cannot be resolved. */
std::string resolvedPath(const std::string& path);

/**
 * A path through which the very build that process `processId` maps at `mappedPath` (spelled
 * as the process's module table spells it, " (deleted)" and all) can be read, though the file
 * at that path is gone or another now: on Linux /proc/PID/map_files/START-END of its first
 * mapping. Empty where it cannot be read: another user's process without administrator
 * rights, a process that ended, a platform without such paths.
 */
std::string mappedFilePath(std::uint32_t processId, const std::string& mappedPath);

/**
 * Where `path` is one that mappedFilePath() gives, the path the process maps the file at,
 * without the kernel's " (deleted)" note; none for any other path.
 */
std::optional<std::string> mappedFileTarget(const std::string& path);

} // namespace platform
