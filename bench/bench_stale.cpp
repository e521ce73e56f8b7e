// The stale-library report's own costs: the grouping over a scripted desktop-sized table, the
// package lookup it runs only when something is stale, and the exposition text.
#include "DesktopTable.h"
#include "platform/PackageDatabase.h"
#include "platform/ScriptedProcessTable.h"
#include "snapshot/Metrics.h"
#include "snapshot/Stale.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_GroupDesktopTable(benchmark::State& state)
{
    auto table = desktopTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(findStaleLibraries(table, {}));
}
BENCHMARK(BM_GroupDesktopTable)->Unit(benchmark::kMillisecond);

// A fresh database each time over the page cache's files: the lookup one `stale` run pays.
void BM_PackageLookupWarm(benchmark::State& state)
{
    const std::vector<std::string> paths = {
        "/usr/lib/x86_64-linux-gnu/libc.so.6",      "/usr/lib/x86_64-linux-gnu/libssl.so.3",
        "/usr/lib/x86_64-linux-gnu/libcrypto.so.3", "/usr/lib/x86_64-linux-gnu/libz.so.1",
        "/lib/x86_64-linux-gnu/libsystemd.so.0",    "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
        "/usr/bin/bash",                            "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"};
    for (auto _ : state) {
        platform::PackageDatabase database;
        for (const auto& p : paths)
            database.want(p);
        for (const auto& p : paths)
            benchmark::DoNotOptimize(database.owner(p));
    }
}
BENCHMARK(BM_PackageLookupWarm)->Unit(benchmark::kMillisecond);

void BM_FormatMetrics(benchmark::State& state)
{
    StaleReport report;
    for (int i = 0; i < 60; ++i) {
        StaleLibrary library;
        library.path = "/usr/lib/lib" + std::to_string(i) + ".so";
        library.state = platform::ModuleState::Replaced;
        library.package = "pkg" + std::to_string(i) + ":amd64";
        for (std::uint32_t p = 0; p < 20; ++p)
            library.processes.push_back({p + 1u + static_cast<std::uint32_t>(i) * 20u, "/usr/bin/x", "u" + std::to_string(p) + ".service", "root"});
        report.libraries.push_back(std::move(library));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(formatMetrics(report, "1.0.0"));
}
BENCHMARK(BM_FormatMetrics)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
