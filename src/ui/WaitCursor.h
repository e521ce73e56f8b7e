#pragma once

#include <QApplication>

/**
 * The hourglass for the life of a long piece of work. The override cursor is a stack; the guard
 * pops exactly what it pushed, also when an exception leaves the work.
 */
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
