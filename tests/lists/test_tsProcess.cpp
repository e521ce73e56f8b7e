/*
 * Checks the view that lists the modules of a single process: its rows, its caption, its place
 * among the frame's commands and the ways to open it. A view is filled from a snapshot window,
 * either by openProcessModules() or by Enter on a process in the details dialog, and the tests
 * compare its rows with those of that source window. Some tests then close the source, to show
 * that an open view keeps its rows while a new one can no longer be opened.
 */
#include "NoWindowLeft.h"
#include "../ProcessIdText.h"
#include "ViewRows.h"
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsDetail.h"
#include "lists/tsProcess.h"
#include "platform/ProcessTable.h"
#include "platform/ScriptedProcessTable.h"

#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

using platform::ScriptedProcessTable;

namespace {

// Two processes: 300 runs /usr/bin/app with libc and libz, 400 runs /usr/bin/other with libc.
std::unique_ptr<platform::ProcessTable> twoProcesses()
{
    auto table = std::make_unique<ScriptedProcessTable>();
    table->add(300, "/usr/bin/app",
               {ScriptedProcessTable::module("/usr/bin/app", 1, 8192), ScriptedProcessTable::module("/usr/lib/libc.so.6", 2, 4096),
                ScriptedProcessTable::module("/usr/lib/libz.so.1", 1, 1024)});
    table->add(400, "/usr/bin/other",
               {ScriptedProcessTable::module("/usr/bin/other", 1, 512), ScriptedProcessTable::module("/usr/lib/libc.so.6", 2, 4096)});
    return table;
}

} // namespace

class TestTsProcess : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        frame = new TfrmMain(twoProcesses);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
    }
    void cleanup()
    {
        delete frame;
        QCOMPARE(windowsLeft(), QStringList());
    }

    void listsTheModulesOfOneProcess_data()
    {
        QTest::addColumn<uint>("pid");
        QTest::addColumn<QString>("pidShown");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("modules");
        // 300 is 12C in hexadecimal, 400 is 190 and 999 is 3E7. The modules are expected in the
        // order of their upper-cased names, so LIBC.SO.6 comes before OTHER although the table
        // adds the executable first. An unknown pid still opens a view, with its caption and no
        // rows.
        QTest::newRow("its executable and both libraries") << 300u << pidText("300", "12C") << "/usr/bin/app" << QStringList{"APP", "LIBC.SO.6", "LIBZ.SO.1"};
        QTest::newRow("the other process") << 400u << pidText("400", "190") << "/usr/bin/other" << QStringList{"LIBC.SO.6", "OTHER"};
        QTest::newRow("a process the list does not hold") << 999u << pidText("999", "3E7") << "/usr/bin/gone" << QStringList{};
    }
    void listsTheModulesOfOneProcess()
    {
        QFETCH(uint, pid);
        QFETCH(QString, pidShown);
        QFETCH(QString, name);
        QFETCH(QStringList, modules);
        TfrmModuleClient* source = moduleClientOf(frame->mdiArea()->currentSubWindow());
        QVERIFY(source);
        TfrmProcessModules* view = openProcessModules(*source, pid, name.toStdString());
        QCOMPARE(frame->mdiArea()->currentSubWindow()->widget(), view);
        // The caption takes the last part of the path only: /usr/bin/app is shown as app.
        QCOMPARE(frame->mdiArea()->currentSubWindow()->windowTitle(),
                 QStringLiteral("Modules of %1 %2").arg(pidShown, name.section('/', -1)));
        QStringList shown;
        for (int i = 0; i < rowCount(view->lvModules); ++i)
            shown << cellText(view->lvModules, i, 0);
        QCOMPARE(shown, modules);
        // The rows read as the list window's rows read.
        for (int i = 0; i < rowCount(view->lvModules); ++i) {
            const QTreeWidgetItem* row = view->lvModules->topLevelItem(i);
            // Rows are matched by module name and not by position, because the source window lists
            // the modules of both processes. Exactly one match is required, so that the five
            // columns are compared with the right row.
            const QList<int> found = rowsOfText(source->lvModules, row->text(0));
            QCOMPARE(found.size(), 1);
            for (int c = 0; c < 5; ++c)
                QCOMPARE(row->text(c), cellText(source->lvModules, found.first(), c));
        }
        // It is no list window: Compare and Print count only list windows.
        int snapshots = 0, lists = 0;
        frame->CountModuleLists(snapshots, lists);
        QCOMPARE(snapshots, 1);
        QCOMPARE(lists, 1);
    }
    void rowsActAsTheListWindowsRows()
    {
        // A stale module carries its sign here as in the list window.
        frame->setProcessTableFactory([] {
            auto table = std::make_unique<ScriptedProcessTable>();
            platform::ModuleEntry old = ScriptedProcessTable::module("/usr/lib/libold.so.1", 1, 4096);
            old.szExePath += " (deleted)"; // the kernel's note is in the path, not in the name
            old.state = platform::ModuleState::Deleted;
            table->add(500, "/usr/bin/svc", {ScriptedProcessTable::module("/usr/lib/libc.so.6", 1, 4096), old});
            return std::unique_ptr<platform::ProcessTable>(std::move(table));
        });
        // The refresh takes a snapshot from the factory just set and leaves its window current, so
        // source below is the window that holds process 500 and not the one init() opened.
        frame->mnuRefreshClick();
        TfrmModuleClient* source = moduleClientOf(frame->mdiArea()->currentSubWindow());
        TfrmProcessModules* view = openProcessModules(*source, 500, "/usr/bin/svc");
        QCOMPARE(rowCount(view->lvModules), 2);
        for (int i = 0; i < 2; ++i) {
            const QTreeWidgetItem* row = view->lvModules->topLevelItem(i);
            const QList<int> same = rowsOfText(source->lvModules, row->text(0));
            QCOMPARE(same.size(), 1);
            const QIcon shown = cellData(source->lvModules, same.first(), 0, Qt::DecorationRole).value<QIcon>();
            // Icons have no equality of their own, so both are drawn at 16 pixels and the images
            // are compared.
            QCOMPARE(row->icon(0).pixmap(16).toImage(), shown.pixmap(16).toImage());
        }
        // Print serves list windows: with the process view active it is off and its hint says why.
        QVERIFY(!frame->mnuPrint->isEnabled());
        QVERIFY(frame->mnuPrint->statusTip().startsWith("The active window is not a list"));
        QVERIFY(frame->mnuListsClose->isEnabled());
        // Its row menu is the list window's, and Enter opens the details.
        const QList<QTreeWidgetItem*> found = view->lvModules->findItems("LIBOLD.SO.1", Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        QTreeWidgetItem* libold = found.first();
        // The caller owns the menu that createRowMenu() returns, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(view->createRowMenu(libold));
        QVERIFY(menu);
        QCOMPARE(menu->actions().first()->text(), QString("&Details..."));
        view->lvModules->setCurrentItem(libold);
        view->lvModules->setFocus();
        QTest::keyClick(view->lvModules, Qt::Key_Return);
        // Waits for the dialog, as it need not be there yet when the key press returns. It is
        // deleted below because cleanup() demands that no window is left.
        QTRY_VERIFY(frmModuleDetails);
        QCOMPARE(frmModuleDetails->windowTitle(), QString("LIBOLD.SO.1"));
        delete frmModuleDetails;
        // Back on the list window Print serves again.
        frame->mdiArea()->setActiveSubWindow(source->subWindow());
        QVERIFY(frame->mnuPrint->isEnabled());
    }

    void outlivesItsSourceWindow()
    {
        QMdiSubWindow* sourceSub = frame->mdiArea()->currentSubWindow();
        TfrmProcessModules* view = openProcessModules(*moduleClientOf(sourceSub), 300, "/usr/bin/app");
        sourceSub->close();
        // Carries out the deferred deletion of the closed window, so the three rows of process 300
        // are read after their source is gone: the executable, libc and libz.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rowCount(view->lvModules), 3);
    }

    void usedByOpensTheProcessView_data()
    {
        QTest::addColumn<bool>("sourceOpen");
        QTest::newRow("from an open list window") << true;
        QTest::newRow("after its list window closed") << false;
    }
    void usedByOpensTheProcessView()
    {
        QFETCH(bool, sourceOpen);
        QMdiSubWindow* sourceSub = frame->mdiArea()->currentSubWindow();
        TfrmModuleClient* source = moduleClientOf(sourceSub);
        selectRow(source->lvModules, rowOfText(source->lvModules, "LIBC.SO.6"));
        source->lvModulesDblClick();
        // A guarded pointer: should the dialog go away together with its list window, this turns
        // null, the check after it fails cleanly and the delete at the end does nothing.
        QPointer<TfrmModuleDetails> details = frmModuleDetails;
        QVERIFY(details);
        QCOMPARE(details->lvProcesses->topLevelItemCount(), 2);
        if (!sourceOpen) {
            sourceSub->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QStringList messages;
        // A message box runs its own event loop and would hold up the key press below until
        // someone answers it. The timer is therefore queued first; it fires inside that loop,
        // notes the text and dismisses the box.
        QTimer::singleShot(0, this, [&messages] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages << box->text();
                box->reject();
            }
        });
        // The second user of libc is process 400, which the expected caption and the two rows, its
        // executable and libc, rely on.
        details->lvProcesses->setCurrentItem(details->lvProcesses->topLevelItem(1));
        QTest::keyClick(details->lvProcesses, Qt::Key_Return);
        if (sourceOpen) {
            auto* view = qobject_cast<TfrmProcessModules*>(frame->mdiArea()->currentSubWindow()->widget());
            QVERIFY(view);
            QCOMPARE(view->ProcessID, 400u);
            QCOMPARE(frame->mdiArea()->currentSubWindow()->windowTitle(), QStringLiteral("Modules of %1 other").arg(pidText("400", "190")));
            QCOMPARE(rowCount(view->lvModules), 2);
        } else {
            // The closed list window was the only one, so a count of 0 shows that no process view
            // was opened in its stead; the user gets one message instead.
            QCOMPARE(frame->mdiArea()->subWindowList().size(), 0);
            QCOMPARE(messages.size(), 1);
            QVERIFY(messages.first().contains("is closed"));
        }
        delete details;
    }

private:
    TfrmMain* frame = nullptr;
};

QTEST_MAIN(TestTsProcess)
#include "test_tsProcess.moc"
