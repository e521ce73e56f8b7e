// tessaly-capture: one snapshot of every process, delivered as the snapshot document. The
// windows start it with administrator rights to see every user's processes (Linux: through
// pkexec, with no argument and the document on standard output; Windows: elevated, writing a
// new file that the caller named). It reads no input, nothing but the process tables and the
// module files, and starts no program.
#include "platform/Elevation.h"
#include "snapshot/SnapshotFile.h"

int main(int argc, char* argv[])
{
    return platform::deliverElevatedDocument(argc, argv, "tessaly-capture",
                                             [] { return writeSnapshotJson(takeSnapshotDocument()); });
}
