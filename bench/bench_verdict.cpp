// The restart verdict's costs. Run it as root under `desktop_load 300 70` for the live pair:
// BM_NeedsRestartLive against BM_StaleLive is what `needs-restart` costs beside `stale`. The
// scripted pair weighs the verdict's own share (placing, the reboot facts, the scripts rule)
// over a desktop-sized table with no interpreter, and with ten.
#include "platform/ScriptedProcessTable.h"
#include "snapshot/Stale.h"
#include "snapshot/Verdict.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

/** 800 processes of 70 libraries each; every hundredth holds two stale ones; `interpreters` of them run python3. */
platform::ScriptedProcessTable desktopTable(int interpreters)
{
    std::vector<platform::ScriptedProcessTable::Process> processes;
    for (std::uint32_t pid = 1; pid <= 800; ++pid) {
        platform::ScriptedProcessTable::Process p;
        p.entry.th32ProcessID = pid + 100000;  // no process of this system: its facts cannot be read
        p.entry.szExeFile = int(pid) <= interpreters ? "/usr/bin/python3.11" : "/usr/bin/app" + std::to_string(pid % 40);
        p.entry.unit = "app" + std::to_string(pid % 40) + ".service";
        p.entry.user = "user";
        for (int m = 0; m < 70; ++m) {
            auto module = platform::ScriptedProcessTable::module(
                "/usr/lib/x86_64-linux-gnu/lib" + std::to_string((pid + m) % 400) + ".so.1", 1, 65536);
            if (pid % 100 == 0 && m < 2)
                module.state = m == 0 ? platform::ModuleState::Deleted : platform::ModuleState::Replaced;
            p.modules.push_back(std::move(module));
        }
        processes.push_back(std::move(p));
    }
    return platform::ScriptedProcessTable(std::move(processes));
}

void BM_StaleScripted(benchmark::State& state)
{
    auto table = desktopTable(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(findStaleLibraries(table, {}));
}
BENCHMARK(BM_StaleScripted)->Unit(benchmark::kMillisecond);

void BM_NeedsRestartScripted(benchmark::State& state)
{
    auto table = desktopTable(static_cast<int>(state.range(0)));
    const VerdictFacts facts = systemVerdictFacts();
    for (auto _ : state)
        benchmark::DoNotOptimize(needsRestart(table, {}, facts));
}
BENCHMARK(BM_NeedsRestartScripted)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_StaleLive(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(findStaleLibraries());
}
BENCHMARK(BM_StaleLive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NeedsRestartLive(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(needsRestart());
}
BENCHMARK(BM_NeedsRestartLive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
