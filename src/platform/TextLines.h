#pragma once

#include <string_view>
#include <type_traits>

namespace platform {

/**
 * Calls `line` with each line of `text` held in memory, without its newline; a last line
 * without one counts, an empty text has none. Where `line` returns a bool, false ends the walk.
 */
template <class Line>
void forEachLine(std::string_view text, Line&& line)
{
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(at, end - at);
        at = end + 1;
        if constexpr (std::is_same_v<std::invoke_result_t<Line&, std::string_view>, bool>) {
            if (!line(piece))
                return;
        } else {
            line(piece);
        }
    }
}

} // namespace platform
