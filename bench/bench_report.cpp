// Building the module list report's pages: 5,000 rows must take well under a second.
#include "report/Report.h"
#include "snapshot/SnapshotFile.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

SnapshotDocument makeDocument(int modules, bool comparison)
{
    SnapshotDocument document;
    document.comparison = comparison;
    for (int i = 0; i < modules; ++i) {
        // The list's key is the upper-case name, while the module's path keeps its lower case.
        const std::string name = "LIBMODULE" + std::to_string(i) + ".SO.1";
        auto* module = new TModuleData(4096 * (i % 90 + 1),
                                       "/usr/lib/x86_64-linux-gnu/some/deeper/folder/libmodule" + std::to_string(i) + ".so.1",
                                       1 + i % 40);
        // Cycles through the values 0 to 3, so in a comparison a quarter of the rows falls to
        // each. It is set for a plain list too.
        module->Change = static_cast<TModuleChange>(i % 4);
        document.modules->AddObject(name, module);
        document.fileDates[module->ModulePath] = platform::LocalDate{2024, 1 + i % 12, 1 + i % 28};
    }
    return document;
}

void BM_BuildReport(benchmark::State& state)
{
    // The second argument chooses a plain list (0) or a comparison (1).
    const auto document = makeDocument(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        // Built anew in each round, so constructing the report is timed along with its pages. The
        // document is const and not moved from, so the rows stay the same.
        TfrmReport report(std::make_unique<SnapshotDocumentSource>(document));
        // A fixed paper size, set before the pages are built, keeps the page count the same from
        // one machine to another.
        report.qrptDLLList.Paper = QPageSize(QPageSize::A4);
        report.buildPages();
        benchmark::DoNotOptimize(report.qrptDLLList.pages().pages.size());
    }
}
BENCHMARK(BM_BuildReport)->Args({5000, 0})->Args({5000, 1})->Args({500, 0})->Unit(benchmark::kMillisecond);

// Rows whose paths are as long as a document may hold (64 KiB): only what the column shows is
// measured, so they cost about what short paths do.
void BM_BuildReportOfLongestPaths(benchmark::State& state)
{
    SnapshotDocument document;
    for (int i = 0; i < 20; ++i) {
        // 1 + 65,528 + 7 characters make exactly 65,536. Starting at 1000000 keeps the number at
        // seven digits, so the paths differ but their length does not.
        const std::string path = "/" + std::string(64 * 1024 - 8, 'a') + std::to_string(1000000 + i);
        document.modules->AddObject("LIB" + std::to_string(i) + ".SO", new TModuleData(4096, path, 1));
    }
    for (auto _ : state) {
        TfrmReport report(std::make_unique<SnapshotDocumentSource>(document));
        report.qrptDLLList.Paper = QPageSize(QPageSize::A4);
        report.buildPages();
        benchmark::DoNotOptimize(report.qrptDLLList.pages().pages.size());
    }
}
BENCHMARK(BM_BuildReportOfLongestPaths)->Unit(benchmark::kMillisecond);

void BM_WriteReportPdf(benchmark::State& state)
{
    const auto document = makeDocument(5000, false);
    TfrmReport report(std::make_unique<SnapshotDocumentSource>(document));
    report.qrptDLLList.Paper = QPageSize(QPageSize::A4);
    // The pages are built once, off the clock; the loop times only the writing, over the same file
    // again and again.
    report.buildPages();
    const QString path = QStringLiteral("/tmp/tessaly-bench-report.pdf");
    for (auto _ : state)
        writeReportPdf(report.qrptDLLList.pages(), path);
    QFile::remove(path);
}
BENCHMARK(BM_WriteReportPdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A variable that is set but empty counts as unset here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program name alone, so the benchmark options reach Initialize untouched.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
