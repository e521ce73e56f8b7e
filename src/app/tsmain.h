#pragma once

#include "ui/Command.h"
#include "ui/ListFrame.h"

#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QSettings;
class QStatusBar;
class QToolButton;
class TCaptionBar;
class TfrmModuleClient;

/** Where snapshot windows take their process table from. */
using ProcessTableFactory = std::function<std::unique_ptr<platform::ProcessTable>()>;

/** The MDI frame: menu bar, tool bar, status bar and the module list windows as its children. */
class TfrmMain : public QMainWindow, public ListFrame {
    Q_OBJECT
public:
    /** A frame whose snapshots read `processTables` (the system's own table by default). */
    explicit TfrmMain(ProcessTableFactory processTables = platform::makeSystemProcessTable, QWidget* parent = nullptr);
    ~TfrmMain() override;

    /**
     * The frame's geometry and the dragged column widths from `settings` (the user's
     * configuration), and back. A geometry that fits no screen is not taken.
     */
    void restoreLayout(QSettings& settings);
    void saveLayout(QSettings& settings) const;

    /** Where the next snapshot windows take their table from; null means the system's own. */
    void setProcessTableFactory(ProcessTableFactory processTables);
    /** Where the next stale-libraries windows take the facts of files from; null means the system's. */
    void setStaleFactsFactory(std::function<StaleFacts()> facts);
    /** Where the next stale-libraries windows take their verdict's facts from; null means the system's. */
    void setVerdictFactsFactory(std::function<VerdictFacts()> facts);
    /** Where the next suspicious-modules windows and snapshots take their facts from; null means the system's. */
    void setSuspiciousFactsFactory(std::function<SuspiciousFacts(const platform::ProcessTable&)> facts);
    /**
     * The package database the windows read from now on, held by the frame; null means a
     * database of this system's own (/var/lib/dpkg), which the frame starts with.
     */
    void setPackageDatabase(std::shared_ptr<platform::PackageDatabase> packages);

    // What the list windows ask of their frame.
    QWidget* frameWidget() override { return this; }
    QMdiArea* mdiArea() const override { return FMdiArea; }
    QWidget* clientArea() const override;
    QList<QMdiSubWindow*> childrenByActivation() const override;
    std::unique_ptr<platform::ProcessTable> newProcessTable() override;
    StaleFacts staleFacts() override;
    VerdictFacts verdictFacts() override;
    SuspiciousFacts suspiciousFacts(const platform::ProcessTable& table) override;
    platform::PackageDatabase& packageDatabase() override;
    void listWindowClosing(QWidget* window) override;
    /** Show Stale Processes: the stale libraries with this module picked out; on where it is stale. */
    void addModuleCommands(QMenu& menu, const std::string& key, const TModuleData& module) override;

    /**
     * Snapshots: the open snapshot windows; AllLists: all open list windows, comparisons and
     * stale libraries too; `closing` (a window about to close) not counted.
     */
    void CountModuleLists(int& Snapshots, int& AllLists, const QWidget* closing = nullptr) const;

    /**
     * The one owner of every command's state: recomputed from the open windows on activation,
     * opening and closing. Print and Close on while a list is open (Print, Save List As and
     * Export only where the active window can serve them, else off with a hint saying why),
     * Compare from two snapshots, Close All with any window, Refresh as Administrator while
     * pkexec is installed and no capture runs. `closing` no longer counts.
     */
    void updateMenus(const QWidget* closing = nullptr);
    /** While the capture helper runs, Refresh as Administrator stays off. */
    void setAdministratorCaptureRunning(bool running);

    /** Shows the long part of a hint (the text after the first "|") in the status bar. */
    void DisplayHint(const QString& hint);

    /**
     * Maximises the frame, or gives it its size before; where no window manager does it (the
     * frame has no title bar of the system's), the frame takes the screen's room itself.
     */
    void toggleMaximized();
    /** Whether the frame is maximised, by the window manager or by itself. */
    bool frameMaximized() const { return isMaximized() || FNormalGeometry.isValid(); }

    /** Whether the frame is rolled up to its caption bar. */
    bool rolledUp() const { return FRolledUp; }
    void setRolledUp(bool rolledUp);

    // Menu items and tool buttons are separate actions sharing one handler; enabled together,
    // only by updateMenus. Read them; do not enable them from outside.
    QAction *mnuPrint, *sbtnPrint, *mnuExit, *sbtnExit, *mnuRefresh, *sbtnRefresh, *mnuCompare, *sbtnCompare,
        *mnuListsClose, *sbtnClose, *mnuCascade, *mnuTile, *mnuArrangeIcons, *mnuHelpHelp, *sbtnHelp, *mnuAbout,
        *mnuStaleLibraries, *mnuSuspiciousModules;
    // Saved lists, every user's processes and finding a module.
    QAction *mnuOpenList, *mnuSaveListAs, *mnuExport, *mnuRefreshAdmin, *mnuFindModule;
    // Closing every window; the Window menu's list of the open windows is made as it opens.
    QAction* mnuCloseAll;

    QMenuBar* mnuMain;
    QMenu *mnuFile, *mnuLists, *mnuWindow, *mnuHelp;
    QWidget* Toolbar;
    QStatusBar* sbMain;
    TCaptionBar* oxFrmMain = nullptr;

    /** The tool button that shows `action` on the tool bar, or null. */
    QToolButton* toolButton(QAction* action) const;

public slots:
    void FormShow();
    void mnuRefreshClick();
    void mnuCompareClick();
    void mnuStaleLibrariesClick();
    void mnuSuspiciousModulesClick();
    void mnuListsCloseClick();
    void mnuPrintClick();
    void mnuExitClick();
    void mnuCascadeClick();
    void mnuTileClick();
    void mnuArrangeIconsClick();
    void mnuHelpHelpClick();
    void mnuAboutClick();
    void mnuOpenListClick();
    void mnuSaveListAsClick();
    void mnuExportClick();
    void mnuRefreshAdminClick();
    void mnuFindModuleClick();
    void mnuCloseAllClick();
    /** Enables the list commands for the list windows open now, as Refresh does after its window. */
    void listWindowsOpened();

protected:
    bool event(QEvent* event) override;
    /** Minimised list windows line up along the bottom of the area, above the others. */
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolbar();
    void createListFileActions();
    /** The active child's list window; throws where the active child is none. */
    TfrmModuleClient& activeListWindow() const;
    QAction* command(const QString& caption, const QString& hint, void (TfrmMain::*handler)());
    QAction* toolCommand(const QString& hint, const QString& picture, void (TfrmMain::*handler)());
    Qt::Edges edgesAt(const QPoint& pos) const;
    /** The Window menu's list of the open windows, numbered, the active one checked. */
    void fillWindowMenu();

    QMdiArea* FMdiArea;
    QWidget* FMenuPanel;
    QWidget* FCentral;
    QList<QToolButton*> FToolButtons;
    bool FShown = false;
    bool FRolledUp = false;
    int FUnrolledHeight = 0;
    QSize FUnrolledMinimum;
    // A resize by an edge that the frame does itself, where the window system offers none.
    Qt::Edges FResizeEdges;
    QPoint FResizeStart;
    QRect FResizeGeometry;
    // The geometry before a maximise that the frame did itself; null when it did none.
    QRect FNormalGeometry;
    ProcessTableFactory FProcessTables;
    std::function<StaleFacts()> FStaleFacts;
    std::function<VerdictFacts()> FVerdictFacts;
    std::function<SuspiciousFacts(const platform::ProcessTable&)> FSuspiciousFacts;
    std::shared_ptr<platform::PackageDatabase> FPackages;
    bool FHasPkexec = false;
    bool FAdministratorCaptureRunning = false;
    // The status texts of the commands that a window may not serve, as they are when it does.
    QString FPrintHint, FSaveHint, FExportHint;
    QList<QAction*> FWindowActions;
    // The line of help the empty area shows.
    QLabel* FEmptyHint = nullptr;
};

/** The width of the margin around the frame in which the mouse resizes it. */
inline constexpr int kFrameMargin = 4;
