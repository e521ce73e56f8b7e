#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QTimer>

/**
 * Accepts the next file dialog with `path` once it is shown; an error box shown instead is
 * counted in `boxes` and closed. Call it queued (QTimer::singleShot(0, ...)) before the command
 * that opens the dialog.
 */
inline void acceptFileDialogOrCountBox(const QString& path, int& boxes)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        ++boxes;
        box->reject();
        return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
        QTimer::singleShot(10, [path, &boxes] { acceptFileDialogOrCountBox(path, boxes); });
        return;
    }
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}
