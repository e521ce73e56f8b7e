#include "platform/OwnProcess.h"

#include <unistd.h>

namespace platform {

std::uint32_t ownProcessId()
{
    return static_cast<std::uint32_t>(::getpid());
}

} // namespace platform
