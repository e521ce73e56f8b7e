/*
 * Keeps the last used folder under one settings key and turns free text into a file name. The
 * folder is checked when read, not when stored.
 */
#include "ui/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kLastFolderKey = QStringLiteral("files/lastFolder");

} // namespace

QString lastFolder()
{
    const QString folder = TessalySettings().value(kLastFolderKey).toString();
    // A folder that is gone since is no place to start.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void rememberFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    // The last path component is dropped: "/data/lists/a.txt" stores "/data/lists".
    TessalySettings().setValue(kLastFolderKey, QFileInfo(path).absolutePath());
}

QString fileNameOf(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*') ||
            c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char('|') || c.category() == QChar::Other_Control)
            out += QLatin1Char('-');
        else
            out += c;
    }
    out = out.simplified();
    // Stripping comes after the replacement, so dashes it made go too: "../a:b" becomes "..-a-b",
    // then "a-b". A name of nothing but dots and dashes ends up empty.
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('-')))
        out.remove(0, 1);
    return out.left(120);
}
