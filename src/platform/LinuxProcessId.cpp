/*
 * Writes process ids in decimal and reports that module states are told.
 */
#include "platform/ProcessTable.h"

namespace platform {

std::string formatProcessId(std::uint32_t processId)
{
    return std::to_string(processId);
}

bool tellsModuleStates()
{
    return true;
}

} // namespace platform
