// The version-block layer on hostile input: the input as a whole file image, as a raw
// VS_VERSIONINFO tree, and as a parsed block handed straight to the query.
#include "platform/VersionBlock.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const char* const paths[] = {
    "\\",
    "\\StringFileInfo\\040904E4\\CompanyName",
    "\\StringFileInfo\\040904E4\\ProductVersion",
    "\\stringfileinfo\\040904b0\\legaltrademarks",
    "\\VarFileInfo\\Translation",
    "StringFileInfo",
    "\\\\\\",
};

void queryAll(const std::uint8_t* block, std::size_t size)
{
    volatile std::uint8_t sink = 0;
    for (const char* path : paths) {
        const void* value = nullptr;
        std::uint32_t length = 0;
        if (platform::queryVersionValue(block, std::uint32_t(size), path, value, length)) {
            const auto* bytes = static_cast<const std::uint8_t*>(value);
            // Touch every byte the query vouched for, and the NUL after it, so that the
            // sanitizer sees any value reaching past the block.
            for (std::uint32_t i = 0; i <= length; ++i)
                sink = sink ^ bytes[i];
            if (std::strcmp(path, "\\") == 0 && length < sizeof(platform::VsFixedFileInfo))
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> block;
    if (platform::parseVersionBlockFromImage(data, size, block))
        queryAll(block.data(), block.size());
    if (platform::parseVersionTree(data, size, block))
        queryAll(block.data(), block.size());
    // A copy, so that the query's reads are bounded by exactly `size` bytes.
    std::vector<std::uint8_t> forged(data, data + size);
    queryAll(forged.data(), forged.size());
    return 0;
}
