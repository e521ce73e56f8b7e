// tessaly-report: the module list report of a live snapshot, a saved one or a comparison, as PDF.
#include "platform/OwnProcess.h"
#include "report/Report.h"
#include "snapshot/ConsoleText.h"
#include "snapshot/SnapshotFile.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QFile>

#include <clocale>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

int writeReport(int argc, char** argv);

} // namespace

int main(int argc, char** argv)
{
    // A report past the file size limit fails with its reason and leaves no temporary.
    platform::failWritesPastFileSizeLimit();
    // Whatever fails below (memory included) is one line and status 2, never an abort.
    try {
        return writeReport(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "tessaly-report: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "tessaly-report: " << e.what() << '\n';
    }
    return 2;
}

namespace {

int writeReport(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    CLI::App cli{"Writes Tessaly's module list report as a PDF file: of a live snapshot of this system, of a saved\n"
                 "snapshot (tessaly-cli list --json), or of the comparison of two saved snapshots.",
                 "tessaly-report"};
    std::string snapshotPath;
    std::vector<std::string> comparePaths;
    std::string outputPath;
    auto* snapshotOption = cli.add_option("SNAPSHOT.json", snapshotPath, "A saved snapshot; without one, a live snapshot is taken");
    auto* compareOption = cli.add_option("--compare", comparePaths, "The comparison of two saved snapshots, the older one first")
                              ->expected(2)
                              ->type_name("OLDER.json NEWER.json");
    snapshotOption->excludes(compareOption);
    cli.add_option("-o,--output", outputPath, "The PDF file to write: a file is replaced only when the report is complete; a pipe, a device or /dev/stdout is written in place")
        ->required()
        ->type_name("FILE.pdf");
    std::string paperName;
    bool landscape = false;
    cli.add_option("--paper", paperName, "The paper the pages are laid out for: A4, Letter, Legal or A3 (any case); without it, the locale's A4 or Letter")
        ->type_name("SIZE")
        ->check([](const std::string& value) -> std::string {
            if (reportPaperNamed(QString::fromStdString(value)))
                return {};
            return "unknown paper '" + value + "': the papers are A4, Letter, Legal and A3";
        });
    cli.add_flag("--landscape", landscape, "Turns the paper on its side, so that long paths have room");
    cli.footer("Exit status: 0 written; 2 bad input or usage (nothing written).");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = cli.exit(e);
        return code == 0 ? 0 : 2;
    }

    SnapshotDocument document;
    try {
        // The report prints modules only: the users of each are passed over as documents are read.
        if (!comparePaths.empty()) {
            document = compareSnapshotFiles(comparePaths[0], comparePaths[1], nullptr, DocumentParts::ModulesOnly);
        } else if (!snapshotPath.empty())
            document = loadSnapshotFile(snapshotPath, DocumentParts::ModulesOnly);
        else
            document = takeSnapshotDocument();
    } catch (const SnapshotFileError& e) {
        std::cerr << e.what() << '\n';
        return 2;
    }

    // No window is shown: the platform the build names needs no display (Linux: offscreen;
    // Windows, which always has a desktop, its own, with the system's fonts). Qt's notes about
    // the desktop session (no runtime folder, no display) mean nothing to a PDF on the
    // console; its errors still reach standard error.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", TESSALY_REPORT_PLATFORM);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << message.toLocal8Bit().constData() << '\n';
    });
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);

    TfrmReport report(std::make_unique<SnapshotDocumentSource>(document));
    const auto paper = reportPaperNamed(QString::fromStdString(paperName));
    report.qrptDLLList.Paper = paper ? QPageSize(*paper) : defaultPaper();
    report.qrptDLLList.Orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    report.buildPages();
    try {
        writeReportPdf(report.qrptDLLList.pages(), QFile::decodeName(outputPath.c_str()));
    } catch (const ReportFileError& e) {
        std::cerr << consoleText(e.what()) << '\n';
        return 2;
    }
    return 0;
}

} // namespace
