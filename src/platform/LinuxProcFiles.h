#pragma once

#include "platform/ProcessTable.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/** The table's error for an errno of reading a process's files. */
TableError tableErrorOf(int err);

/** Reads an open file whole into `buffer` (grown as needed); 0 or the errno of the failure. */
int readWhole(int fd, std::vector<char>& buffer, std::size_t& length);

/** Reads the file `name` of the directory `dir` whole; false where it cannot be opened or read. */
bool readFileAt(int dir, const char* name, std::vector<char>& buffer, std::string_view& text);

/** The target of the link `name` of `dir` into `out`, raw bytes; false where it cannot be read. */
bool readLinkAt(int dir, const char* name, std::vector<char>& buffer, std::string& out);

/** A mapping's entry below map_files: "START-END" in lower-case hex, as the kernel names it. */
std::string mapFilesName(std::uint64_t start, std::uint64_t end);

} // namespace platform
