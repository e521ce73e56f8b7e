// The line reader of system files (dpkg's status, .list files, its log): every line handed over
// as it stands, a line longer than 64 KiB passed over and counted without ever being held whole,
// and nothing but a regular file read.
#include "platform/FileLines.h"

#include "TempFolder.h"
#include "UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FileLinesTest : public ::testing::Test {
protected:
    std::string write(const std::string& text) const { return temp_.write("file", text); }
    testing_support::TempFolder temp_{"lines"};
    // Refers into temp_, which therefore has to be declared first: members are initialized in the
    // order of their declaration.
    const std::string& folder_ = temp_.path();
};

// The longest line still handed over, its newline not counted: kLimit bytes come through, kLimit +
// 1 do not.
constexpr std::size_t kLimit = platform::kLongestLine;

TEST_F(FileLinesTest, HandsOverEachLineAndPassesOverTheOverlongOnes)
{
    const std::string atLimit(kLimit, 'a');
    const std::string pastLimit(kLimit + 1, 'b');
    const std::string megabyte(1 << 20, 'c');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
        std::size_t overlong;
    };
    // Lengths sit on both sides of the limit. The 300000 byte line is more than four times 64 KiB,
    // so its end is found several pieces later, and the line after it, exactly at the limit, must
    // still arrive whole.
    const std::vector<Case> cases = {
        {"empty file", "", {}, 0},
        {"empty lines", "\n\n", {"", ""}, 0},
        {"no newline at the end", "one\ntwo", {"one", "two"}, 0},
        {"a line of exactly 64 KiB", "x\n" + atLimit + "\ny\n", {"x", atLimit, "y"}, 0},
        {"one byte more", "x\n" + pastLimit + "\ny\n", {"x", "y"}, 1},
        {"a megabyte between two lines", "x\n" + megabyte + "\ny", {"x", "y"}, 1},
        {"two overlong lines in a row", megabyte + "\n" + pastLimit + "\nz\n", {"z"}, 2},
        {"an overlong last line without newline", "x\n" + megabyte, {"x"}, 1},
        {"64 KiB after an overlong line that spans pieces", std::string(300000, 'p') + "\n" + atLimit + "\n", {atLimit}, 1},
    };
    for (const Case& c : cases) {
        std::string buffer;
        std::vector<std::string> lines;
        std::size_t told = 0;
        // The view owns no bytes, so each line is copied into a string at once. The second
        // callback is told of an overlong line, and its count must match the one in the result.
        const platform::FileLines read = platform::forEachLineOfFile(
            write(c.text), buffer, [&](std::string_view line) { lines.emplace_back(line); }, [&] { ++told; });
        EXPECT_TRUE(read.read) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(read.overlong, c.overlong) << c.name;
        EXPECT_EQ(told, c.overlong) << c.name;
        // The reader's memory is its buffer, whatever the longest line.
        EXPECT_LE(buffer.size(), 2 * kLimit) << c.name;
    }
}

TEST_F(FileLinesTest, ReadsNothingButARegularFile)
{
    // Opening a FIFO without a writer blocks an ordinary reader, so refusing it after a plain open
    // would come too late. The fixture's finish() tells afterwards whether the reader waited.
    UnwrittenFifo fifo(folder_ + "/fifo");
    ASSERT_TRUE(fifo.made());
    std::string buffer;
    int lines = 0;
    for (const std::string& path : {folder_ + "/fifo", folder_, std::string("/dev/null"), folder_ + "/absent"})
        EXPECT_FALSE(platform::forEachLineOfFile(path, buffer, [&](std::string_view) { ++lines; }).read) << path;
    EXPECT_FALSE(fifo.finish()) << "the reader waited on a FIFO";
    EXPECT_EQ(lines, 0);
}

} // namespace
