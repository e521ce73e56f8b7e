/*
 * Answers questions about the running process and sets how it meets its file size limit.
 */
#include "platform/OwnProcess.h"

#include <algorithm>
#include <csignal>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace platform {

std::uint32_t ownProcessId()
{
    return static_cast<std::uint32_t>(::getpid());
}

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the cores this process may run on, which can be fewer than the
    // machine has.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

void failWritesPastFileSizeLimit()
{
    // With the signal ignored, such a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
