#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PackageDatabase;

/**
 * This folder's own version reader, behind the version-block functions where the system has
 * none of its own: the block of a PE or ELF file found and parsed into the form that
 * queryParsedVersionBlock() walks (see VersionBlock.h for that form and for the query).
 */

/**
 * Finds and parses `fileName`'s version block, an ELF file's built from its provenance with its
 * package from `packages` (none without); false (and `block` empty) when it has none.
 */
bool parseVersionFile(const std::string& fileName, PackageDatabase* packages, std::vector<std::uint8_t>& block);

/** queryVersionValue() over a block in the parsed form. */
bool queryParsedVersionBlock(const void* block, std::uint32_t blockSize, std::string_view subBlock,
                             const void*& value, std::uint32_t& length);

} // namespace platform
