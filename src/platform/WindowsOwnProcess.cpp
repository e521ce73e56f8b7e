#include "platform/OwnProcess.h"

#include <windows.h>

namespace platform {

std::uint32_t ownProcessId()
{
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

void failWritesPastFileSizeLimit()
{
}

} // namespace platform
