/*
 * Parses the texts of a Linux proc tree with a cursor that tests its bounds before each read, and
 * picks a systemd unit out of a cgroup text. The parsers work on the caller's text without copying
 * it: the command name and the mapping path they deliver are views, valid only as long as that
 * text is. A maps text is read by calling nextMapsLine() until it returns false; a path from it is
 * still in the kernel's spelling until decodeMapsPath() has turned it into bytes.
 */
#include "platform/ProcText.h"

#include "platform/TextLines.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace platform {

namespace {

/** A forward cursor over kernel text; every read checks the bounds. */
struct Cursor {
    // `p` moves from the start of the text to `end`; once they are equal, `*p` must not be read.
    const char* p;
    const char* end;

    bool atEnd() const { return p == end; }
    // A constant base lets from_chars unroll into the digit loop of that base alone.
    template <int Base>
    bool number(std::uint64_t& value)
    {
        // Takes no leading space, sign or "0x", so callers skip padding first. On failure,
        // overflow included, neither `value` nor the cursor changes.
        const auto [next, ec] = std::from_chars(p, end, value, Base);
        if (ec != std::errc{} || next == p)
            return false;
        p = next;
        return true;
    }
    bool expect(char c)
    {
        if (p == end || *p != c)
            return false;
        ++p;
        return true;
    }
    void skipSpaces()
    {
        while (p != end && *p == ' ')
            ++p;
    }
    // Skips leading spaces and then one field, but never crosses a newline: standing on one, it
    // returns true without moving. A line that ends early is therefore noticed by the next
    // number(), which finds no digit there.
    bool skipField()
    {
        skipSpaces();
        if (p == end)
            return false;
        while (p != end && *p != ' ' && *p != '\n')
            ++p;
        return true;
    }
};

constexpr std::uint64_t kKernelThreadFlag = 0x00200000; // PF_KTHREAD of include/linux/sched.h
// Four characters: one backslash and the digits 012.
constexpr std::string_view kNewlineEscape = "\\012";

} // namespace

bool hasDeletedNote(std::string_view path)
{
    return path.ends_with(kDeletedNote);
}

bool parseStat(std::string_view text, StatFields& fields)
{
    const auto open = text.find('(');
    // Searched from the end because the name may itself hold ")": "7 (a) b) S 1" gives the name
    // "a) b".
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    // Set before the numbers are checked, so `fields` may be partly filled when the result is
    // false.
    fields.comm = text.substr(open + 1, close - open - 1);
    Cursor c{text.data() + close + 1, text.data() + text.size()};
    // Fields 3 (state) to 19 (nice) come before num_threads, field 20; field 9 holds the flags.
    for (int field = 3; field < 20; ++field) {
        if (field == 9) {
            c.skipSpaces();
            std::uint64_t flags = 0;
            if (!c.number<10>(flags))
                return false;
            // Flags of 2129984 are 0x208040, which holds the bit 0x00200000, so that process
            // counts as a kernel thread.
            fields.kernelThread = (flags & kKernelThreadFlag) != 0;
            continue;
        }
        if (!c.skipField())
            return false;
    }
    c.skipSpaces();
    std::uint64_t value = 0;
    if (!c.number<10>(value))
        return false;
    // Clamped while still 64 bits wide; narrowing first could turn a large count negative.
    fields.threads = static_cast<std::int32_t>(std::min<std::uint64_t>(value, INT32_MAX));
    // Field 21 (itrealvalue), then 22: the start time.
    fields.startTicks = 0;
    // A missing start time is no failure, as the thread count has been read by then; the ticks
    // stay 0.
    if (c.skipField()) {
        c.skipSpaces();
        if (!c.number<10>(fields.startTicks))
            fields.startTicks = 0;
    }
    return true;
}

bool parseRealUid(std::string_view text, std::uint32_t& uid)
{
    // The length of "Uid:"; further down, the 5 counts the newline as well. That newline ties the
    // match to a line's start, so the same letters inside another line don't count.
    std::size_t from = 4;
    if (!text.starts_with("Uid:")) {
        const auto at = text.find("\nUid:");
        if (at == std::string_view::npos)
            return false;
        from = at + 5;
    }
    Cursor c{text.data() + from, text.data() + text.size()};
    // skipSpaces() takes no tabs, and the kernel puts one after the label.
    while (!c.atEnd() && (*c.p == '\t' || *c.p == ' '))
        ++c.p;
    std::uint64_t value = 0;
    // A value beyond 32 bits is refused, since cutting it would give another user's id.
    if (!c.number<10>(value) || value > UINT32_MAX)
        return false;
    uid = static_cast<std::uint32_t>(value);
    return true;
}

bool parseBootTime(std::string_view text, std::uint64_t& seconds)
{
    std::size_t from = 6;
    if (!text.starts_with("btime ")) {
        const auto at = text.find("\nbtime ");
        if (at == std::string_view::npos)
            return false;
        from = at + 7;
    }
    Cursor c{text.data() + from, text.data() + text.size()};
    c.skipSpaces();
    std::uint64_t value = 0;
    // The digits must run up to the newline or the end of the text: "btime 12x" is refused, not
    // read as 12.
    if (!c.number<10>(value) || (!c.atEnd() && *c.p != '\n'))
        return false;
    seconds = value;
    return true;
}

std::string unitOf(std::string_view cgroup)
{
    std::string_view path;
    forEachLine(cgroup, [&](std::string_view line) {
        // Overrides a path that systemd's named line may have given before; the named line in turn
        // is taken only while no path is set.
        if (line.starts_with("0::")) {
            path = line.substr(3);
            return false;
        }
        if (const auto named = line.find(":name=systemd:"); named != std::string_view::npos && path.empty())
            path = line.substr(named + 14);
        return true;
    });
    std::string unit;
    bool userManager = false;
    for (std::size_t at = 0; at <= path.size();) {
        auto end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part.ends_with(".slice"))
            continue;
        const bool isUnit = part.ends_with(".service") || part.ends_with(".scope");
        if (unit.empty()) {
            if (!isUnit)
                break;
            unit.assign(part);
            userManager = part.starts_with("user@") && part.ends_with(".service");
            if (!userManager)
                break;
            continue;
        }
        // The first component below the manager that is no slice decides; if it is neither service
        // nor scope, the manager's name stands alone.
        if (isUnit)
            unit.append("/").append(part);
        break;
    }
    return unit;
}

bool nextMapsLine(std::string_view& rest, MapsLine& line)
{
    // The cursor works on a copy of the bounds, and `rest` is assigned only after the whole line
    // has been accepted. `line` may be partly overwritten when the result is false.
    Cursor c{rest.data(), rest.data() + rest.size()};
    if (c.atEnd())
        return false;
    std::uint64_t major = 0, minor = 0;
    if (!c.number<16>(line.start) || !c.expect('-') || !c.number<16>(line.end) || !c.expect(' '))
        return false;
    // Makes sure that perms[0] to perms[3] can be read.
    if (c.end - c.p < 4)
        return false;
    const char* perms = c.p;
    for (int i = 0; i < 4; ++i)
        if (perms[i] == ' ' || perms[i] == '\n')
            return false;
    c.p += 4;
    if (!c.expect(' ') || !c.number<16>(line.offset) || !c.expect(' ') || !c.number<16>(major) || !c.expect(':')
        || !c.number<16>(minor) || !c.expect(' ') || !c.number<10>(line.inode))
        return false;
    if (line.end < line.start || major > UINT32_MAX || minor > UINT32_MAX)
        return false;
    // Both halves were checked to fit 32 bits, so they can't overlap: "fd:01" gives 253 << 32 | 1.
    line.device = major << 32 | minor;
    line.executable = perms[2] == 'x';
    line.writable = perms[1] == 'w';
    line.shared = perms[3] == 's';
    line.path = {};
    if (!c.atEnd() && *c.p != '\n') {
        if (!c.expect(' '))
            return false;
        c.skipSpaces();
        const char* from = c.p;
        // Searches for the newline alone, because a path may contain spaces.
        const void* newline = std::memchr(c.p, '\n', static_cast<std::size_t>(c.end - c.p));
        c.p = newline ? static_cast<const char*>(newline) : c.end;
        line.path = std::string_view(from, static_cast<std::size_t>(c.p - from));
    }
    // Steps over the newline; at the end of a last line without one there is nothing to step over.
    if (!c.atEnd())
        ++c.p;
    rest = std::string_view(c.p, static_cast<std::size_t>(c.end - c.p));
    return true;
}

void decodeMapsPath(std::string_view spelled, std::string& out)
{
    out.clear();
    out.reserve(spelled.size());
    for (std::size_t i = 0; i < spelled.size();) {
        // compare() clips at the end of the text, so a cut escape such as "\01" is unequal and
        // copied byte by byte.
        if (spelled.compare(i, kNewlineEscape.size(), kNewlineEscape) == 0) {
            out += '\n';
            i += kNewlineEscape.size();
        } else {
            out += spelled[i++];
        }
    }
}

bool isAmbiguousMapsPath(std::string_view spelled)
{
    return spelled.find(kNewlineEscape) != std::string_view::npos;
}

bool isSpecialPath(std::string_view path)
{
    for (std::string_view prefix : {"/memfd:", "/SYSV", "/dev/", "/[aio]", "/anon_hugepage"})
        if (path.starts_with(prefix))
            return true;
    // "/drm" must be the whole name or be followed by a space, as in "/drm (deleted)"; a bare
    // prefix test would also take "/drmfoo".
    return path.starts_with("/drm") && (path.size() == 4 || path[4] == ' ');
}

} // namespace platform
