#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/**
 * The texts of a Linux proc tree, parsed. Plain functions of text: nothing here opens a file,
 * so each is tested with the text alone. Every parser checks its bounds after each field and
 * refuses (returns false) rather than guess.
 */

/** The kernel's note after the path of a mapped file whose name is gone. */
inline constexpr std::string_view kDeletedNote = " (deleted)";

/** Whether `path` ends in the kernel's " (deleted)" note (a file may also really be named so). */
bool hasDeletedNote(std::string_view path);

/** What `stat` tells of a process. */
struct StatFields {
    /** The command name between the first '(' and the last ')'; a view into the text. */
    std::string_view comm;
    std::int32_t threads = 0;     ///< field 20, clamped to INT32_MAX
    std::uint64_t startTicks = 0; ///< field 22, clock ticks after boot; 0 where the line stops before it
    bool kernelThread = false;    ///< PF_KTHREAD in the flags, field 9
};

/**
 * Parses `/proc/PID/stat`. The command name may hold anything, ") (" and spaces included, so
 * the fields are counted from the last ')' (as proc(5) advises). False where the text has no
 * name in parentheses or stops before the number of threads.
 */
bool parseStat(std::string_view text, StatFields& fields);

/** The real uid of `/proc/PID/status` ("Uid:\treal\teffective..."); false where there is none. */
bool parseRealUid(std::string_view text, std::uint32_t& uid);

/** `btime` of `/proc/stat`: the boot time in whole seconds since the epoch; false where it is missing. */
bool parseBootTime(std::string_view text, std::uint64_t& seconds);

/**
 * The systemd unit of a process from its `/proc/PID/cgroup`: the unified hierarchy's line
 * ("0::"), else systemd's own named one. Slices are skipped; the first service or scope is the
 * unit, and below a user manager (user@UID.service) the user's service or scope is named after
 * it ("user@1000.service/app.scope"). Empty where the process is in no unit.
 */
std::string unitOf(std::string_view cgroup);

/** One line of `/proc/PID/maps`. */
struct MapsLine {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    std::uint64_t device = 0; ///< major << 32 | minor
    std::uint64_t inode = 0;
    bool executable = false;  ///< perms with 'x'
    bool shared = false;      ///< perms with 's'
    /**
     * The path as the kernel prints it, a view into the text: empty for an anonymous mapping,
     * "[heap]" and the like for the kernel's own; a newline in a file name is printed `\012`
     * (see decodeMapsPath).
     */
    std::string_view path;
    bool writable = false;    ///< perms with 'w'
};

/**
 * Reads the next line of a maps text from `rest` into `line` and moves `rest` past it.
 * "start-end perms offset major:minor inode [padding path]": the path runs to the end of the
 * line and may hold spaces; the last line may lack its newline. False where the line is not
 * of that form (`rest` is then left as it was) or `rest` is empty.
 */
bool nextMapsLine(std::string_view& rest, MapsLine& line);

/**
 * The bytes of a path from the kernel's spelling in maps, into `out`: the kernel writes a
 * newline as the octal escape `\012` and leaves every other byte, a backslash too, as it is.
 * So `\012` in the text is a newline or a real backslash with "012" after it; this gives the
 * newline, and the caller that can ask the file itself (map_files) tells the two apart.
 */
void decodeMapsPath(std::string_view spelled, std::string& out);

/** Whether a maps path may not mean what decodeMapsPath() gives: it holds `\012`. */
bool isAmbiguousMapsPath(std::string_view spelled);

/** Mappings that are no library by their name: shared memory, memfd and SysV files, devices, driver buffers. */
bool isSpecialPath(std::string_view path);

} // namespace platform
