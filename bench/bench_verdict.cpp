// The restart verdict's costs. Run it as root under `desktop_load 300 70` for the live pair:
// BM_NeedsRestartLive against BM_StaleLive is what `needs-restart` costs beside `stale`. The
// scripted pair weighs the verdict's own share (placing, the reboot facts, the scripts rule)
// over a desktop-sized table with no interpreter, and with ten.
#include "DesktopTable.h"
#include "platform/ScriptedProcessTable.h"
#include "snapshot/Stale.h"
#include "snapshot/Verdict.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// No process of this system has these ids: their facts cannot be read.
constexpr std::uint32_t kForeignPids = 100000;

void BM_StaleScripted(benchmark::State& state)
{
    auto table = desktopTable(0, kForeignPids);
    for (auto _ : state)
        benchmark::DoNotOptimize(findStaleLibraries(table, {}));
}
BENCHMARK(BM_StaleScripted)->Unit(benchmark::kMillisecond);

void BM_NeedsRestartScripted(benchmark::State& state)
{
    auto table = desktopTable(static_cast<int>(state.range(0)), kForeignPids);
    const VerdictFacts facts = systemVerdictFacts(platform::PackageDatabase::system());
    for (auto _ : state)
        benchmark::DoNotOptimize(needsRestart(table, {}, facts));
}
BENCHMARK(BM_NeedsRestartScripted)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_StaleLive(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(findStaleLibraries(platform::PackageDatabase::system()));
}
BENCHMARK(BM_StaleLive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NeedsRestartLive(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(needsRestart(platform::PackageDatabase::system()));
}
BENCHMARK(BM_NeedsRestartLive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
