// tessaly-capture: one snapshot of every process, delivered as the snapshot document. The
// windows start it with administrator rights to see every user's processes (Linux: through
// pkexec, with no argument and the document on standard output; Windows: elevated, writing a
// new file that the caller named). It reads no input, nothing but the process tables and the
// module files, and starts no program.
#include "platform/Elevation.h"
#include "platform/OwnProcess.h"
#include "snapshot/KeptUntilExit.h"
#include "snapshot/SnapshotFile.h"

#include <cstddef>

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
    return platform::deliverElevatedDocument(argc, argv, "tessaly-capture", [] {
        return writeSnapshotJson(keptUntilExit(takeSnapshotDocument(kModulesPerProcess)));
    });
}
