#pragma once

#include "platform/DateTime.h"
#include "platform/ProcessTable.h"
#include "snapshot/ModuleData.h"
#include "snapshot/ModuleRow.h"
#include "snapshot/SnapshotFile.h"

#include <QIcon>
#include <QList>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class TFindBar;
class QMdiSubWindow;

/**
 * The list view of a module list window. Its own press handling selects a row only over the
 * Module column, as a report-style list without full-row selection does; presses elsewhere
 * clear the selection and are left to the window's row scan, which runs after it.
 */
class TModuleListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TModuleListView(QWidget* parent = nullptr);

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    void dblClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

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
    /** The host the list was taken on. */
    std::string Host;
    /** The file date of each module path as the rows show it. */
    std::unordered_map<std::string, std::optional<platform::LocalDate>> FileDates;
    /** The file the list was opened from, or empty. */
    QString SourceFile;
    TModuleListView* lvModules;
    /** The find bar above the list, hidden until Ctrl+F. */
    TFindBar* FindBar = nullptr;
    /** The quiet line under the list about processes that could not be read; hidden when none. */
    QLabel* lblUnreadable;
    /** The row pictures, in the order they were added: dot, then left, right, up, down. */
    QList<QIcon> imageList;

    /** Its MDI child window (the caption lives there). */
    QMdiSubWindow* subWindow() const;
    /** While > 0 the window refuses to close: a report builds from it. */
    int ReportLocks = 0;
    /** The texts of row i as the list view shows them (for the report). */
    ModuleRowTexts rowTexts(int row) const;
    /** The index into imageList of the picture that row i shows. */
    int rowImageIndex(int row) const;

public slots:
    void lvModulesDblClick(); // opens the details dialog of the double-clicked row
    void lvModulesMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint pos);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void fillRows();
};

extern std::int32_t LastHitIndex; // starts at -1
/** The most recently created list window. */
extern TfrmModuleClient* frmModuleClient;

/** Creates, sizes and captions a list window as the frame's new active MDI child. */
void OpenModuleList(bool IsComparison, TModuleList* NewerList, TModuleList* OlderList);
/**
 * Opens a list window that shows a document (a saved file or the capture helper's): a snapshot
 * window or a comparison window as the document is, taken at its time, its caption followed by
 * `captionSuffix`.
 */
TfrmModuleClient* OpenModuleDocument(SnapshotDocument document, const QString& captionSuffix);
/** The list window of an MDI child, or nullptr for another kind of child. */
TfrmModuleClient* moduleClientOf(QMdiSubWindow* child);

/** Where snapshot windows take their process table from; platform::makeSystemProcessTable by default. */
void setProcessTableFactory(std::function<std::unique_ptr<platform::ProcessTable>()> factory);

/** The caption of a list window: "Comparison: " for a comparison, the count, " modules at ", the time. */
QString moduleListCaption(bool isComparison, std::int32_t count, platform::TDateTime createdAt);

/** The quiet note about unreadable processes; empty for none. */
QString unreadableProcessesNote(std::int32_t count);
