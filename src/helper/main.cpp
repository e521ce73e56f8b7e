// tessaly-capture: one snapshot of every process, written as the snapshot document on standard
// output. The windows start it through pkexec to see every user's processes, so it takes no
// argument and no input, reads nothing but /proc and the module files, and starts no program.
#include "platform/OwnProcess.h"
#include "snapshot/KeptUntilExit.h"
#include "snapshot/SnapshotFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

/**
 * The modules the helper takes of one process. Another user's process may map any number of
 * files with paths of 4 KB each; without a bound one such process makes a document of
 * hundreds of megabytes that the window must then hold. The processes cut are named in the
 * document's note.
 */
constexpr std::size_t kModulesPerProcess = 65536;

} // namespace

int main(int argc, char* argv[])
{
    // A document cut by the file size limit ends with status 1 and the reason, not a signal.
    platform::failWritesPastFileSizeLimit();
    if (argc > 1) {
        std::fprintf(stderr, "tessaly-capture: takes no arguments (it writes one snapshot document on standard output)\n");
        return 2;
    }
    (void)argv;
    try {
        const std::string document = writeSnapshotJson(keptUntilExit(takeSnapshotDocument(kModulesPerProcess)));
        if (std::fwrite(document.data(), 1, document.size(), stdout) != document.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "tessaly-capture: cannot write the document: %s\n", std::strerror(errno));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaly-capture: %s\n", e.what());
        return 1;
    }
    return 0;
}
