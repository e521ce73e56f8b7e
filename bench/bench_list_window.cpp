// Opening a list window over a synthetic snapshot of 3,000 modules (file dates included).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "platform/ScriptedProcessTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::ScriptedProcessTable;

// Real files, so that every row reads a file date as it would live.
std::vector<std::string> realPaths()
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu", ec)) {
        if (entry.is_regular_file(ec))
            paths.push_back(entry.path().string());
        if (paths.size() >= 500)
            break;
    }
    if (paths.empty())
        paths.push_back("/bin/sh");
    return paths;
}

std::vector<platform::ModuleEntry> syntheticModules(int count)
{
    const std::vector<std::string> paths = realPaths();
    std::vector<platform::ModuleEntry> modules;
    modules.reserve(count);
    for (int i = 0; i < count; ++i) {
        platform::ModuleEntry m = ScriptedProcessTable::module(paths[i % paths.size()], 1 + i % 40, 4096 * (1 + i % 300));
        // Distinct names, so that each module is a row of its own.
        m.szModule = "lib" + std::to_string((i * 7919) % count) + "_" + m.szModule;
        modules.push_back(std::move(m));
    }
    return modules;
}

void BM_OpenListWindow(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<platform::ModuleEntry> modules = syntheticModules(count);
    TfrmMain frame([&modules] {
        auto table = std::make_unique<ScriptedProcessTable>();
        table->add(1, "/usr/bin/synthetic", modules);
        return std::unique_ptr<platform::ProcessTable>(std::move(table));
    });
    for (auto _ : state) {
        OpenModuleList(false, nullptr, nullptr);
        state.PauseTiming();
        QMdiSubWindow* sub = frame.mdiArea()->currentSubWindow();
        if (!sub || moduleClientOf(sub)->lvModules->topLevelItemCount() != count)
            state.SkipWithError("the window does not show every module");
        delete sub;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OpenListWindow)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
