/*
 * Parses a file's version block afresh for the size and again for the copy, keeping nothing
 * between calls. A caller asks for the size, passes a buffer at least that large, then queries
 * values in it. Separate helpers tell why a file cannot be opened and find the running program's
 * path.
 */
#include "platform/ParsedVersionBlock.h"
#include "platform/VersionBlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {

std::uint32_t fileVersionInfoSize(const std::string& fileName, PackageDatabase* packages)
{
    std::vector<std::uint8_t> block;
    if (!parseVersionFile(fileName, packages, block))
        return 0;
    return std::uint32_t(block.size());
}

bool fileVersionInfo(const std::string& fileName, std::uint32_t size, void* buffer, PackageDatabase* packages)
{
    if (buffer == nullptr)
        return false;
    std::vector<std::uint8_t> block;
    // A file that grew since the size was asked fails here, with the buffer untouched.
    if (!parseVersionFile(fileName, packages, block) || block.size() > size)
        return false;
    std::memcpy(buffer, block.data(), block.size());
    // A 700-byte block in a 1000-byte buffer leaves 300 zeroed bytes.
    std::memset(static_cast<std::uint8_t*>(buffer) + block.size(), 0, size - block.size());
    return true;
}

bool queryVersionValue(const void* block, std::uint32_t blockSize, std::string_view subBlock,
                       const void*& value, std::uint32_t& length)
{
    return queryParsedVersionBlock(block, blockSize, subBlock, value, length);
}

std::string fileReadError(const std::string& fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        return std::generic_category().message(errno);
    if (S_ISDIR(st.st_mode))
        return std::generic_category().message(EISDIR);
    if (!S_ISREG(st.st_mode))
        return "Not a regular file";
    // Should a FIFO replace the file after the stat, O_NONBLOCK keeps the open from waiting for a
    // writer.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::generic_category().message(errno);
    ::close(fd);
    return {};
}

std::string ownExecutablePath()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return {};
        // readlink cuts silently, so 256 bytes in 256 may be incomplete: retry with 512.
        if (std::size_t(n) < path.size()) {
            path.resize(std::size_t(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace platform
