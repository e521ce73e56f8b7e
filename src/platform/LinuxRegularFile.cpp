/*
 * Opens a path only where it is a regular file and reads exact ranges of it; reading and closing
 * need an openFile that succeeded.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool RegularFile::openFile(const std::string& path)
{
    struct stat st {};
    // stat() first: opening a device or FIFO may have effects of its own.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    // Asked again of the descriptor, since the path may have come to name another file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    size_ = std::uint64_t(st.st_size);
    return true;
}

bool RegularFile::readFile(std::uint64_t offset, void* buffer, std::size_t length) const
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        // pread may give less than asked, hence the loop. Ten bytes from offset 95 of a 100-byte
        // file read five, then none: false, with the buffer partly filled.
        const ssize_t n = ::pread(int(handle_), out, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += std::uint64_t(n);
        length -= std::size_t(n);
    }
    return true;
}

void RegularFile::closeFile()
{
    ::close(int(handle_));
    handle_ = -1;
}

} // namespace platform
