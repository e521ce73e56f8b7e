#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/**
 * A regular file opened for reading ranges of it, as the file readers of this folder need.
 * Devices, FIFOs and folders are refused before they are opened (opening one may have effects
 * of its own, or never return). Its first page is read once and served from memory, since the
 * headers of nearly every file lie there.
 */
class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    /** False when the path names no readable regular file. */
    bool isOpen() const { return open_; }
    /** The file's size in bytes when it was opened. */
    std::uint64_t size() const { return size_; }
    /** Reads `length` bytes at `offset`; false for a range past the end or a failed read. */
    bool read(std::uint64_t offset, void* buffer, std::size_t length) const;

private:
    // What the platform does: open a regular file and give its size, read at an offset, close.
    bool openFile(const std::string& path);
    bool readFile(std::uint64_t offset, void* buffer, std::size_t length) const;
    void closeFile();

    bool open_ = false;
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    std::array<unsigned char, 4096> head_{};
    std::size_t headLength_ = 0;
};

} // namespace platform
