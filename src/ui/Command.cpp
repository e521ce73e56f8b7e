#include "ui/Command.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <exception>

void runCommand(QWidget* parent, const std::function<void()>& command)
{
    QString message;
    try {
        command();
        return;
    } catch (const std::exception& e) {
        // The core's texts are UTF-8, whatever the locale.
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QObject::tr("The command failed for an unknown reason.");
    }
    QMessageBox::critical(parent, QGuiApplication::applicationDisplayName(), message);
}

void postCommand(QObject* context, QWidget* parent, std::function<void()> command)
{
    QPointer<QWidget> errorParent(parent);
    QMetaObject::invokeMethod(
        context, [errorParent, command = std::move(command)] { runCommand(errorParent, command); },
        Qt::QueuedConnection);
}
