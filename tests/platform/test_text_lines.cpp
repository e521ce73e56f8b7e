// The line walk of texts in memory (/proc files, cpuinfo, the reboot flag's package list).
#include "platform/TextLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the lines out, and ends the walk by returning false once stopAfter lines are held. The
// line that reaches the limit is still kept.
std::vector<std::string> linesOf(std::string_view text, std::size_t stopAfter = 1000)
{
    std::vector<std::string> lines;
    platform::forEachLine(text, [&](std::string_view line) {
        lines.emplace_back(line);
        return lines.size() < stopAfter;
    });
    return lines;
}

TEST(TextLines, EachLineWithoutItsNewlineAndALastOneWithoutIt)
{
    const struct {
        const char* what;
        // A view carries its own length, so the case with a NUL keeps all 5 bytes; a plain C
        // string would end after "a".
        std::string_view text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", {}},
        {"one newline", "\n", {""}},
        {"blank lines kept", "a\n\nb\n", {"a", "", "b"}},
        {"last line unended", "a\nb", {"a", "b"}},
        {"carriage return is the line's", "a\r\nb", {"a\r", "b"}},
        {"NUL inside a line", std::string_view("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linesOf(c.text), c.lines) << c.what;
}

TEST(TextLines, FalseEndsTheWalk)
{
    EXPECT_EQ(linesOf("0::/a\n1:name=systemd:/b\n2::/c\n", 2), (std::vector<std::string>{"0::/a", "1:name=systemd:/b"}));
    std::size_t calls = 0;
    // A callback that returns nothing cannot stop the walk, so all three lines are counted,
    // including the last one without a newline.
    platform::forEachLine("a\nb\nc", [&](std::string_view) { ++calls; });
    EXPECT_EQ(calls, 3u);
}

} // namespace
