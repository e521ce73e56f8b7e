#pragma once

#include <functional>

class QWidget;

/**
 * Runs a command of the windows; an exception from it is shown in the one error box, over
 * `parent`, and the program goes on. Every handler of a menu item, a button, a key or a queued
 * call runs through here.
 */
void runCommand(QWidget* parent, const std::function<void()>& command);

class QString;

/** Ends the command that runs: `message` is shown in the one error box. */
[[noreturn]] void failCommand(const QString& message);

/** The one error box: `message` over `parent`, shown as plain text whatever it holds. */
void showErrorBox(QWidget* parent, const QString& message);

class QObject;

/**
 * Queues `command` for the event loop; when it comes, it runs through runCommand with its
 * error box over `parent`. Nothing runs once `context` is gone.
 */
void postCommand(QObject* context, QWidget* parent, std::function<void()> command);
