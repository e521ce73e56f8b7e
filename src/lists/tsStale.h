#pragma once

#include "platform/DateTime.h"
#include "platform/RecordedProcessTable.h"
#include "snapshot/ModuleData.h"
#include "snapshot/Stale.h"
#include "snapshot/Verdict.h"

#include <QIcon>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ListFrame;
class QCloseEvent;
class QLabel;
class QMenu;
class QMdiSubWindow;
class QStackedWidget;
class TVerdictPanel;

/**
 * The list of a stale-libraries window: libraries as top rows, their processes below. A row's
 * picture carries its meaning as a tooltip of its own, apart from the cell's text.
 */
class TStaleListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TStaleListView(QWidget* parent = nullptr);

protected:
    bool viewportEvent(QEvent* event) override;
};

/**
 * An MDI child that shows which processes still run an old build of a library: one fresh walk
 * of the process table, fixed once made. It is not a snapshot: it holds no module list, and
 * the compare dialog does not offer it.
 */
class TfrmStaleLibraries : public QWidget {
    Q_OBJECT
public:
    /** Walks the process table the windows capture from, with the facts the frame gives. */
    explicit TfrmStaleLibraries(QWidget* parent = nullptr);
    ~TfrmStaleLibraries() override;

    /** What the walk found. */
    const StaleReport& Report() const { return FReport; }
    /** What must be restarted, judged over the same walk. */
    const RestartVerdict& Verdict() const { return FVerdict; }
    /** Local date and time at which the list was complete. */
    platform::TDateTime CreatedAt = 0;

    /** What to restart, or whether to reboot, above the list. */
    TVerdictPanel* pnlVerdict;
    TStaleListView* lvLibraries;
    /** Says in the list's place that nothing is listed, or that the process table could not be read. */
    QLabel* lblNothing;
    /** The line under the list that sums it up, as the console does. */
    QLabel* lblSummary;
    /** The quiet note about processes that could not be read; hidden when none. */
    QLabel* lblUnreadable;

    /** Its MDI child window (the caption lives there). */
    QMdiSubWindow* subWindow() const;
    /** The top row of Report().libraries[index]. */
    QTreeWidgetItem* libraryItem(int index) const;
    /** The library a row belongs to (a process row belongs to the library above it), or -1. */
    int libraryIndexOf(const QTreeWidgetItem* item) const;

    /**
     * Picks out the first library that is a file of the module keyed `key` (the upper-cased
     * module name): made current and scrolled into view. False when the walk found none.
     */
    bool selectModule(const std::string& key);

    /**
     * The module of Report().libraries[index] as a snapshot of this walk holds it: every process
     * that maps a file of its name, each with its state, its path the library's path. Null when
     * the walk holds no such module.
     */
    std::unique_ptr<TModuleData> moduleOf(int index, std::string& key) const;

    /**
     * The row menu of `item` (a library row, or a process row below one): Details, Copy Path,
     * Copy Restart Command (of the process's unit, or of every unit of the library's
     * processes; off where none runs in a unit). The caller shows and frees it.
     */
    QMenu* createRowMenu(QTreeWidgetItem* item);

public slots:
    /** Opens the details dialog of the current row's library. */
    void lvLibrariesDblClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void fillRows();

    StaleReport FReport;
    RestartVerdict FVerdict;
    // What the walk read of the processes that map a file of a listed library's name: the
    // details dialog takes its users from here, not from a second walk.
    std::vector<platform::RecordedProcessTable::Process> FWalk;
    QStackedWidget* FPlace;
};

/** The picture of a library row: the stale sign for a stale state, the dot for an identical reinstall. */
QIcon staleStatePicture(platform::ModuleState state);
/** What a library row's picture means, as its tooltip says it. */
QString staleStateLegend(platform::ModuleState state);

/**
 * Opens a stale-libraries window as the frame's new active MDI child; with a `moduleKey`, the
 * first library of that module is picked out.
 */
void OpenStaleLibraries(const std::string& moduleKey = {});
/** The stale-libraries window of an MDI child, or nullptr for another kind of child. */
TfrmStaleLibraries* staleLibrariesOf(QMdiSubWindow* child);
/** The frame's active child when it is a stale-libraries window, else nullptr. */
TfrmStaleLibraries* activeStaleLibraries(const ListFrame& frame);

/** The caption of a stale-libraries window: "Stale libraries at " and the time. */
QString staleLibrariesCaption(platform::TDateTime createdAt);
