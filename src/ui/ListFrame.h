#pragma once

#include "platform/ProcessTable.h"

#include <QList>

#include <memory>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

/**
 * What the list windows and their dialogs ask of the frame that holds them. The frame
 * implements it; the windows below it know it only through this.
 */
class ListFrame {
public:
    virtual ~ListFrame() = default;

    /** The frame as a widget: the owner of dialogs that outlive a list window. */
    virtual QWidget* frameWidget() = 0;
    /** The area that holds the list windows. */
    virtual QMdiArea* mdiArea() const = 0;
    /** The part of the frame below its caption and menu bars: the tool bar and the list area. */
    virtual QWidget* clientArea() const = 0;
    /** The MDI children, most recently activated first (the active child first). */
    virtual QList<QMdiSubWindow*> childrenByActivation() const = 0;
    /** A new table of the processes for a snapshot window; null gives an empty snapshot. */
    virtual std::unique_ptr<platform::ProcessTable> newProcessTable() = 0;
    /** A list window is about to close; it still counts among the open ones. */
    virtual void listWindowClosing(bool isComparison) = 0;
};

/** The frame that list windows open in; null while there is none. */
extern ListFrame* frmMain;
