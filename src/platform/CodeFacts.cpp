/*
 * Parses the text behind a process's code facts: its environment block, preload lists, memory maps
 * and mount table. The parsers take text the caller has already read and keep no state between
 * calls; only the preload file is opened here, and its text then goes through the same splitter as
 * a preload list from elsewhere. Missing or unusable input gives an empty result instead of an
 * error.
 */
#include "platform/CodeFacts.h"

#include "platform/ProcText.h"
#include "platform/RegularFile.h"

#include <charconv>

namespace platform {

namespace {

/** The next field of `line` after `pos` (blanks skipped), moving `pos` past it. */
std::string_view nextField(std::string_view line, std::size_t& pos)
{
    // Only blanks separate fields. At the end of the line the result is an empty view, which
    // callers see as a missing field.
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ')
        ++pos;
    return line.substr(start, pos - start);
}

// Calls `line` for each line without its newline. A last line without a newline still counts, and
// a newline at the very end adds no empty line. The callback cannot stop the loop.
template <class Line>
void eachLine(std::string_view text, Line line)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        line(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

std::optional<std::string> environmentValue(std::string_view environ, std::string_view name)
{
    while (!environ.empty()) {
        const auto end = environ.find('\0');
        const std::string_view entry = environ.substr(0, end);
        // The '=' must follow the name directly, so looking for "LD_PRELOAD" does not match
        // "LD_PRELOAD_X=1". "NAME=" gives an empty string, which differs from not set, and the
        // first matching entry wins.
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        if (end == std::string_view::npos)
            break;
        environ.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::vector<std::string> preloadEntries(std::string_view text, bool fileSyntax)
{
    std::vector<std::string> entries;
    std::string current;
    bool comment = false;
    for (char c : text) {
        if (comment) {
            comment = c != '\n';
            continue;
        }
        if (fileSyntax && c == '#') {
            comment = true;
            // Turned into a blank so that the separator branch below closes an entry the '#'
            // touches: "a.so#x", a newline and "b.so" give "a.so" and "b.so".
            c = ' ';
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == ':') {
            if (!current.empty())
                entries.push_back(std::move(current));
            // A moved-from string has no promised content, so it is cleared before the next entry
            // is gathered.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        entries.push_back(std::move(current));
    return entries;
}

std::vector<std::string> readPreloadFile(const std::string& path)
{
    const RegularFile file(path);
    // The loader reads at most a page's worth of sense from this file; a huge one is no list.
    if (!file.isOpen() || file.size() > (1u << 20))
        return {};
    std::string text(std::size_t(file.size()), '\0');
    if (!file.read(0, text.data(), text.size()))
        return {};
    return preloadEntries(text, true);
}

AnonymousExecutable anonymousExecutableInMaps(std::string_view maps)
{
    AnonymousExecutable found;
    MapsLine line;
    // A line that cannot be read ends the count: the kernel's text is read as far as it goes.
    while (nextMapsLine(maps, line)) {
        // Names in brackets, such as "[heap]", are labels and not files, so with inode 0 they
        // count as anonymous too.
        const bool anonymous = line.inode == 0 && (line.path.empty() || line.path.front() == '[');
        if (anonymous && line.writable && line.executable && !line.shared) {
            found.bytes += line.end - line.start;
            ++found.regions;
        }
    }
    return found;
}

std::string fileSystemOfDevice(std::string_view mountinfo, std::uint64_t device)
{
    std::string type;
    eachLine(mountinfo, [&](std::string_view line) {
        // The first mount with the device wins; since eachLine() cannot be stopped, the remaining
        // lines are skipped here.
        if (!type.empty())
            return;
        // id parent major:minor root mountpoint options [optional...] - type source options
        std::size_t pos = 0;
        nextField(line, pos);
        nextField(line, pos);
        const std::string_view numbers = nextField(line, pos);
        const auto colon = numbers.find(':');
        if (colon == std::string_view::npos)
            return;
        // 64 bits wide, because the major number is shifted by 32 below.
        std::uint64_t major = 0, minor = 0;
        const auto majorText = numbers.substr(0, colon);
        const auto minorText = numbers.substr(colon + 1);
        if (std::from_chars(majorText.data(), majorText.data() + majorText.size(), major).ec != std::errc() ||
            std::from_chars(minorText.data(), minorText.data() + minorText.size(), minor).ec != std::errc())
            return;
        if ((major << 32 | minor) != device)
            return;
        // The number of optional fields varies, so the type is found by the lone dash and not by
        // counting. In "29 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" the device is 8 << 32 | 2
        // and the type "ext4".
        const auto separator = line.find(" - ", pos);
        if (separator == std::string_view::npos)
            return;
        std::size_t at = separator + 3;
        type = std::string(nextField(line, at));
    });
    return type;
}

} // namespace platform
