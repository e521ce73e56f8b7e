// Writes a synthetic snapshot document for the document benchmarks:
//   make_snapshot_document MODULES PROCESSES_PER_MODULE SEED > FILE.json
// Two seeds give two snapshots that differ in some usages, as two captures of one host do.
#include "snapshot/SnapshotFile.h"

#include <cstdio>
#include <cstdlib>
#include <random>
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
    std::mt19937 random(seed);
    SnapshotDocument document;
    document.host = "bench-host";
    document.createdAt = 46000.5;
    for (int i = 0; i < modules; ++i) {
        const std::string name = "libsynthetic" + std::to_string(i) + ".so.1";
        const std::string path = "/usr/lib/x86_64-linux-gnu/synthetic/" + name;
        const int users = processes - static_cast<int>(random() % 3);
        auto* m = new TModuleData(4096 * (1 + i % 300), path, users);
        for (int p = 0; p < users; ++p)
            m->Processes->AddObject("/usr/lib/desktop/applications/bin/process-" + std::to_string(p * 13 % 997),
                                    new TProcessData(1 + p % 9, 1000 + static_cast<std::uint32_t>(p * 31 + i)));
        document.modules->AddObject(name, m);
        document.fileDates.try_emplace(path, platform::LocalDate{2026, 1 + i % 12, 1 + i % 28});
    }
    const std::string text = writeSnapshotJson(document);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
