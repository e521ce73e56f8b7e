// Writes a synthetic snapshot document for the document benchmarks:
//   make_snapshot_document MODULES PROCESSES_PER_MODULE SEED > FILE.json
// Two seeds give two snapshots that differ in some usages, as two captures of one host do.
#include "SyntheticDocument.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_snapshot_document MODULES PROCESSES_PER_MODULE SEED\n");
        return 2;
    }
    const int modules = std::atoi(argv[1]);
    const int processes = std::atoi(argv[2]);
    const unsigned seed = static_cast<unsigned>(std::atoi(argv[3]));
    const SnapshotDocument document = bench::syntheticSnapshotDocument(modules, processes, seed);
    const std::string text = writeSnapshotJson(document);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
