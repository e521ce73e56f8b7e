#pragma once

#include "platform/PackageDatabase.h"
#include "platform/ProcessTable.h"
#include "snapshot/Stale.h"
#include "snapshot/Suspicious.h"
#include "snapshot/Verdict.h"

#include <QList>

#include <memory>
#include <string>

class QMdiArea;
class QMenu;
class TModuleData;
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
    /**
     * The package database every window reads (the details dialog's provenance, the facts
     * below): the frame's one, alive as long as the frame. Asked anew for each piece of work.
     */
    virtual platform::PackageDatabase& packageDatabase() = 0;
    /** Where a stale-libraries window takes the facts of the files on disk from: the system's over packageDatabase() by default. */
    virtual StaleFacts staleFacts() { return systemStaleFacts(packageDatabase()); }
    /** Where a stale-libraries window takes the facts of its restart verdict from: the system's over packageDatabase() by default. */
    virtual VerdictFacts verdictFacts() { return systemVerdictFacts(packageDatabase()); }
    /**
     * Where the suspicious-modules window and the snapshots' red sign take the facts beyond the
     * process table from, for the table they walk: the system's over packageDatabase() by default
     * (see suspiciousFactsOf).
     */
    virtual SuspiciousFacts suspiciousFacts(const platform::ProcessTable& table)
    {
        return suspiciousFactsOf(table, packageDatabase());
    }
    /**
     * `window` (the widget inside an MDI child) is about to close: the frame's commands are
     * enabled as they will be without it.
     */
    virtual void listWindowClosing(QWidget* window) = 0;
    /**
     * Adds the frame's own commands for one module (keyed `key`) to a list window's row menu,
     * after the window's own; the menu is shown at once and freed after. None by default.
     */
    virtual void addModuleCommands(QMenu& menu, const std::string& key, const TModuleData& module)
    {
        (void)menu;
        (void)key;
        (void)module;
    }
};

/** The frame that list windows open in; null while there is none. */
extern ListFrame* frmMain;
