#include "ui/Command.h"
#include "ui/Text.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <stdexcept>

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
    showErrorBox(parent, message);
}

void showErrorBox(QWidget* parent, const QString& message)
{
    // The message quotes outside texts (file names, paths, a document's contents): shown as
    // they are, never as markup.
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void postCommand(QObject* context, QWidget* parent, std::function<void()> command)
{
    QPointer<QWidget> errorParent(parent);
    QMetaObject::invokeMethod(
        context, [errorParent, command = std::move(command)] { runCommand(errorParent, command); },
        Qt::QueuedConnection);
}

void failCommand(const QString& message)
{
    throw std::runtime_error(toCore(message));
}
