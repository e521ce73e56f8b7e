#pragma once

#include <QList>
#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolButton;
class TCaptionBar;
class TfrmModuleClient;

/** The MDI frame: menu bar, tool bar, status bar and the module list windows as its children. */
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    QMdiArea* mdiArea() const { return FMdiArea; }
    /** The MDI children, most recently activated first (the active child first). */
    QList<QMdiSubWindow*> childrenByActivation() const;
    /** Snapshots: the open snapshot windows; AllLists: all open list windows, comparisons too. */
    void CountModuleLists(int& Snapshots, int& AllLists) const;

    /** Shows the long part of a hint (the text after the first "|") in the status bar. */
    void DisplayHint(const QString& hint);

    /** Whether the frame is rolled up to its caption bar. */
    bool rolledUp() const { return FRolledUp; }
    void setRolledUp(bool rolledUp);

    // Menu items and tool buttons are separate actions sharing one handler; enabled together.
    QAction *mnuPrint, *sbtnPrint, *mnuExit, *sbtnExit, *mnuRefresh, *sbtnRefresh, *mnuCompare, *sbtnCompare,
        *mnuListsClose, *sbtnClose, *mnuCascade, *mnuTile, *mnuArrangeIcons, *mnuHelpHelp, *sbtnHelp, *mnuAbout;
    // Saved lists, every user's processes and finding a module.
    QAction *mnuOpenList, *mnuSaveListAs, *mnuExport, *mnuRefreshAdmin, *mnuFindModule;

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
    /** Enables the list commands for the list windows open now, as Refresh does after its window. */
    void listWindowsOpened();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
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

    QMdiArea* FMdiArea;
    QWidget* FMenuPanel;
    QWidget* FCentral;
    QList<QToolButton*> FToolButtons;
    bool FShown = false;
    bool FRolledUp = false;
    int FUnrolledHeight = 0;
    QSize FUnrolledMinimum;
};

extern TfrmMain* frmMain;

/** Runs a command; an exception from it is shown in the one error box and the frame goes on. */
void runCommand(QWidget* parent, const std::function<void()>& command);

/** The width of the margin around the frame in which the mouse resizes it. */
inline constexpr int kFrameMargin = 4;
