#include "platform/OwnProcess.h"

#include <csignal>

#include <unistd.h>

namespace platform {

std::uint32_t ownProcessId()
{
    return static_cast<std::uint32_t>(::getpid());
}

void failWritesPastFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
