// libFuzzer target: the package owner cache file made of any bytes. What the reader takes in,
// written again, is read back as the same cache: nothing it accepts is lost or changed on the way.
#include "platform/PackageOwnerCache.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto cache = platform::parsePackageOwnerCache(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!cache)
        return 0;
    const std::string text = platform::formatPackageOwnerCache(*cache);
    const auto again = platform::parsePackageOwnerCache(text);
    if (!again || platform::formatPackageOwnerCache(*again) != text)
        __builtin_trap();
    return 0;
}
