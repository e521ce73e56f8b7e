/*
 * Upper-cases a to z by byte arithmetic, so no locale changes the result.
 */
#include "platform/KeyCompare.h"

namespace platform {

std::string upperCaseAscii(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
}

} // namespace platform
