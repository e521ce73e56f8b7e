#pragma once

// Byte ranges of a file or of an image in memory, for the readers of file headers (version
// blocks, ELF facts): every read is checked against the end, and a file is read by the ranges
// asked for, never whole. Private to the platform layer.

#include "platform/RegularFile.h"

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

/** A regular file, read by the ranges asked for (see RegularFile: devices and FIFOs are refused
 *  before they are opened, and the first page is read once). */
class FileSource final : public Source {
public:
    explicit FileSource(const std::string& fileName) : file_(fileName) {}

    bool isOpen() const { return file_.isOpen(); }
    std::uint64_t size() const override { return file_.size(); }
    bool read(std::uint64_t offset, void* buffer, std::size_t length) const override
    {
        return file_.read(offset, buffer, length);
    }

private:
    RegularFile file_;
};

} // namespace platform::fileranges
