#pragma once

#include <unistd.h>

namespace platform {

/** An open file descriptor, closed when the guard goes. */
class LinuxFd {
public:
    explicit LinuxFd(int fd = -1) : fd_(fd) {}
    LinuxFd(const LinuxFd&) = delete;
    LinuxFd& operator=(const LinuxFd&) = delete;
    ~LinuxFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace platform
