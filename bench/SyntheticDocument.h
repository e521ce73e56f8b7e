// A synthetic snapshot document, as a capture of a desktop host writes one, for the benchmarks
// and for make_snapshot_document.
#pragma once

#include "snapshot/SnapshotFile.h"

#include <random>
#include <string>

namespace bench {

// `modules` modules, each used by `processes` processes or up to two fewer; two seeds give two
// snapshots that differ in some usages, as two captures of one host do.
inline SnapshotDocument syntheticSnapshotDocument(int modules, int processes, unsigned seed)
{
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
    return document;
}

} // namespace bench
