/*
 * Returns the computer's DNS host name, or an empty string when the call fails.
 */
#include "platform/HostName.h"

#include <windows.h>

namespace platform {

std::string hostName()
{
    char name[256];
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size))
        return {};
    return std::string(name, size);
}

} // namespace platform
