#pragma once

#include "platform/DateTime.h"
#include "platform/ProcessTable.h"
#include "snapshot/ModuleData.h"
#include "snapshot/ModuleRow.h"
#include "snapshot/SnapshotFile.h"
#include "ui/ElidedLabel.h"
#include "lists/ColumnFitting.h"
#include "lists/ModuleListModel.h"
#include "ui/ReportSource.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QAbstractTableModel>
#include <QTreeView>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ListFrame;

/** Where a list window's processes were read. */
enum class ListOrigin {
    Live,          ///< by this program, now
    Administrator, ///< by the capture helper, with administrator rights
    File,          ///< when a saved document was taken
};
class QLabel;
class TFindBar;

class QMenu;
class QMdiArea;
class QMdiSubWindow;
class QTreeWidget;

/**
 * The list view of a module list window. Its own press handling selects a row only over the
 * Module column, as a report-style list without full-row selection does; presses elsewhere
 * clear the selection and are left to the window's row scan, which runs after it.
 */
class TModuleListView : public QTreeView {
    Q_OBJECT
public:
    explicit TModuleListView(QWidget* parent = nullptr);

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    void dblClick();
    /** Enter or Return on the selected row. */
    void rowActivated();
    /** The row menu is asked for: at `pos` in the viewport by the mouse, or by the keyboard. */
    void rowMenuRequested(QPoint pos, bool byKeyboard);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    /** A tooltip over a row's picture says what it means; over a cut cell, the whole text. */
    bool viewportEvent(QEvent* event) override;
};

/** The share of the list area that a column fitted to its texts takes at most. */
double columnShare(int column);

/** The widget inside one MDI child: a snapshot or a comparison, fixed once created. */
class TfrmModuleClient : public QWidget {
    Q_OBJECT
public:
    /** Runs FormCreate with the creation parameters that OpenModuleList left. */
    explicit TfrmModuleClient(QWidget* parent = nullptr);
    ~TfrmModuleClient() override;

    TModuleList* ModuleList = nullptr; // owned
    platform::TDateTime CreatedAt = 0;
    bool IsComparison = false;
    std::int32_t UnreadableProcesses = 0;
    /** Where its processes were read. */
    ListOrigin Origin = ListOrigin::Live;
    /** What the capture left out (processes cut at the capture helper's limit), or empty. */
    std::string CaptureNote;
    /** The host the list was taken on. */
    std::string Host;
    /** The file date of each module path as the rows show it. */
    std::unordered_map<std::string, std::optional<platform::LocalDate>> FileDates;
    /** The file the list was opened from, or empty. */
    QString SourceFile;
    /** The keys of the modules a live snapshot found suspicious; their rows show the red sign. */
    std::unordered_set<std::string> SuspiciousModules;
    TModuleListView* lvModules;
    /** The rows lvModules shows. */
    TModuleListModel* Rows = nullptr;
    /** The find bar above the list, hidden until Ctrl+F. */
    TFindBar* FindBar = nullptr;
    /** The quiet line under the list about processes that could not be read; hidden when none. */
    TElidedLabel* lblUnreadable;
    /** In a comparison, the line under the list that names the two snapshots; hidden otherwise. */
    TElidedLabel* lblCompared;
    /** In a comparison, the legend of the row pictures; hidden otherwise. */
    QWidget* lblLegend = nullptr;
    /** A comparison's two snapshots, as their windows were captioned; empty where not known. */
    QString NewerCaption, OlderCaption;
    /** Shows a comparison's line naming its snapshots and the legend of its pictures. */
    void showComparedLine();
    /** The row pictures, in the order they were added: dot, then left, right, up, down; a snapshot adds the stale and suspicious signs when a row needs them. */
    QList<QIcon> imageList;

    /** Its MDI child window (the caption lives there). */
    QMdiSubWindow* subWindow() const;
    /** While > 0 the window refuses to close: a report builds from it. */
    int ReportLocks = 0;
    /** The texts of row i as the list view shows them (for the report). */
    ModuleRowTexts rowTexts(int row) const;
    /** The index into imageList of the picture that row i shows. */
    int rowImageIndex(int row) const;

    /** The index into ModuleList of the module that row i shows; -1 for no such row. */
    int moduleIndexOfRow(int row) const;
    /** The row that shows module `moduleIndex` in the view's present order; -1 for none. */
    int rowOfModule(int moduleIndex) const;
    /** The texts of module `moduleIndex` as its row shows them, whatever order the view is in. */
    ModuleRowTexts moduleRowTexts(int moduleIndex) const;
    /**
     * The row menu of the module at `moduleIndex`: Details, Copy Row, Copy Path, Copy Module
     * Name, then what the frame adds for a module. The caller shows and frees it.
     */
    QMenu* createRowMenu(int moduleIndex);

public slots:
    void lvModulesDblClick(); // opens the details dialog of the double-clicked row
    /** Opens the details dialog of the module at `moduleIndex`, as a double-click does. */
    void openDetails(int moduleIndex);
    /** The row menu of the row at `pos` in the list's viewport, or of the selected row when asked by the keyboard. */
    void lvModulesContextMenu(QPoint pos, bool byKeyboard);
    void lvModulesMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint pos);

protected:
    void closeEvent(QCloseEvent* event) override;
    /** Another font fits the columns again. */
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void fillRows();
    /** Widens each column to its widest text, keeping the design widths as the least. */
    void fitColumns();
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool FHeaderPressed = false;
    /** The path column's own width, fitted or dragged, before it takes the rest of the row. */
    int FPathWidth = 0;
    bool FStretching = false;
    void stretchPathColumn();
};

extern std::int32_t LastHitIndex; // starts at -1
/** The most recently created list window. */
extern TfrmModuleClient* frmModuleClient;

/**
 * Creates, sizes and captions a list window as the frame's new active MDI child. A comparison
 * says under its list which two snapshots it compares (`newerCaption`, `olderCaption`).
 */
void OpenModuleList(bool IsComparison, TModuleList* NewerList, TModuleList* OlderList,
                    const QString& newerCaption = {}, const QString& olderCaption = {});
/**
 * Opens a list window that shows a document (a saved file or the capture helper's): a snapshot
 * window or a comparison window as the document is, taken at its time, its caption followed by
 * `captionSuffix`.
 */
TfrmModuleClient* OpenModuleDocument(SnapshotDocument document, const QString& captionSuffix,
                                     ListOrigin origin = ListOrigin::File);

/** The column widths the user dragged, kept for the next list windows; 0 where none. */
QList<int> draggedColumnWidths();
/** Takes widths kept from an earlier run (as draggedColumnWidths gave them); others are ignored. */
void setDraggedColumnWidths(const QList<int>& widths);

/**
 * Makes `view` a module list as the list window shows one: a report list without root
 * decoration, one selected row, the five columns with their headers and design widths, Usage
 * and Size aligned right. The process view's list is laid out the same way.
 */
void setUpModuleColumns(QTreeView& view);
/** The list's column titles, Module to Full Path. */
QStringList moduleColumnTitles();

/** The list window of an MDI child, or nullptr for another kind of child. */
TfrmModuleClient* moduleClientOf(QMdiSubWindow* child);

/** A list window as the report's source; it is held open (ReportLocks) while this exists. */
class ModuleClientSource : public ReportSource {
public:
    explicit ModuleClientSource(TfrmModuleClient& client);
    ~ModuleClientSource() override;
    ReportHeading heading() const override;
    bool isComparison() const override;
    int itemCount() const override;
    ModuleRowTexts rowTexts(int index) const override;
    int moduleCount() const override;
    TModuleChange change(int index) const override;

private:
    QPointer<TfrmModuleClient> FClient;
};

/** The frame's active list window as the report's source; null when no list window is active. */
std::unique_ptr<ReportSource> activeListReportSource(const ListFrame& frame);

/** `caption`, or with " (2)", " (3)"... where an open window of `area` is already so captioned. */
QString uniqueCaption(const QMdiArea& area, const QString& caption);

/** The caption of a list window: "Comparison: " for a comparison, the count, " modules at ", the time. */
QString moduleListCaption(bool isComparison, std::int32_t count, platform::TDateTime createdAt);

/**
 * The quiet note about unreadable processes; empty for none. Where this user could see more,
 * it points to what the window offers: Lists > Refresh as Administrator. A list the capture
 * helper took as administrator, or one opened from a file, gives no advice about rights.
 */
QString unreadableProcessesNote(std::int32_t count, ListOrigin origin = ListOrigin::Live);
