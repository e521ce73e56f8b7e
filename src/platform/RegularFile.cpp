/*
 * Opens a file, keeps its first page in memory and answers a read from that page where it holds
 * the whole range, else through the platform's readFile().
 */
#include "platform/RegularFile.h"

#include <algorithm>
#include <cstring>

namespace platform {

RegularFile::RegularFile(const std::string& path)
{
    if (!openFile(path))
        return;
    open_ = true;
    headLength_ = std::size_t(std::min<std::uint64_t>(size_, head_.size()));
    if (!readFile(0, head_.data(), headLength_)) {
        closeFile();
        open_ = false;
    }
}

RegularFile::~RegularFile()
{
    if (open_)
        closeFile();
}

bool RegularFile::read(std::uint64_t offset, void* buffer, std::size_t length) const
{
    // Once `offset` is known to be within the file, subtracting it cannot wrap, whereas `offset +
    // length` could.
    if (!open_ || offset > size_ || length > size_ - offset)
        return false;
    if (offset + length <= headLength_) {
        if (length)
            std::memcpy(buffer, head_.data() + offset, length);
        return true;
    }
    return readFile(offset, buffer, length);
}

} // namespace platform
