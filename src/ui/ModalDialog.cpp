/*
 * Takes the minimise and maximise buttons off a dialog and installs an event filter that undoes a
 * minimise which happens all the same. The filter is the dialog's child, so it lives no longer
 * than the dialog it refers to.
 */
#include "ui/ModalDialog.h"

#include <QDialog>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

namespace {

class ModalGuard : public QObject {
public:
    explicit ModalGuard(QDialog& dialog) : QObject(&dialog), FDialog(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &FDialog && event->type() == QEvent::WindowStateChange && FDialog.isModal() &&
            (FDialog.windowState() & Qt::WindowMinimized)) {
            // After the state change is through, so that the window system takes it.
            QMetaObject::invokeMethod(&FDialog, [this] {
                FDialog.setWindowState(FDialog.windowState() & ~Qt::WindowMinimized);
                FDialog.show();
                FDialog.raise();
                FDialog.activateWindow();
            }, Qt::QueuedConnection);
        }
        // Returning false lets the dialog handle its own state change as well.
        return false;
    }

private:
    QDialog& FDialog;
};

} // namespace

void keepModalDialogShown(QDialog& dialog)
{
    // Changing a window flag hides a visible widget, so call this before showing the dialog.
    dialog.setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    dialog.setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    dialog.installEventFilter(new ModalGuard(dialog));
}
