/*
 * Turns bytes into hexadecimal text through one digit table; lowerHex is appendLowerHex on an
 * empty string.
 */
#include "platform/Hex.h"

namespace platform {

void appendLowerHex(std::string& out, const unsigned char* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    const std::size_t at = out.size();
    out.resize(at + 2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        // Byte 0xaf gives digits[10] and digits[15], so "af"; 0x07 keeps its zero, "07".
        out[at + 2 * i] = digits[bytes[i] >> 4];
        out[at + 2 * i + 1] = digits[bytes[i] & 15];
    }
}

std::string lowerHex(const unsigned char* bytes, std::size_t size)
{
    std::string out;
    appendLowerHex(out, bytes, size);
    return out;
}

} // namespace platform
