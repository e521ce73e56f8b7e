// tessaly-capture: one snapshot of every process, written as the snapshot document on standard
// output. The windows start it through pkexec to see every user's processes, so it takes no
// argument and no input, reads nothing but /proc and the module files, and starts no program.
#include "snapshot/KeptUntilExit.h"
#include "snapshot/SnapshotFile.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char* argv[])
{
    if (argc > 1) {
        std::fprintf(stderr, "tessaly-capture: takes no arguments (it writes one snapshot document on standard output)\n");
        return 2;
    }
    (void)argv;
    try {
        const std::string document = writeSnapshotJson(keptUntilExit(takeSnapshotDocument()));
        if (std::fwrite(document.data(), 1, document.size(), stdout) != document.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "tessaly-capture: cannot write the document\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaly-capture: %s\n", e.what());
        return 1;
    }
    return 0;
}
