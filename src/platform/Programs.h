#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/**
 * The full path of the program `name` as the shell would find it: `name` itself where it holds
 * a "/", else the first executable regular file of that name in the folders of PATH. None
 * where there is no such program. Relative folders of PATH are never searched.
 *
 * On Windows a name without an extension is looked for as NAME.exe and NAME.com (what starts
 * without a shell), folders are separated by ";" and a name with "\", "/" or ":" is taken as
 * a path.
 */
std::optional<std::string> findProgram(const std::string& name);

/** How a program that runProgram() started ended (Linux: LinuxPrograms.cpp). */
struct ProgramResult {
    /** Its exit status (0 to 255; Windows: its exit code); -1 where it was ended by a signal, or never started. */
    int exitStatus = -1;
    /** The signal that ended it (Windows: the exception code, 0xC0000005 and the like), else 0. */
    int signal = 0;
    /** What it wrote on standard output; empty where `failure` is set. */
    std::string output;
    /** What it wrote on standard error, its first 64 KiB. */
    std::string errors;
    /** Why it could not be started or read, else empty ("output larger than 512 MiB"). */
    std::string failure;
};

/**
 * Runs `argv[0]` (a full path) with the arguments `argv` directly, through no shell, with
 * standard input from /dev/null (Windows: NUL, the arguments quoted for the C runtime's parser,
 * no console window), and waits for its end while it reads both of its outputs.
 * An output beyond `outputLimit` bytes stops the reading: the program is killed and
 * `failure` says so. Never throws for the program's faults.
 */
ProgramResult runProgram(const std::vector<std::string>& argv, std::size_t outputLimit);

} // namespace platform
