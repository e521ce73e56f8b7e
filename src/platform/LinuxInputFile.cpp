/*
 * Opens the path first and checks its type on the open descriptor, so the file judged is the one
 * read later. handle_ is set only for a regular file; otherwise error_ holds the reason.
 */
#include "platform/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

InputFile::InputFile(const std::string& path)
{
    // O_NONBLOCK lets the open of a FIFO return at once, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error_ = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error_ = "is a directory";
    } else if (!S_ISREG(st.st_mode)) {
        const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "not a file";
        error_ = std::string(kind) + ", not a regular file";
    }
    // handle_ is still -1 here, so the destructor would not close this descriptor.
    if (!error_.empty()) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

InputFile::~InputFile()
{
    if (handle_ >= 0)
        ::close(int(handle_));
}

std::int64_t InputFile::read(void* buffer, std::size_t length)
{
    if (handle_ < 0)
        return -1;
    ssize_t n;
    // A signal that arrives before any byte is read is no failure: the read is repeated.
    do {
        n = ::read(int(handle_), buffer, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        readError_ = std::strerror(errno);
    return n;
}

} // namespace platform
