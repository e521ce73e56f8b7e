/*
 * Runs the frameless main window: caption bar, menus, toolbar and status bar around an area of
 * list windows, with resizing, maximising and rolling up done by the frame where nobody else does
 * it. Menu items and tool buttons are actions whose handlers go through runCommand and then open,
 * arrange, save or print a child window. An event filter on the area's viewport notices new,
 * minimised and destroyed children. updateMenus recounts the children after such changes and
 * decides which commands are on, so code that changes the set of windows has to lead to it.
 */
#include "app/tsmain.h"
#include "ui/Command.h"

#include "app/CaptionBar.h"
#include "app/ListFiles.h"
#include "app/tsAbout.h"
#include "app/WindowArrangement.h"
#include "lists/tsClient.h"
#include "lists/tsCompList.h"
#include "lists/tsFindModule.h"
#include "lists/tsStale.h"
#include "lists/tsSuspicious.h"
#include "lists/tsVerdict.h"
#include "platform/ProcessTable.h"
#include "report/Report.h"
#include "report/StaleLibrariesReport.h"
#include "report/SuspiciousModulesReport.h"
#include "snapshot/StaleRow.h"
#include "ui/FocusRing.h"
#include "ui/HelpViewer.h"
#include "ui/Pictures.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QApplication>
#include <QGuiApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMimeData>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QCursor>
#include <QStatusTipEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <qdrawutil.h>

#include <algorithm>
#include <utility>
#include <exception>

// The order of construction matters. createActions comes first because the menus, the toolbar and
// the event filter use its actions; updateMenus comes last because it reads the MDI area and the
// empty-area label. A null factory is allowed and selects the system's process table.
TfrmMain::TfrmMain(ProcessTableFactory processTables, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint)
{
    frmMain = this;
    setProcessTableFactory(std::move(processTables));
    setPackageDatabase(nullptr);
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(tr("Tessaly"));
    setWindowIcon(applicationIcon());
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // The margin keeps child widgets off the outer strip. There paintEvent's panel shows, and
    // mouse events reach the frame itself, which edgesAt turns into resize edges.
    setContentsMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // shape over an edge.
    setMouseTracking(true);

    createActions();

    FMenuPanel = new QWidget(this);
    auto* menuLayout = new QVBoxLayout(FMenuPanel);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->setSpacing(0);
    oxFrmMain = new TCaptionBar(FMenuPanel);
    menuLayout->addWidget(oxFrmMain);
    // The caption bar and the menu bar together are the frame's menu widget; menuBar() must
    // not be called, as it would replace them with a bare menu bar.
    mnuMain = new QMenuBar(FMenuPanel);
    // Keeps the menu bar inside the panel under the caption bar, even on a desktop that would move
    // it to a global menu.
    mnuMain->setNativeMenuBar(false);
    menuLayout->addWidget(mnuMain);
    setMenuWidget(FMenuPanel);
    connect(oxFrmMain, &TCaptionBar::rollUpClicked, this, [this] { setRolledUp(!FRolledUp); });

    mnuFile = mnuMain->addMenu(tr("&File"));
    mnuLists = mnuMain->addMenu(tr("&Lists"));
    mnuWindow = mnuMain->addMenu(tr("&Window"));
    mnuHelp = mnuMain->addMenu(tr("&Help"));
    createMenus();

    FCentral = new QWidget(this);
    auto* central = new QVBoxLayout(FCentral);
    central->setContentsMargins(0, 0, 0, 0);
    central->setSpacing(0);
    Toolbar = new QWidget(FCentral);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setFixedHeight(36);
    central->addWidget(Toolbar);
    createToolbar();
    FMdiArea = new QMdiArea(FCentral);
    FMdiArea->setObjectName(QStringLiteral("mdiArea"));
    FMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FMdiArea->setBackground(QColor(128, 128, 128));
    central->addWidget(FMdiArea, 1);
    // QMdiArea parents its child windows to the viewport, not to itself, so the viewport is where
    // ChildAdded events arrive. The label made below arrives there too and is passed over, as it
    // is no QMdiSubWindow.
    FMdiArea->viewport()->installEventFilter(this);
    setCentralWidget(FCentral);
    // The empty area says how to fill it.
    FEmptyHint = new QLabel(tr("F5 takes a snapshot; Ctrl+O opens a saved one."), FMdiArea->viewport());
    FEmptyHint->setObjectName(QStringLiteral("lblEmptyArea"));
    FEmptyHint->setAlignment(Qt::AlignCenter);
    FEmptyHint->setTextFormat(Qt::PlainText);
    {
        QPalette palette = FEmptyHint->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
        FEmptyHint->setPalette(palette);
    }
    // Which commands are on depends on the kind of the active window, so every change of
    // activation recounts them.
    connect(FMdiArea, &QMdiArea::subWindowActivated, this, [this] { updateMenus(); });

    sbMain = new QStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setFixedHeight(23);
    sbMain->setSizeGripEnabled(false);
    setStatusBar(sbMain);

    // F1 anywhere in the frame opens help at context 1; F10 opens the menu bar's first menu.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // The outer runCommand wraps the handler just as command() does for actions, so F1 and the
    // Help menu item run the same way.
    connect(f1, &QShortcut::activated, this, [this] { runCommand(this, [this] { mnuHelpHelpClick(); }); });
    mnuHelpHelp->setShortcut(QKeySequence(Qt::Key_F1));
    mnuHelpHelp->setShortcutContext(Qt::WidgetShortcut); // shown in the menu; the F1 above does the work
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] {
        mnuMain->setFocus(Qt::MenuBarFocusReason);
        mnuMain->setActiveAction(mnuFile->menuAction());
    });

    updateMenus();
    resize(610, 450);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

TfrmMain::~TfrmMain()
{
    // Another frame may have put itself into the global since; only the frame it still names may
    // clear it.
    if (frmMain == static_cast<ListFrame*>(this))
        frmMain = nullptr;
}

// Missing settings change nothing harmful: without a saved geometry the constructor's size and
// place stay, and without saved widths an empty list is handed on. It is meant to run before the
// frame is shown, as main does, so that the first list window already finds the column widths.
void TfrmMain::restoreLayout(QSettings& settings)
{
    const QByteArray geometry = settings.value(QStringLiteral("frame/geometry")).toByteArray();
    if (!geometry.isEmpty()) {
        // Taken before restoreGeometry overwrites it, as it is what the frame falls back to when
        // no screen shows any part of the restored place.
        const QRect before = this->geometry();
        restoreGeometry(geometry);
        // A geometry of a screen that is gone leaves the frame where it was.
        bool seen = false;
        for (const QScreen* screen : QGuiApplication::screens())
            seen = seen || screen->availableGeometry().intersects(frameGeometry());
        if (!seen)
            setGeometry(before);
    }
    QList<int> widths;
    for (const QVariant& width : settings.value(QStringLiteral("lists/columnWidths")).toList())
        widths.append(width.toInt());
    setDraggedColumnWidths(widths);
}

// Writes the same two keys restoreLayout reads; a name changed in one place only would lose the
// saved layout. The widths go in as a variant list, which is the form the reader expects.
void TfrmMain::saveLayout(QSettings& settings) const
{
    settings.setValue(QStringLiteral("frame/geometry"), saveGeometry());
    QVariantList widths;
    for (int width : draggedColumnWidths())
        widths.append(width);
    settings.setValue(QStringLiteral("lists/columnWidths"), widths);
}

// An empty factory is replaced by the system's, so FProcessTables can be called at any time after
// the constructor; calling an empty std::function would throw.
void TfrmMain::setProcessTableFactory(ProcessTableFactory processTables)
{
    FProcessTables = processTables ? std::move(processTables) : platform::makeSystemProcessTable;
}

// Each call runs the factory again and hands the result to the caller, who owns it; the frame
// keeps no table.
std::unique_ptr<platform::ProcessTable> TfrmMain::newProcessTable()
{
    return FProcessTables();
}

void TfrmMain::setStaleFactsFactory(std::function<StaleFacts()> facts)
{
    FStaleFacts = std::move(facts);
}

// An injected function wins, else the base class answers. The ListFrame:: qualifier is needed:
// plain staleFacts() would call this method again without end. suspiciousFacts and verdictFacts
// follow the same pattern, and setting an empty function brings the base class's answer back.
StaleFacts TfrmMain::staleFacts()
{
    return FStaleFacts ? FStaleFacts() : ListFrame::staleFacts();
}

void TfrmMain::setSuspiciousFactsFactory(std::function<SuspiciousFacts(const platform::ProcessTable&)> facts)
{
    FSuspiciousFacts = std::move(facts);
}

// The caller's table goes to whichever source answers, so an injected function sees the same
// processes as the default one would.
SuspiciousFacts TfrmMain::suspiciousFacts(const platform::ProcessTable& table)
{
    return FSuspiciousFacts ? FSuspiciousFacts(table) : ListFrame::suspiciousFacts(table);
}

void TfrmMain::setVerdictFactsFactory(std::function<VerdictFacts()> facts)
{
    FVerdictFacts = std::move(facts);
}

VerdictFacts TfrmMain::verdictFacts()
{
    return FVerdictFacts ? FVerdictFacts() : ListFrame::verdictFacts();
}

// Null is replaced by a fresh database, so FPackages always points to one once the constructor has
// called this, and packageDatabase() needs no check.
void TfrmMain::setPackageDatabase(std::shared_ptr<platform::PackageDatabase> packages)
{
    FPackages = packages ? std::move(packages) : std::make_shared<platform::PackageDatabase>();
}

// The reference lasts only as long as the frame, or another owner, holds this database; a later
// setPackageDatabase may free it.
platform::PackageDatabase& TfrmMain::packageDatabase()
{
    return *FPackages;
}

// This is the whole central widget, toolbar included, not just the MDI area.
QWidget* TfrmMain::clientArea() const
{
    return FCentral;
}

// The action belongs to the frame and is freed with it, so capturing `this` is sound for as long
// as it can fire. Shortcuts and enabled states are left to the callers.
QAction* TfrmMain::command(const QString& caption, const QString& hint, void (TfrmMain::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setStatusTip(hint);
    connect(action, &QAction::triggered, this, [this, handler] { runCommand(this, [this, handler] { (this->*handler)(); }); });
    return action;
}

// For the hint "Exit|Exit Tessaly" the tooltip becomes "Exit", while the status tip keeps the
// whole string for DisplayHint to cut. A hint without a bar would serve whole as both.
QAction* TfrmMain::toolCommand(const QString& hint, const QString& picture, void (TfrmMain::*handler)())
{
    auto* action = command(QString(), hint, handler);
    action->setIcon(toolPicture(picture));
    // The hint holds the tooltip, a "|" and the status text; the status bar shows the latter.
    action->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
    return action;
}

// A menu item and its tool button are two separate actions with one handler. Turning one off
// leaves the other on, so updateMenus has to set both.
void TfrmMain::createActions()
{
    mnuPrint = command(tr("&Print..."), tr("Print the current modules list"), &TfrmMain::mnuPrintClick);
    sbtnPrint = toolCommand(tr("Print Report|Print the current modules list"), QStringLiteral("print"), &TfrmMain::mnuPrintClick);
    mnuExit = command(tr("E&xit"), tr("Exit Tessaly"), &TfrmMain::mnuExitClick);
    sbtnExit = toolCommand(tr("Exit|Exit Tessaly"), QStringLiteral("exit"), &TfrmMain::mnuExitClick);
    mnuRefresh = command(tr("&Refresh"), tr("Create a new refreshed list"), &TfrmMain::mnuRefreshClick);
    sbtnRefresh = toolCommand(tr("Refresh List|Display a refreshed modules list"), QStringLiteral("refresh"), &TfrmMain::mnuRefreshClick);
    mnuCompare = command(tr("&Compare..."), tr("Compare two lists"), &TfrmMain::mnuCompareClick);
    sbtnCompare = toolCommand(tr("Compare Lists|Compare two lists"), QStringLiteral("compare"), &TfrmMain::mnuCompareClick);
    mnuStaleLibraries = command(tr("&Stale Libraries"), tr("Show the processes that still run a deleted or replaced library"),
                                &TfrmMain::mnuStaleLibrariesClick);
    mnuSuspiciousModules = command(tr("S&uspicious Modules"),
                                   tr("Show what processes run from writable places, memfds, preloads or files no package "
                                      "installed"),
                                   &TfrmMain::mnuSuspiciousModulesClick);
    mnuListsClose = command(tr("C&lose"), tr("Close the current list window"), &TfrmMain::mnuListsCloseClick);
    sbtnClose = toolCommand(tr("Close List|Close the current modules list"), QStringLiteral("close"), &TfrmMain::mnuListsCloseClick);
    mnuCascade = command(tr("&Cascade"), tr("Casecade all visible windows"), &TfrmMain::mnuCascadeClick);
    mnuTile = command(tr("&Tile"), tr("Tile all visible windows"), &TfrmMain::mnuTileClick);
    mnuArrangeIcons = command(tr("&Arrange Icons"), tr("Arrange all visible windows"), &TfrmMain::mnuArrangeIconsClick);
    mnuHelpHelp = command(tr("&Help"), tr("Display help on Tessaly"), &TfrmMain::mnuHelpHelpClick);
    sbtnHelp = toolCommand(tr("Display Help|Display help on Tessaly"), QStringLiteral("help"), &TfrmMain::mnuHelpHelpClick);
    mnuAbout = command(tr("&About"), tr("About Tessaly"), &TfrmMain::mnuAboutClick);
    mnuCloseAll = command(tr("C&lose All"), tr("Close every window of the area"), &TfrmMain::mnuCloseAllClick);
    // Kept aside because updateMenus overwrites the status tip with a reason while the command is
    // off, and needs the original text to put back.
    FPrintHint = mnuPrint->statusTip();

    createListFileActions();
}

void TfrmMain::createListFileActions()
{
    mnuOpenList = command(tr("&Open List..."), tr("Open a saved modules list"), &TfrmMain::mnuOpenListClick);
    mnuOpenList->setShortcut(QKeySequence::Open);
    mnuSaveListAs = command(tr("&Save List As..."), tr("Save the current modules list to a file"), &TfrmMain::mnuSaveListAsClick);
    // Ctrl+S stays free for a Save of its own; Save As takes the keys desktop programs give it.
    mnuSaveListAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    mnuExport = command(tr("&Export..."), tr("Export the current modules list as CSV"), &TfrmMain::mnuExportClick);
    mnuRefreshAdmin = command(tr("Refresh as &Administrator..."), tr("Create a new list of every user's processes, with administrator rights"),
                              &TfrmMain::mnuRefreshAdminClick);
    // Linux needs pkexec for it; Windows asks for consent itself.
    const QString unavailable = administratorRefreshUnavailable();
    // What counts is that no reason was given, so the flag is also true on Windows, where pkexec
    // plays no part. updateMenus leaves the command off for good where it is false.
    FHasPkexec = unavailable.isEmpty();
    if (!FHasPkexec)
        mnuRefreshAdmin->setStatusTip(unavailable);
    mnuFindModule = command(tr("&Find Module..."), tr("Find the lists and processes that hold a module"), &TfrmMain::mnuFindModuleClick);
    FSaveHint = mnuSaveListAs->statusTip();
    FExportHint = mnuExport->statusTip();
    setAcceptDrops(true);
    for (QAction* action : {mnuOpenList, mnuSaveListAs}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    // The keys of Linux programs. The menu items carry them, and the frame holds the items too,
    // so that the keys work wherever the focus is in the frame.
    const std::pair<QAction*, QKeySequence> keys[] = {{mnuRefresh, QKeySequence(Qt::Key_F5)},
                                                      {mnuPrint, QKeySequence(Qt::CTRL | Qt::Key_P)},
                                                      {mnuExit, QKeySequence(Qt::CTRL | Qt::Key_Q)}};
    // Window context makes a key work anywhere in the frame, but only for actions that belong to a
    // widget of it; hence addAction as well as the menu entry.
    for (const auto& [action, key] : keys) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    // Close takes both keys that close a document window; the children's own Close gives them
    // up (see eventFilter), so that no key is claimed twice.
    mnuListsClose->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)});
    mnuListsClose->setShortcutContext(Qt::WindowShortcut);
    addAction(mnuListsClose);
}

void TfrmMain::createMenus()
{
    mnuFile->menuAction()->setStatusTip(tr("General program functions"));
    mnuFile->addAction(mnuOpenList);
    mnuFile->addAction(mnuSaveListAs);
    mnuFile->addAction(mnuExport);
    mnuFile->addSeparator();
    mnuFile->addAction(mnuPrint);
    mnuFile->addSeparator();
    mnuFile->addAction(mnuExit);

    mnuLists->menuAction()->setStatusTip(tr("DLL usage list functions"));
    mnuLists->addAction(mnuRefresh);
    mnuLists->addAction(mnuRefreshAdmin);
    mnuLists->addAction(mnuCompare);
    mnuLists->addAction(mnuFindModule);
    // Stale builds and the code facts of suspicious modules are read from Linux's /proc and
    // package database; Windows offers neither.
    if (platform::tellsModuleStates()) {
        // The two actions exist on each platform; where module states cannot be told they are just
        // not put into the menu, so code that touches them needs no null check.
        mnuLists->addAction(mnuStaleLibraries);
        mnuLists->addAction(mnuSuspiciousModules);
    }
    mnuLists->addAction(mnuListsClose);

    mnuWindow->menuAction()->setStatusTip(tr("Window manipulation options"));
    mnuWindow->addAction(mnuCascade);
    mnuWindow->addAction(mnuTile);
    mnuWindow->addAction(mnuArrangeIcons);
    mnuWindow->addAction(mnuCloseAll);
    // Windows open, close and change their titles between two uses of the menu, so its list of
    // windows is made anew each time it is about to show.
    connect(mnuWindow, &QMenu::aboutToShow, this, [this] { fillWindowMenu(); });

    mnuHelp->menuAction()->setStatusTip(tr("Information about Tessaly"));
    mnuHelp->addAction(mnuHelpHelp);
    mnuHelp->addSeparator();
    mnuHelp->addAction(mnuAbout);

    // A closing menu leaves no hint behind.
    for (QMenu* menu : {mnuFile, mnuLists, mnuWindow, mnuHelp})
        connect(menu, &QMenu::aboutToHide, this, [this] { DisplayHint(QString()); });
}

void TfrmMain::createToolbar()
{
    const struct {
        QAction* action;
        int left;
    } buttons[] = {{sbtnRefresh, 14}, {sbtnCompare, 49}, {sbtnPrint, 89}, {sbtnClose, 129}, {sbtnHelp, 169}, {sbtnExit, 229}};
    for (const auto& b : buttons) {
        auto* button = new QToolButton(Toolbar);
        button->setDefaultAction(b.action);
        // Positions are absolute, and the gaps form the groups: Refresh covers 14 to 41 and
        // Compare starts at 49, 8 pixels on, while Print at 89 leaves 13 after Compare's end at
        // 76.
        button->setGeometry(b.left, 6, 27, 25);
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(false);
        // Tab reaches the buttons, and the one with the focus shows its ring and takes Space.
        button->setFocusPolicy(Qt::TabFocus);
        showFocusRing(button);
        // setDefaultAction copies the tooltip into the status tip; the status tip is the whole hint.
        button->setStatusTip(b.action->statusTip());
        // A screen reader names the button as its tooltip does and describes it as the status bar.
        button->setAccessibleName(b.action->toolTip());
        button->setAccessibleDescription(b.action->statusTip().section(QLatin1Char('|'), 1));
        FToolButtons.append(button);
    }
}

// Only the actions given to createToolbar have a button. For a menu item's action, such as
// mnuPrint, the answer is null even though sbtnPrint runs the same handler.
QToolButton* TfrmMain::toolButton(QAction* action) const
{
    for (QToolButton* button : FToolButtons)
        if (button->defaultAction() == action)
            return button;
    return nullptr;
}

// Shows what follows the first bar: "Exit|Exit Tessaly" has it at index 4, so the text from index
// 5 on appears. A hint without a bar is shown whole, and an empty one clears the status bar.
void TfrmMain::DisplayHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    const QString text = bar < 0 ? hint : hint.mid(bar + 1);
    if (text.isEmpty())
        sbMain->clearMessage();
    else
        sbMain->showMessage(text);
}

bool TfrmMain::event(QEvent* event)
{
    // Hints of menus and tool buttons travel up to the frame as StatusTip events. Returning true
    // keeps QMainWindow from showing the raw string, tooltip part and bar included.
    if (event->type() == QEvent::StatusTip) {
        DisplayHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    if (event->type() == QEvent::WindowActivate) {
        // A modal dialog swallowed the tool button's leave event: the hint now is whatever the
        // mouse rests on, which is nothing unless it is a tool button.
        const QWidget* under = QApplication::widgetAt(QCursor::pos());
        const auto* button = qobject_cast<const QToolButton*>(under);
        // The cast only satisfies contains(), which compares pointers; the button is not changed.
        DisplayHint(button && FToolButtons.contains(const_cast<QToolButton*>(button)) ? button->statusTip() : QString());
    }
    return QMainWindow::event(event);
}

// Watches two kinds of object: the area's viewport, for new children and resizing, and each child
// window, for being minimised. No branch swallows the event; it goes on to the base class, so the
// children still handle what is seen here.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (FMdiArea && watched == FMdiArea->viewport() &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)) {
        // A child is added while it is still being made; it is whole once it is polished.
        auto* child = qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child());
        // A child can come by twice, once added and once polished. The property marks it as done,
        // so that the filter and the destroyed connection are set up only once.
        if (child && !child->property("tessalyWatched").toBool()) {
            child->setProperty("tessalyWatched", true);
            child->installEventFilter(this);
            // The child's own system menu claims Ctrl+W and Ctrl+F4 as well, and a key that
            // two actions of one window claim does nothing: the frame's Close takes them.
            if (QMenu* system = child->systemMenu())
                for (QAction* action : system->actions())
                    for (const QKeySequence& key : mnuListsClose->shortcuts())
                        if (action->shortcuts().contains(key))
                            action->setShortcuts({});
            // While `destroyed` is being emitted the child is still going away and could still be
            // counted. The queued call recounts after that, from the event loop, which also brings
            // the empty-area label back after the last child.
            connect(child, &QObject::destroyed, this, [this] { QMetaObject::invokeMethod(this, [this] { updateMenus(); }, Qt::QueuedConnection); });
            FEmptyHint->hide();
        }
    } else if (FMdiArea && watched == FMdiArea->viewport() && event->type() == QEvent::Resize && FEmptyHint) {
        FEmptyHint->setGeometry(FMdiArea->viewport()->rect());
    } else if (event->type() == QEvent::WindowStateChange) {
        auto* child = qobject_cast<QMdiSubWindow*>(watched);
        if (child && child->isMinimized()) {
            // After the area has placed it, where it may lie under the open windows.
            QMetaObject::invokeMethod(this, [this] {
                // Arranging gives the minimised windows their row along the bottom; raising them
                // afterwards is what keeps an open window from covering them.
                mnuArrangeIconsClick();
                for (QMdiSubWindow* sub : FMdiArea->subWindowList())
                    if (sub->isMinimized())
                        sub->raise();
            }, Qt::QueuedConnection);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A frame can be shown more than once, for instance after being hidden. The flag makes only
    // the first showing take a snapshot.
    if (!FShown) {
        FShown = true;
        runCommand(this, [this] { FormShow(); });
    }
}

void TfrmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The constructor sets title and icon before it makes the caption bar, and those changes
    // already arrive here.
    if (!oxFrmMain)
        return;
    switch (event->type()) {
    case QEvent::ActivationChange:
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
        oxFrmMain->update();
        break;
    case QEvent::WindowStateChange:
        oxFrmMain->updateButtons();
        oxFrmMain->update();
        // The frame's own panel is drawn only while it is not maximised, so a change of state
        // needs a repaint of the frame as well as of the caption bar.
        update();
        break;
    default:
        break;
    }
}

void TfrmMain::paintEvent(QPaintEvent*)
{
    if (isMaximized())
        return;
    QPainter p(this);
    qDrawWinPanel(&p, rect(), palette(), false, nullptr);
}

// Tells which edges a press at `pos` would drag; an empty result means the inside. On the top edge
// at x = 10 the answer is top and left, since 10 is below the corner's 16. This longer grip runs
// along the top and bottom only, not up the sides.
Qt::Edges TfrmMain::edgesAt(const QPoint& pos) const
{
    if (isMaximized())
        return {};
    Qt::Edges edges;
    // The corners grip a little further along the edges, as a window frame's do.
    const int corner = 16;
    if (pos.x() < kFrameMargin)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kFrameMargin)
        edges |= Qt::RightEdge;
    if (pos.y() < kFrameMargin)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - kFrameMargin)
        edges |= Qt::BottomEdge;
    if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        if (pos.x() < corner)
            edges |= Qt::LeftEdge;
        else if (pos.x() >= width() - corner)
            edges |= Qt::RightEdge;
    }
    // The rolled-up height is fixed, so a corner then drags only its left or right edge.
    if (FRolledUp)
        edges &= ~(Qt::TopEdge | Qt::BottomEdge);
    return edges;
}

// Hands the resize to the window system where it accepts one. FResizeEdges stays empty in that
// case, so mouseMoveEvent does not resize against it; otherwise the edges, the start point and the
// start geometry are stored for it. windowHandle() is null until the native window exists.
void TfrmMain::mousePressEvent(QMouseEvent* event)
{
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && edges && windowHandle()) {
        // Without a window manager that resizes, the frame follows the mouse itself.
        if (!windowHandle()->startSystemResize(edges)) {
            FResizeEdges = edges;
            FResizeStart = event->globalPosition().toPoint();
            FResizeGeometry = geometry();
        }
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void TfrmMain::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FResizeEdges = {};
    QMainWindow::mouseReleaseEvent(event);
}

void TfrmMain::mouseMoveEvent(QMouseEvent* event)
{
    if (FResizeEdges && (event->buttons() & Qt::LeftButton)) {
        // Measured from the press, and applied to the geometry of that moment, not to the previous
        // step. A drag that ran past the least size therefore picks the edge up again where the
        // mouse really is.
        const QPoint moved = event->globalPosition().toPoint() - FResizeStart;
        QRect r = FResizeGeometry;
        const QSize least = minimumSizeHint().expandedTo(minimumSize()).expandedTo(QSize(120, 80));
        // Each limit is taken from the opposite edge, so that edge stays put. With right() at 709
        // and a least width of 300, the left edge stops at 409 however far the mouse goes.
        if (FResizeEdges & Qt::LeftEdge)
            r.setLeft(std::min(r.left() + moved.x(), r.right() - least.width()));
        if (FResizeEdges & Qt::RightEdge)
            r.setRight(std::max(r.right() + moved.x(), r.left() + least.width()));
        if (FResizeEdges & Qt::TopEdge)
            r.setTop(std::min(r.top() + moved.y(), r.bottom() - least.height()));
        if (FResizeEdges & Qt::BottomEdge)
            r.setBottom(std::max(r.bottom() + moved.y(), r.top() + least.height()));
        setGeometry(r);
        return;
    }
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top left and bottom right share the cursor that slants like a backslash; the other two
        // corners take the one that slants the other way.
        const bool main = ((edges & Qt::LeftEdge) && (edges & Qt::TopEdge)) || ((edges & Qt::RightEdge) && (edges & Qt::BottomEdge));
        setCursor(main ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else if (horizontal) {
        setCursor(Qt::SizeHorCursor);
    } else if (vertical) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
    QMainWindow::mouseMoveEvent(event);
}

void TfrmMain::leaveEvent(QEvent* event)
{
    unsetCursor();
    QMainWindow::leaveEvent(event);
}

// Two kinds of maximised state end here: the window system's, which showNormal undoes, and the
// frame's own, for which FNormalGeometry holds the place to return to. A valid FNormalGeometry
// marks the second kind, so it is copied and cleared before the geometry is set.
void TfrmMain::toggleMaximized()
{
    if (frameMaximized()) {
        const QRect normal = FNormalGeometry;
        FNormalGeometry = QRect();
        showNormal();
        if (normal.isValid())
            setGeometry(normal);
        oxFrmMain->updateButtons();
        return;
    }
    const QRect before = geometry();
    showMaximized();
    // A window manager answers at once or within a moment; where the frame has not grown by
    // then, nobody will do it and the frame takes the room itself.
    QTimer::singleShot(150, this, [this, before] {
        const QScreen* screen = this->screen();
        // Any of these means there is nothing left to do: the state was undone meanwhile, there is
        // no screen to measure, or the geometry has changed because the window system did answer.
        if (!isMaximized() || !screen || geometry() != before)
            return;
        setGeometry(screen->availableGeometry()); // which ends Qt's own maximised state
        FNormalGeometry = before;
        oxFrmMain->updateButtons();
    });
}

// Rolls the frame up to its caption bar and back. Height and minimum size are stored on the way up
// and put back on the way down; a call that changes nothing returns early, or a second roll-up
// would store the small height as the one to return to.
void TfrmMain::setRolledUp(bool rolledUp)
{
    if (rolledUp == FRolledUp)
        return;
    if (rolledUp) {
        // Leaves the maximised state before the height is read, as the fixed height set below is
        // meant for a normal window.
        if (isMaximized())
            showNormal();
        FUnrolledHeight = height();
        FUnrolledMinimum = minimumSize();
        FRolledUp = true;
        for (QWidget* w : {static_cast<QWidget*>(mnuMain), FCentral, static_cast<QWidget*>(sbMain)})
            w->hide();
        setFixedHeight(oxFrmMain->height() + 2 * kFrameMargin);
    } else {
        FRolledUp = false;
        setMinimumSize(FUnrolledMinimum);
        // setFixedHeight pinned the minimum and the maximum, so both have to be released before
        // resize can give the old height back.
        setMaximumHeight(QWIDGETSIZE_MAX);
        for (QWidget* w : {static_cast<QWidget*>(mnuMain), FCentral, static_cast<QWidget*>(sbMain)})
            w->show();
        resize(width(), FUnrolledHeight);
    }
    oxFrmMain->updateButtons();
}

// Most recently activated first, the order cascadeWindows and tileWindows expect and the reason
// activeListWindow can take the first entry.
QList<QMdiSubWindow*> TfrmMain::childrenByActivation() const
{
    // Qt lists the activation history oldest first.
    QList<QMdiSubWindow*> children = FMdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    std::reverse(children.begin(), children.end());
    return children;
}

// Sets which commands are on from the windows now in the area. A window that announces its closing
// is still in the area's list, so it is passed as `closing` and treated as gone already; without
// that, closing the last list would leave Print and Close on.
void TfrmMain::updateMenus(const QWidget* closing)
{
    int Snapshots = 0;
    int AllLists = 0;
    CountModuleLists(Snapshots, AllLists, closing);
    QMdiSubWindow* active = FMdiArea->currentSubWindow();
    if (active && active->widget() == closing)
        active = nullptr;
    const QList<QMdiSubWindow*> children = FMdiArea->subWindowList();
    const bool anyChild =
        std::any_of(children.begin(), children.end(), [closing](QMdiSubWindow* child) { return child->widget() != closing; });
    const bool activeList = active && (moduleClientOf(active) || staleLibrariesOf(active) || suspiciousModulesOf(active));

    // A command the active window cannot serve is off, and its hint says why.
    const auto serve = [this](QAction* action, bool on, const QString& hint) {
        action->setEnabled(on);
        // With a window active that is no list, Print's hint reads "The active window is not a
        // list: Print the current modules list". In an empty area the plain hint stays.
        action->setStatusTip(on || FMdiArea->subWindowList().isEmpty() ? hint
                                                                       : tr("The active window is not a list: %1").arg(hint));
    };
    serve(mnuPrint, AllLists >= 1 && activeList, FPrintHint);
    sbtnPrint->setEnabled(mnuPrint->isEnabled());
    serve(mnuSaveListAs, AllLists >= 1 && activeList, FSaveHint);
    serve(mnuExport, AllLists >= 1 && activeList, FExportHint);
    for (QAction* a : {mnuListsClose, sbtnClose})
        a->setEnabled(anyChild);
    mnuCloseAll->setEnabled(anyChild);
    for (QAction* a : {mnuCompare, sbtnCompare})
        a->setEnabled(Snapshots > 1);
    // Off as well while a capture runs, so the menu cannot start a second one beside it.
    mnuRefreshAdmin->setEnabled(FHasPkexec && !FAdministratorCaptureRunning);
    if (FEmptyHint) {
        FEmptyHint->setGeometry(FMdiArea->viewport()->rect());
        FEmptyHint->setVisible(!anyChild);
        // The label fills the whole viewport, so it has to lie beneath the child windows.
        FEmptyHint->lower();
    }
}

void TfrmMain::setAdministratorCaptureRunning(bool running)
{
    FAdministratorCaptureRunning = running;
    updateMenus();
}

void TfrmMain::listWindowClosing(QWidget* window)
{
    updateMenus(window);
}

// Two snapshots, one comparison and one stale-libraries window give Snapshots 2 and AllLists 4, so
// Compare is on. With one snapshot and one comparison the counts are 1 and 2, and it is off. Both
// results are reset first, so the caller's old values do not matter.
void TfrmMain::CountModuleLists(int& Snapshots, int& AllLists, const QWidget* closing) const
{
    Snapshots = 0;
    AllLists = 0;
    for (QMdiSubWindow* child : FMdiArea->subWindowList()) {
        if (child->widget() == closing)
            continue;
        if (TfrmModuleClient* client = moduleClientOf(child)) {
            if (!client->IsComparison)
                ++Snapshots;
            ++AllLists;
        } else if (staleLibrariesOf(child) || suspiciousModulesOf(child)) {
            // A list that Print and Close serve as well, though no snapshot to compare.
            ++AllLists;
        }
    }
}

void TfrmMain::FormShow()
{
    OpenModuleList(false, nullptr, nullptr);
}

void TfrmMain::mnuRefreshClick()
{
    OpenModuleList(false, nullptr, nullptr);
    updateMenus();
}

// Lets code that opens list windows outside this class's handlers bring the commands up to date.
void TfrmMain::listWindowsOpened()
{
    updateMenus();
}

void TfrmMain::mnuCompareClick()
{
    openCompareDialog(*this);
}

// The active window's kind picks the report: stale libraries, suspicious modules, or else the
// modules list. Save List As and Export choose in the same order, so a new kind of window needs a
// branch in all three and in updateMenus.
void TfrmMain::mnuPrintClick()
{
    if (const TfrmStaleLibraries* stale = activeStaleLibraries(*this))
        printStaleLibraries(this, stale->Report(), stale->CreatedAt, stale->lblUnreadable->text(),
                            verdictReportLines(stale->Verdict()));
    else if (const TfrmSuspiciousModules* suspicious = activeSuspiciousModules(*this))
        printSuspiciousModules(this, suspicious->Report(), suspicious->CreatedAt, suspicious->lblUnreadable->text());
    else
        printReport(this, activeListReportSource(*this));
}

void TfrmMain::mnuStaleLibrariesClick()
{
    OpenStaleLibraries();
    updateMenus();
}

void TfrmMain::mnuSuspiciousModulesClick()
{
    OpenSuspiciousModules();
    updateMenus();
}

// Adds the frame's entry to a module's menu, or nothing where the platform cannot tell module
// states. The entry is greyed, not left out, for a module that runs no stale build. `key` is
// copied into the outer lambda because the caller's string may be gone when the entry is chosen;
// `module` is read only during this call.
void TfrmMain::addModuleCommands(QMenu& menu, const std::string& key, const TModuleData& module)
{
    if (!platform::tellsModuleStates())
        return;
    QAction* showStale = menu.addAction(tr("Show Stale &Processes"));
    showStale->setEnabled(runsStaleBuild(module));
    connect(showStale, &QAction::triggered, this, [this, key] {
        runCommand(this, [this, &key] {
            OpenStaleLibraries(key);
            updateMenus();
        });
    });
}

void TfrmMain::mnuAboutClick()
{
    showAbout(this);
}

void TfrmMain::mnuListsCloseClick()
{
    // currentSubWindow() is the active child, or the one that was active while another
    // program has the focus.
    if (!FMdiArea->subWindowList().isEmpty())
        if (QMdiSubWindow* active = FMdiArea->currentSubWindow())
            active->close();
}

// Goes through close(), so the frame gets an ordinary close event. Once the last window is gone
// app.exec() returns in main, which then saves the layout.
void TfrmMain::mnuExitClick()
{
    close();
}

void TfrmMain::mnuCascadeClick()
{
    cascadeWindows(*FMdiArea, childrenByActivation());
}

void TfrmMain::mnuTileClick()
{
    tileWindows(*FMdiArea, childrenByActivation());
}

// subWindowList() returns a list of its own, so children that leave the area during the loop do
// not disturb it.
void TfrmMain::mnuCloseAllClick()
{
    // Each closes as Close would close it; one that refuses (a report builds from it) stays.
    for (QMdiSubWindow* child : FMdiArea->subWindowList())
        child->close();
}

// Replaces the entries of the previous opening, the separator among them, which is why it is kept
// in FWindowActions too. With no children the menu ends after Close All, without a stray
// separator.
void TfrmMain::fillWindowMenu()
{
    for (QAction* action : FWindowActions) {
        mnuWindow->removeAction(action);
        delete action;
    }
    FWindowActions.clear();
    const QList<QMdiSubWindow*> children = FMdiArea->subWindowList(QMdiArea::CreationOrder);
    if (children.isEmpty())
        return;
    FWindowActions.append(mnuWindow->addSeparator());
    QMdiSubWindow* active = FMdiArea->activeSubWindow();
    for (int i = 0; i < children.size(); ++i) {
        QMdiSubWindow* child = children[i];
        // The first nine take their number as access key, as MDI programs number them.
        QString title = child->windowTitle();
        // A single ampersand would mark an access key. The title "a&b" becomes "&1 a&&b" as the
        // first entry and shows as "1 a&b"; as the tenth it is "10 a&&b", with no access key.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        const QString text = i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(title) : QStringLiteral("%1 %2").arg(i + 1).arg(title);
        QAction* action = mnuWindow->addAction(text);
        action->setCheckable(true);
        action->setChecked(child == active);
        action->setStatusTip(tr("Activate this window"));
        // The window may be destroyed between the filling of the menu and the click; the QPointer
        // is null then and the entry does nothing.
        QPointer<QMdiSubWindow> target(child);
        connect(action, &QAction::triggered, this, [this, target] {
            runCommand(this, [this, target] {
                if (!target)
                    return;
                if (target->isMinimized())
                    target->showNormal();
                FMdiArea->setActiveSubWindow(target);
            });
        });
        FWindowActions.append(action);
    }
}

void TfrmMain::mnuArrangeIconsClick()
{
    arrangeIcons(*FMdiArea);
}

void TfrmMain::mnuHelpHelpClick()
{
    showHelp(this, 1);
}

// Returns the window activated last, be it a snapshot or a comparison. failCommand must not
// return, as `client` is dereferenced right after it. An empty area ends there too.
TfrmModuleClient& TfrmMain::activeListWindow() const
{
    const QList<QMdiSubWindow*> children = childrenByActivation();
    TfrmModuleClient* client = children.isEmpty() ? nullptr : moduleClientOf(children.first());
    if (!client)
        failCommand(tr("The active window is not a modules list."));
    return *client;
}

void TfrmMain::mnuOpenListClick()
{
    openListsFromDialog(*this);
}

// The two special windows are asked for first, since activeListWindow would fail the command for
// them.
void TfrmMain::mnuSaveListAsClick()
{
    if (const TfrmStaleLibraries* stale = activeStaleLibraries(*this))
        saveStaleLibrariesAs(this, *stale);
    else if (const TfrmSuspiciousModules* suspicious = activeSuspiciousModules(*this))
        saveSuspiciousModulesAs(this, *suspicious);
    else
        saveListAs(this, activeListWindow());
}

void TfrmMain::mnuExportClick()
{
    if (const TfrmStaleLibraries* stale = activeStaleLibraries(*this))
        exportStaleLibraries(this, *stale);
    else if (const TfrmSuspiciousModules* suspicious = activeSuspiciousModules(*this))
        exportSuspiciousModules(this, *suspicious);
    else
        exportList(this, activeListWindow());
}

void TfrmMain::mnuRefreshAdminClick()
{
    refreshAsAdministrator(*this);
}

void TfrmMain::mnuFindModuleClick()
{
    openFindModule(*this);
}

// One link that is no local file refuses the whole drag, so dropEvent can turn each URL into a
// path without testing it again.
void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        paths << url.toLocalFile();
    event->acceptProposedAction();
    // All dropped files go over in one call, the same one main uses for the command line.
    openListFiles(*this, paths);
}
