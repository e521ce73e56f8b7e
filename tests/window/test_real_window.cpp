// The windows on a real X server (Xvfb): what the offscreen platform cannot show, such as which
// of two actions a key reaches, the frame's real size when maximised, and keys sent by the X
// server itself.
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsDetail.h"
#include "lists/tsProcess.h"
#include "platform/ScriptedProcessTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

using platform::ScriptedProcessTable;

namespace {

// The frame receives this function itself, not a finished table, and every call builds a new one.
// Process 300 loads libm0 to libm39, and process 400 loads only libm1, so one path is shared by
// both.
std::unique_ptr<platform::ProcessTable> table()
{
    auto t = std::make_unique<ScriptedProcessTable>();
    std::vector<platform::ModuleEntry> modules;
    for (int i = 0; i < 40; ++i)
        modules.push_back(ScriptedProcessTable::module("/usr/lib/x86_64-linux-gnu/libm" + std::to_string(i) + ".so.1", 2, 4096));
    t->add(300, "/usr/bin/app", modules);
    t->add(400, "/usr/bin/other", {ScriptedProcessTable::module("/usr/lib/x86_64-linux-gnu/libm1.so.1", 2, 4096)});
    return t;
}

// qobject_cast gives null for a child holding another kind of widget, so module lists add 0 and
// only per-process views add 1.
int processViews(const TfrmMain& frame)
{
    int views = 0;
    for (QMdiSubWindow* child : frame.mdiArea()->subWindowList())
        views += qobject_cast<TfrmProcessModules*>(child->widget()) ? 1 : 0;
    return views;
}

} // namespace

class TestRealWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the test functions, so none of them runs on
        // another platform.
        QVERIFY2(QGuiApplication::platformName() == "xcb", "this test runs on an X server (xvfb-run)");
    }
    void init()
    {
        frame = new TfrmMain(table);
        frame->resize(1200, 800);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        frame->activateWindow();
        // The wait matters for the xdotool rows: without a window argument, xdotool types into
        // whatever has the X input focus.
        QVERIFY(QTest::qWaitForWindowActive(frame));
        // After this refresh the frame holds two children, the starting count that the close-key
        // test checks.
        frame->mnuRefreshClick();
        QApplication::processEvents();
    }
    void cleanup()
    {
        delete frame;
        frame = nullptr;
    }

    void closeKeysCloseTheActiveChild_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<bool>("byXServer"); // the key typed through the X server, else through Qt's key events
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W) << false;
        QTest::newRow("Ctrl+F4") << QKeySequence(Qt::CTRL | Qt::Key_F4) << false;
        QTest::newRow("Ctrl+W typed on the X server") << QKeySequence(Qt::CTRL | Qt::Key_W) << true;
        QTest::newRow("Ctrl+F4 typed on the X server") << QKeySequence(Qt::CTRL | Qt::Key_F4) << true;
    }
    void closeKeysCloseTheActiveChild()
    {
        QFETCH(QKeySequence, key);
        QFETCH(bool, byXServer);
        const QList<QMdiSubWindow*> before = frame->mdiArea()->subWindowList();
        QCOMPARE(before.size(), 2);
        QMdiSubWindow* active = frame->mdiArea()->activeSubWindow();
        QVERIFY(active);
        // The QPointer turns null only when the subwindow is destroyed, so a child that is merely
        // hidden does not pass. The raw pointer must not be used once the key is sent.
        QPointer<QMdiSubWindow> closing(active);
        moduleClientOf(active)->lvModules->setFocus();
        QTRY_VERIFY(moduleClientOf(active)->lvModules->hasFocus());
        if (byXServer) {
            const QString xdotool = QStandardPaths::findExecutable("xdotool");
            QVERIFY2(!xdotool.isEmpty(), "xdotool is installed by scripts/setup.sh");
            // Anything other than Ctrl+W is sent as Ctrl+F4, so a data row with a third key needs
            // its own spelling here.
            const QString keys = key == QKeySequence(Qt::CTRL | Qt::Key_W) ? "ctrl+w" : "ctrl+F4";
            // execute blocks until xdotool exits, and this process handles no events meanwhile.
            // The key is delivered later, while QTRY_VERIFY below runs the event loop.
            QCOMPARE(QProcess::execute(xdotool, {"key", "--clearmodifiers", keys}), 0);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key[0].key()), key[0].keyboardModifiers());
        }
        QTRY_VERIFY(closing.isNull());
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 1);
        // The count alone would also be 1 if both children had closed and a new one had opened.
        QVERIFY(before.contains(frame->mdiArea()->subWindowList().first()));
    }

    void maximisedListFillsItsRow()
    {
        frame->toggleMaximized();
        // init sets the width to 1200, so only real growth passes. The X screen must therefore be
        // wider than that.
        QTRY_VERIFY(frame->width() > 1200);
        QMdiSubWindow* sub = frame->mdiArea()->activeSubWindow();
        sub->showMaximized();
        QApplication::processEvents();
        QTreeView* lv = moduleClientOf(sub)->lvModules;
        // The path column reaches the right edge of the list: no blank run after it.
        QTRY_VERIFY(lv->viewport()->width() > 1000);
        // Left edge plus width gives the column's right edge: a column at 400 that is 800 wide
        // exactly fills a 1200 viewport. A gap and an overflow both fail.
        QCOMPARE(lv->header()->sectionPosition(4) + lv->header()->sectionSize(4), lv->viewport()->width());
        QVERIFY(lv->header()->sectionSize(4) > lv->viewport()->width() / 2);
    }

    void enterOnAProcessOpensOnlyItsView()
    {
        TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->activeSubWindow());
        w->openDetails(w->moduleIndexOfRow(1));
        TfrmModuleDetails* details = frmModuleDetails;
        QVERIFY(details);
        QVERIFY(QTest::qWaitForWindowExposed(details));
        details->activateWindow();
        QTRY_VERIFY(details->isActiveWindow());
        details->lvProcesses->setFocus();
        details->lvProcesses->setCurrentItem(details->lvProcesses->topLevelItem(0));
        QTRY_VERIFY(details->lvProcesses->hasFocus());
        // Counted before the key press, so the check below measures only what Enter opened.
        const int views = processViews(*frame);
        QTest::keyClick(details->lvProcesses, Qt::Key_Return);
        QTRY_COMPARE(processViews(*frame), views + 1);
        // Lets a close that is still queued take effect before the dialog is checked for
        // visibility.
        QApplication::processEvents();
        // The dialog stays: Enter did not press Close as well.
        QVERIFY(details->isVisible());
        QVERIFY(!details->cmdClose->isDefault());
        details->close();
    }

    void manyWindowsTileAsAGridThatShowsRows()
    {
        // Starts from the two children of init and ends only because each refresh adds another.
        while (frame->mdiArea()->subWindowList().size() < 10)
            frame->mnuRefreshClick();
        // Creation order keeps index 3 on the same window, however activation and tiling change
        // the stacking.
        const QList<QMdiSubWindow*> windows = frame->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        QCOMPARE(windows.size(), 10);
        windows[3]->showMinimized();
        QApplication::processEvents();
        frame->mnuTileClick();
        QApplication::processEvents();
        for (QMdiSubWindow* child : windows) {
            if (child == windows[3])
                continue;
            QTreeView* lv = moduleClientOf(child)->lvModules;
            // Each tiled window shows rows, not just its caption and header.
            QVERIFY2(lv->viewport()->height() >= 3 * lv->sizeHintForRow(0), qPrintable(child->windowTitle()));
            QVERIFY(!child->geometry().intersects(windows[3]->geometry()));
        }
        // The minimised one is in front of every tiled window.
        const QList<QMdiSubWindow*> stacked = frame->mdiArea()->subWindowList(QMdiArea::StackingOrder);
        // StackingOrder lists the windows from bottom to top, so the last is the frontmost.
        QCOMPARE(stacked.last(), windows[3]);
        // The Window menu lists all ten, the active one ticked.
        emit frame->mnuWindow->aboutToShow();
        int listed = 0, ticked = 0;
        for (QAction* action : frame->mnuWindow->actions()) {
            // Checkable actions are taken to be window entries, so any other checkable action in
            // this menu would upset the count of ten.
            if (!action->isCheckable())
                continue;
            ++listed;
            ticked += action->isChecked() ? 1 : 0;
        }
        QCOMPARE(listed, 10);
        QCOMPARE(ticked, 1);
    }

private:
    // Owned by the test: created in init and deleted in cleanup, so no windows carry over between
    // data rows or tests.
    TfrmMain* frame = nullptr;
};

QTEST_MAIN(TestRealWindow)
#include "test_real_window.moc"
