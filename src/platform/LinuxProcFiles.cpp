/*
 * Reads files and links whole into buffers the caller keeps, so one allocation can serve many
 * reads. readFileAt opens a file and hands it to readWhole, while readLinkAt grows its buffer
 * itself. tableErrorOf turns an errno into the table's error.
 */
#include "platform/LinuxProcFiles.h"

#include "platform/LinuxFd.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kInitialBuffer = 64 * 1024;

} // namespace

TableError tableErrorOf(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return TableError::PermissionDenied;
    case ENOENT:
    case ESRCH:
        return TableError::Vanished;
    default:
        return TableError::BadFormat;
    }
}

int readWhole(int fd, std::vector<char>& buffer, std::size_t& length)
{
    length = 0;
    if (buffer.empty())
        buffer.resize(kInitialBuffer);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        length += static_cast<std::size_t>(n);
        // A full buffer must grow before the next read: asked for zero bytes, read returns 0,
        // which would pass for the end.
        if (length == buffer.size())
            buffer.resize(buffer.size() * 2);
    }
}

bool readFileAt(int dir, const char* name, std::vector<char>& buffer, std::string_view& text)
{
    const Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return false;
    std::size_t length = 0;
    if (readWhole(fd.get(), buffer, length) != 0)
        return false;
    // The text points into buffer and holds only until buffer is used again.
    text = std::string_view(buffer.data(), length);
    return true;
}

bool readLinkAt(int dir, const char* name, std::vector<char>& buffer, std::string& out)
{
    if (buffer.empty())
        buffer.resize(kInitialBuffer);
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        // readlinkat cuts a long target silently, so a result that fills the buffer counts as cut
        // and is read again.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            out.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string mapFilesName(std::uint64_t start, std::uint64_t end)
{
    // Two 16-digit numbers, the dash and the terminator take 34 bytes at most.
    char range[40];
    std::snprintf(range, sizeof range, "%lx-%lx", static_cast<unsigned long>(start), static_cast<unsigned long>(end));
    return range;
}

} // namespace platform
