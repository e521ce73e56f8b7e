#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

/** The application icon: three book spines with a magnifying glass, 32×32. */
QIcon applicationIcon();
/** A 16×16 tool picture by name ("refresh", "compare", "print", "close", "help", "exit"); grey when disabled. */
QIcon toolPicture(const QString& name);
/** A 16×16 row picture by name ("dot", "left", "right", "up", "down"), its olive background transparent. */
QPixmap rowPicture(const QString& name);
