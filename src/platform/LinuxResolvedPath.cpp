#include "platform/Provenance.h"

#include <cstdlib>

namespace platform {

std::string resolvedPath(const std::string& path)
{
    if (path.empty())
        return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

} // namespace platform
