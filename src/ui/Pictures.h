#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

/** The application icon: three book spines with a magnifying glass, 32×32. */
QIcon applicationIcon();
/**
 * A 16×16 tool picture by name ("refresh", "compare", "print", "close", "help", "exit"); grey
 * when disabled; with each pixel doubled for double scale.
 */
QIcon toolPicture(const QString& name);
/** A 16×16 row picture by name ("dot", "left", "right", "up", "down"), its olive background transparent. */
QPixmap rowPicture(const QString& name);
/**
 * A row picture as an icon: the 16×16 drawing, and for double scale its 32×32 drawing where
 * there is one, else the 16×16 one with each pixel doubled.
 */
QIcon rowIcon(const QString& name);
/**
 * What a row picture means, as its tooltip says it: "added", "removed", "more users", "fewer
 * users" for the arrows of a comparison, "stale" for a module that some process runs in a build
 * no longer on disk, "suspicious" for one that Lists > Suspicious Modules would list; empty for
 * the dot, which needs no word.
 */
QString rowPictureLegend(const QString& name);
