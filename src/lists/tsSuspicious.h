#pragma once

#include "platform/DateTime.h"
#include "platform/RecordedProcessTable.h"
#include "snapshot/ModuleData.h"
#include "snapshot/Suspicious.h"

#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ListFrame;
class QCloseEvent;
class QLabel;
class QMdiSubWindow;
class QStackedWidget;

/** The list of a suspicious-modules window: reasons as top rows, their findings below. */
class TSuspiciousListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TSuspiciousListView(QWidget* parent = nullptr);

protected:
    bool viewportEvent(QEvent* event) override;
};

/**
 * An MDI child that shows what processes run that deserves a look, one reason per top row with
 * its findings below: one fresh walk of the process table, fixed once made. It is not a
 * snapshot: the compare dialog does not offer it.
 */
class TfrmSuspiciousModules : public QWidget {
    Q_OBJECT
public:
    /** Walks the process table the windows capture from, with the facts the frame gives for it. */
    explicit TfrmSuspiciousModules(QWidget* parent = nullptr);
    ~TfrmSuspiciousModules() override;

    const SuspiciousReport& Report() const { return FReport; }
    /** Local date and time at which the list was complete. */
    platform::TDateTime CreatedAt = 0;

    TSuspiciousListView* lvFindings;
    /** Says in the list's place that nothing was found, or that the process table could not be read. */
    QLabel* lblNothing;
    /** The line under the list that sums it up, as the console does. */
    QLabel* lblSummary;
    /** The quiet note about processes that could not be read; hidden when none. */
    QLabel* lblUnreadable;

    QMdiSubWindow* subWindow() const;
    /** The top row of a reason, or nullptr where nothing was found for it. */
    QTreeWidgetItem* reasonItem(SuspiciousReason reason) const;
    /** The finding a row shows (Report().findings index), or -1 for a reason row. */
    int findingIndexOf(const QTreeWidgetItem* item) const;

    /**
     * The module of a finding's file as a snapshot of this walk holds it, keyed `key`; null
     * for a finding of memory, or where the walk holds no such module.
     */
    std::unique_ptr<TModuleData> moduleOf(int finding, std::string& key) const;

    /** The text the details of a row give where they are no module's: what the reason means, and what was found. */
    QString explanationOf(const QTreeWidgetItem* item) const;

public slots:
    /** Opens the details of the current row: the module of a finding's file, else what the reason means. */
    void lvFindingsDblClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void fillRows();

    SuspiciousReport FReport;
    std::vector<platform::RecordedProcessTable::Process> FWalk;
    QStackedWidget* FPlace;
};

/** What a reason row's picture means, as its tooltip says it. */
QString suspiciousReasonLegend(SuspiciousReason reason);

/** Opens a suspicious-modules window as the frame's new active MDI child. */
void OpenSuspiciousModules();
/** The suspicious-modules window of an MDI child, or nullptr for another kind of child. */
TfrmSuspiciousModules* suspiciousModulesOf(QMdiSubWindow* child);
/** The frame's active child when it is a suspicious-modules window, else nullptr. */
TfrmSuspiciousModules* activeSuspiciousModules(const ListFrame& frame);

/** The facts the frame gives for `table` (the system's where there is no frame). */
SuspiciousFacts suspiciousFactsFor(const platform::ProcessTable& table);

/**
 * The module keys (upper-cased names) of the files of `walk` that some finding names, judged
 * as the console's `suspicious` does without --verify: what a snapshot window marks.
 */
std::vector<std::string> suspiciousModuleKeys(const std::vector<platform::RecordedProcessTable::Process>& walk,
                                              const platform::ProcessTable& table);

/** The caption of a suspicious-modules window: "Suspicious modules at " and the time. */
QString suspiciousModulesCaption(platform::TDateTime createdAt);
