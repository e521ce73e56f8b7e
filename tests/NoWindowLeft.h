#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>

/**
 * The top-level widgets still there after a test, once what was closed with deleteLater is
 * gone: each test makes its own windows and leaves none behind, as Qt's own widget tests check.
 * Windows Qt keeps for itself (a tooltip, the offscreen platform's own) are not counted.
 */
inline QStringList windowsLeft()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList left;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") || widget->inherits("QDesktopScreenWidget"))
            continue;
        left << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle());
    }
    return left;
}
