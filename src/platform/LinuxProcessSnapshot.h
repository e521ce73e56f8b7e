#pragma once

#include "platform/LinuxProcessTable.h"
#include "platform/ProcText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/** One module of one process: an index into the table's files, its extent and its state. */
struct ModuleRef {
    std::uint32_t file = 0;
    std::int32_t size = 0;
    /** The file's first mapping in the process, as map_files names it. */
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool shared = false;
    /** A noted path that names a file really called so: the note is part of its name. */
    bool literalName = false;
    /** The process sees its files through a root of its own. */
    bool foreignRoot = false;
    ModuleState state = ModuleState::Current;
    /** Where the judge put the build-id of the file at the path now; 0 for none. */
    std::uint32_t diskFact = 0;
};

/** One process as open() read it. */
struct Process {
    ProcessEntry entry;
    TableError error = TableError::None;
    std::uint32_t reader = 0; ///< whose module arena holds the modules
    std::uint32_t first = 0;  ///< first module in that arena
    std::uint32_t count = 0;
    std::uint64_t startTicks = 0;
    bool hasUid = false;
    std::uint32_t uid = 0;
    /** The target of `ns/mnt`; empty where it cannot be read (taken as this program's own). */
    std::string mountNamespace;
    /** Private anonymous memory mapped rwx, where the reader asked (see LinuxProcessTable::extras). */
    bool anonymousKnown = false;
    std::uint64_t anonymousBytes = 0;
    std::uint32_t anonymousRegions = 0;
    /** LD_PRELOAD of `environ`, where the reader was asked (see LinuxProcessTable::setReadsPreloads). */
    bool environKnown = false;
    bool environReadable = false;
    std::optional<std::string> preload;
};

/** One distinct file of the table. */
struct File {
    /** Its path, raw bytes as the kernel names the file, with the " (deleted)" note where it gives one. */
    std::string path;
    std::uint64_t dev = 0;
    std::uint64_t inode = 0;
    std::uint32_t nameOffset = 0;
    std::int32_t usage = 0;
    bool noted = false;   ///< the path ends in the kernel's " (deleted)" note
    bool special = false; ///< by its name no library (see isSpecialPath)
    bool runningAsked = false;
    std::string runningBuildId;

    /** The path of the file meant: without the note, unless the file really is named so. */
    std::string_view pathMeant(bool literalName) const
    {
        return noted && !literalName ? std::string_view(path).substr(0, path.size() - kDeletedNote.size()) : std::string_view(path);
    }
};

} // namespace platform

struct platform::LinuxProcessTable::Snapshot {
    std::vector<Process> processes;
    std::vector<std::vector<ModuleRef>> arenas;
    std::vector<File> files;
    /** The build-ids of files at paths that the judge read; index 0 is none. */
    std::vector<std::string> diskBuildIds{std::string()};
    bool usedQuery = false;
};
