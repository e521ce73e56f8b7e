#include "app/ListFiles.h"

#include "app/tsmain.h"
#include "lists/ListDocument.h"
#include "lists/tsClient.h"
#include "platform/AtomicFile.h"
#include "platform/Elevation.h"
#include "platform/HostName.h"
#include "platform/Programs.h"
#include "ui/Command.h"
#include "ui/Text.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace {

QString& helperOverride()
{
    static QString path;
    return path;
}

std::string localPath(const QString& path)
{
    return toCore(path);
}

const QString kSnapshotFilter = QObject::tr("Tessaly lists (*.tessaly.json);;JSON documents (*.json);;All files (*)");

// The name a list is offered under: where it came from, else its time.
QString suggestedName(const TfrmModuleClient& window, const QString& extension)
{
    QString base = window.SourceFile.isEmpty() ? QString() : QFileInfo(window.SourceFile).fileName();
    if (base.endsWith(QStringLiteral(".tessaly.json")))
        base.chop(13);
    else if (base.endsWith(QStringLiteral(".json")))
        base.chop(5);
    if (base.isEmpty())
        base = QStringLiteral("tessaly-") + QString::fromStdString(platform::isoDateTime(window.CreatedAt)).left(19).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString folder = window.SourceFile.isEmpty() ? QDir::homePath() : QFileInfo(window.SourceFile).absolutePath();
    return QDir(folder).filePath(base + extension);
}

QString askFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter,
                    const QString& extension)
{
    QString path = QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    if (path.isEmpty())
        return path;
    if (QFileInfo(path).suffix().isEmpty())
        path += extension;
    return path;
}

} // namespace

void writeListFile(const QString& path, const std::string& bytes)
{
    platform::writeFileAtomically(localPath(path), bytes);
}

QString listFileCaptionSuffix(const QString& path, const std::string& host)
{
    QString suffix = QStringLiteral(" \u2014 ") + QFileInfo(path).fileName();
    if (!host.empty() && host != platform::hostName())
        suffix += QObject::tr(" (%1)").arg(fromCore(host));
    return suffix;
}

TfrmModuleClient* openListFile(TfrmMain& frame, const QString& path)
{
    SnapshotDocument document = loadSnapshotFile(localPath(path));
    const QString suffix = listFileCaptionSuffix(path, document.host);
    TfrmModuleClient* window = OpenModuleDocument(std::move(document), suffix);
    window->SourceFile = QFileInfo(path).absoluteFilePath();
    frame.listWindowsOpened();
    return window;
}

void openListFiles(TfrmMain& frame, const QStringList& paths)
{
    for (const QString& path : paths)
        runCommand(&frame, [&frame, &path] { openListFile(frame, path); });
}

void openListsFromDialog(TfrmMain& frame)
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        &frame, QObject::tr("Open List"), QString(), QObject::tr("Tessaly lists (*.tessaly.json *.json);;All files (*)"));
    openListFiles(frame, paths);
}

void saveListAs(QWidget* parent, const TfrmModuleClient& window)
{
    const QString path = askFileName(parent, QObject::tr("Save List As"), suggestedName(window, QStringLiteral(".tessaly.json")),
                                     kSnapshotFilter, QStringLiteral(".tessaly.json"));
    if (path.isEmpty())
        return;
    writeListFile(path, writeSnapshotJson(listDocument(window)));
}

void exportList(QWidget* parent, const TfrmModuleClient& window)
{
    const QString path = askFileName(parent, QObject::tr("Export"), suggestedName(window, QStringLiteral(".csv")),
                                     QObject::tr("CSV files (*.csv);;All files (*)"), QStringLiteral(".csv"));
    if (path.isEmpty())
        return;
    writeListFile(path, listTable(window, ModuleTableFormat::Csv));
}

QString pkexecProgram()
{
    const auto found = platform::findProgram("pkexec");
    return found ? fromCore(*found) : QString();
}

void setCaptureHelperProgram(const QString& path)
{
    helperOverride() = path;
}

QString captureHelperProgram()
{
    if (!helperOverride().isEmpty())
        return helperOverride();
#ifdef TESSALY_CAPTURE_HELPER_BESIDE
    // Windows installs the helper beside the programs.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(TESSALY_CAPTURE_HELPER_BESIDE));
    if (QFileInfo(beside).isFile())
        return QDir::toNativeSeparators(beside);
#endif
    // pkexec wants the real path: the polkit action names the installed helper by it.
    const QString installed = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../libexec/tessaly/tessaly-capture"));
    if (QFileInfo(installed).isExecutable())
        return QFileInfo(installed).canonicalFilePath();
#ifdef TESSALY_BUILD_DIR
    // A program run from its build tree takes the helper built beside it.
    const QString build = QStringLiteral(TESSALY_BUILD_DIR);
    if (QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath().startsWith(QFileInfo(build).canonicalFilePath()) &&
        QFileInfo(QStringLiteral(TESSALY_BUILD_CAPTURE_HELPER)).isExecutable())
        return QStringLiteral(TESSALY_BUILD_CAPTURE_HELPER);
#endif
#ifdef TESSALY_CAPTURE_HELPER
    if (QFileInfo(QStringLiteral(TESSALY_CAPTURE_HELPER)).isExecutable())
        return QStringLiteral(TESSALY_CAPTURE_HELPER);
#endif
    return {};
}

QString administratorRefreshUnavailable()
{
    return fromCore(platform::elevationUnavailable());
}

TfrmModuleClient* refreshAsAdministrator(TfrmMain& frame)
{
    const QString unavailable = administratorRefreshUnavailable();
    if (!unavailable.isEmpty())
        throw std::runtime_error(QObject::tr("Refresh as Administrator: %1.").arg(unavailable).toStdString());
    const QString helper = captureHelperProgram();
    if (helper.isEmpty())
        throw std::runtime_error(QObject::tr("The capture helper tessaly-capture is not installed (it belongs in libexec/tessaly beside Tessaly's bin folder, on Windows beside the program).").toStdString());

    // The system's password or consent dialog waits for the user: the windows go on painting
    // meanwhile, and the command stays off until it is answered.
    platform::ElevatedResult elevated;
    {
        frame.mnuRefreshAdmin->setEnabled(false);
        struct Enable {
            QAction* action;
            ~Enable() { action->setEnabled(true); }
        } enable{frame.mnuRefreshAdmin};
        QEventLoop loop;
        const std::string program = localPath(helper);
        std::thread runner([&elevated, &loop, program] {
            elevated = platform::runElevated(program, std::size_t{512} << 20);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        runner.join();
    }
    const platform::ProgramResult& result = elevated.program;

    const QString errors = fromCore(result.errors).trimmed();
    const QString reason = errors.isEmpty() ? QString() : QStringLiteral(": ") + errors;
    if (!result.failure.empty())
        throw std::runtime_error(QObject::tr("The capture with administrator rights failed: %1").arg(QString::fromStdString(result.failure)).toStdString());
    if (result.signal != 0)
        throw std::runtime_error(QObject::tr("The capture with administrator rights was ended by signal %1%2").arg(result.signal).arg(reason).toStdString());
    if (elevated.end == platform::ElevatedEnd::Dismissed)
        return nullptr;
    if (elevated.end == platform::ElevatedEnd::NotAuthorised)
        throw std::runtime_error(QObject::tr("Not authorised to read every user's processes%1").arg(
                                     reason.isEmpty() ? QObject::tr(" (pkexec found no authentication agent, or the password was refused)") : reason)
                                     .toStdString());
    if (result.exitStatus != 0)
        throw std::runtime_error(QObject::tr("The capture with administrator rights failed with exit status %1%2").arg(result.exitStatus).arg(reason).toStdString());
    SnapshotDocument document = readSnapshotJson(result.output, "the capture helper's document");
    TfrmModuleClient* window = OpenModuleDocument(std::move(document), QObject::tr(" \u2014 as administrator"));
    frame.listWindowsOpened();
    return window;
}
