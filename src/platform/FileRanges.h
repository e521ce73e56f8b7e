#pragma once

// Byte ranges of a file or of an image in memory, for the readers of file headers (version
// blocks, ELF facts): every read is checked against the end, and a file is read by pread of
// the ranges asked for, never whole. Private to the platform layer.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace platform::fileranges {

/** Reads byte ranges of a file or of an image in memory; false for a range past the end. */
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool read(std::uint64_t offset, void* buffer, std::size_t length) const = 0;

    /** Whether [offset, offset + length) lies inside the source. */
    bool contains(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= size() && length <= size() - offset;
    }
};

class MemorySource final : public Source {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* buffer, std::size_t length) const override
    {
        if (!contains(offset, length))
            return false;
        if (length)
            std::memcpy(buffer, data_ + offset, length);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

/** A regular file, opened without blocking; its first page is read once and served from memory,
 *  since nearly every header lies there. */
class FileSource final : public Source {
public:
    explicit FileSource(const std::string& fileName)
    {
        struct stat st {};
        // stat() first: opening a device or FIFO may have effects of its own.
        if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return;
        fd_ = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            return;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
            close();
            return;
        }
        size_ = std::uint64_t(st.st_size);
        headLength_ = std::size_t(std::min<std::uint64_t>(size_, head_.size()));
        if (!readFile(0, head_.data(), headLength_))
            close();
    }
    ~FileSource() override { close(); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* buffer, std::size_t length) const override
    {
        if (fd_ < 0 || !contains(offset, length))
            return false;
        if (offset + length <= headLength_) {
            if (length)
                std::memcpy(buffer, head_.data() + offset, length);
            return true;
        }
        return readFile(offset, buffer, length);
    }

private:
    bool readFile(std::uint64_t offset, void* buffer, std::size_t length) const
    {
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (length > 0) {
            const ssize_t n = ::pread(fd_, out, length, off_t(offset));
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
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::array<std::uint8_t, 4096> head_{};
    std::size_t headLength_ = 0;
};

} // namespace platform::fileranges
