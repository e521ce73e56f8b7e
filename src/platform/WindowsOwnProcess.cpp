/*
 * Gives the process its own id and the number of processors it may use, which is at least 1.
 */
#include "platform/OwnProcess.h"

#include <algorithm>
#include <bitset>

#include <windows.h>

namespace platform {

std::uint32_t ownProcessId()
{
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

unsigned usableCores()
{
    DWORD_PTR process = 0, system = 0;
    // Each set bit is one allowed processor: 0x0F gives 4. A zero mask falls back to the system's
    // count.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return std::max<unsigned>(info.dwNumberOfProcessors, 1u);
}

void failWritesPastFileSizeLimit()
{
}

} // namespace platform
