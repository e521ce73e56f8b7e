/*
 * Writes process ids in uppercase hexadecimal without prefix or padding, so 6699 becomes "1A2B".
 */
#include "platform/ProcessTable.h"

#include <cstdio>

namespace platform {

std::string formatProcessId(std::uint32_t processId)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(processId));
    return text;
}

bool tellsModuleStates()
{
    return false;
}

} // namespace platform
