#pragma once

#include <string>

namespace platform {

/** This machine's host name as the system knows it (uname's nodename); empty where it cannot be read. */
std::string hostName();

} // namespace platform
