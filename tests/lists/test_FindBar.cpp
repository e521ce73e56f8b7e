/*
 * Drives the find bar with keystrokes and clicks and reads back which rows of the view are hidden.
 * Before each test init builds a list of four modules, a tree view whose row i shows entry i, and
 * a bar over both; cleanup takes them down and checks that no window is left. Two tests also open
 * a main window over a scripted process table, to try the bar with a real list window's shortcut,
 * focus and sorting.
 */
#include "NoWindowLeft.h"
#include "ViewRows.h"
#include "app/tsmain.h"
#include "lists/FindBar.h"
#include "lists/tsClient.h"
#include "platform/ScriptedProcessTable.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

// A list view of four modules, row i entry i, as a list window fills it.
class TestFindBar : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        list = std::make_unique<TModuleList>(true);
        // Adds a module with one user process. Staleness is set on that process's State, not on
        // the module, and this is what the stale-only box has to find.
        auto add = [this](const char* key, const char* path, const char* package, bool stale) {
            auto* module = new TModuleData(1, path, 1);
            module->Package = package;
            auto* user = new TProcessData(1, 10);
            if (stale)
                user->State = platform::ModuleState::Deleted;
            module->Processes->AddObject("/usr/bin/app", user);
            list->AddObject(key, module);
        };
        add("LIBC.SO.6", "/usr/lib/x86_64-linux-gnu/libc.so.6", "libc6", false);
        add("LIBSSL.SO.3", "/usr/lib/x86_64-linux-gnu/libssl.so.3 (deleted)", "libssl3", true);
        // Letters outside ASCII, in upper case in the key and mixed case in the path, so matching
        // without regard to case is tried in both directions.
        add("LIBÄRGER.SO", "/opt/Straße/libärger.so", "", false);
        add("APP", "/usr/bin/app", "", false);
        window = std::make_unique<QWidget>();
        view = new QTreeWidget(window.get());
        for (std::int32_t i = 0; i < list->Count(); ++i)
            view->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(list->Strings(i))}));
        // The bar gets a plain pointer to the list, so the list must stay alive as long as the bar
        // works.
        bar = new TFindBar(view, list.get(), {}, window.get());
        window->show();
    }
    void cleanup()
    {
        // The window goes first, and the view with it as its child, while the list is still there.
        window.reset();
        list.reset();
        QCOMPARE(windowsLeft(), QStringList());
    }

    void filtersRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("staleOnly");
        QTest::addColumn<QString>("shown"); // one letter per row: y shown, n hidden
        QTest::addColumn<QString>("count");
        QTest::newRow("empty text shows every row") << "" << false << "yyyy" << "4 of 4";
        QTest::newRow("name in lower case") << "libssl" << false << "nynn" << "1 of 4";
        // Occurs in no key, only in the paths of the first two entries, so the path must be
        // searched as well.
        QTest::newRow("path folder") << "x86_64" << false << "yynn" << "2 of 4";
        // The key LIBC.SO.6 does not contain this text; the match comes from the package name
        // libc6.
        QTest::newRow("package") << "LIBC6" << false << "ynnn" << "1 of 4";
        QTest::newRow("non-ASCII upper case finds lower") << "LIBÄRGER" << false << "nnyn" << "1 of 4";
        QTest::newRow("non-ASCII lower case finds upper") << "straße" << false << "nnyn" << "1 of 4";
        QTest::newRow("nothing matches") << "libgtk" << false << "nnnn" << "0 of 4";
        QTest::newRow("stale only") << "" << true << "nynn" << "1 of 4";
        // Text and box must both hold: libc matches row 0, which is not stale, and the stale row 1
        // does not contain it, so nothing is left.
        QTest::newRow("stale only and a text") << "libc" << true << "nnnn" << "0 of 4";
    }
    void filtersRows()
    {
        QFETCH(QString, text);
        QFETCH(bool, staleOnly);
        QFETCH(QString, shown);
        bar->openBar();
        QVERIFY(bar->isVisible());
        bar->chkStaleOnly->setChecked(staleOnly);
        QTest::keyClicks(bar->txtFind, text);
        // Makes sure the letters arrived as typed, the non-ASCII ones too; otherwise the rows
        // below would be judged by another text.
        QCOMPARE(bar->txtFind->text(), text);
        // Builds one letter per row in view order, so a failure shows the whole pattern, such as
        // nynn against ynnn.
        QString rows;
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            rows += view->isRowHidden(i, QModelIndex()) ? 'n' : 'y';
        QCOMPARE(rows, shown);
        QTEST(bar->lblCount->text(), "count");
        QCOMPARE(list->Count(), 4); // the list itself stays whole
    }

    void escapeRestoresEveryRow()
    {
        bar->openBar();
        QTest::keyClicks(bar->txtFind, "libssl");
        bar->chkStaleOnly->setChecked(true);
        QTest::keyClick(bar->txtFind, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            QVERIFY(!view->isRowHidden(i, QModelIndex()));
        // Opened again, the bar does not filter by a box ticked before and no longer seen as ticked.
        QVERIFY(!bar->chkStaleOnly->isChecked());
        bar->openBar();
        // The text outlives the closing and filters again: libssl alone leaves one row of four.
        QCOMPARE(bar->shownRows(), 1);
    }

    void closeButtonRestoresEveryRow()
    {
        bar->openBar();
        // Hides three of the four rows first, so that finding them all shown later proves
        // something.
        bar->chkStaleOnly->setChecked(true);
        QTest::mouseClick(bar->btnClose, Qt::LeftButton);
        QVERIFY(!bar->isVisible());
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            QVERIFY(!view->isRowHidden(i, QModelIndex()));
    }

    void reopeningKeepsTheTextSelected()
    {
        bar->openBar();
        QTest::keyClicks(bar->txtFind, "libc");
        bar->closeBar();
        bar->openBar();
        // The old text comes back selected, so the next letter typed replaces it while the filter
        // still applies until then.
        QCOMPARE(bar->txtFind->selectedText(), QStringLiteral("libc"));
        QCOMPARE(bar->shownRows(), 1);
    }

    void downGoesToTheFirstRowShown()
    {
        bar->openBar();
        QTest::keyClicks(bar->txtFind, "x86");
        QTest::keyClick(bar->txtFind, Qt::Key_Down);
        QCOMPARE(view->currentItem(), view->topLevelItem(0));
        // Sent to the view, not to the text box: Escape must close the bar from the list as well.
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->shownRows(), 4);
    }

    void ctrlFInAListWindowOpensTheBar()
    {
        TfrmMain frame([] {
            // The scripted table stands in for the machine's processes, so the window shows the
            // same modules wherever the test runs.
            auto table = std::make_unique<platform::ScriptedProcessTable>();
            table->add(1, "/usr/bin/app", {platform::ScriptedProcessTable::module("/usr/lib/liba.so", 1, 10),
                                           platform::ScriptedProcessTable::module("/usr/lib/libb.so", 1, 10)});
            return std::unique_ptr<platform::ProcessTable>(std::move(table));
        });
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        TfrmModuleClient* w = moduleClientOf(frame.mdiArea()->currentSubWindow());
        QVERIFY(w && !w->FindBar->isVisible());
        // The shortcut must work from the list, and the list must have the focus again at the end,
        // so it has to have it now.
        w->lvModules->setFocus();
        QTest::keyClick(w->lvModules, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w->FindBar->isVisible());
        QVERIFY(w->FindBar->txtFind->hasFocus());
        // arg() replaces each %1, so two rows give "2 of 2": an empty text hides nothing.
        QCOMPARE(w->FindBar->lblCount->text(), QStringLiteral("%1 of %1").arg(rowCount(w->lvModules)));
        QTest::keyClick(w->FindBar->txtFind, Qt::Key_Escape);
        QVERIFY(!w->FindBar->isVisible());
        QVERIFY(w->lvModules->hasFocus());
    }

    void filtersTheRightRowsOfASortedList()
    {
        TfrmMain frame([] {
            auto table = std::make_unique<platform::ScriptedProcessTable>();
            table->add(1, "/usr/bin/app", {platform::ScriptedProcessTable::module("/usr/lib/liba.so", 1, 30),
                                           platform::ScriptedProcessTable::module("/usr/lib/libb.so", 1, 10),
                                           platform::ScriptedProcessTable::module("/opt/libc.so", 1, 20)});
            return std::unique_ptr<platform::ProcessTable>(std::move(table));
        });
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        TfrmModuleClient* w = moduleClientOf(frame.mdiArea()->currentSubWindow());
        w->lvModules->sortByColumn(2, Qt::DescendingOrder); // by size: LIBA, LIBC, LIBB
        w->FindBar->openBar();
        // Matches liba and libb, which the sorting has put in rows 0 and 2. A bar that took the
        // row number for the list index would hide row 2 and show LIBC in row 1 instead.
        QTest::keyClicks(w->FindBar->txtFind, "/usr/lib");
        QStringList shown;
        for (int row = 0; row < rowCount(w->lvModules); ++row)
            if (!w->lvModules->isRowHidden(row, QModelIndex()))
                shown << cellText(w->lvModules, row, 0);
        QCOMPARE(shown, (QStringList{"LIBA.SO", "LIBB.SO"}));
    }

private:
    std::unique_ptr<TModuleList> list;
    std::unique_ptr<QWidget> window;
    // Plain pointers into the window's widgets, set by init and not valid once cleanup has
    // destroyed the window.
    QTreeWidget* view = nullptr;
    TFindBar* bar = nullptr;
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a source
// file; without it the linker would not find its meta-object.
QTEST_MAIN(TestFindBar)
#include "test_FindBar.moc"
