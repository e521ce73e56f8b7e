// The ELF reader on hostile input: the input as a whole file image. Whatever it gives must be
// well formed: texts without NULs, the build-id in pairs of lower-case hex digits.
#include "platform/ElfFile.h"

#include <cstdint>
#include <string>

namespace {

void checkText(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto facts = platform::parseElfFacts(data, size);
    if (!facts)
        return 0;
    checkText(facts->interpreter);
    checkText(facts->soname);
    if (facts->buildId.size() % 2 != 0)
        __builtin_trap();
    for (char c : facts->buildId)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            __builtin_trap();
    return 0;
}
