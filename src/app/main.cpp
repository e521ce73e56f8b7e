#include "app/ListFiles.h"
#include "app/tsmain.h"
#include "platform/OwnProcess.h"
#include "ui/HelpViewer.h"
#include "ui/Pictures.h"
#include "ui/Settings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

int main(int argc, char* argv[])
{
    // A Save past the file size limit fails with its reason and keeps the old file.
    platform::failWritesPastFileSizeLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    // The name alone is the application's title: a display name would make Qt append
    // " — Tessaly" to every window's title, so the dialogs' captions would no longer be theirs.
    QApplication::setDesktopFileName(QStringLiteral("tessaly"));
    QApplication::setWindowIcon(applicationIcon());
    setApplicationHelpFile(QStringLiteral("Tessaly.hlp"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral(
        "Shows which shared libraries and executables are loaded, and by which processes: a snapshot of every\n"
        "module of every process in a list window, one row per module. Every Refresh takes a further snapshot;\n"
        "Compare shows what changed between two, Lists > Stale Libraries the processes that still run a\n"
        "deleted or replaced library, Print lays a list out as a report."));
    options.addHelpOption();
    options.addVersionOption();
    options.addPositionalArgument(QStringLiteral("FILE.json"),
                                  QStringLiteral("Saved lists (tessaly-cli list --json, or File > Save) to open as list windows"),
                                  QStringLiteral("[FILE.json...]"));
    // --help and --version answer on standard output and end here, before any window.
    options.process(app);

    // The layout the user left: the frame's place and size and the dragged column widths, in
    // ~/.config/Tessaly/Tessaly.conf.
    TessalySettings settings;
    TfrmMain frame;
    frame.restoreLayout(settings);
    frame.show();
    // Saved lists named on the command line (the desktop entry's %F) open over the first snapshot.
    openListFiles(frame, options.positionalArguments());
    const int status = app.exec();
    frame.saveLayout(settings);
    return status;
}
