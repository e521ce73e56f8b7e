#pragma once

#include <string>
#include <string_view>

/**
 * `text` made safe for a terminal and for one column of a table: control characters (C0, DEL
 * and the C1 range) become `\t`, `\r`, `\n` or `\xHH`, and bytes that are not valid UTF-8
 * become `\xHH`, so that a file name can neither move the cursor, retitle the window, clear the
 * screen nor break a line. Valid UTF-8 text passes unchanged.
 */
std::string consoleText(std::string_view text);
