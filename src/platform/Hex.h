#pragma once

#include <cstddef>
#include <string>

namespace platform {

/** Appends `size` bytes as lower-case hexadecimal digits, two per byte, high half first. */
void appendLowerHex(std::string& out, const unsigned char* bytes, std::size_t size);

/** `size` bytes as lower-case hexadecimal digits ("" for none): the form of a build-id. */
std::string lowerHex(const unsigned char* bytes, std::size_t size);

} // namespace platform
