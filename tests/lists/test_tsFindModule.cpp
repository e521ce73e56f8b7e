/*
 * Drives the module search dialog against scripted process tables and checks what it lists, what
 * picking a result does and how foreign text is shown. init() builds the frame on table() and
 * refreshes it once, so two snapshot windows with different contents are open before the dialog is
 * made. The tests type into the dialog, call findModules() and read the result rows, which lead
 * back to the window they came from.
 */
#include "NoWindowLeft.h"
#include "../ProcessIdText.h"
#include "ViewRows.h"
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsFindModule.h"
#include "platform/ScriptedProcessTable.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

using platform::ScriptedProcessTable;

namespace {

// Counts the calls of table() so that it can answer differently each time. init() sets it back to
// 0 before it builds the frame; otherwise the second test would get libc in both windows and find
// no libssl.
int snapshotRound = 0;

// The first snapshot holds libssl in two processes, the second holds it in none.
std::unique_ptr<platform::ProcessTable> table()
{
    ++snapshotRound;
    auto t = std::make_unique<ScriptedProcessTable>();
    if (snapshotRound == 1) {
        t->add(10, "/usr/bin/curl", {ScriptedProcessTable::module("/usr/lib/libssl.so.3", 2, 100)});
        t->add(20, "/usr/bin/wget", {ScriptedProcessTable::module("/usr/lib/libssl.so.3", 2, 100)});
    } else {
        t->add(30, "/usr/bin/cat", {ScriptedProcessTable::module("/usr/lib/libc.so.6", 1, 100)});
    }
    return t;
}

} // namespace

class TestTsFindModule : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        snapshotRound = 0;
        frame = new TfrmMain(table);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        frame->mnuRefreshClick();
        dialog = new TfrmFindModule(frame);
        dialog->show();
    }
    void cleanup()
    {
        delete dialog;
        delete frame;
        QCOMPARE(windowsLeft(), QStringList());
    }

    void findsEveryWindowAndProcess_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("results"); // "module pid name" per row
        // pidText() takes two spellings of one number, decimal and hexadecimal: 20 is 14 and 30 is
        // 1E. The search ignores case, since LibSSL finds libssl.so.3, and the module column holds
        // the name in upper case.
        QTest::newRow("a library in two processes") << "LibSSL"
                                                    << QStringList{"LIBSSL.SO.3 " + pidText("10", "A") + " /usr/bin/curl",
                                                                   "LIBSSL.SO.3 " + pidText("20", "14") + " /usr/bin/wget"};
        QTest::newRow("a path part in the other window") << "libc.so" << QStringList{"LIBC.SO.6 " + pidText("30", "1E") + " /usr/bin/cat"};
        QTest::newRow("nothing") << "libgtk" << QStringList{};
    }
    void findsEveryWindowAndProcess()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, results);
        dialog->txtName->setText(text);
        dialog->findModules();
        QStringList rows;
        for (int i = 0; i < dialog->lvResults->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = dialog->lvResults->topLevelItem(i);
            QVERIFY(item->text(0).contains(" modules at "));
            rows << item->text(1) + ' ' + item->text(2) + ' ' + item->text(3);
        }
        QCOMPARE(rows, results);
        QCOMPARE(dialog->lblSummary->text().startsWith("No open list"), results.isEmpty());
    }

    void aResultShowsItsRow()
    {
        QMdiSubWindow* first = frame->mdiArea()->subWindowList(QMdiArea::CreationOrder).first();
        dialog->txtName->setText("libssl");
        dialog->findModules();
        dialog->showResult(dialog->lvResults->topLevelItem(0));
        QCOMPARE(frame->mdiArea()->currentSubWindow(), first);
        const QTreeView* lv = moduleClientOf(first)->lvModules;
        QCOMPARE(cellText(lv, currentRow(lv), 0), QStringLiteral("LIBSSL.SO.3"));
    }

    void aClosedWindowIsSaidSo()
    {
        dialog->txtName->setText("libssl");
        dialog->findModules();
        frame->mdiArea()->subWindowList(QMdiArea::CreationOrder).first()->close();
        // Runs the deletions that closing left to the event loop, so the window is gone and not
        // just hidden when its old result row is used.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dialog->showResult(dialog->lvResults->topLevelItem(0));
        QCOMPARE(dialog->lblSummary->text(), QStringLiteral("That list window is closed."));
    }

    void outsideTextsAreShownAsText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("markup") << "/tmp/<font color=red size=7>expired<br>call 555-0100/libx.so";
        QTest::newRow("an entity and a tag") << "/opt/a&amp;b/<b>libx.so";
    }
    void outsideTextsAreShownAsText()
    {
        // Another user's library name reaches the tooltip through an administrator capture:
        // what it shows is the path word for word, never its markup rendered.
        QFETCH(QString, path);
        frame->setProcessTableFactory([path] {
            auto t = std::make_unique<ScriptedProcessTable>();
            t->add(40, "/usr/bin/odd", {ScriptedProcessTable::module(path.toStdString(), 1, 100)});
            return std::unique_ptr<platform::ProcessTable>(std::move(t));
        });
        frame->mnuRefreshClick();
        dialog->txtName->setText(QStringLiteral("libx"));
        dialog->findModules();
        // The two windows from init() hold libssl and libc, so libx can match only in the window
        // of the refresh above, and one result is expected.
        QCOMPARE(dialog->lvResults->topLevelItemCount(), 1);
        QTextDocument shown;
        // Reads the tooltip as a rich text view would. Unescaped, the font tag would vanish from
        // the plain text and the entity would shrink to a bare ampersand, so only escaped text
        // gives the path back unchanged.
        shown.setHtml(dialog->lvResults->topLevelItem(0)->toolTip(1));
        QCOMPARE(shown.toPlainText(), path);
        // What was typed is quoted in the summary as typed.
        dialog->txtName->setText(QStringLiteral("<b>nothing</b>"));
        dialog->findModules();
        // A label left on automatic format could take the typed tags for rich text, so the format
        // is checked besides the words.
        QCOMPARE(dialog->lblSummary->textFormat(), Qt::PlainText);
        QVERIFY(dialog->lblSummary->text().contains(QStringLiteral("<b>nothing</b>")));
    }

private:
    TfrmMain* frame = nullptr;
    TfrmFindModule* dialog = nullptr;
};

QTEST_MAIN(TestTsFindModule)
#include "test_tsFindModule.moc"
