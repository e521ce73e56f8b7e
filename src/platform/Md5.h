#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/**
 * MD5 (RFC 1321), for comparing files with the sums dpkg keeps of what a package shipped. Not
 * for anything that needs a secure hash: MD5 is what the package database holds.
 */
class Md5 {
public:
    Md5();
    void update(const void* data, std::size_t size);
    /** The digest of everything updated so far, as 32 lower-case hex digits; the object is spent. */
    std::string finishHex();

private:
    void block(const unsigned char* data);

    std::uint32_t state_[4];
    std::uint64_t length_ = 0;
    unsigned char buffer_[64];
    std::size_t buffered_ = 0;
};

/** The MD5 of `text` in lower-case hex. */
std::string md5Hex(std::string_view text);

/**
 * The MD5 of the regular file at `path` in lower-case hex, read in pieces; nothing where it
 * cannot be opened or read, or is no regular file (a FIFO would never end).
 */
std::optional<std::string> md5OfFile(const std::string& path);

} // namespace platform
