#include "app/HelpViewer.h"
#include "app/Pictures.h"
#include "app/tsmain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessaly"));
    QApplication::setDesktopFileName(QStringLiteral("tessaly"));
    QApplication::setWindowIcon(applicationIcon());
    setApplicationHelpFile(QStringLiteral("Tessaly.hlp"));

    TfrmMain frame;
    frame.show();
    return app.exec();
}
