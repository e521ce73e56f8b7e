#pragma once

#include <string>

namespace platform {

/** This machine's host name as the system knows it (uname's node name); empty if it has none. */
std::string hostName();

} // namespace platform
