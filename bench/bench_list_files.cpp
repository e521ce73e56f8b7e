// Opening a saved 20,000-module document in the window, beside reading it alone as
// `tessaly-cli compare` does, and the find bar's filtering of 3,000 rows per keystroke.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "app/ListFiles.h"
#include "app/tsmain.h"
#include "lists/FindBar.h"
#include "lists/tsClient.h"
#include "snapshot/SnapshotFile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

// A document like a busy host's: distinct modules, each used by three processes.
SnapshotDocument syntheticDocument(int count)
{
    SnapshotDocument document;
    document.createdAt = platform::now();
    document.host = "bench-host";
    for (int i = 0; i < count; ++i) {
        // Multiplying by the prime 7919 scrambles the order yet gives distinct numbers, as long as
        // count is no multiple of it: with 20,000 the first four are 0, 7919, 15838 and 3757. The
        // product stays within an int up to i = 271,181.
        const std::string name = "libsynthetic" + std::to_string((i * 7919) % count) + ".so." + std::to_string(i % 7);
        const std::string path = "/usr/lib/x86_64-linux-gnu/" + name;
        // Sizes run from 4 KiB to 300 times that, and the usage count from 1 to 40.
        auto* module = new TModuleData(4096 * (1 + i % 300), path, 1 + i % 40);
        // The name and the process id come from the same index, so a program keeps one id across
        // modules: module 499 gets program499, program0 and program1 with the ids 1499, 1000 and
        // 1001.
        for (int p = 0; p < 3; ++p)
            module->Processes->AddObject("/usr/bin/program" + std::to_string((i + p) % 500),
                                         new TProcessData(1 + p, static_cast<std::uint32_t>(1000 + (i + p) % 500)));
        document.modules->AddObject(platform::upperCaseAscii(name), module);
        // Dates are keyed by the full path, not by the upper-cased name the list uses. The day
        // stops at 28, so it is valid in whichever month i gives.
        document.fileDates[path] = platform::LocalDate{2026, 1 + i % 12, 1 + i % 28};
    }
    // The names were added in scrambled order, so the list is sorted before anyone reads or saves
    // it.
    document.modules->Sort();
    return document;
}

std::string documentFile(int count)
{
    // Shared by the benchmarks of this program, so the document is built and written once. Only
    // the first call's count matters: callers must agree on it, as a later one with another count
    // gets the same file.
    static std::string path;
    if (path.empty()) {
        path = "/tmp/tessaly-bench-" + std::to_string(::getpid()) + ".tessaly.json";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a reader can open the path.
        std::ofstream(path, std::ios::binary) << writeSnapshotJson(syntheticDocument(count));
    }
    return path;
}

void BM_ReadDocument(benchmark::State& state)
{
    // Called ahead of the loop, so that building and writing the document is not timed.
    const std::string path = documentFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The document dies at the end of the round, so freeing it is part of the measure.
        SnapshotDocument document = loadSnapshotFile(path);
        benchmark::DoNotOptimize(document.modules->Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadDocument)->Arg(20000)->Unit(benchmark::kMillisecond);

// Read and fill apart: the window's share is what it adds to the read.
void BM_FillWindowFromDocument(benchmark::State& state)
{
    const std::string path = documentFile(static_cast<int>(state.range(0)));
    // OpenModuleDocument is not handed a frame, yet its window is looked up in this one's area, so
    // the frame has to exist before the first round.
    TfrmMain frame;
    for (auto _ : state) {
        state.PauseTiming();
        SnapshotDocument document = loadSnapshotFile(path);
        state.ResumeTiming();
        OpenModuleDocument(std::move(document), QStringLiteral(" \u2014 bench"));
        state.PauseTiming();
        QMdiSubWindow* sub = frame.mdiArea()->currentSubWindow();
        // The null test comes first, so moduleClientOf is not asked about a missing window.
        if (!sub || moduleClientOf(sub)->Rows->rowCount() != state.range(0))
            state.SkipWithError("the window does not show every module");
        // Closed off the clock. Without this the windows would pile up from round to round, each
        // with its 20,000 rows.
        delete sub;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillWindowFromDocument)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_OpenListFile(benchmark::State& state)
{
    const std::string path = documentFile(static_cast<int>(state.range(0)));
    TfrmMain frame;
    for (auto _ : state) {
        // Reading the file and filling the window are timed as one, unlike in the benchmark above.
        openListFile(frame, QString::fromStdString(path));
        state.PauseTiming();
        delete frame.mdiArea()->currentSubWindow();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenListFile)->Arg(20000)->Unit(benchmark::kMillisecond);

/** The resident and the peak resident memory of this process, in MiB. */
std::pair<double, double> residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    double resident = 0, peak = 0;
    while (std::getline(status, line)) {
        // The label counts only at the start of the line. stod skips the blanks after it and stops
        // at the unit: "VmRSS:  204800 kB" gives 204800 / 1024 = 200 MiB. If the file cannot be
        // opened, both figures stay 0.
        if (line.rfind("VmRSS:", 0) == 0)
            resident = std::stod(line.substr(6)) / 1024;
        else if (line.rfind("VmHWM:", 0) == 0)
            peak = std::stod(line.substr(6)) / 1024;
    }
    return {resident, peak};
}

// An administrator's capture in which one unprivileged process maps 30,000 files with paths of
// 4 KB: the helper's document as the window receives it, read and shown. The counters are the
// document's size and the window's memory once it shows the list.
void BM_OpenAdministratorCaptureOfOneHugeProcess(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    std::string text;
    {
        // Scoped so that the capture is destroyed before the memory baseline is taken; only its
        // JSON text lives on.
        SnapshotDocument capture;
        capture.createdAt = platform::now();
        capture.host = "bench-host";
        // The folder has 14 + 4000 + 1 = 4015 characters, and the longest name, lib29999.so,
        // brings a path to 4026. For 30,000 modules the paths alone make about 115 MiB of text.
        const std::string folder = "/home/mallory/" + std::string(4000, 'd') + "/";
        for (int i = 0; i < files; ++i) {
            const std::string name = "lib" + std::to_string(i) + ".so";
            auto* module = new TModuleData(4096, folder + name, 1);
            module->Processes->AddObject("/home/mallory/mapper", new TProcessData(1, 4242));
            capture.modules->AddObject(platform::upperCaseAscii(name), module);
        }
        capture.modules->Sort();
        text = writeSnapshotJson(capture);
    }
    TfrmMain frame;
    // Taken with the text and the empty frame already in memory, so window_MiB is the growth
    // beyond both.
    const double before = residentMiB().first;
    for (auto _ : state) {
        OpenModuleDocument(readSnapshotJson(text, "the capture helper's document"), QStringLiteral(" \u2014 as administrator"));
        // Lets the events that opening the window has queued run while the clock still does.
        QApplication::processEvents();
        state.PauseTiming();
        // Read before the window is deleted below. The peak is that of the whole process since its
        // start, so it also covers building the text and whatever benchmarks ran earlier.
        const auto [resident, peak] = residentMiB();
        state.counters["document_MiB"] = static_cast<double>(text.size()) / (1 << 20);
        state.counters["window_MiB"] = resident - before;
        state.counters["process_MiB"] = resident;
        state.counters["peak_MiB"] = peak;
        QMdiSubWindow* sub = frame.mdiArea()->currentSubWindow();
        if (!sub || moduleClientOf(sub)->Rows->rowCount() != files)
            state.SkipWithError("the window does not show every module");
        delete sub;
        state.ResumeTiming();
    }
}
// One round only, so that memory left over from an earlier opening does not blur the counters.
BENCHMARK(BM_OpenAdministratorCaptureOfOneHugeProcess)->Arg(30000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One keystroke after another, as a user types a name, each with the view's layout of it.
void BM_FindBarKeystroke(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    // Declared before the window, and so destroyed after it: the find bar gets a bare pointer to
    // this document's list.
    SnapshotDocument document = syntheticDocument(count);
    QWidget window;
    auto* view = new QTreeWidget(&window);
    QList<QTreeWidgetItem*> items;
    // Items are added in list order, so row i of the view stands for module i of the list the bar
    // is given.
    for (std::int32_t i = 0; i < document.modules->Count(); ++i)
        items.append(new QTreeWidgetItem({QString::fromStdString(document.modules->Strings(i)),
                                          QString::fromStdString(document.modules->Objects(i)->ModulePath)}));
    view->addTopLevelItems(items);
    auto* bar = new TFindBar(view, document.modules.get(), {}, &window);
    window.resize(800, 600);
    window.show();
    bar->openBar();
    const QString typed = QStringLiteral("libsynthetic12");
    int position = 0;
    for (auto _ : state) {
        // Runs from 1 to 14, the length of the text, then back to 1, since 14 % 14 + 1 = 1. The
        // text is therefore never empty and differs from the previous round's, so setText always
        // signals a change.
        position = position % typed.size() + 1;
        bar->txtFind->setText(typed.left(position));
        // Forces the layout now, so that its cost falls within the keystroke that caused it.
        view->doItemsLayout();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(bar->shownRows());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FindBarKeystroke)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The last argument, 0, keeps a value the user has set. QApplication reads the variable as it
    // is constructed, so this has to come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::unlink(documentFile(20000).c_str());
    return 0;
}
