#pragma once

#include <cstdint>

namespace platform {

/** The process id of the running program. */
std::uint32_t ownProcessId();

} // namespace platform
