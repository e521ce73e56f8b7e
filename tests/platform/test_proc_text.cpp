/*
 * Feeds literal texts in the form of /proc files to the parsers of the platform namespace, so no
 * result depends on the processes of the host. Each group has a struct for its cases, a fixture
 * that takes the struct as parameter, and one test body that runs for every entry of the table. In
 * the stat, uid and boot time tables an empty optional means that the parser has to refuse the
 * text. The maps tests also need comparison and printing for MapsLine, which are defined first.
 */
#include "platform/ProcText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace platform;

namespace platform {

// Found by argument-dependent lookup, beside the type.
bool operator==(const MapsLine& a, const MapsLine& b)
{
    // EXPECT_EQ on vectors of lines ends up here for each pair. A field that is missing from this
    // chain could differ without failing a test.
    return a.start == b.start && a.end == b.end && a.offset == b.offset && a.device == b.device && a.inode == b.inode
        && a.executable == b.executable && a.writable == b.writable && a.shared == b.shared && a.path == b.path;
}

// Used by GoogleTest to print a line when a comparison fails. Addresses, offset and the packed
// device come out in hex; std::dec has to come before the inode, which maps shows in decimal.
std::ostream& operator<<(std::ostream& out, const MapsLine& l)
{
    return out << std::hex << l.start << "-" << l.end << " " << l.offset << " " << l.device << std::dec << " " << l.inode
               << (l.executable ? " x" : "") << (l.shared ? " s" : "") << " [" << l.path << "]";
}

} // namespace platform

namespace {

// ---- stat -----------------------------------------------------------------------------------

struct StatCase {
    // Becomes the last part of the test's name, so it has to be unique in its table and may hold
    // only letters, digits and underscores. The same goes for the name in the other case structs.
    const char* name;
    std::string text;
    std::optional<StatFields> expected; ///< nothing: refused
};

const std::string kTail = " 0 0 0 0 0 0 0 0 20 0 ";

// Counted after the last closing parenthesis, the state is field 1, the flags field 7, the thread
// count field 18 and the start time field 20. In "plain" these are S, 4194560, 1 and 12345. A comm
// may itself hold parentheses, spaces and digits, so counting from the start of the line, or from
// the first ")", would pick wrong fields.
std::vector<StatCase> statCases()
{
    // The expected values stand in the order comm, threads, startTicks, kernelThread. A line
    // without a thread count or with unreadable flags is refused, while a missing or unreadable
    // start time only gives 0. A thread count too large for 32 bits is cut to INT32_MAX. Flags of
    // 2129984 mark a kernel thread; 4194560 and 0 do not.
    return {
        {"plain", "42 (bash) S 1 42 42 34816 42 4194560 100 0 0 0 1 2 0 0 20 0 1 0 12345 1000 200\n",
         StatFields{"bash", 1, 12345, false}},
        {"comm_with_close_open_paren", "7 (a) (b) R 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 17 0 99 0 0\n",
         StatFields{"a) (b", 17, 99, false}},
        {"comm_with_spaces_and_digits", "9 (x 1 2 3 4 5) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 9 0 5 0 0\n",
         StatFields{"x 1 2 3 4 5", 9, 5, false}},
        {"empty_comm", "3 () S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 2 0 8 0 0\n", StatFields{"", 2, 8, false}},
        {"kernel_thread_flag", "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 1 0 0\n",
         StatFields{"kthreadd", 1, 1, true}},
        {"threads_clamped", "5 (big) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 99999999999 0 8 0 0\n",
         StatFields{"big", INT32_MAX, 8, false}},
        {"line_ends_at_threads", "5 (short) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 4", StatFields{"short", 4, 0, false}},
        {"start_time_not_a_number", "5 (odd) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 4 0 x 0\n",
         StatFields{"odd", 4, 0, false}},
        {"no_parentheses", "5 bash S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 4 0 8\n", std::nullopt},
        {"close_before_open", "5 )bash( S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 4 0 8\n", std::nullopt},
        {"cut_before_threads", "5 (bash) S 1 1 1 0 -1 0 0 0\n", std::nullopt},
        {"flags_not_a_number", "5 (bash) S 1 1 1 0 -1 zz 0 0 0 0 0 0 0 0 20 0 4 0 8\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
}

class StatText : public testing::TestWithParam<StatCase> {};

TEST_P(StatText, FieldsCountFromTheLastParenthesis)
{
    const auto& c = GetParam();
    StatFields got;
    const bool parsed = parseStat(c.text, got);
    // Has to be an ASSERT: if the parser took a text that should be refused, the lines below would
    // read an empty optional.
    ASSERT_EQ(parsed, c.expected.has_value());
    // What a refused text leaves in the output is not checked.
    if (!parsed)
        return;
    EXPECT_EQ(got.comm, c.expected->comm);
    EXPECT_EQ(got.threads, c.expected->threads);
    EXPECT_EQ(got.startTicks, c.expected->startTicks);
    EXPECT_EQ(got.kernelThread, c.expected->kernelThread);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatText, testing::ValuesIn(statCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- status, /proc/stat ----------------------------------------------------------------------

struct NumberCase {
    const char* name;
    std::string text;
    // Wide enough for both users of this struct, the 32-bit uid and the 64-bit boot time.
    std::optional<std::uint64_t> expected;
};

class RealUid : public testing::TestWithParam<NumberCase> {};

TEST_P(RealUid, IsTheFirstNumberOfTheUidLine)
{
    const auto& c = GetParam();
    // No case expects 7, so a parser that reports success without storing a number fails the
    // comparison.
    std::uint32_t uid = 7;
    ASSERT_EQ(parseRealUid(c.text, uid), c.expected.has_value());
    if (c.expected) {
        EXPECT_EQ(uid, *c.expected);
    }
}

// The first of the four numbers counts, after tabs or spaces alike. 4294967295 is the largest
// value of 32 bits and is taken; one more is refused instead of wrapping to 0, which would be
// root's uid. "Uid:" counts only at the start of a line, so a process named "Uid: 5" cannot supply
// the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealUid,
    testing::Values(NumberCase{"first_line", "Uid:\t1000\t0\t0\t0\nGid:\t5\n", 1000},
                    NumberCase{"inside", "Name:\tbash\nUmask:\t0022\nUid:\t33\t33\t33\t33\n", 33},
                    NumberCase{"spaces_instead_of_tabs", "Name:\tx\nUid:   12 12 12 12\n", 12},
                    NumberCase{"largest", "Uid:\t4294967295\t0\t0\t0\n", 4294967295u},
                    NumberCase{"beyond_32_bits", "Uid:\t4294967296\t0\t0\t0\n", std::nullopt},
                    NumberCase{"no_uid_line", "Name:\tbash\nGid:\t1\n", std::nullopt},
                    NumberCase{"uid_not_at_line_start", "Name:\tUid: 5\n", std::nullopt},
                    NumberCase{"no_number", "Uid:\t\n", std::nullopt},
                    NumberCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class BootTime : public testing::TestWithParam<NumberCase> {};

TEST_P(BootTime, IsTheBtimeLine)
{
    const auto& c = GetParam();
    // As with the uid, a start value that no case expects.
    std::uint64_t seconds = 7;
    ASSERT_EQ(parseBootTime(c.text, seconds), c.expected.has_value());
    if (c.expected) {
        EXPECT_EQ(seconds, *c.expected);
    }
}

// The number has to run up to the newline or the end of the text: "btime 42" at the very end is
// taken, "btime 12x" is not. The name has to match from the start of the line, so "xbtime" does
// not count.
INSTANTIATE_TEST_SUITE_P(Cases, BootTime,
                         testing::Values(NumberCase{"inside", "cpu  1 2 3\nbtime 1766000000\nprocesses 9\n", 1766000000},
                                         NumberCase{"last_without_newline", "cpu 1\nbtime 42", 42},
                                         NumberCase{"first_line", "btime 5\n", 5},
                                         NumberCase{"missing", "cpu 1\nprocesses 2\n", std::nullopt},
                                         NumberCase{"garbage_after_number", "btime 12x\n", std::nullopt},
                                         NumberCase{"name_inside_another", "xbtime 12\n", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- cgroup ----------------------------------------------------------------------------------

struct UnitCase {
    const char* name;
    std::string cgroup;
    // Empty when the path names no unit.
    std::string unit;
};

class CgroupUnit : public testing::TestWithParam<UnitCase> {};

TEST_P(CgroupUnit, FollowsSystemdsRules)
{
    EXPECT_EQ(unitOf(GetParam().cgroup), GetParam().unit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CgroupUnit,
    testing::Values(
        UnitCase{"service", "0::/system.slice/nginx.service\n", "nginx.service"},
        UnitCase{"scope_below_user_manager",
                 "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal.scope\n",
                 "user@1000.service/app-org.gnome.Terminal.scope"},
        UnitCase{"user_manager_alone", "0::/user.slice/user-1000.slice/user@1000.service\n", "user@1000.service"},
        UnitCase{"session_scope", "0::/user.slice/user-1000.slice/session-3.scope\n", "session-3.scope"},
        UnitCase{"sub_cgroup_of_a_service", "0::/system.slice/docker.service/payload\n", "docker.service"},
        UnitCase{"root", "0::/\n", ""},
        UnitCase{"outside_systemd", "0::/lxc.payload.web/system.slice/x.service\n", ""},
        UnitCase{"named_hierarchy", "12:cpu,cpuacct:/\n1:name=systemd:/system.slice/cron.service\n", "cron.service"},
        UnitCase{"unified_before_named", "1:name=systemd:/system.slice/a.service\n0::/system.slice/b.service\n",
                 "b.service"},
        UnitCase{"without_newline", "0::/system.slice/ssh.service", "ssh.service"},
        UnitCase{"service_that_is_no_user_manager", "0::/system.slice/user-runtime-dir@1000.service/x.scope\n",
                 "user-runtime-dir@1000.service"},
        UnitCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- maps ------------------------------------------------------------------------------------

struct MapsLineCase {
    const char* name;
    std::string text;
    std::vector<MapsLine> lines; ///< what is read before the end or the refusal
    // True when text is left over because a line could not be read. An empty text is simply the
    // end.
    bool refused;
};

// A device is packed with the major number in the upper 32 bits and the minor in the lower: 08:01
// becomes 0x800000001. The shift binds tighter than the "|", so no parentheses are needed.
constexpr std::uint64_t kDev801 = std::uint64_t{8} << 32 | 1;

std::vector<MapsLineCase> mapsLineCases()
{
    // The blanks after the inode are only padding and must not end up in the path, while blanks
    // inside a path, as in "a font.ttf", have to stay.
    const std::string padded = "7f0000001000-7f0000005000 r-xp 00001000 08:01 42                         ";
    // Expected values follow the order start, end, offset, device, inode, executable, shared,
    // path, writable; the last is given only for lines with "w". Device numbers are hex: "103:1f"
    // is major 0x103 and minor 0x1f, and a major of 100000000 is 2^32, one too many for its 32
    // bits. The last line may lack its newline.
    return {
        {"padded_path", padded + "/usr/lib/libc.so.6\n",
         {{0x7f0000001000, 0x7f0000005000, 0x1000, kDev801, 42, true, false, "/usr/lib/libc.so.6"}}, false},
        {"path_with_spaces", "1000-2000 r--s 0 08:01 9 /usr/share/a font.ttf\n",
         {{0x1000, 0x2000, 0, kDev801, 9, false, true, "/usr/share/a font.ttf"}}, false},
        {"anonymous", "1000-2000 rw-p 00000000 00:00 0 \n", {{0x1000, 0x2000, 0, 0, 0, false, false, "", true}}, false},
        {"anonymous_without_space", "1000-2000 rw-p 00000000 00:00 0\n", {{0x1000, 0x2000, 0, 0, 0, false, false, "", true}},
         false},
        {"writable_and_executable", "1000-2000 rwxp 00000000 00:00 0 \n", {{0x1000, 0x2000, 0, 0, 0, true, false, "", true}},
         false},
        {"kernel_name", "1000-2000 r-xp 0 00:00 0 [vdso]\n", {{0x1000, 0x2000, 0, 0, 0, true, false, "[vdso]"}}, false},
        {"escape_kept_as_printed", "1000-2000 r-xp 0 08:01 3 /opt/a\\012b.so\n",
         {{0x1000, 0x2000, 0, kDev801, 3, true, false, "/opt/a\\012b.so"}}, false},
        {"wide_device", "1000-3000 r-xp 0 103:1f 3 /lib/c.so", {{0x1000, 0x3000, 0, std::uint64_t{0x103} << 32 | 0x1f, 3, true, false, "/lib/c.so"}},
         false},
        {"two_lines_then_garbage",
         "1000-2000 r-xp 0 08:01 3 /a\n3000-4000 r--p 0 08:01 4 /b\nnot a line\n",
         {{0x1000, 0x2000, 0, kDev801, 3, true, false, "/a"}, {0x3000, 0x4000, 0, kDev801, 4, false, false, "/b"}}, true},
        {"cut_after_range", "1000-2000\n", {}, true},
        {"cut_in_perms", "1000-2000 r-", {}, true},
        {"space_in_perms", "1000-2000 r x 0 08:01 3 /a\n", {}, true},
        {"no_inode", "1000-2000 r-xp 0 08:01\n", {}, true},
        {"end_below_start", "3000-2000 r-xp 0 08:01 3 /a\n", {}, true},
        {"device_without_minor", "1000-2000 r-xp 0 08 3 /a\n", {}, true},
        {"major_beyond_32_bits", "1000-2000 r-xp 0 100000000:01 3 /a\n", {}, true},
        {"path_glued_to_inode", "1000-2000 r-xp 0 08:01 3/a\n", {}, true},
        {"empty", "", {}, false},
    };
}

class MapsText : public testing::TestWithParam<MapsLineCase> {};

TEST_P(MapsText, ReadsLineByLine)
{
    const auto& c = GetParam();
    std::string_view rest = c.text;
    std::vector<MapsLine> got;
    // One object serves all calls, so nextMapsLine has to set every field anew. In
    // "two_lines_then_garbage" the first line is executable and the second is not.
    MapsLine line;
    // Each success takes the line off the front of rest. False means either the end or a line that
    // cannot be read.
    while (nextMapsLine(rest, line))
        got.push_back(line);
    EXPECT_EQ(got, c.lines);
    // Tells the two reasons for stopping apart: a refused line stays in rest, whereas at the end
    // rest is empty.
    EXPECT_EQ(!rest.empty(), c.refused) << rest;
}

INSTANTIATE_TEST_SUITE_P(Cases, MapsText, testing::ValuesIn(mapsLineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
    const char* name;
    std::string spelled;
    std::string decoded;
    bool ambiguous;
};

class MapsPath : public testing::TestWithParam<PathCase> {};

TEST_P(MapsPath, DecodesTheKernelsNewlineOnly)
{
    const auto& c = GetParam();
    // Shows that the output is replaced and not appended to, even when the spelled path is empty.
    std::string out = "stale";
    decodeMapsPath(c.spelled, out);
    EXPECT_EQ(out, c.decoded);
    // The kernel prints a newline as \012 but leaves a backslash as it is, so a name that really
    // holds those four characters looks the same. Such a path has two possible meanings.
    EXPECT_EQ(isAmbiguousMapsPath(c.spelled), c.ambiguous);
}

// "\\012" in the source is four characters, a backslash and three digits, and decodes to one
// newline. Other escapes such as \040 stay as spelled, and so does "\01" at the end, where the
// third digit is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapsPath,
    testing::Values(PathCase{"plain", "/usr/lib/libc.so.6", "/usr/lib/libc.so.6", false},
                    PathCase{"newline", "/opt/libnl\\012rep.so", "/opt/libnl\nrep.so", true},
                    PathCase{"two_newlines_side_by_side", "/a\\012\\012b", "/a\n\nb", true},
                    PathCase{"other_backslash_is_literal", "/opt/lib\\tab\\\\x.so", "/opt/lib\\tab\\\\x.so", false},
                    PathCase{"escape_cut_at_end", "/a\\01", "/a\\01", false},
                    PathCase{"other_octal_is_literal", "/a\\040b", "/a\\040b", false},
                    PathCase{"empty", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The two answers are independent: a memfd gets both, a device only special, a deleted library
// only noted.
struct NameCase {
    const char* name;
    std::string path;
    bool special;
    bool noted;
};

class PathNames : public testing::TestWithParam<NameCase> {};

TEST_P(PathNames, SayWhatTheNameTells)
{
    EXPECT_EQ(isSpecialPath(GetParam().path), GetParam().special);
    EXPECT_EQ(hasDeletedNote(GetParam().path), GetParam().noted);
}

// A special path is known by how it starts, and the start has to be long enough: "/drm mm object"
// counts, "/drmfoo/lib.so" is an ordinary file. The note counts only with its leading space, so
// "/a(deleted)" has none, while " (deleted)" with nothing before it still does.
INSTANTIATE_TEST_SUITE_P(Cases, PathNames,
                         testing::Values(NameCase{"library", "/usr/lib/libc.so.6", false, false},
                                         NameCase{"deleted_library", "/usr/lib/libssl.so.3 (deleted)", false, true},
                                         NameCase{"memfd", "/memfd:jit (deleted)", true, true},
                                         NameCase{"sysv", "/SYSV0000abcd (deleted)", true, true},
                                         NameCase{"device", "/dev/dri/renderD128", true, false},
                                         NameCase{"drm", "/drm mm object (deleted)", true, true},
                                         NameCase{"drm_prefix_of_a_file", "/drmfoo/lib.so", false, false},
                                         NameCase{"aio", "/[aio] (deleted)", true, true},
                                         NameCase{"note_alone", " (deleted)", false, true},
                                         NameCase{"note_without_space", "/a(deleted)", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
