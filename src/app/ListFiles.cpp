/*
 * Moves process lists between windows and files, and takes a list with administrator rights.
 * Opening reads a document, makes a window from it and then tells the frame; saving and exporting
 * ask for a name, build the bytes and write them through writeListFile(). The administrator
 * capture runs a helper program, under pkexec where that is found and otherwise through the
 * platform's elevation, while a dialog waits. Both ways end in finishAdministratorCapture(), which
 * opens a window or fails the command. The waiting dialog ties this together: its life is the time
 * in which the frame counts the capture as running.
 */
#include "app/ListFiles.h"

#include "app/tsmain.h"
#include "lists/ListDocument.h"
#include "lists/tsClient.h"
#include "lists/tsStale.h"
#include "lists/tsSuspicious.h"
#include "snapshot/StaleRow.h"
#include "platform/AtomicFile.h"
#include "platform/Elevation.h"
#include "platform/HostName.h"
#include "platform/Programs.h"
#include "ui/Command.h"
#include "ui/Settings.h"
#include "ui/Text.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <functional>
#include <memory>

namespace {

// Holds the path between setCaptureHelperProgram() and captureHelperProgram(). Empty means that no
// override is set. As a local static it is built at its first use.
QString& helperOverride()
{
    static QString path;
    return path;
}

std::string localPath(const QString& path)
{
    return toCore(path);
}

/** A capture's time as a file name takes it: "2026-12-25T15-56-09". */
QString fileNameStamp(double createdAt)
{
    // The first 19 characters are the date and time down to the second; what follows is cut off.
    // The colons become hyphens because Windows allows none in a file name.
    return fromCore(platform::isoDateTime(createdAt)).left(19).replace(QLatin1Char(':'), QLatin1Char('-'));
}


const QString kSnapshotFilter = QObject::tr("Tessaly lists (*.tessaly.json);;JSON documents (*.json);;All files (*)");

// The name a list is offered under: where it came from, else its time.
QString suggestedName(const TfrmModuleClient& window, const QString& extension)
{
    QString base = window.SourceFile.isEmpty() ? QString() : QFileInfo(window.SourceFile).fileName();
    // The longer ending has to be tested first, since such a name ends in ".json" too and would
    // keep ".tessaly". The numbers are the lengths of the endings, 13 and 5.
    if (base.endsWith(QStringLiteral(".tessaly.json")))
        base.chop(13);
    else if (base.endsWith(QStringLiteral(".json")))
        base.chop(5);
    // Also reached when the source file's name was nothing but the ending.
    if (base.isEmpty())
        base = QStringLiteral("tessaly-") + fileNameStamp(window.CreatedAt);
    // A list that came from a file is offered beside it: /data/web.tessaly.json exported as CSV
    // suggests /data/web.csv. A fresh capture goes to the last folder used.
    const QString folder = window.SourceFile.isEmpty() ? lastFolder() : QFileInfo(window.SourceFile).absolutePath();
    return QDir(folder).filePath(base + extension);
}

// Gives the chosen path, or an empty string when the dialog is cancelled, which the callers take
// as a reason to do nothing. The folder is remembered only after a choice.
QString askFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter,
                    const QString& extension)
{
    QString path = QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    if (path.isEmpty())
        return path;
    rememberFolder(path);
    // Only a name without any suffix gets the extension: "web" becomes "web.csv" in an export,
    // while "web.txt" stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += extension;
    return path;
}

// pkexec's answer where it finds no authority to ask: polkitd is not running, or the system
// bus that reaches it is not.
bool authorisationServiceMissing(const QString& errors)
{
    // Looks for fixed English texts in pkexec's error output, because its exit status 127 alone
    // does not tell this case from a refusal.
    return errors.contains(QLatin1String("Error getting authority")) || errors.contains(QLatin1String("Could not connect"));
}

} // namespace

QString consoleCaptureCommand()
{
    // The redirection is done by the user's own shell and not under sudo, so the file lands in the
    // user's home and belongs to the user, who can then open it here.
    return QStringLiteral("sudo tessaly-cli list --json > ~/every-process.tessaly.json");
}

// Every save and export in this file ends here. The write is atomic, so that a failure part way
// does not leave a half-written list in place of an old one.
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
    // Built before the document is moved into the window, since it needs the document's host.
    const QString suffix = listFileCaptionSuffix(path, document.host);
    TfrmModuleClient* window = OpenModuleDocument(std::move(document), suffix);
    // Kept as an absolute path because suggestedName() later takes both the folder and the name
    // for saving from it.
    window->SourceFile = QFileInfo(path).absoluteFilePath();
    frame.listWindowsOpened();
    return window;
}

void openListFiles(TfrmMain& frame, const QStringList& paths)
{
    // Each path runs as a command of its own, so every file is opened, and its failure handled,
    // separately. The lambda may hold references because it is used within the loop's turn.
    for (const QString& path : paths)
        runCommand(&frame, [&frame, &path] { openListFile(frame, path); });
}

void openListsFromDialog(TfrmMain& frame)
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        &frame, QObject::tr("Open List"), lastFolder(), QObject::tr("Tessaly lists (*.tessaly.json *.json);;All files (*)"));
    if (!paths.isEmpty())
        rememberFolder(paths.first());
    openListFiles(frame, paths);
}

void saveListAs(QWidget* parent, const TfrmModuleClient& window)
{
    const QString path = askFileName(parent, QObject::tr("Save List As"), suggestedName(window, QStringLiteral(".tessaly.json")),
                                     kSnapshotFilter, QStringLiteral(".tessaly.json"));
    if (path.isEmpty())
        return;
    // The document is made from the window after the name is chosen, so a cancelled dialog costs
    // no work.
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

namespace {

/**
 * Asks for a file name, suggesting `stem` and the window's time in the last folder, and writes
 * what `bytes` gives there, atomically; nothing where the dialog is cancelled.
 */
void writeWindowFile(QWidget* parent, const QString& title, const QString& stem, platform::TDateTime createdAt,
                     const QString& filter, const QString& suffix, const std::function<std::string()>& bytes)
{
    // The stem already ends in a hyphen: "tessaly-stale-" with the time and ".csv" gives
    // "tessaly-stale-2026-12-25T15-56-09.csv".
    const QString suggested = QDir(lastFolder()).filePath(stem + fileNameStamp(createdAt) + suffix);
    const QString path = askFileName(parent, title, suggested, filter, suffix);
    if (path.isEmpty())
        return;
    // `bytes` is called only now, after the name is known. It captures the window by reference,
    // which holds because the whole function runs before the caller returns.
    writeListFile(path, bytes());
}

} // namespace

void saveStaleLibrariesAs(QWidget* parent, const TfrmStaleLibraries& window)
{
    writeWindowFile(parent, QObject::tr("Save List As"), QStringLiteral("tessaly-stale-"), window.CreatedAt,
                    QObject::tr("Stale-library documents (*.json);;All files (*)"), QStringLiteral(".json"),
                    [&window] { return writeStaleJson(window.Report()); });
}

void saveSuspiciousModulesAs(QWidget* parent, const TfrmSuspiciousModules& window)
{
    writeWindowFile(parent, QObject::tr("Save List As"), QStringLiteral("tessaly-suspicious-"), window.CreatedAt,
                    QObject::tr("Suspicious-module documents (*.json);;All files (*)"), QStringLiteral(".json"),
                    [&window] { return writeSuspiciousJson(window.Report()); });
}

void exportStaleLibraries(QWidget* parent, const TfrmStaleLibraries& window)
{
    writeWindowFile(parent, QObject::tr("Export"), QStringLiteral("tessaly-stale-"), window.CreatedAt,
                    QObject::tr("CSV files (*.csv);;All files (*)"), QStringLiteral(".csv"),
                    [&window] { return staleTable(window.Report(), ModuleTableFormat::Csv); });
}

void exportSuspiciousModules(QWidget* parent, const TfrmSuspiciousModules& window)
{
    writeWindowFile(parent, QObject::tr("Export"), QStringLiteral("tessaly-suspicious-"), window.CreatedAt,
                    QObject::tr("CSV files (*.csv);;All files (*)"), QStringLiteral(".csv"),
                    [&window] { return suspiciousTable(window.Report(), ModuleTableFormat::Csv); });
}

QString administratorRefreshUnavailable()
{
    // An empty string means that the platform can elevate; otherwise it holds text on why not.
    // refreshAsAdministrator() tests only whether it is empty.
    return fromCore(platform::elevationUnavailable());
}

QString pkexecProgram()
{
    const auto found = platform::findProgram("pkexec");
    // An empty string stands for "not found", and refreshAsAdministrator() chooses between its two
    // ways by it.
    return found ? fromCore(*found) : QString();
}

void setCaptureHelperProgram(const QString& path)
{
    helperOverride() = path;
}

// Tries the places in order and takes the first that fits: the override, then, as far as the build
// defines them, the folder of the program, the installed libexec folder, the build tree and the
// configured path. Gives an empty string when none fits, which the caller turns into a failure.
QString captureHelperProgram()
{
    // An override wins over every other place and is returned as it was set, with no look at
    // whether the file exists.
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
    const QString build = QString::fromUtf8(TESSALY_BUILD_DIR);
    if (QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath().startsWith(QFileInfo(build).canonicalFilePath()) &&
        QFileInfo(QString::fromUtf8(TESSALY_BUILD_CAPTURE_HELPER)).isExecutable())
        return QString::fromUtf8(TESSALY_BUILD_CAPTURE_HELPER);
#endif
#ifdef TESSALY_CAPTURE_HELPER
    if (QFileInfo(QStringLiteral(TESSALY_CAPTURE_HELPER)).isExecutable())
        return QStringLiteral(TESSALY_CAPTURE_HELPER);
#endif
    return {};
}

namespace {

// The capture helper's document is a few megabytes; more is no document of it.
constexpr qint64 kLongestCaptureDocument = qint64(512) << 20;

/** What the capture helper's run through pkexec ended with: the window opened, or the failure thrown. */
TfrmModuleClient* finishAdministratorCapture(TfrmMain& frame, const QByteArray& output, const QString& errorText,
                                             QProcess::ExitStatus status, int exitCode, const QString& failure)
{
    const QString errors = errorText.trimmed();
    const QString reason = errors.isEmpty() ? QString() : QStringLiteral(": ") + errors;
    // Comes before the exit status on purpose. A helper killed for too long a document also ends
    // as a crash, and the message should give the reason for the kill and not the signal.
    if (!failure.isEmpty())
        failCommand(QObject::tr("The capture with administrator rights failed: %1").arg(failure));
    if (status == QProcess::CrashExit)
        failCommand(QObject::tr("The capture with administrator rights was ended by a signal%1").arg(reason));
    switch (exitCode) {
    case 0:
        break;
    case 126: // the user dismissed the password dialog
        // Dismissing is the user's choice and no failure: null goes back without a message.
        return nullptr;
    case 127:
        if (authorisationServiceMissing(errors))
            failCommand(
                QObject::tr("The authorisation service (polkitd) is not running, so no administrator's password can be asked "
                            "for. As root on the console, the same list is taken by:\n\n%1\n\nand opened here with File > Open List.")
                    .arg(consoleCaptureCommand()));
        failCommand(QObject::tr("Not authorised to read every user's processes%1").arg(
                                     reason.isEmpty() ? QObject::tr(" (pkexec found no authentication agent, or the password was refused)") : reason));
    default:
        failCommand(QObject::tr("The capture with administrator rights failed with exit status %1%2").arg(exitCode).arg(reason));
    }
    // Exit status 0 says only that the helper ended well. Its output is still parsed like any
    // file, and text that is no snapshot document throws here, before a window is opened.
    SnapshotDocument document = readSnapshotJson(output.toStdString(), "the capture helper's document");
    TfrmModuleClient* window = OpenModuleDocument(std::move(document), QObject::tr(" \u2014 as administrator"), ListOrigin::Administrator);
    frame.listWindowsOpened();
    return window;
}

} // namespace

namespace {

/** The dialog that waits for the capture with administrator rights. */
QProgressDialog* administratorCaptureDialog(TfrmMain& frame)
{
    auto* waiting = new QProgressDialog(QObject::tr("Waiting for an administrator's password and the capture of every process..."),
                                        QObject::tr("Cancel"), 0, 0, &frame);
    waiting->setWindowTitle(QObject::tr("Refresh as Administrator"));
    // Closing the dialog also deletes it, which is what ends the running state below. The process
    // of the pkexec way is its child and goes with it.
    waiting->setAttribute(Qt::WA_DeleteOnClose);
    // Without this a progress dialog waits a while before it shows itself. The range 0 to 0 above
    // makes it a busy bar, as the length of the wait is unknown.
    waiting->setMinimumDuration(0);
    waiting->setAutoClose(false);
    waiting->setAutoReset(false);
    // Set here and cleared when the dialog is destroyed, so success, failure and cancel all clear
    // it by the same path.
    frame.setAdministratorCaptureRunning(true);
    // The dialog is the frame's child and may be destroyed during the frame's own destruction. The
    // guarded pointer is null by then, so the frame is not called.
    QPointer<TfrmMain> owner(&frame);
    QObject::connect(waiting, &QObject::destroyed, &frame, [owner] {
        if (owner)
            owner->setAdministratorCaptureRunning(false);
    });
    return waiting;
}

/**
 * Where no pkexec stands between (Windows): the helper runs elevated through the platform on a
 * thread of its own, and its end is answered on the windows' thread. Cancel closes the dialog,
 * and what the helper then delivers opens nothing.
 */
QProgressDialog* refreshElevated(TfrmMain& frame, QProgressDialog* waiting, const QString& helper,
                                 std::function<void(TfrmModuleClient*)> done)
{
    QObject::connect(waiting, &QProgressDialog::canceled, waiting, [waiting] { waiting->close(); });
    QPointer<TfrmMain> owner(&frame);
    QPointer<QProgressDialog> dialog(waiting);
    const std::string program = localPath(helper);
    // The thread only carries the guarded pointers and does not look through them; widgets may be
    // touched on the windows' thread alone. What it needs is captured by value, because this
    // function returns while the helper still runs.
    std::thread([owner, dialog, program, done] {
        const platform::ElevatedResult result = platform::runElevated(program, std::size_t(kLongestCaptureDocument));
        // Having qApp as the context, the queued call runs on the application's thread, where the
        // dialog and the frame live.
        QMetaObject::invokeMethod(qApp, [owner, dialog, result, done] {
            // A dialog that is gone means that the wait was cancelled or the frame closed. `done`
            // is not called in that case.
            if (!dialog)
                return;
            dialog->close();
            if (!owner)
                return;
            TfrmModuleClient* window = nullptr;
            // A dismissed consent dialog leaves the window null without a message, as exit status
            // 126 does under pkexec.
            if (result.end != platform::ElevatedEnd::Dismissed)
                runCommand(owner, [&] {
                    // The platform's result is put in QProcess terms, a signal other than 0
                    // counting as a crash, so that both ways share one set of messages.
                    const platform::ProgramResult& run = result.program;
                    window = finishAdministratorCapture(*owner, QByteArray::fromStdString(run.output), fromCore(run.errors),
                                                        run.signal != 0 ? QProcess::CrashExit : QProcess::NormalExit,
                                                        run.exitStatus, fromCore(run.failure));
                });
            if (done)
                done(window);
        }, Qt::QueuedConnection);
    }).detach();
    waiting->show();
    return waiting;
}

} // namespace

QProgressDialog* refreshAsAdministrator(TfrmMain& frame, std::function<void(TfrmModuleClient*)> done)
{
    // Both checks come before the dialog is made, so a failure here leaves the frame's running
    // state untouched. Having no pkexec is a failure only where the platform cannot elevate by
    // itself either.
    const QString pkexec = pkexecProgram();
    if (pkexec.isEmpty() && !administratorRefreshUnavailable().isEmpty())
        failCommand(QObject::tr("Refresh as Administrator needs pkexec, which is not installed (Debian package pkexec)."));
    const QString helper = captureHelperProgram();
    if (helper.isEmpty())
        failCommand(QObject::tr("The capture helper tessaly-capture is not installed (it belongs in libexec/tessaly beside Tessaly's bin folder, on Windows beside the program)."));

    // The password or consent dialog waits for the user: the windows go on as before meanwhile
    // (no nested event loop), the command stays off, and the user may cancel the wait.
    QProgressDialog* waiting = administratorCaptureDialog(frame);
    // `done` may be moved because this branch returns; the pkexec way below copies it into its
    // handlers.
    if (pkexec.isEmpty())
        return refreshElevated(frame, waiting, helper, std::move(done));
    QPointer<TfrmMain> owner(&frame);
    auto* process = new QProcess(waiting);
    // Shared between the handlers, which run long after this function has returned.
    auto output = std::make_shared<QByteArray>();
    auto failure = std::make_shared<QString>();
    QObject::connect(process, &QProcess::readyReadStandardOutput, waiting, [process, output, failure] {
        output->append(process->readAllStandardOutput());
        // The limit is 512 MB. The test for an empty failure makes the kill happen once, even if
        // more output arrives before the process ends.
        if (output->size() > kLongestCaptureDocument && failure->isEmpty()) {
            *failure = QObject::tr("its document is longer than %1 MB").arg(kLongestCaptureDocument >> 20);
            process->kill();
        }
    });
    // The handlers are disconnected before the kill, as the process's end would otherwise be
    // answered as a failed capture. `done` is therefore not called after a cancel. The wait for
    // the end is limited to two seconds, since it blocks the windows.
    QObject::connect(waiting, &QProgressDialog::canceled, process, [process, waiting] {
        // pkexec and the helper end with it; nothing opens.
        QObject::disconnect(process, nullptr, waiting, nullptr);
        process->kill();
        process->waitForFinished(2000);
        waiting->close();
    });
    QObject::connect(process, &QProcess::finished, waiting,
                     [owner, process, waiting, output, failure, done](int exitCode, QProcess::ExitStatus status) {
                         // Takes what arrived after the last read signal. Output and errors are
                         // both read before the dialog closes, because the process belongs to the
                         // dialog.
                         output->append(process->readAllStandardOutput());
                         const QString errors = QString::fromUtf8(process->readAllStandardError());
                         waiting->close();
                         if (!owner)
                             return;
                         // Stays null when the capture failed or was dismissed, and `done` is then
                         // told so.
                         TfrmModuleClient* window = nullptr;
                         runCommand(owner, [&] {
                             window = finishAdministratorCapture(*owner, *output, errors, status, exitCode, *failure);
                         });
                         if (done)
                             done(window);
                     });
    // A program that cannot start reports no finished: it is answered here.
    QObject::connect(process, &QProcess::errorOccurred, waiting, [owner, process, waiting, done](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished, and answering them here too
        // would report the same run twice.
        if (error != QProcess::FailedToStart)
            return;
        // Copied before the dialog that owns the process is closed.
        const QString why = process->errorString();
        waiting->close();
        if (owner)
            runCommand(owner, [&why] {
                failCommand(
                    QObject::tr("The capture with administrator rights failed: pkexec could not be started (%1)").arg(why));
            });
        if (done)
            done(nullptr);
    });
    // Started only after every handler is connected, so that neither an early failure nor the
    // first output is missed.
    process->start(pkexec, {helper});
    waiting->show();
    return waiting;
}
