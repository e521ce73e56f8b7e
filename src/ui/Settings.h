#pragma once

#include <QSettings>
#include <QString>

/** The user's settings of Tessaly (~/.config/Tessaly/Tessaly.conf on Linux): the one place they are named. */
class TessalySettings : public QSettings {
public:
    TessalySettings() : QSettings(QStringLiteral("Tessaly"), QStringLiteral("Tessaly")) {}
};

/** The folder a file dialog starts in: the last one a file was chosen in, else the home folder. */
QString lastFolder();

/** Remembers the folder of the file `path` for the next file dialog; an empty path changes nothing. */
void rememberFolder(const QString& path);

/** `name` as a file name a user would choose: characters that file systems refuse or that read badly become "-". */
QString fileNameOf(const QString& name);
