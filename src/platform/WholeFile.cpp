/*
 * Reads in pieces until a read gives no bytes, so the file's size is never needed in advance.
 */
#include "platform/WholeFile.h"

#include "platform/InputFile.h"

#include <cstdint>

namespace platform {

bool readWholeFile(const std::string& path, std::string& text, std::size_t limit)
{
    text.clear();
    InputFile file(path);
    if (!file.isOpen())
        return false;
    char piece[16384];
    for (;;) {
        const std::int64_t n = file.read(piece, sizeof piece);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Tested before the append, so `text` never outgrows `limit`; exactly `limit` bytes still
        // pass.
        if (text.size() + static_cast<std::size_t>(n) > limit)
            return false;
        text.append(piece, static_cast<std::size_t>(n));
    }
}

} // namespace platform
