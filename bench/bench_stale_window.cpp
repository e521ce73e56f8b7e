// Opening a stale-libraries window over a desktop-like scripted table: 800 processes of 70
// modules each, of which a number hold two stale libraries; the walk and grouping alone beside
// it, and the details of the most used stale library. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsStale.h"
#include "platform/ScriptedProcessTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::ModuleState;
using platform::ScriptedProcessTable;

// With 70 modules each, one walk passes 800 * 70 = 56,000 modules.
constexpr int kProcesses = 800;
constexpr int kModules = 70;

std::vector<ScriptedProcessTable::Process> desktop(int staleHolders)
{
    std::vector<ScriptedProcessTable::Process> processes;
    processes.reserve(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
        ScriptedProcessTable::Process process;
        process.entry.th32ProcessID = static_cast<std::uint32_t>(1000 + p);
        process.entry.cntUsage = 1 + p % 8;
        // 90 programs and 40 units repeat over the 800 processes, so several processes share a
        // program or a unit.
        process.entry.szExeFile = "/usr/bin/app" + std::to_string(p % 90);
        process.entry.unit = "user@1000.service/app-" + std::to_string(p % 40) + ".scope";
        process.entry.user = "ann";
        for (int m = 0; m < kModules; ++m) {
            platform::ModuleEntry module =
                ScriptedProcessTable::module("/usr/lib/x86_64-linux-gnu/libdesk" + std::to_string(m) + ".so.1", 1, 65536);
            // The first two libraries are stale in the first holders.
            if (m < 2 && p < staleHolders) {
                // Library 0 is replaced and library 1 deleted, both with the suffix Linux puts on
                // the path of an unlinked mapping. With 300 holders that makes 600 stale modules
                // but only two libraries; with 0 there are none.
                module.state = m == 0 ? ModuleState::Replaced : ModuleState::Deleted;
                module.szExePath += " (deleted)";
            }
            process.modules.push_back(std::move(module));
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

ProcessTableFactory tables(const std::vector<ScriptedProcessTable::Process>& processes)
{
    // The vector is captured by reference, so it must outlive the factory and the frame that holds
    // it. The callers below declare it before their frame for that reason. Each call makes a new
    // table.
    return [&processes] { return std::unique_ptr<platform::ProcessTable>(new ScriptedProcessTable(processes)); };
}

void BM_StaleWalkAlone(benchmark::State& state)
{
    const auto processes = desktop(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Made inside the loop, so its construction is timed too, as the window also gets its
        // table from a factory.
        ScriptedProcessTable table(processes);
        benchmark::DoNotOptimize(findStaleLibraries(table, StaleFacts{}));
    }
}
BENCHMARK(BM_StaleWalkAlone)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_OpenStaleWindow(benchmark::State& state)
{
    const auto processes = desktop(static_cast<int>(state.range(0)));
    TfrmMain frame(tables(processes));
    // Default facts, the same that the walk alone is given, so the difference between the two
    // benchmarks is the window's share. Set before the window is opened.
    frame.setStaleFactsFactory([] { return StaleFacts{}; });
    for (auto _ : state) {
        OpenStaleLibraries();
        state.PauseTiming();
        QMdiSubWindow* sub = frame.mdiArea()->currentSubWindow();
        // Checks only that a window of the right kind came up, which holds for the run without
        // stale libraries as well.
        if (!staleLibrariesOf(sub))
            state.SkipWithError("no stale-libraries window opened");
        // Off the clock, and needed so that the next round finds its own window as the current
        // one.
        delete sub;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStaleWindow)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_StaleLibraryDetails(benchmark::State& state)
{
    const auto processes = desktop(300);
    TfrmMain frame(tables(processes));
    frame.setStaleFactsFactory([] { return StaleFacts{}; });
    // Opened once, ahead of the loop: only the making of the details is timed.
    OpenStaleLibraries();
    TfrmStaleLibraries* window = staleLibrariesOf(frame.mdiArea()->currentSubWindow());
    for (auto _ : state) {
        std::string key;
        auto module = window->moduleOf(0, key);
        // All 800 processes are expected, not just the 300 that hold the stale copy: the details
        // also count the 500 that map the same library under its plain path.
        if (!module || module->Processes->Count() != kProcesses)
            state.SkipWithError("the details do not hold every user");
        benchmark::DoNotOptimize(module);
    }
}
BENCHMARK(BM_StaleLibraryDetails)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, which picks its platform on construction; a value already set
    // is kept.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
