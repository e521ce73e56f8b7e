/*
 * Runs a program through pkexec and tells a refusal from the program's own end;
 * deliverElevatedDocument is the counterpart that writes one document to standard output.
 * runElevated passes the program no arguments, and deliverElevatedDocument refuses any.
 */
#include "platform/Elevation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace platform {

std::string elevationUnavailable()
{
    if (!findProgram("pkexec"))
        return "Needs pkexec, which is not installed (Debian packages pkexec and polkitd)";
    return {};
}

ElevatedResult runElevated(const std::string& program, std::size_t outputLimit)
{
    ElevatedResult result;
    const auto pkexec = findProgram("pkexec");
    if (!pkexec) {
        result.program.failure = "pkexec is not installed (Debian package pkexec)";
        return result;
    }
    result.program = runProgram({*pkexec, program}, outputLimit);
    // pkexec exits with 126 when the user dismisses the dialog and 127 when authorisation is not
    // obtained. The status is looked at only when no failure text is set.
    if (result.program.failure.empty() && result.program.exitStatus == 126)
        result.end = ElevatedEnd::Dismissed;
    else if (result.program.failure.empty() && result.program.exitStatus == 127)
        result.end = ElevatedEnd::NotAuthorised;
    return result;
}

int deliverElevatedDocument(int argc, char* argv[], const char* name, const std::function<std::string()>& capture)
{
    (void)argv;
    if (argc > 1) {
        std::fprintf(stderr, "%s: takes no arguments (it writes one snapshot document on standard output)\n", name);
        return 2;
    }
    try {
        const std::string document = capture();
        // The flush is checked as well: a short document may still sit in stdio's buffer, so a
        // full disk shows only then.
        if (std::fwrite(document.data(), 1, document.size(), stdout) != document.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "%s: cannot write the document: %s\n", name, std::strerror(errno));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
    return 0;
}

} // namespace platform
