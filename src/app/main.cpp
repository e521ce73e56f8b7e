#include "app/ListFiles.h"
#include "app/tsmain.h"
#include "ui/HelpViewer.h"
#include "ui/Pictures.h"
#include "ui/Settings.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    // The name alone is the application's title: a display name would make Qt append
    // " — Tessaly" to every window's title, so the dialogs' captions would no longer be theirs.
    QApplication::setDesktopFileName(QStringLiteral("tessaly"));
    QApplication::setWindowIcon(applicationIcon());
    setApplicationHelpFile(QStringLiteral("Tessaly.hlp"));

    // The layout the user left: the frame's place and size and the dragged column widths, in
    // ~/.config/Tessaly/Tessaly.conf.
    TessalySettings settings;
    TfrmMain frame;
    frame.restoreLayout(settings);
    frame.show();
    // Saved lists named on the command line (the desktop entry's %F) open over the first snapshot.
    QStringList files = QApplication::arguments();
    files.removeFirst();
    openListFiles(frame, files);
    const int status = app.exec();
    frame.saveLayout(settings);
    return status;
}
