/*
 * Drives the program's main frame through its menus, tool buttons, synthetic mouse and key events
 * and direct calls, and checks the resulting windows, texts, sizes and colours. Each test gets a
 * fresh frame from init(), which already holds one snapshot window, and cleanup() deletes it
 * again. The frame takes its data from smallTable(), so a refresh yields a made-up process list
 * that differs from the previous one. Tests that open a blocking dialog must arm whenModal()
 * first, because the check can only run inside that dialog's own event loop. Closed child windows
 * are deleted late, so tests either wait with the QTRY macros or flush the deferred deletes
 * themselves.
 */
#include "NoWindowLeft.h"
#include "ViewRows.h"
#include "app/CaptionBar.h"
#include "ui/HelpViewer.h"
#include "app/tsAbout.h"
#include "app/tsmain.h"
#include "app/WindowArrangement.h"
#include "lists/tsClient.h"
#include "platform/ScriptedProcessTable.h"
#include "report/Report.h"
#include "report/ReportWindows.h"
#include "ui/Pictures.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>

using platform::ScriptedProcessTable;

namespace {

// The frame is given this function as its factory for snapshots. The counter is static and is not
// reset between tests, so call 1 yields liba.so and libr1.so, call 2 yields liba.so and libr2.so,
// and so on. Tests must therefore compare snapshots with each other and not expect a fixed libr
// number.
std::unique_ptr<platform::ProcessTable> smallTable()
{
    static int round = 0;
    ++round;
    auto table = std::make_unique<ScriptedProcessTable>();
    // Each snapshot differs from the one before, so comparisons have rows.
    table->add(1, "/usr/bin/a", {ScriptedProcessTable::module("/usr/lib/liba.so", 1, 100),
                                 ScriptedProcessTable::module("/usr/lib/libr" + std::to_string(round) + ".so", 1, 100)});
    return table;
}

// Runs `check` on the modal widget as soon as the event loop shows one.
void whenModal(const std::function<void(QWidget*)>& check)
{
    // Arm this before the call that opens the dialog, since that call does not return until the
    // dialog is closed. The zero timer re-arms itself until a modal widget is active, then runs
    // the check within the dialog's event loop. The check has to close the dialog, or the opening
    // call stays blocked. The lambda holds its own copy of `check`, so the caller's temporary may
    // be gone by then.
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            whenModal(check);
            return;
        }
        check(modal);
    });
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with the suffix _data supplies the
// rows for the test of the same name. init() and cleanup() run around every row, not just around
// every test function. The helpers stand in the plain private section so that they are not taken
// for tests.
class TestTsMain : public QObject {
    Q_OBJECT

private slots:
    // Waiting for exposure matters because later checks read visibility, geometry and focus, which
    // are settled only once the window is really shown.
    void init()
    {
        frame = new TfrmMain(smallTable);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
    }
    // Runs after failed tests too, so state that outlives the frame is put right here. The frame
    // goes first; only then can the check for leftover windows expect an empty list.
    void cleanup()
    {
        delete frame;
        // Undoes the change made by missingHelpFileNamesIt(). Done here, it also happens when that
        // test ends early on a failure.
        setApplicationHelpFile(QStringLiteral("Tessaly.hlp"));
        QCOMPARE(windowsLeft(), QStringList());
    }

    // Pins the state that the other tests build on: one open snapshot, with Print and Close
    // available and Compare not.
    void startState()
    {
        QCOMPARE(frmMain, frame);
        QCOMPARE(frame->windowTitle(), QString("Tessaly"));
        QCOMPARE(frame->size(), QSize(610, 450));
        QVERIFY(frame->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 1);
        // One list is enough to print or close, while Compare needs two snapshots.
        checkCommands(true, false);
        for (QAction* a : {frame->sbtnRefresh, frame->sbtnCompare, frame->sbtnPrint, frame->sbtnClose, frame->sbtnHelp, frame->sbtnExit})
            QCOMPARE(frame->toolButton(a)->size(), QSize(27, 25));
        QCOMPARE(frame->toolButton(frame->sbtnPrint)->geometry().topLeft(), QPoint(89, 6));
    }

    // R: Refresh; C: compare the two most recent snapshots; S: close the newest snapshot
    // window; X: close the newest comparison window.
    void enabling_data()
    {
        // Each row starts from the single snapshot opened by init(). Take "RCS": R makes two
        // snapshots, C adds a comparison, S closes the newer snapshot. One snapshot and one
        // comparison remain, so Print and Close stay enabled, but Compare is off because a
        // comparison does not count as a snapshot.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("printClose");
        QTest::addColumn<bool>("compare");
        QTest::newRow("a second refresh enables Compare") << "R" << true << true;
        QTest::newRow("a third refresh leaves it enabled") << "RR" << true << true;
        QTest::newRow("one snapshot and one comparison: Compare disabled") << "RCS" << true << false;
        QTest::newRow("closing a comparison beside two snapshots keeps Compare") << "RCX" << true << true;
        QTest::newRow("closing one of three snapshots keeps Compare") << "RRS" << true << true;
        QTest::newRow("closing down to one snapshot disables Compare") << "RRSS" << true << false;
        QTest::newRow("closing the last list disables Print and Close") << "S" << false << false;
        QTest::newRow("refresh after the last closes enables Print and Close only") << "SR" << true << false;
        QTest::newRow("and a further refresh enables Compare") << "SRR" << true << true;
        // R and C give two snapshots and a comparison, and the two S steps close both snapshots.
        // The comparison alone must still keep Print and Close enabled.
        QTest::newRow("the last list being a comparison") << "RCSS" << true << false;
        QTest::newRow("closing that comparison disables Print and Close") << "RCSSX" << false << false;
    }
    void enabling()
    {
        QFETCH(QString, steps);
        // Letters other than R and C close a window: X passes true and picks a comparison, S
        // passes false and picks a snapshot. closeNewest() returns false if there is no such
        // window, so a row whose steps cannot be carried out fails instead of passing by accident.
        for (const QChar step : steps) {
            if (step == 'R')
                frame->mnuRefreshClick();
            else if (step == 'C')
                compareNewestTwo();
            else
                QVERIFY(closeNewest(step == 'X'));
        }
        QFETCH(bool, printClose);
        QFETCH(bool, compare);
        checkCommands(printClose, compare);
    }

    // Closes one window through the menu action and the next through the handler itself, then
    // calls the handler with nothing open. The count is polled because a closed window may leave
    // the list only after the call has returned.
    void closeCommand()
    {
        frame->mnuRefreshClick();
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 2);
        frame->mnuListsClose->trigger();
        QTRY_COMPARE(frame->mdiArea()->subWindowList().size(), 1);
        frame->mnuListsCloseClick();
        QTRY_COMPARE(frame->mdiArea()->subWindowList().size(), 0);
        frame->mnuListsCloseClick(); // no child: nothing
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 0);
    }

    // A hint may hold a short and a long part parted by a bar. The text after the first bar goes
    // to the status bar, so "a|b|c" shows "b|c"; a hint without a bar is shown whole.
    void hints_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("status");
        QTest::newRow("tool button hint shows its long part") << "Print Report|Print the current modules list"
                                                             << "Print the current modules list";
        QTest::newRow("menu hint shows whole") << "DLL usage list functions" << "DLL usage list functions";
        QTest::newRow("only the first bar splits") << "a|b|c" << "b|c";
        QTest::newRow("empty hint empties the bar") << "" << "";
    }
    void hints()
    {
        QFETCH(QString, hint);
        // The earlier message makes a hint that is ignored visible as a failure. Without it the
        // empty-hint row would pass even if nothing had cleared the bar.
        frame->sbMain->showMessage("before");
        QStatusTipEvent tip(hint);
        QApplication::sendEvent(frame->Toolbar, &tip); // reaches the frame as a hint from the tool bar would
        QTEST(frame->sbMain->currentMessage(), "status");
    }

    // Covers both halves of one hint: the part before the bar becomes the tooltip and the part
    // after it goes to the status bar. The enter and leave events are sent straight to the button,
    // so the test does not depend on where the real pointer is.
    void hoveringToolButton()
    {
        QToolButton* print = frame->toolButton(frame->sbtnPrint);
        QCOMPARE(print->toolTip(), QString("Print Report"));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), print->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(print, &enter);
        QCOMPARE(frame->sbMain->currentMessage(), QString("Print the current modules list"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(print, &leave); // onto the bare tool bar
        QCOMPARE(frame->sbMain->currentMessage(), QString());
    }

    void hintClearedWhenFrameIsActivatedAgain()
    {
        // A modal dialog opened from a tool button takes the button's leave event with it.
        frame->sbMain->showMessage("Compare two lists");
        // Puts the pointer outside the frame, so that no button lies under it and could rightly
        // show its hint again on activation.
        QCursor::setPos(frame->mapToGlobal(QPoint(-50, -50)));
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(frame, &activate);
        QCOMPARE(frame->sbMain->currentMessage(), QString());
    }

    void menuHint()
    {
        // Shows the menu's hint without opening the menu: Qt sends a status tip event to the menu
        // bar, and it has to find its way to the frame's status bar from there.
        frame->mnuLists->menuAction()->showStatusText(frame->mnuMain);
        QCOMPARE(frame->sbMain->currentMessage(), QString("DLL usage list functions"));
    }

    void windowMenuListsTheOpenWindows_data()
    {
        // The second column is an index in creation order, with -1 where there is no window to
        // activate. Ten windows are used because access keys run from 1 to 9, so index 9 is the
        // first entry without one.
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("activate"); // in creation order
        QTest::newRow("none: the commands alone") << 0 << -1;
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("ten: the tenth has no access key") << 10 << 9;
        QTest::newRow("ten, an older one active") << 10 << 2;
    }
    void windowMenuListsTheOpenWindows()
    {
        QFETCH(int, windows);
        QFETCH(int, activate);
        // Removes the snapshot from init() so that exactly `windows` children exist afterwards.
        // Deleting takes effect at once, unlike close(), and the loop walks a copy of the list
        // that the deletions do not alter.
        for (QMdiSubWindow* child : frame->mdiArea()->subWindowList())
            delete child;
        for (int i = 0; i < windows; ++i)
            frame->mnuRefreshClick();
        const QList<QMdiSubWindow*> created = frame->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        if (activate >= 0)
            frame->mdiArea()->setActiveSubWindow(created[activate]);
        // The window entries are filled in when the menu is about to show. Emitting the signal by
        // hand triggers that without a popup, which would need to be closed again.
        emit frame->mnuWindow->aboutToShow();
        QStringList texts;
        QList<QAction*> listed;
        // The test tells window entries from commands by their being checkable. They are gathered
        // in menu order, so listed[i] belongs to created[i], which the checks below rely on.
        for (QAction* action : frame->mnuWindow->actions()) {
            texts << (action->isSeparator() ? QString("-") : action->text());
            if (action->isCheckable())
                listed << action;
        }
        // The four commands come first, and the separator appears only if there are windows to
        // list. Entry i = 0 reads "&1 " plus the title, i = 8 reads "&9 " plus the title, and i =
        // 9 reads "10 " plus the title with no access key.
        QStringList expected{"&Cascade", "&Tile", "&Arrange Icons", "C&lose All"};
        if (windows > 0)
            expected << "-";
        for (int i = 0; i < windows; ++i)
            expected << (i < 9 ? QString("&%1 ").arg(i + 1) : QString("%1 ").arg(i + 1)) + created[i]->windowTitle();
        QCOMPARE(texts, expected);
        // Exactly the active window is ticked. With no windows the list is empty and there is
        // nothing to check.
        for (int i = 0; i < listed.size(); ++i)
            QCOMPARE(listed[i]->isChecked(), i == activate);
        // The rest needs a second window to switch to, so the rows with none or one end here.
        if (windows < 2)
            return;
        // Choosing a listed window activates it, a minimised one shown again.
        const int other = activate == 0 ? 1 : 0;
        // Minimised beforehand so that choosing the entry has to restore the window as well as
        // activate it.
        created[other]->showMinimized();
        listed[other]->trigger();
        QCOMPARE(frame->mdiArea()->activeSubWindow(), created[other]);
        QVERIFY(!created[other]->isMinimized());
        // Opening the menu again lists the windows once, not twice.
        emit frame->mnuWindow->aboutToShow();
        // With ten windows that is 4 commands, 1 separator and 10 entries, 15 in all. Entries left
        // over from the first opening would raise the count.
        QCOMPARE(frame->mnuWindow->actions().size(), expected.size());
        frame->mnuCloseAll->trigger();
        // Closed windows wait for a deferred delete, which would normally run when control returns
        // to the event loop. Flushing it here empties the area at once, so the command states
        // below can be checked without waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(frame->mdiArea()->subWindowList().isEmpty());
        QVERIFY(!frame->mnuCloseAll->isEnabled());
        QVERIFY(!frame->mnuListsClose->isEnabled());
    }

    // The hint label is looked up by its object name, so renaming it breaks this test. It must be
    // hidden while a window is open, fill the viewport once the last one is gone, and hide again
    // on the next refresh.
    void emptyAreaSaysHowToFillIt()
    {
        QLabel* hint = frame->findChild<QLabel*>("lblEmptyArea");
        QVERIFY(hint);
        QVERIFY(!hint->isVisible()); // the first snapshot is open
        for (QMdiSubWindow* child : frame->mdiArea()->subWindowList())
            child->close();
        // The closed windows have to be really deleted first; processing the remaining events then
        // lets the frame react before the label is examined.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QString("F5 takes a snapshot; Ctrl+O opens a saved one."));
        QCOMPARE(hint->geometry(), frame->mdiArea()->viewport()->rect());
        frame->mnuRefreshClick();
        QVERIFY(!hint->isVisible());
    }

    void tileMakesAGridOfManyWindows_data()
    {
        // The grid covers the windows that are not minimised, one fewer than the first column
        // says. Thus 6 windows leave 5 to tile, in 3 columns and 2 rows, and 16 leave 15, in a 4
        // by 4 grid with one place short.
        QTest::addColumn<int>("windows"); // the first of them minimised
        QTest::addColumn<QSize>("grid");  // columns, rows of the others
        QTest::newRow("four stack") << 5 << QSize(1, 4);
        QTest::newRow("five: three over two") << 6 << QSize(3, 2);
        QTest::newRow("nine: three by three") << 10 << QSize(3, 3);
        QTest::newRow("fifteen: four by four, one short") << 16 << QSize(4, 4);
    }
    void tileMakesAGridOfManyWindows()
    {
        QFETCH(int, windows);
        QFETCH(QSize, grid);
        // Checks the grid calculation on its own first, so a failure here is told apart from one
        // in placing the windows.
        QCOMPARE(tileGrid(windows - 1), grid);
        for (QMdiSubWindow* child : frame->mdiArea()->subWindowList())
            delete child;
        for (int i = 0; i < windows; ++i)
            frame->mnuRefreshClick();
        const QList<QMdiSubWindow*> created = frame->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        created.first()->showMinimized();
        // A minimised window takes its place only once events have run. Tiling has to come after
        // that, since the tiles are checked against the window's final position.
        QCoreApplication::processEvents();
        frame->mnuTileClick();
        const QRect area = frame->mdiArea()->viewport()->rect();
        // Distinct x positions in the first row give the number of columns, and distinct y
        // positions over all tiles give the number of rows. With five tiles in a 3 by 2 grid, the
        // two windows in the last row are wider and start elsewhere, so counting their x positions
        // would give too many columns.
        QSet<int> lefts, tops;
        for (QMdiSubWindow* child : created.mid(1)) {
            // The one pixel of slack for later rows allows for rounding when the height is divided
            // among them.
            if (child->y() == 0)
                lefts << child->x(); // the first row is full; a last row's windows share its width
            else
                QVERIFY(child->height() >= created[1]->height() - 1);
            tops << child->y();
            QVERIFY(area.contains(child->geometry()));
            // The minimised window is never under a tiled one.
            QVERIFY(!child->geometry().intersects(created.first()->geometry()));
        }
        QCOMPARE(int(lefts.size()), grid.width());
        QCOMPARE(int(tops.size()), grid.height());
    }

    // Three windows are few enough to stack in a single column, the most recently activated at the
    // top.
    void tileStacksFullWidth()
    {
        frame->mnuRefreshClick();
        frame->mnuRefreshClick();
        frame->mnuTileClick();
        const QRect area = frame->mdiArea()->viewport()->rect();
        const QList<QMdiSubWindow*> order = frame->childrenByActivation();
        QCOMPARE(order.size(), 3);
        // Carries the y position at which the next window must start. QRect::bottom() is the last
        // row inside the rectangle, so a window at y 0 with height 100 has bottom 99 and the next
        // must begin at 100. Ending at the area's height proves that there is no gap or overlap,
        // nor a strip left at the bottom.
        int top = 0;
        for (QMdiSubWindow* child : order) {
            QCOMPARE(child->x(), 0);
            QCOMPARE(child->width(), area.width());
            QCOMPARE(child->y(), top);
            top = child->geometry().bottom() + 1;
        }
        QCOMPARE(top, area.height());
    }

    void cascadeOverlapsDownwards()
    {
        frame->mnuRefreshClick();
        frame->mnuRefreshClick();
        frame->mnuCascadeClick();
        // Stacking order runs from the bottommost window to the topmost, so each later window must
        // lie further right and further down.
        QList<QMdiSubWindow*> children = frame->mdiArea()->subWindowList(QMdiArea::StackingOrder);
        for (int i = 1; i < children.size(); ++i) {
            QVERIFY(children[i]->x() > children[i - 1]->x());
            QVERIFY(children[i]->y() > children[i - 1]->y());
        }
    }

    void cascadeKeepsTheActiveWindowOnTopAndEveryCaptionSeen()
    {
        frame->mnuRefreshClick();
        frame->mnuRefreshClick();
        QList<QMdiSubWindow*> created = frame->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        // Activates the oldest window, so that cascading in plain creation order would leave the
        // wrong window on top and fail.
        frame->mdiArea()->setActiveSubWindow(created[0]);
        frame->mnuCascadeClick();
        const QList<QMdiSubWindow*> stacked = frame->mdiArea()->subWindowList(QMdiArea::StackingOrder);
        QCOMPARE(stacked.last(), created[0]);
        QCOMPARE(frame->mdiArea()->activeSubWindow(), created[0]);
        // A window shows its caption beneath the next one only if the step down is at least one
        // title bar high. The height is asked of the style because it varies with style and font.
        const int caption = created[0]->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, created[0]);
        for (int i = 1; i < stacked.size(); ++i)
            QVERIFY(stacked[i]->y() - stacked[i - 1]->y() >= caption);
        // The steps must not push the last windows out of the area, whatever their number here.
        for (QMdiSubWindow* child : stacked)
            QVERIFY(frame->mdiArea()->viewport()->rect().contains(child->geometry()));
    }

    void minimisedWindowGoesToTheBottomAboveTheOthers()
    {
        frame->mnuRefreshClick();
        frame->mnuRefreshClick();
        const QList<QMdiSubWindow*> children = frame->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        // No Arrange Icons command is given: minimising alone has to move the window to the left
        // end of the bottom edge and keep it above the others. The position is polled because it
        // is set after the call returns.
        children[2]->showMinimized();
        const int bottom = frame->mdiArea()->viewport()->height();
        QTRY_COMPARE(children[2]->pos(), QPoint(0, bottom - children[2]->height()));
        const QList<QMdiSubWindow*> stacked = frame->mdiArea()->subWindowList(QMdiArea::StackingOrder);
        QCOMPARE(stacked.last(), children[2]);
    }

    void edgeResizeWorksWithoutAWindowManager_data()
    {
        // Each row grips one edge or the corner. A drag along one axis must leave the other
        // dimension as it was.
        QTest::addColumn<QPoint>("grip"); // -1: the far edge
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<QSize>("growth");
        QTest::newRow("right edge") << QPoint(-1, 200) << QPoint(40, 0) << QSize(40, 0);
        QTest::newRow("bottom edge") << QPoint(300, -1) << QPoint(0, 30) << QSize(0, 30);
        QTest::newRow("bottom right corner") << QPoint(-1, -1) << QPoint(25, 35) << QSize(25, 35);
    }
    void edgeResizeWorksWithoutAWindowManager()
    {
        // The offscreen platform resizes nothing itself, as X without a window manager does not.
        QFETCH(QPoint, grip);
        QFETCH(QPoint, drag);
        QFETCH(QSize, growth);
        const QSize before = frame->size();
        // The far edge is gripped one pixel inside the last one, so with the starting size of 610
        // by 450 the right edge is taken at x 608 and the bottom at y 448. A drag of 40 to the
        // right must then give 650 by 450.
        const QPoint at(grip.x() < 0 ? frame->width() - 2 : grip.x(), grip.y() < 0 ? frame->height() - 2 : grip.y());
        const QPoint global = frame->mapToGlobal(at);
        // Qt's move events name no causing button and report held ones separately, so the lambda
        // passes NoButton for moves while `buttons` still says that the left one is down.
        auto send = [this](QEvent::Type type, QPoint local, QPoint globalPos, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(local), QPointF(globalPos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
            QApplication::sendEvent(frame, &e);
        };
        send(QEvent::MouseButtonPress, at, global, Qt::LeftButton);
        // Local and global positions shift by the same amount, which holds because dragging the
        // right or bottom edge leaves the frame's top left corner where it was.
        send(QEvent::MouseMove, at + drag, global + drag, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at + drag, global + drag, Qt::NoButton);
        QCOMPARE(frame->size(), before + growth);
    }

    void arrangeIconsLinesUpMinimised()
    {
        frame->mnuRefreshClick();
        frame->mnuRefreshClick();
        const QList<QMdiSubWindow*> children = frame->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        children[0]->showMinimized();
        children[2]->showMinimized();
        // Moves both minimised windows out of line, so the command has something to put right.
        children[0]->move(100, 40);
        children[2]->move(30, 10);
        frame->mnuArrangeIconsClick();
        const int bottom = frame->mdiArea()->viewport()->height();
        // The minimised windows line up from the left in creation order, each beginning where the
        // one before it ends. The window between them is not minimised and must stay so.
        QCOMPARE(children[0]->pos(), QPoint(0, bottom - children[0]->height()));
        QCOMPARE(children[2]->pos(), QPoint(children[0]->width(), bottom - children[2]->height()));
        QVERIFY(!children[1]->isMinimized());
    }

    // The menu command and the key must both lead to the topic with context number 1.
    void helpOpensContextOne_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Help command") << false;
        QTest::newRow("F1") << true;
    }
    void helpOpensContextOne()
    {
        QFETCH(bool, byKey);
        if (byKey) {
            frame->activateWindow();
            QTest::keyClick(frame, Qt::Key_F1);
        } else {
            frame->mnuHelpHelp->trigger();
        }
        QTRY_VERIFY(helpWindow && helpWindow->isVisible());
        QCOMPARE(helpWindow->currentContext(), 1);
        QVERIFY(helpWindow->lstContents->count() >= 5);
        // Follows a help link the way a click in the topic text would. The contents list has to
        // move along with it, its items carrying their context number as user data, and Back
        // becomes available because there is now an earlier topic.
        helpWindow->txtTopic->setSource(QUrl("help:6"));
        QTRY_COMPARE(helpWindow->currentContext(), 6);
        QCOMPARE(helpWindow->lstContents->currentItem()->data(Qt::UserRole).toInt(), 6);
        QVERIFY(helpWindow->btnBack->isEnabled());
        // The advice is the capture helper and the console tool, never the windows run as root.
        QVERIFY(helpWindow->txtTopic->toPlainText().contains("Refresh as Administrator"));
        QVERIFY(helpWindow->txtTopic->toPlainText().contains("sudo tessaly-cli list"));
        QVERIFY(!helpWindow->txtTopic->toPlainText().contains("sudo -E"));
    }

    void keysOfLinuxPrograms_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Refresh") << "refresh" << QKeySequence(Qt::Key_F5);
        QTest::newRow("Print") << "print" << QKeySequence(Qt::CTRL | Qt::Key_P);
        QTest::newRow("Close") << "close" << QKeySequence(Qt::CTRL | Qt::Key_W);
        QTest::newRow("Exit") << "exit" << QKeySequence(Qt::CTRL | Qt::Key_Q);
        QTest::newRow("Help") << "help" << QKeySequence(Qt::Key_F1);
    }
    void keysOfLinuxPrograms()
    {
        QFETCH(QString, command);
        QFETCH(QKeySequence, keys);
        // A name other than the first four falls through to the Help action, so a new row needs a
        // branch of its own here.
        QAction* action = command == "refresh" ? frame->mnuRefresh
                          : command == "print" ? frame->mnuPrint
                          : command == "close" ? frame->mnuListsClose
                          : command == "exit"  ? frame->mnuExit
                                               : frame->mnuHelpHelp;
        QCOMPARE(action->shortcut(), keys);
        // Refresh is also tried out for real, as a shortcut may be set and yet not fire. The frame
        // has to be the active window for that, and the key goes to the MDI area to show that F5
        // works from inside the frame.
        if (command == "refresh") {
            const auto before = frame->mdiArea()->subWindowList().size();
            frame->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(frame));
            QTest::keyClick(frame->mdiArea(), Qt::Key_F5);
            QCOMPARE(frame->mdiArea()->subWindowList().size(), before + 1);
        }
    }

    void buttonsHaveAccessibleNames()
    {
        const QList<QToolButton*> buttons = frame->findChildren<QToolButton*>();
        // Six tool buttons and four caption buttons. The lower bound keeps the loop from passing
        // because it found next to nothing.
        QVERIFY(buttons.size() >= 6 + 4);
        for (QToolButton* button : buttons)
            if (!button->objectName().startsWith("qt_")) // Qt's own menu bar extension
                QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName() + " " + button->toolTip()));
        QCOMPARE(frame->toolButton(frame->sbtnRefresh)->accessibleName(), QString("Refresh List"));
    }

    void layoutIsRememberedAndBadOnesAreLeft_data()
    {
        // `taken` says whether the saved geometry comes back exactly. An unreadable one leaves the
        // frame as it was, while one off every screen only has to end up visible.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("taken");
        QTest::newRow("saved by a frame") << "saved" << true;
        QTest::newRow("not a geometry") << "garbage" << false;
        QTest::newRow("on no screen comes back on one") << "offscreen" << false;
    }
    void layoutIsRememberedAndBadOnesAreLeft()
    {
        QFETCH(QString, kind);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        QSettings settings(dir.filePath("Tessaly.conf"), QSettings::IniFormat);
        const QRect before = frame->geometry();
        const QRect wanted(before.topLeft() + QPoint(20, 10), QSize(700, 500));
        {
            // The second frame lives just long enough to write its layout. It is gone before the
            // first frame reads the settings.
            TfrmMain other(smallTable);
            other.setGeometry(wanted);
            if (kind == "offscreen")
                other.setGeometry(QRect(QPoint(-30000, -30000), wanted.size()));
            other.saveLayout(settings);
        }
        // Overwrites the good value just saved, so the garbage row differs from the first in
        // nothing but this key.
        if (kind == "garbage")
            settings.setValue("frame/geometry", QByteArray("not a geometry"));
        // Mixes one usable width with a negative, an oversized and a zero one, and leaves the
        // fifth out. Only 150 survives; the other columns come back as 0, giving 150, 0, 0, 0, 0
        // below.
        settings.setValue("lists/columnWidths", QVariantList{150, -5, 99999, 0});
        frame->restoreLayout(settings);
        if (taken)
            QCOMPARE(frame->geometry(), wanted);
        else if (kind == "garbage")
            QCOMPARE(frame->geometry(), before);
        // Wherever it was kept, the frame comes back where it can be seen.
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().intersects(frame->frameGeometry()));
        QCOMPARE(draggedColumnWidths(), (QList<int>{150, 0, 0, 0, 0}));
        // The dragged widths are kept outside the frame and would carry over into later tests.
        setDraggedColumnWidths({});
    }

    void helpWindowCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Close button") << "button";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("Ctrl+W") << "ctrl+w";
    }
    void helpWindowCloses()
    {
        QFETCH(QString, how);
        showHelp(frame, 1);
        // The window may delete itself on closing. The guarded pointer then turns null, which the
        // last check accepts as closed, just like a window that is only hidden.
        QPointer<THelpWindow> help = helpWindow;
        QVERIFY(help);
        help->show();
        help->activateWindow();
        // The offscreen platform leaves the frame active; a desktop activates the new window.
        QApplication::setActiveWindow(help);
        QTRY_COMPARE(QApplication::activeWindow(), help.data());
        // The keys are sent to the text and the contents list rather than to the window, so
        // closing has to work while one of the inner widgets has the focus.
        if (how == "button")
            QTest::mouseClick(help->btnClose, Qt::LeftButton);
        else if (how == "esc")
            QTest::keyClick(help->txtTopic, Qt::Key_Escape);
        else
            QTest::keyClick(help->lstContents, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(help.isNull() || !help->isVisible());
    }

    // A help file that cannot be found must raise an error naming it. Should no error come, QFAIL
    // ends the test, and cleanup() still restores the file name.
    void missingHelpFileNamesIt()
    {
        setApplicationHelpFile(QStringLiteral("NoSuchTessaly.hlp"));
        try {
            showHelp(frame, 1);
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QVERIFY(QString::fromLocal8Bit(e.what()).contains("NoSuchTessaly.hlp"));
        }
    }

    void parseHelpFile_data()
    {
        // The second column holds a fragment of the expected message, not the whole of it, so the
        // wording around it may change.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // empty: parses
        QTest::newRow("two topics") << "<topic id=\"1\" title=\"A\">x</topic><topic id=\"2\">y</topic>" << "";
        QTest::newRow("a commented topic is no topic") << "<!-- <topic id=\"N\"> --><topic id=\"1\">x</topic>" << "";
        QTest::newRow("no topics") << "<p>nothing</p>" << "no topics";
        QTest::newRow("no number") << "<topic title=\"A\">x</topic>" << "no context number";
        QTest::newRow("number twice") << "<topic id=\"1\">x</topic><topic id=\"1\">y</topic>" << "twice";
        QTest::newRow("no end") << "<topic id=\"3\">x" << "no end";
    }
    void parseHelpFile()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        try {
            // The leading colons are needed: inside this class the plain name means the test slot,
            // which hides the global parser.
            const std::vector<HelpTopic> topics = ::parseHelpFile(text);
            // Reaching this point in a row that expects an error is a failure. Both rows that
            // parse begin with topic 1, hence the fixed number in the next check.
            QVERIFY(error.isEmpty());
            QCOMPARE(topics.front().context, 1);
        } catch (const std::runtime_error& e) {
            // An error in a row that expects none fails too, and the message thrown is printed as
            // the reason.
            QVERIFY2(!error.isEmpty() && QString(e.what()).contains(error), e.what());
        }
    }

    void aboutBox()
    {
        for (int round = 0; round < 2; ++round) { // a second opening shows a fresh, equal box
            bool seen = false;
            // Armed before the menu handler is called, because that call returns only after the
            // box has closed. `seen` is captured by reference, which works since the box is closed
            // before the round ends.
            whenModal([&seen](QWidget* modal) {
                auto* box = qobject_cast<TfrmAbout*>(modal);
                QVERIFY(box);
                seen = true;
                // A failed check returns early; the box must close all the same.
                const auto closeAnyway = qScopeGuard([box] { if (box->isVisible()) box->done(0); });
                QCOMPARE(box->windowTitle(), QString("About Tessaly"));
                QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
                QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));
                QCOMPARE(box->height(), 211);
                QVERIFY(box->width() >= 297); // wider only where a substitute font needs it
                QVERIFY(box->Label3->geometry().right() < box->width());
                QCOMPARE(box->focusWidget(), box->Button1); // focus on OK once the box is active
                QCOMPARE(box->Label1->text(), QString("Tessaly"));
                QCOMPARE(box->Label2->text(), QString("Version 1.0"));
                QCOMPARE(box->Label3->text(), programCopyright());
                QCOMPARE(box->Label6->text(), QString("tessaly-developers@lists.tessaly.org"));
                QTest::keyClick(box, Qt::Key_Escape); // no cancel: stays up
                QVERIFY(box->isVisible());
                QTest::keyClick(box->Button1, Qt::Key_Return);
            });
            frame->mnuAboutClick();
            // Without this the test would pass if no About box had appeared, as none of the checks
            // above would have run.
            QVERIFY(seen);
            // The first box must be deleted before the second round, or that round could meet the
            // old one.
            QTRY_VERIFY(frmAbout.isNull());
        }
    }

    void failingCommandShowsErrorAndFrameGoesOn()
    {
        // Makes the next refresh throw from inside the command. The frame must catch this and show
        // the text in a message box instead of letting it pass through Qt's event handling.
        frame->setProcessTableFactory([]() -> std::unique_ptr<platform::ProcessTable> { throw std::runtime_error("capture failed"); });
        QString shown;
        whenModal([&shown](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            shown = box->text();
            box->accept();
        });
        // Blocks in the message box until the armed check has copied its text and accepted it.
        frame->mnuRefresh->trigger();
        QCOMPARE(shown, QString("capture failed"));
        // The failed refresh adds no window and leaves the existing one alone. With the working
        // factory back, the next refresh brings the count to 2.
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 1);
        frame->setProcessTableFactory(smallTable);
        frame->sbtnRefresh->trigger();
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 2);
    }

    // Offscreen has no window system to move the window, so the bar moves it itself.
    void captionBarMouse_data()
    {
        QTest::addColumn<QPoint>("travel"); // how far the pressed mouse moves; none for a click
        QTest::addColumn<bool>("twice");    // a double-click
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("a click moves nothing") << QPoint() << false << QPoint() << false;
        // One pixel is less than the distance Qt asks for before a press counts as a drag; the 30
        // by 20 travel in the next row is well beyond it.
        QTest::newRow("a jitter below the drag distance moves nothing") << QPoint(1, 0) << false << QPoint() << false;
        QTest::newRow("a drag moves the frame") << QPoint(30, 20) << false << QPoint(30, 20) << false;
        QTest::newRow("a double-click maximises") << QPoint() << true << QPoint() << true;
    }
    void captionBarMouse()
    {
        QFETCH(QPoint, travel);
        QFETCH(bool, twice);
        TCaptionBar* bar = frame->oxFrmMain;
        const QPoint start = frame->pos();
        const QPoint at(60, bar->height() / 2);
        // The global position is worked out from where the bar is when the event is sent. A move
        // event is mapped before the frame follows it, so the frame travels by exactly `travel`;
        // the release is mapped from the bar's new place and must not move the frame any further.
        const auto send = [bar](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, local, bar->mapToGlobal(local), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(bar, &e);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        if (!travel.isNull())
            send(QEvent::MouseMove, at + travel, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at + travel, Qt::LeftButton, Qt::NoButton);
        // The press and release above serve as the first click, and these events add the second.
        if (twice) {
            send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        }
        QTEST(frame->isMaximized(), "maximized");
        // A maximised frame has a new position of its own, so the distance is compared only in the
        // other rows.
        if (!frame->isMaximized())
            QTEST(frame->pos() - start, "moved");
    }

    // Rolled up, the frame keeps its caption bar and hides the area with the lists. Rolling down
    // must bring back the exact earlier height, so the frame has to remember it.
    void rollUp()
    {
        const int height = frame->height();
        frame->setRolledUp(true);
        QVERIFY(frame->height() < 40);
        QVERIFY(!frame->mdiArea()->isVisible());
        QVERIFY(frame->oxFrmMain->isVisible());
        frame->setRolledUp(false);
        QCOMPARE(frame->height(), height);
        QVERIFY(frame->mdiArea()->isVisible());
    }

    void printReportsTheActiveListWindowAndHoldsItOpen()
    {
        // A second list is needed to tell whether the report takes the active window or simply the
        // first.
        frame->mnuRefreshClick();
        TfrmModuleClient* active = moduleClientOf(frame->childrenByActivation().value(0));
        QVERIFY(active);
        // Reads the same cell from the active list and from the oldest one. Their libr modules
        // carry different numbers, and the check below confirms that the chosen cell shows this;
        // otherwise finding one text in the report and missing the other would prove nothing.
        const QString activeModule = cellText(active->lvModules, 1, 0);
        const QString otherModule = cellText(lists(false).first()->lvModules, 1, 0);
        QVERIFY(activeModule != otherModule);

        // When the preview shows, the report's pages are built from the active window's rows.
        QStringList printed;
        // Starts as true so that the final check also fails if the preview never appeared.
        bool closedMeanwhile = true;
        // Watches for the preview through an event filter, since the preview is created inside the
        // Print command and the test has no pointer to it beforehand. Returning false lets every
        // event go on to its receiver.
        struct PreviewWatch : QObject {
            std::function<void(TQRPreview*)> seen;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Show)
                    if (auto* preview = qobject_cast<TQRPreview*>(watched))
                        seen(preview);
                return false;
            }
        } watch;
        watch.seen = [&](TQRPreview* preview) {
            for (const auto& page : frmReport->qrptDLLList.pages().pages)
                for (const auto& item : page)
                    printed << item.text;
            // Tries to close the window while its report is open. The guarded pointer makes both
            // outcomes readable: null if the window was deleted, hidden if it was merely closed.
            QPointer<QMdiSubWindow> sub(active->subWindow());
            sub->close();
            closedMeanwhile = sub.isNull() || !sub->isVisible();
            // Queued, so the preview is dismissed after its show event has been dealt with and not
            // in the middle of it.
            QMetaObject::invokeMethod(preview, &QDialog::reject, Qt::QueuedConnection);
        };
        // A filter on the application object sees the events of all widgets. The guard takes it
        // off again before `watch` is destroyed, on an early return from a failed check as well.
        qApp->installEventFilter(&watch);
        const auto removeWatch = qScopeGuard([&watch] { qApp->removeEventFilter(&watch); });

        frame->sbtnPrint->trigger();
        // The report must have been torn down before its lock on the window can be expected to be
        // back at 0.
        QTRY_VERIFY(!TfrmReport::building() && frmReport == nullptr);
        QVERIFY(printed.contains(activeModule));
        QVERIFY(!printed.contains(otherModule));
        QVERIFY(!closedMeanwhile);      // a window that is being printed stays open
        QCOMPARE(active->ReportLocks, 0); // and may close once the report is done
    }

    // Each picture has its own drawing at twice the size: not blank, and not the 1x picture with
    // every pixel doubled (which is what a blurry or blocky 2x screen would show).
    void picturesHaveTheirOwnDrawingAtEachScale_data()
    {
        // `side` is the logical size in pixels and `factor` the screen scale, so a tool picture of
        // 16 at factor 2 has to come out 32 pixels wide and high. The application icon has no name
        // to look up and is also tried at 3x.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("factor");
        for (const char* name : {"refresh", "compare", "print", "close", "help", "exit"})
            QTest::newRow(qPrintable(QStringLiteral("tool %1 at 2x").arg(name))) << "tool" << name << 16 << 2;
        for (const char* name : {"dot", "left", "right", "up", "down", "stale"})
            QTest::newRow(qPrintable(QStringLiteral("row %1 at 2x").arg(name))) << "row" << name << 16 << 2;
        QTest::newRow("application icon at 2x") << "app" << "" << 32 << 2;
        QTest::newRow("application icon at 3x") << "app" << "" << 32 << 3;
    }
    void picturesHaveTheirOwnDrawingAtEachScale()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(int, side);
        QFETCH(int, factor);
        const QIcon icon = kind == "tool" ? toolPicture(name) : kind == "row" ? rowIcon(name) : applicationIcon();
        // Both pictures are requested at the same logical size and differ only in device pixel
        // ratio. Converting them to one format makes the later comparison depend on the pixels
        // alone.
        const QImage small = icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage large = icon.pixmap(QSize(side, side), qreal(factor)).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(small.size(), QSize(side, side));
        QCOMPARE(large.size(), QSize(side * factor, side * factor));
        // Fast transformation repeats pixels without smoothing, so at factor 2 each pixel becomes
        // a block of 2 by 2. A large picture equal to this result has no detail of its own.
        const QImage doubled = small.scaled(large.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QVERIFY2(large != doubled, "the larger picture is the small one with its pixels doubled");
        int drawn = 0;
        for (int y = 0; y < large.height(); ++y)
            for (int x = 0; x < large.width(); ++x)
                drawn += qAlpha(large.pixel(x, y)) != 0;
        // Counts pixels that are not fully transparent. For a 16 pixel picture at 2x there must be
        // more than 32 of 1024, more than a single row, which rules out a blank or nearly blank
        // drawing.
        QVERIFY(drawn > side * factor);
        if (kind == "tool") {
            // The greyed version must come at full resolution too, or a disabled button would look
            // coarse beside the enabled ones.
            const QPixmap disabled = icon.pixmap(QSize(side, side), qreal(factor), QIcon::Disabled);
            QCOMPARE(disabled.size(), QSize(side * factor, side * factor));
        }
    }

    // The glyphs of enabled caption buttons are in the button text colour, the disabled ones in
    // the disabled text colour; and both are sharp at 2x.
    void captionGlyphsLookEnabledWhenEnabled()
    {
        TCaptionBar* bar = frame->findChild<TCaptionBar*>();
        QVERIFY(bar);
        const QColor enabled = bar->palette().color(QPalette::Active, QPalette::ButtonText);
        const QColor disabled = bar->palette().color(QPalette::Disabled, QPalette::ButtonText);
        // The test can tell the two states apart only if the palette gives them different colours.
        QVERIFY(enabled != disabled);
        // Gathers the colours of fully opaque pixels only. Smoothed edges are partly transparent,
        // and their blended values would not match a palette colour exactly.
        auto colours = [](const QPixmap& pixmap) {
            QSet<QRgb> seen;
            const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255)
                        seen.insert(image.pixel(x, y) | 0xff000000u);
            return seen;
        };
        for (QToolButton* button : {bar->btnRollUp, bar->btnMinimize, bar->btnMaximize, bar->btnClose}) {
            const QSize size = button->iconSize();
            // A normal glyph must contain the enabled colour and none of the disabled one, so a
            // glyph drawn grey by mistake is caught. The disabled glyph is only asked to contain
            // its own colour.
            const QSet<QRgb> normal = colours(button->icon().pixmap(size, 1.0, QIcon::Normal));
            QVERIFY2(normal.contains(enabled.rgb()), qPrintable(button->toolTip()));
            QVERIFY2(!normal.contains(disabled.rgb()), qPrintable(button->toolTip()));
            QVERIFY(colours(button->icon().pixmap(size, 1.0, QIcon::Disabled)).contains(disabled.rgb()));
            // The size is in device pixels, so at ratio 2 a sharp icon is twice as wide and high
            // as its nominal size.
            QCOMPARE(button->icon().pixmap(size, 2.0).size(), size * 2);
        }
    }

    // From the first caption button Tab walks the caption buttons and the tool buttons, and Space
    // presses the focused one.
    void buttonsTakeTabFocusAndShowIt()
    {
        // The focus ring is drawn in the highlight colour along the button's edge.
        auto showsRing = [](QToolButton* button) {
            const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb highlight = button->palette().color(QPalette::Active, QPalette::Highlight).rgb();
            const int y = image.height() / 2;
            const int x = int(image.devicePixelRatio()); // the middle of the two-pixel stroke
            return image.pixel(x, y) == highlight || image.pixel(image.width() - 1 - x, y) == highlight;
        };
        TCaptionBar* bar = frame->findChild<TCaptionBar*>();
        QVERIFY(bar);
        QList<QToolButton*> buttons{bar->btnRollUp, bar->btnMinimize, bar->btnMaximize, bar->btnClose};
        for (QAction* a : {frame->sbtnRefresh, frame->sbtnCompare, frame->sbtnPrint, frame->sbtnClose, frame->sbtnHelp, frame->sbtnExit})
            buttons.append(frame->toolButton(a));
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        // Tab passes over disabled widgets, and Compare is enabled only with two snapshots.
        frame->mnuRefreshClick(); // two lists: every tool button is enabled
        buttons.first()->setFocus(Qt::TabFocusReason);
        QSet<QToolButton*> reached{buttons.first()};
        // Tab may also stop at widgets that are not in the list, so more steps are allowed than
        // there are buttons. The limit of 60 ends the loop if some button is never reached, and
        // the check after it then names that button.
        for (int i = 0; i < 60 && reached.size() < buttons.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
            // The focus is read again after the key press, since Tab has moved it. Other widgets
            // are passed by without a check.
            if (auto* button = qobject_cast<QToolButton*>(QApplication::focusWidget()); button && buttons.contains(button)) {
                reached.insert(button);
                QVERIFY(button->hasFocus());
                QVERIFY(button->focusPolicy() & Qt::TabFocus);
                QVERIFY2(showsRing(button), qPrintable(button->accessibleName()));
            }
        }
        for (QToolButton* button : buttons)
            QVERIFY2(reached.contains(button), qPrintable(button->accessibleName()));
        // and the ring goes with the focus
        QVERIFY(!showsRing(buttons.first()));
        // Space on the focused Refresh button refreshes.
        const qsizetype before = frame->mdiArea()->subWindowList().size();
        QToolButton* refresh = frame->toolButton(frame->sbtnRefresh);
        refresh->setFocus(Qt::TabFocusReason);
        QTest::keyClick(refresh, Qt::Key_Space);
        QTRY_COMPARE(frame->mdiArea()->subWindowList().size(), before + 1);
    }

private:
    // Menu item and tool button must agree for each command, and for Compare the visible button is
    // checked as well as its action. A failed comparison is recorded and leaves this helper, not
    // the test that called it.
    void checkCommands(bool printClose, bool compare)
    {
        QCOMPARE(frame->mnuPrint->isEnabled(), printClose);
        QCOMPARE(frame->sbtnPrint->isEnabled(), printClose);
        QCOMPARE(frame->mnuListsClose->isEnabled(), printClose);
        QCOMPARE(frame->sbtnClose->isEnabled(), printClose);
        QCOMPARE(frame->mnuCompare->isEnabled(), compare);
        QCOMPARE(frame->sbtnCompare->isEnabled(), compare);
        QCOMPARE(frame->toolButton(frame->sbtnCompare)->isEnabled(), compare);
    }

    // Returns either the comparisons or the snapshots, oldest first, so the last element is the
    // newest. Children that hold no module list are left out.
    QList<TfrmModuleClient*> lists(bool comparisons) const
    {
        QList<TfrmModuleClient*> found;
        for (QMdiSubWindow* child : frame->mdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (TfrmModuleClient* w = moduleClientOf(child); w && w->IsComparison == comparisons)
                found.append(w);
        return found;
    }

    // Opens a comparison directly, without the Compare command and the choice of lists it would
    // involve. The newest snapshot is passed first and the one before it second.
    void compareNewestTwo()
    {
        const QList<TfrmModuleClient*> snapshots = lists(false);
        QVERIFY(snapshots.size() >= 2);
        OpenModuleList(true, snapshots[snapshots.size() - 1]->ModuleList, snapshots[snapshots.size() - 2]->ModuleList);
    }

    // False means either that there was no window of this kind or that it survived the close. The
    // guarded pointer becomes null only when the window is really deleted, hence the flush of
    // deferred deletes before it is read.
    bool closeNewest(bool comparison)
    {
        const QList<TfrmModuleClient*> found = lists(comparison);
        if (found.isEmpty())
            return false;
        QPointer<QMdiSubWindow> sub(found.last()->subWindow());
        sub->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return sub.isNull();
    }

    // Owned by the test object: created in init() and deleted in cleanup(), so tests must not
    // delete it themselves.
    TfrmMain* frame = nullptr;
};

// Supplies main() with a QApplication and runs the class above. The moc output has to be included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestTsMain)
#include "test_tsmain.moc"
