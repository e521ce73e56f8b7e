// The ELF reader on hostile input: the input as a whole file image. Whatever it gives must be
// well formed (texts without NULs, the build-id in pairs of lower-case hex digits), and the
// version block built from it must answer every query inside itself.
#include "platform/ElfFile.h"
#include "platform/Provenance.h"
#include "platform/VersionBlock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void checkText(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        __builtin_trap();
}

const char* const paths[] = {
    "\\",
    "\\StringFileInfo\\040904E4\\InternalName",
    "\\StringFileInfo\\040904E4\\Comments",
    "\\StringFileInfo\\040904E4\\OriginalFilename",
    "\\VarFileInfo\\Translation",
};

void queryAll(const std::vector<std::uint8_t>& block)
{
    volatile std::uint8_t sink = 0;
    for (const char* path : paths) {
        const void* value = nullptr;
        std::uint32_t length = 0;
        if (platform::queryVersionValue(block.data(), std::uint32_t(block.size()), path, value, length)) {
            const auto* bytes = static_cast<const std::uint8_t*>(value);
            for (std::uint32_t i = 0; i < length; ++i)
                sink = sink ^ bytes[i];
        } else if (path[1] == '\0') {
            __builtin_trap();  // a built block always has its fixed part
        }
    }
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

    // The facts under a file name and a package version taken from them, as hostile as they come.
    platform::FileProvenance provenance;
    provenance.realPath = "/usr/lib/" + facts->soname;
    provenance.elf = *facts;
    provenance.package = platform::PackageInfo{facts->interpreter, facts->soname, "", "", ""};
    std::vector<std::uint8_t> block;
    platform::provenanceVersionBlock(provenance, block);
    queryAll(block);
    return 0;
}
