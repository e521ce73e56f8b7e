#pragma once

#include "platform/Programs.h"

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

/**
 * Why no program can be run with administrator rights here, or empty where one can. Linux:
 * pkexec must be on PATH. Windows: always possible (the system asks for consent).
 */
std::string elevationUnavailable();

/** How a run with administrator rights ended before the program's own outcome. */
enum class ElevatedEnd {
    Ran,           ///< the program ran: its outcome is in `program`
    Dismissed,     ///< the user dismissed the password or consent dialog
    NotAuthorised, ///< the system refused (Linux: pkexec's 127, its reason in `program.errors`)
};

struct ElevatedResult {
    ElevatedEnd end = ElevatedEnd::Ran;
    ProgramResult program;
};

/**
 * Runs the capture helper `program` (a full path) with administrator rights and waits for
 * it; its document ends in `program.output`, at most `outputLimit` bytes.
 *
 * Linux: `pkexec PROGRAM`, the document read from its standard output, no argument given.
 * Windows: ShellExecuteExW with the verb "runas" (a consent dialog where the user is not
 * elevated yet), its one argument a new file in a private temporary folder, which the helper
 * creates and writes and this call reads and removes; where the helper fails, what it wrote
 * there is its error text.
 */
ElevatedResult runElevated(const std::string& program, std::size_t outputLimit);

/**
 * The capture helper's side of runElevated(): checks the helper's command line, calls
 * `capture` for the document and delivers it. Returns the helper's exit status: 0, 1 where the
 * capture or the write failed, 2 for a wrong command line. Messages start with `name`.
 *
 * Linux: no argument; the document on standard output, errors on standard error.
 * Windows: one argument, a file that must not exist yet; the document, or the error text, is
 * written into it.
 */
int deliverElevatedDocument(int argc, char* argv[], const char* name, const std::function<std::string()>& capture);

} // namespace platform
