#pragma once

#include <cstdint>

namespace platform {

/** The process id of the running program. */
std::uint32_t ownProcessId();

/**
 * The cores the running program may use (its affinity mask, which `taskset` narrows), at
 * least 1: what sizes its pools of reader threads.
 */
unsigned usableCores();

/**
 * Makes a write past the file size limit (`ulimit -f`) fail with its reason instead of ending
 * the program by SIGXFSZ half way through a file. Every Tessaly program calls it first, before
 * it starts a thread; nothing where the system has no such limit.
 */
void failWritesPastFileSizeLimit();

} // namespace platform
