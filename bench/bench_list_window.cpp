// Opening a list window: over a synthetic live snapshot (file dates read from real files), over
// a saved document of 20,000 modules of 3 processes each (read from its file, or already read),
// and fitting the columns of a 20,000-row window again (as a font change does).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "SyntheticDocument.h"
#include "app/ListFiles.h"
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "platform/ScriptedProcessTable.h"
#include "snapshot/SnapshotFile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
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
        if (!sub || moduleClientOf(sub)->Rows->rowCount() != count)
            state.SkipWithError("the window does not show every module");
        delete sub;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OpenListWindow)->Arg(3000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A saved snapshot of `modules` modules of about `processes` processes each, as a capture writes one.
std::string documentText(int modules, int processes)
{
    return writeSnapshotJson(bench::syntheticSnapshotDocument(modules, processes, 1));
}

// What the user waits for after File > Open: the file read, the rows made, sorted and fitted.
void BM_OpenListDocument(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tessaly-bench-" + std::to_string(getpid()) + ".tessaly.json")).string();
    std::ofstream(path, std::ios::binary) << documentText(count, 3);
    {
        TfrmMain frame;
        for (auto _ : state) {
            TfrmModuleClient* window = openListFile(frame, QString::fromStdString(path));
            state.PauseTiming();
            if (window->Rows->rowCount() != count)
                state.SkipWithError("the window does not show every module");
            delete window->subWindow();
            state.ResumeTiming();
        }
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OpenListDocument)->Arg(20000)->Unit(benchmark::kMillisecond);

// The window's own fill, the document already read: the rows made, sorted and fitted.
void BM_FillListWindow(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string text = documentText(count, 3);
    TfrmMain frame;
    for (auto _ : state) {
        state.PauseTiming();
        SnapshotDocument document = readSnapshotJson(text, "the benchmark's document");
        state.ResumeTiming();
        TfrmModuleClient* window = OpenModuleDocument(std::move(document), QString());
        state.PauseTiming();
        if (window->Rows->rowCount() != count)
            state.SkipWithError("the window does not show every module");
        delete window->subWindow();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FillListWindow)->Arg(20000)->Unit(benchmark::kMillisecond);

// Fitting the columns again, as a change of the list's font does.
void BM_RefitListColumns(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    TfrmMain frame;
    TfrmModuleClient* window =
        OpenModuleDocument(readSnapshotJson(documentText(count, 3), "the benchmark's document"), QString());
    for (auto _ : state) {
        QEvent change(QEvent::FontChange);
        QApplication::sendEvent(window, &change);
    }
    delete window->subWindow();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RefitListColumns)->Arg(20000)->Unit(benchmark::kMillisecond);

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
