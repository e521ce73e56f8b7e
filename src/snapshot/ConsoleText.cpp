/*
 * Renders outside text for the console and words the notes on processes that could not be read.
 * Escaping walks the text by whole UTF-8 sequences, and the quoted excerpt measures its limit with
 * the same sequence lengths before it escapes. The notes take the privileged user's name and
 * command from the platform layer.
 */
#include "snapshot/ConsoleText.h"

#include "platform/Hex.h"
#include "platform/ProcessTable.h"
#include "platform/Utf8.h"

#include <algorithm>

namespace {

void appendHex(std::string& out, unsigned char byte)
{
    out += "\\x";
    platform::appendLowerHex(out, &byte, 1);
}

} // namespace

std::string consoleText(std::string_view text)
{
    std::string out;
    // Room for text without escapes only: an escaped byte takes up to four characters.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Each continue here belongs to the for loop, so a tab gives \t and does not reach the hex
        // form below.
        switch (c) {
        case '\t': out += "\\t"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            appendHex(out, c);
            ++i;
            continue;
        }
        // Zero means no valid sequence starts here: one byte is escaped and the scan resumes at
        // the next, so FF 41 gives \xff and then A.
        const std::size_t length = platform::utf8SequenceLength(text, i);
        if (length == 0) {
            appendHex(out, c);
            ++i;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F: C1 controls, which some terminals take as escape sequences.
            appendHex(out, c);
            // Both bytes are shown: U+009B, stored as C2 9B, gives \xc2\x9b.
            appendHex(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string quotedExcerpt(std::string_view text)
{
    std::size_t end = 0;
    // Without the minimum of one, end would stall at the first invalid byte and the excerpt would
    // stop there.
    for (std::size_t characters = 0; end < text.size() && characters < kQuotedCharacters; ++characters)
        end += std::max<std::size_t>(1, platform::utf8SequenceLength(text, end));
    // Cutting before escaping keeps an escape from being split, though the printed excerpt can
    // exceed sixty characters.
    std::string out = "\"" + consoleText(text.substr(0, end)) + "\"";
    if (end < text.size())
        out += "...";
    return out;
}

std::string privilegedConsoleCommand(std::string_view arguments)
{
    return platform::privilegedCommand("tessaly-cli " + std::string(arguments));
}

std::string unreadableProcessesNote(std::int32_t count, const std::string& rootCommand)
{
    if (count <= 0)
        return {};
    const bool one = count == 1;
    const std::string processes = std::to_string(count) + (one ? " process" : " processes");
    // Processes that ended during the capture are not counted here: they are simply gone.
    // What root still cannot read, the system shields even from root.
    if (platform::readsEveryUsersProcesses())
        return processes + " could not be read: the system does not let even " + platform::privilegedUserName() +
               " read " + (one ? "it." : "them.");
    return processes + (one ? " of another user" : " of other users") + " could not be read; run Tessaly as " +
           platform::privilegedUserName() + " to see " + (one ? "it" : "them") + " (" + rootCommand + ").";
}
