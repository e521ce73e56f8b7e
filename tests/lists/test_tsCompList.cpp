/*
 * Drives the compare-lists dialog through a real main frame and checks its placement, row
 * selection, keyboard handling and the comparison window it produces. Before each test, init()
 * builds a frame over an empty process table and publishes it through the global frmMain;
 * cleanup() tears both down and checks that no window outlives the test. Tests fill the frame with
 * openSnapshot(), which makes one-library windows, then either build the dialog directly or open
 * it with mnuCompareClick(). That command blocks while the dialog is modal, so the user's part is
 * queued on a timer beforehand. Results are read back from the frame's activation order, where a
 * new window comes first.
 */
#include "NoWindowLeft.h"
#include "ViewRows.h"
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsCompList.h"
#include "platform/ScriptedProcessTable.h"

#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QTimer>

#include <memory>
#include <string>

namespace {

// Walks the rows from top to bottom, so the result is in ascending order whatever order the rows
// were selected in. Expected values in the tests must be written in the same order.
QList<int> selectedRows(const QListWidget* list)
{
    QList<int> rows;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->isSelected())
            rows.append(row);
    return rows;
}

// visualItemRect() answers in viewport coordinates, so the click has to go to the viewport and not
// to the list widget itself.
void clickRow(QListWidget* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Moves the focus to `row` with the arrow keys and toggles it with Space.
void spaceRow(QListWidget* list, int row)
{
    // At most one of the two loops runs, because the first ends at or past the target row. The row
    // must exist, or the current row never reaches it.
    while (list->currentRow() < row)
        QTest::keyClick(list, Qt::Key_Down);
    while (list->currentRow() > row)
        QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
}

} // namespace

// Qt Test runs init() and cleanup() around every data row as well as every plain test, so no row
// sees windows left by the one before. A slot ending in _data supplies the rows of its namesake,
// while the helpers stay outside the slots section so that they are not run as tests.
class TestCompareLists : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The frame starts with a table of no processes, and openSnapshot() later swaps in a
        // filled one just for the length of a call.
        frame = std::make_unique<TfrmMain>(emptyTable);
        frmMain = frame.get();
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        // The frame opens a snapshot of its own when first shown; these tests make their own.
        for (QMdiSubWindow* child : frame->mdiArea()->subWindowList())
            delete child;
    }

    void cleanup()
    {
        // The order matters: the frame goes first, then the global that points to it, and then the
        // deferred deletions are flushed. Objects released with deleteLater() would otherwise
        // still exist when the two checks below look for leftovers.
        frame.reset();
        frmMain = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(frmCompareLists.isNull());
        QCOMPARE(windowsLeft(), QStringList());
    }

    void placement_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QPoint>("expected");
        // The expected point is (2 * origin + size) / 2 in integers: x is (422 + 295) / 2 = 358
        // and y is (402 + 201) / 2 = 301.
        QTest::newRow("positive origin") << QSize(295, 201) << QPoint(211, 201) << QPoint(358, 301);
        // Shows that the halving comes last: x is (-500 + 295) / 2 = -205 / 2, which C++ truncates
        // to -102. Halving the width first would give -250 + 147 = -103. For y, (-20 + 201) / 2 =
        // 90.
        QTest::newRow("negative origin truncates toward zero") << QSize(295, 201) << QPoint(-250, -10)
                                                               << QPoint(-102, 90);
        QTest::newRow("origin at zero") << QSize(295, 201) << QPoint(0, 0) << QPoint(147, 100);
    }

    void placement()
    {
        QFETCH(QSize, client);
        QFETCH(QPoint, origin);
        QFETCH(QPoint, expected);
        QCOMPARE(compareDialogPosition(client, origin), expected);
    }

    void placedOverFrameClientArea()
    {
        openSnapshot("/lib/a.so");
        openSnapshot("/lib/b.so");
        // The dialog is never shown here, so its size and position must already be settled when
        // the constructor returns.
        TfrmCompareLists dialog(frame.get());
        QCOMPARE(dialog.size(), QSize(295, 201));
        // The client area starts below the caption and menu bars, at the tool bar's corner.
        const QPoint clientOrigin = frame->Toolbar->mapToGlobal(QPoint(0, 0));
        // Makes sure the tool bar's corner differs from the menu bar's; if they coincided, the
        // position check below could not tell which of them the dialog used.
        QVERIFY(clientOrigin.y() > frame->mnuMain->mapToGlobal(QPoint(0, 0)).y());
        QCOMPARE(dialog.pos(), compareDialogPosition(dialog.size(), clientOrigin));
    }

    void listsSnapshotsByActivation()
    {
        TfrmModuleClient* s1 = openSnapshot("/lib/one.so");
        TfrmModuleClient* s2 = openSnapshot("/lib/two.so");
        TfrmModuleClient* s3 = openSnapshot("/lib/three.so");
        {
            // Each dialog lives in its own block, so it is gone before the activation order
            // changes and the next one builds its list afresh.
            TfrmCompareLists dialog(frame.get());
            QCOMPARE(windows(dialog), (QList<TfrmModuleClient*>{s3, s2, s1}));
            QCOMPARE(dialog.lstboxCompList->item(0)->text(), s3->subWindow()->windowTitle());
            QCOMPARE(selectedRows(dialog.lstboxCompList), (QList<int>{0, 1}));
            QVERIFY(dialog.btnOK->isEnabled());
        }
        frame->mdiArea()->setActiveSubWindow(s1->subWindow());
        {
            TfrmCompareLists dialog(frame.get());
            // Activating s1 moves it to the front and leaves the others in their order: s3, s2, s1
            // becomes s1, s3, s2.
            QCOMPARE(windows(dialog), (QList<TfrmModuleClient*>{s1, s3, s2}));
        }
        // A comparison window becomes the active child and still is not offered.
        OpenModuleList(true, s1->ModuleList, s2->ModuleList);
        QVERIFY(moduleClientOf(frame->childrenByActivation().value(0))->IsComparison);
        {
            TfrmCompareLists dialog(frame.get());
            QCOMPARE(windows(dialog), (QList<TfrmModuleClient*>{s1, s3, s2}));
        }
    }

    void selectionRules_data()
    {
        // Each action is a verb and a row number parted by a space, such as "click 2" or "space
        // 0". They are played in order on a dialog with four snapshots whose rows 0 and 1 start
        // out selected.
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("okEnabled");

        QTest::newRow("preselected") << QStringList{} << QList<int>{0, 1} << true;
        QTest::newRow("0,1 then click 2 drops 0") << QStringList{"click 2"} << QList<int>{1, 2} << true;
        // The first click turns {0, 1} into {1, 2}; the second adds row 0 and pushes out row 1,
        // leaving {0, 2}. The selection never grows beyond two rows, and OK needs exactly two.
        QTest::newRow("1,2 then click 0 drops 1") << QStringList{"click 2", "click 0"} << QList<int>{0, 2} << true;
        QTest::newRow("deselect one disables OK") << QStringList{"click 1"} << QList<int>{0} << false;
        QTest::newRow("select another enables OK") << QStringList{"click 1", "click 3"} << QList<int>{0, 3} << true;
        QTest::newRow("deselect both") << QStringList{"click 1", "click 0"} << QList<int>{} << false;
        QTest::newRow("space toggles the focused item") << QStringList{"space 2"} << QList<int>{1, 2} << true;
        QTest::newRow("space deselects") << QStringList{"space 0"} << QList<int>{1} << false;
        QTest::newRow("click below the items changes nothing") << QStringList{"click below"} << QList<int>{0, 1}
                                                               << true;
    }

    void selectionRules()
    {
        QFETCH(QStringList, actions);
        QFETCH(QList<int>, selected);
        QFETCH(bool, okEnabled);

        for (const char* path : {"/lib/a.so", "/lib/b.so", "/lib/c.so", "/lib/d.so"})
            openSnapshot(path);
        TfrmCompareLists dialog(frame.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.focusWidget(), dialog.lstboxCompList);
        for (const QString& action : actions) {
            // For "click below" the conversion fails and gives 0. That action must therefore be
            // tested before the general "click" branch, which would otherwise click row 0.
            const int row = action.section(' ', 1).toInt();
            if (action == QLatin1String("click below"))
                QTest::mouseClick(dialog.lstboxCompList->viewport(), Qt::LeftButton, {},
                                  QPoint(10, dialog.lstboxCompList->viewport()->height() - 3));
            else if (action.startsWith(QLatin1String("click")))
                clickRow(dialog.lstboxCompList, row);
            else
                spaceRow(dialog.lstboxCompList, row);
        }
        QCOMPARE(selectedRows(dialog.lstboxCompList), selected);
        QCOMPARE(dialog.btnOK->isEnabled(), okEnabled);
    }

    void dialogFitsItsFont_data()
    {
        QTest::addColumn<double>("points");
        QTest::newRow("design font") << 8.0;
        QTest::newRow("1.5 times") << 12.0;
        QTest::newRow("2 times") << 16.0;
    }
    void dialogFitsItsFont()
    {
        QFETCH(double, points);
        openSnapshot("/lib/a.so");
        TfrmCompareLists dialog(frame.get());
        QFont font = dialog.font();
        font.setPointSizeF(points);
        // setFont() delivers the font change at once and no event loop runs before the checks, so
        // the dialog has to rearrange its controls within this call.
        dialog.setFont(font);
        const QFontMetrics metrics(dialog.font());
        QVERIFY(metrics.horizontalAdvance(dialog.Label1->text()) <= dialog.Label1->width());
        QVERIFY(dialog.rect().contains(dialog.Label1->geometry()));
        for (QPushButton* button : {dialog.btnOK, dialog.BitBtn2}) {
            // The comparison is strict because text and icon together must leave some width over
            // for the button's frame.
            QVERIFY(metrics.horizontalAdvance(button->text()) + button->iconSize().width() < button->width());
            QVERIFY(button->height() >= metrics.height());
            QVERIFY(dialog.rect().contains(button->geometry()));
            QVERIFY(!button->geometry().intersects(dialog.lstboxCompList->geometry()));
        }
        QVERIFY(!dialog.btnOK->geometry().intersects(dialog.BitBtn2->geometry()));
        QVERIFY(dialog.lstboxCompList->geometry().top() > dialog.Label1->geometry().bottom());
        // The list must keep room for at least five lines of text at each font size, so growing
        // labels and buttons may not squeeze it away.
        QVERIFY(dialog.lstboxCompList->height() >= 5 * metrics.height());
    }

    void comparisonNamesItsSnapshotsAndItsPictures()
    {
        TfrmModuleClient* older = openSnapshot("/lib/a.so");
        TfrmModuleClient* newer = openSnapshot("/lib/b.so");
        // Fixed creation times replace the real ones, since two snapshots opened in quick
        // succession could be too close together to order reliably.
        older->CreatedAt = 45000.25;
        newer->CreatedAt = 45000.75;
        const QString olderCaption = older->subWindow()->windowTitle();
        const QString newerCaption = newer->subWindow()->windowTitle();
        TfrmCompareLists dialog(frame.get());
        // Calls the OK handler directly, without showing the dialog; it uses the two rows that are
        // selected from the start.
        dialog.btnOKClick();
        TfrmModuleClient* comparison = moduleClientOf(frame->childrenByActivation().value(0));
        QVERIFY(comparison && comparison->IsComparison);
        QVERIFY(comparison->lblCompared->isVisible());
        QCOMPARE(comparison->lblCompared->text(), QString("Newer: %1; older: %2").arg(newerCaption, olderCaption));
        QVERIFY(!older->lblCompared->isVisible());

        // Each row's picture tells its meaning when the mouse rests on it.
        QTreeView* lv = comparison->lvModules;
        QStringList tips;
        for (int row = 0; row < rowCount(lv); ++row) {
            const QRect cell = rowRect(lv, row);
            const QPoint at(cell.left() + 8, cell.center().y());
            QHelpEvent help(QEvent::ToolTip, at, lv->viewport()->mapToGlobal(at));
            // sendEvent() handles the help request before it returns, so the tip text read next
            // belongs to this row and no hover delay is needed.
            QApplication::sendEvent(lv->viewport(), &help);
            tips << QToolTip::text();
        }
        QCOMPARE(tips, (QStringList{"removed", "added"})); // A.SO removed, B.SO added
    }

    void minimisedModalDialogComesBack()
    {
        openSnapshot("/lib/a.so");
        TfrmCompareLists dialog(frame.get());
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
        // exec() does not return until the dialog ends, so the steps are queued first and run
        // inside its event loop. The inner timer leaves 50 ms for the dialog to restore itself,
        // and reject() then lets exec() return.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.showMinimized(); // as a window manager's Iconify does
            QTimer::singleShot(50, &dialog, [&dialog] {
                QVERIFY(!(dialog.windowState() & Qt::WindowMinimized));
                QVERIFY(dialog.isVisible());
                dialog.reject();
            });
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    void keysCompareOnlyFromOk_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("compares");
        // Return and keypad Enter are separate key codes in Qt, so each gets its own row. With the
        // focus in the list both act like OK, whereas Enter on Cancel must cancel.
        QTest::newRow("Enter in the list") << "list" << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter in the list") << "list" << int(Qt::Key_Enter) << true;
        QTest::newRow("Enter on OK") << "ok" << int(Qt::Key_Return) << true;
        QTest::newRow("Enter on Cancel") << "cancel" << int(Qt::Key_Return) << false;
        QTest::newRow("Space on Cancel") << "cancel" << int(Qt::Key_Space) << false;
        QTest::newRow("Esc in the list") << "list" << int(Qt::Key_Escape) << false;
        QTest::newRow("Esc on OK") << "ok" << int(Qt::Key_Escape) << false;
    }

    void keysCompareOnlyFromOk()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, compares);
        openSnapshot("/lib/a.so");
        openSnapshot("/lib/b.so");
        // Counted before the dialog opens, so the final check expects exactly one more window
        // after a comparison and none after a cancel.
        const auto before = frame->mdiArea()->subWindowList().size();
        TfrmCompareLists dialog(frame.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The casts give the branches a common type; a button pointer and a list pointer have none
        // that the conditional operator could pick by itself.
        QWidget* target = focus == "ok" ? static_cast<QWidget*>(dialog.btnOK)
                          : focus == "cancel" ? static_cast<QWidget*>(dialog.BitBtn2)
                                              : static_cast<QWidget*>(dialog.lstboxCompList);
        // Tab walks to the buttons as a user would.
        while (dialog.focusWidget() != target && dialog.focusWidget())
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        // The loop above also ends when nothing has the focus, and this check turns that case into
        // a failure.
        QCOMPARE(dialog.focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), compares ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before + (compares ? 1 : 0));
    }

    void dragSelectsNoRange()
    {
        for (const char* path : {"/lib/a.so", "/lib/b.so", "/lib/c.so", "/lib/d.so"})
            openSnapshot(path);
        TfrmCompareLists dialog(frame.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidget* list = dialog.lstboxCompList;
        // Row 1 is preselected, so this click deselects it and leaves {0}. The press on row 2 then
        // selects that row, and dragging on to row 3 must change nothing, which gives {0, 2}.
        clickRow(list, 1);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
        // The event is built by hand to look like a move during a drag: no button caused it, but
        // the left button is reported as held.
        QMouseEvent move(QEvent::MouseMove, QPointF(list->visualItemRect(list->item(3)).center()),
                         list->viewport()->mapToGlobal(QPointF(list->visualItemRect(list->item(3)).center())),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
        QCOMPARE(selectedRows(list), (QList<int>{0, 2}));
    }

    void newerListByCreationTime_data()
    {
        QTest::addColumn<double>("upperCreated");
        QTest::addColumn<double>("lowerCreated");
        QTest::addColumn<bool>("upperIsNewer");
        QTest::newRow("upper item taken later") << 45000.75 << 45000.25 << true;
        QTest::newRow("lower item taken later") << 45000.25 << 45000.75 << false;
        // With equal times the upper row counts as the newer list, so its library is reported as
        // added.
        QTest::newRow("equal times: upper item") << 45000.5 << 45000.5 << true;
    }

    void newerListByCreationTime()
    {
        QFETCH(double, upperCreated);
        QFETCH(double, lowerCreated);
        QFETCH(bool, upperIsNewer);

        // The opening order decides the rows: the window opened last is listed first, so "upper"
        // has to be opened second. The check on itemWindow(0) below guards this.
        TfrmModuleClient* lower = openSnapshot("/lib/lower.so");
        TfrmModuleClient* upper = openSnapshot("/lib/upper.so");
        upper->CreatedAt = upperCreated;
        lower->CreatedAt = lowerCreated;

        TfrmCompareLists dialog(frame.get());
        QCOMPARE(dialog.itemWindow(0), upper);
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        TfrmModuleClient* comparison = moduleClientOf(frame->childrenByActivation().value(0));
        QVERIFY(comparison && comparison->IsComparison);
        // A library found just in the newer list counts as added, and one found just in the older
        // list as deleted. With upper at 45000.25 and lower at 45000.75, LOWER.SO is added and
        // UPPER.SO deleted.
        const std::string added = upperIsNewer ? "UPPER.SO" : "LOWER.SO";
        const std::string deleted = upperIsNewer ? "LOWER.SO" : "UPPER.SO";
        std::int32_t index = -1;
        QVERIFY(comparison->ModuleList->Find(added, index));
        QCOMPARE(comparison->ModuleList->Objects(index)->Change, chAdded);
        QVERIFY(comparison->ModuleList->Find(deleted, index));
        QCOMPARE(comparison->ModuleList->Objects(index)->Change, chDeleted);
    }

    void endsWithoutComparison_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << QStringLiteral("cancel");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close box") << QStringLiteral("close");
    }

    void endsWithoutComparison()
    {
        QFETCH(QString, how);
        openSnapshot("/lib/a.so");
        openSnapshot("/lib/b.so");
        // Queued before the command because mnuCompareClick() returns only after the dialog has
        // closed. The timer fires in the dialog's own event loop, where activeModalWidget() finds
        // it.
        QTimer::singleShot(0, this, [how] {
            auto* dialog = qobject_cast<TfrmCompareLists*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            if (how == QLatin1String("cancel"))
                QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(dialog->lstboxCompList, Qt::Key_Escape);
            else
                dialog->close();
        });
        frame->mnuCompareClick();
        // Just the two snapshots remain, so none of the three ways out has opened a comparison
        // window.
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 2);
        QVERIFY(frmCompareLists.isNull());
    }

    void okFromCompareCommand()
    {
        openSnapshot("/lib/a.so");
        openSnapshot("/lib/b.so");
        QTimer::singleShot(0, this, [] {
            auto* dialog = qobject_cast<TfrmCompareLists*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTest::keyClick(dialog->lstboxCompList, Qt::Key_Return);
        });
        frame->mnuCompareClick();
        // Two snapshots plus the comparison, which is also the most recently activated child.
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 3);
        QVERIFY(moduleClientOf(frame->childrenByActivation().value(0))->IsComparison);
        QVERIFY(frmCompareLists.isNull());
    }

    void failedComparisonStillCloses()
    {
        openSnapshot("/lib/a.so");
        openSnapshot("/lib/b.so");
        QString shown;
        QTimer::singleShot(0, this, [this, &shown] {
            auto* dialog = qobject_cast<TfrmCompareLists*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Clicking OK blocks in the message box, so the step that reads and accepts the box
            // must be queued before the click. It runs in the box's event loop, nested inside the
            // dialog's.
            QTimer::singleShot(0, this, [&shown] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                shown = box->text();
                box->accept();
            });
            // Without the frame the comparison window cannot be built.
            frmMain = nullptr;
            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
            // Restored as soon as the click returns, so the missing frame affects just the
            // comparison attempt and not the rest of the command or the cleanup.
            frmMain = frame.get();
            QVERIFY(!dialog->isVisible());
        });
        frame->mnuCompareClick();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 2);
        // Flushes pending deferred deletions, so the pointer check that follows does not depend on
        // when the event loop next runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(frmCompareLists.isNull());
    }

private:
    // A snapshot window of one process that maps the one library `path`.
    TfrmModuleClient* openSnapshot(const std::string& path)
    {
        // The factory keeps its own copy of the path, as it may be called after the caller's
        // string is gone. The explicit conversion makes the lambda return a pointer to the base
        // class, matching emptyTable().
        frame->setProcessTableFactory([path] {
            auto table = std::make_unique<platform::ScriptedProcessTable>();
            table->add(100, "/usr/bin/app", {platform::ScriptedProcessTable::module(path, 1, 4096)});
            return std::unique_ptr<platform::ProcessTable>(std::move(table));
        });
        OpenModuleList(false, nullptr, nullptr);
        // Puts the empty table back, so a later snapshot cannot pick up this library by accident.
        frame->setProcessTableFactory(emptyTable);
        TfrmModuleClient* client = moduleClientOf(frame->childrenByActivation().value(0));
        if (!client || client->IsComparison)
            qFatal("no snapshot window opened");
        return client;
    }

    static std::unique_ptr<platform::ProcessTable> emptyTable()
    {
        return std::make_unique<platform::ScriptedProcessTable>();
    }

    // Maps each row to its snapshot window in list order, so tests can compare windows and not
    // captions.
    static QList<TfrmModuleClient*> windows(const TfrmCompareLists& dialog)
    {
        QList<TfrmModuleClient*> result;
        for (int i = 0; i < dialog.lstboxCompList->count(); ++i)
            result.append(dialog.itemWindow(i));
        return result;
    }

    // Owns the main frame for one test; frmMain is just a plain pointer to the same object and has
    // to be cleared along with it.
    std::unique_ptr<TfrmMain> frame;
};

QTEST_MAIN(TestCompareLists)
#include "test_tsCompList.moc"
