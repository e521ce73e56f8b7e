#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/**
 * `text` made safe for a terminal and for one column of a table: control characters (C0, DEL
 * and the C1 range) become `\t`, `\r`, `\n` or `\xHH`, and bytes that are not valid UTF-8
 * become `\xHH`, so that a file name can neither move the cursor, retitle the window, clear the
 * screen nor break a line. Valid UTF-8 text passes unchanged.
 */
std::string consoleText(std::string_view text);

/** How many characters of outside text an error line quotes at most. */
inline constexpr std::size_t kQuotedCharacters = 60;

/**
 * Outside text for an error line: at most its first kQuotedCharacters characters (a byte that
 * is not UTF-8 counts as one) through consoleText, in double quotes, with "..." after the
 * closing quote when the text was longer. So a fault in a 200 MB member still gives one short
 * line, and a NUL or a terminal control sequence in it can neither cut nor hijack the line.
 */
std::string quotedExcerpt(std::string_view text);


/**
 * How the user runs `tessaly-cli ARGUMENTS` with the rights to read every user's processes, as
 * the console's notes advise it: "sudo tessaly-cli who" on Linux.
 */
std::string privilegedConsoleCommand(std::string_view arguments);

/**
 * The note on the processes a capture passed over, empty for none. Running as root is the
 * advice (with `rootCommand`, see privilegedConsoleCommand) only where the program does not
 * run as root already.
 */
std::string unreadableProcessesNote(std::int32_t count, const std::string& rootCommand);
