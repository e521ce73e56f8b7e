#include "platform/Provenance.h"

#include "platform/LinuxProcFiles.h"
#include "platform/ProcText.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::string resolvedPath(const std::string& path)
{
    if (path.empty())
        return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

namespace {

// No line of a maps file is longer than a path the kernel prints plus its fields.
constexpr std::size_t kLongestMapsLine = 64 * 1024;

} // namespace

std::string mappedFilePath(std::uint32_t processId, const std::string& mappedPath)
{
    const std::string dir = "/proc/" + std::to_string(processId);
    std::ifstream maps(dir + "/maps", std::ios::binary);
    std::string line;
    std::string decoded;
    while (maps && std::getline(maps, line)) {
        if (line.size() > kLongestMapsLine)
            continue;
        std::string_view rest(line);
        MapsLine mapping;
        if (!nextMapsLine(rest, mapping) || mapping.path.empty())
            continue;
        // The module table names a file by its bytes, without the kernel's note; a path as
        // the kernel prints it (an older document's) is taken too.
        decodeMapsPath(mapping.path, decoded);
        if (hasDeletedNote(decoded))
            decoded.resize(decoded.size() - kDeletedNote.size());
        if (decoded != mappedPath && mapping.path != mappedPath)
            continue;
        const std::string file = dir + "/map_files/" + mapFilesName(mapping.start, mapping.end);
        // Only root may open these; a descriptor that opens is a build that can be read.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        ::close(fd);
        return file;
    }
    return {};
}

std::optional<std::string> mappedFileTarget(const std::string& path)
{
    // /proc/PID/map_files/START-END, and nothing else.
    constexpr std::string_view proc = "/proc/";
    if (path.compare(0, proc.size(), proc) != 0)
        return std::nullopt;
    const std::size_t slash = path.find('/', proc.size());
    if (slash == std::string::npos || slash == proc.size() ||
        path.find_first_not_of("0123456789", proc.size()) != slash ||
        path.compare(slash, 11, "/map_files/") != 0)
        return std::nullopt;
    char target[8192];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return std::nullopt;
    std::string mapped(target, static_cast<std::size_t>(n));
    if (hasDeletedNote(mapped))
        mapped.resize(mapped.size() - kDeletedNote.size());
    return mapped;
}

} // namespace platform
