/*
 * Returns uname's nodename as it stands, without any name lookup.
 */
#include "platform/HostName.h"

#include <sys/utsname.h>

namespace platform {

std::string hostName()
{
    struct utsname names {};
    if (::uname(&names) != 0)
        return {};
    return names.nodename;
}

} // namespace platform
