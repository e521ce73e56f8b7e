/*
 * Tests the module list window inside a real main window that is fed by scripted process tables,
 * so the modules shown are known in advance. init opens a frame over ten modules and active()
 * returns the list window in front. A test that needs other modules gives the frame another table
 * factory and calls OpenModuleList, or opens a prepared document, and then looks at the new
 * window. LastHitIndex is shared between mouse presses and double-clicks and outlives a window, so
 * init resets it. cleanup deletes the frame and checks that no window is left.
 */
#include "NoWindowLeft.h"
#include "ViewRows.h"
#include "app/tsmain.h"
#include "lists/ListDocument.h"
#include "lists/tsClient.h"
#include "lists/tsDetail.h"
#include "platform/ScriptedProcessTable.h"
#include "snapshot/SnapshotFile.h"
#include "ui/Text.h"
#include "ui/PictureLegend.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <stdexcept>

using platform::ScriptedProcessTable;

namespace {

const QString missingPath = QStringLiteral("/nonexistent/tessaly/libgone.so");

// Ten modules in one process, named so that the sorted order is libm00 .. libm09.
std::unique_ptr<platform::ProcessTable> tenModules()
{
    auto table = std::make_unique<ScriptedProcessTable>();
    std::vector<platform::ModuleEntry> modules;
    // Added from 9 down to 0, so the order the tests see must come from sorting and not from the
    // order of adding. Usage and size grow with i: libm04.so has usage 5 and size 20480.
    for (int i = 9; i >= 0; --i)
        modules.push_back(ScriptedProcessTable::module("/usr/lib/libm0" + std::to_string(i) + ".so", i + 1, 4096 * (i + 1)));
    table->add(100, "/usr/bin/app", modules);
    return table;
}

// Path and size are the same on each call, so two of these differ in nothing but the usage and
// change asked for. The caller puts the result into a list.
TModuleData* module(std::int32_t usage, TModuleChange change = chAdded)
{
    auto* m = new TModuleData(8192, "/usr/lib/lib.so", usage);
    m->Change = change;
    return m;
}

} // namespace

class TestTsClient : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        frame = new TfrmMain(tenModules);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        // A hit left by the test before would otherwise look like one of this test's own.
        LastHitIndex = -1;
    }
    void cleanup()
    {
        // Takes the list windows down with the frame. A dialog without a parent would survive,
        // which is what the next check finds and why tests delete the dialogs they open.
        delete frame;
        QCOMPARE(windowsLeft(), QStringList());
    }

    void columns()
    {
        TfrmModuleClient* w = active();
        QTreeView* lv = w->lvModules;
        const QStringList captions{"Module", "Usage", "Size", "File Date", "Full Path"};
        // Four widths for five columns: the path column has no design width to compare with and is
        // checked by itself below.
        const int widths[] = {105, 43, 55, 60};
        for (int c = 0; c < 5; ++c)
            QCOMPARE(headerText(lv, c), captions[c]);
        // The design widths are the least; a column grows to what its texts need.
        for (int c = 0; c < 4; ++c)
            QVERIFY(lv->header()->sectionSize(c) >= widths[c]);
        QVERIFY(lv->header()->sectionSize(4) > 12); // sized to its texts
        QVERIFY(!lv->rootIsDecorated());
        QVERIFY(lv->uniformRowHeights());
        QCOMPARE(lv->selectionMode(), QAbstractItemView::SingleSelection);
        // The role delivers the flags as a number. Masking with AlignRight leaves the vertical
        // alignment out of the comparison.
        QCOMPARE(Qt::Alignment(cellData(lv, 0, 1, Qt::TextAlignmentRole).toInt()) & Qt::AlignRight, Qt::AlignRight);
        QCOMPARE(Qt::Alignment(cellData(lv, 0, 2, Qt::TextAlignmentRole).toInt()) & Qt::AlignRight, Qt::AlignRight);
    }

    void rowTexts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("usage");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("usageText");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<bool>("hasDate");
        // The test's own executable is a file that surely exists, so it has a date to show
        // whatever the machine.
        QTest::newRow("existing file has its date") << QCoreApplication::applicationFilePath() << 3 << 81920
                                                    << "   3" << "81920" << true;
        // Usage is padded on the left to four characters and size to five: 12 becomes two blanks
        // and 12, 7 becomes four blanks and 7. The next row shows that longer numbers keep all
        // their digits.
        QTest::newRow("missing file leaves the date empty") << missingPath << 12 << 7 << "  12" << "    7" << false;
        QTest::newRow("wide numbers are not cut") << missingPath << 123456 << 1234567 << "123456" << "1234567" << false;
    }
    void rowTexts()
    {
        QFETCH(QString, path);
        QFETCH(int, usage);
        QFETCH(int, size);
        frame->setProcessTableFactory([&] {
            auto table = std::make_unique<ScriptedProcessTable>();
            table->add(7, "/usr/bin/other", {ScriptedProcessTable::module(path.toStdString(), usage, size)});
            return std::unique_ptr<platform::ProcessTable>(std::move(table));
        });
        OpenModuleList(false, nullptr, nullptr);
        TfrmModuleClient* w = active();
        const QTreeView* lv = w->lvModules;
        // The Module column shows the file name without its folder and in upper case, while Full
        // Path keeps the path as it was.
        QCOMPARE(cellText(lv, 0, 0), QFileInfo(path).fileName().toUpper());
        QTEST(cellText(lv, 0, 1), "usageText");
        QTEST(cellText(lv, 0, 2), "sizeText");
        QTEST(!cellText(lv, 0, 3).isEmpty(), "hasDate");
        QCOMPARE(cellText(lv, 0, 4), path);
        // The window's own row texts and the cells of the view must agree on the date, as both are
        // read by other code.
        const ModuleRowTexts texts = w->rowTexts(0);
        QCOMPARE(QString::fromStdString(texts.fileDate), cellText(lv, 0, 3));
        // A plain list has a single picture, used for its rows; the change arrows belong to
        // comparisons.
        QCOMPARE(w->rowImageIndex(0), 0);
        QCOMPARE(w->imageList.size(), 1);
    }

    void snapshotCaptionAndPlace()
    {
        TfrmModuleClient* w = active();
        QMdiSubWindow* sub = w->subWindow();
        // The count covers the ten modules alone; the process's own program, /usr/bin/app, is not
        // among them.
        QCOMPARE(sub->windowTitle(), moduleListCaption(false, 10, w->CreatedAt));
        QVERIFY(sub->windowTitle().startsWith("10 modules at "));
        QCOMPARE(sub->width(), frame->width() - 8);
        QCOMPARE(sub->x(), 0);
        QVERIFY(w->CreatedAt > 0);
        // Qt returns null here when no override cursor is in force, so whatever was set during the
        // capture has been taken back.
        QVERIFY(!QApplication::overrideCursor());
    }

    void comparisonRows_data()
    {
        QTest::addColumn<int>("olderUsage"); // 0: not in the older list
        QTest::addColumn<int>("newerUsage"); // 0: not in the newer list
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("usageText");
        QTest::addColumn<QString>("legend"); // the tooltip over the picture
        // For a module on one side only, the usage shown is that side's count. For one on both
        // sides it is newer minus older: 1 and 4 give 3, 5 and 3 give -2.
        QTest::newRow("added shows the right arrow") << 0 << 2 << 2 << "   2" << "added";
        QTest::newRow("deleted shows the left arrow and the older usage") << 3 << 0 << 1 << "   3" << "removed";
        QTest::newRow("increase shows the up arrow") << 1 << 4 << 3 << "   3" << "more users";
        QTest::newRow("decrease shows the down arrow and a negative usage") << 5 << 3 << 4 << "  -2" << "fewer users";
    }
    void comparisonRows()
    {
        QFETCH(int, olderUsage);
        QFETCH(int, newerUsage);
        // The two lists differ in this one module at most. A usage of 0 leaves it out of that
        // side, which is how the added and removed cases come about.
        TModuleList older(true), newer(true);
        if (olderUsage)
            older.AddObject("LIB.SO", module(olderUsage));
        if (newerUsage)
            newer.AddObject("LIB.SO", module(newerUsage));
        // The newer list goes before the older one; swapped, an added module would show as removed
        // and an increase as a decrease.
        OpenModuleList(true, &newer, &older);
        TfrmModuleClient* w = active();
        QVERIFY(w->IsComparison);
        // Index 0 is the plain picture and 1 to 4 are the arrows for removed, added, more users
        // and fewer users.
        QCOMPARE(w->imageList.size(), 5);
        QTEST(w->rowImageIndex(0), "image");
        QTEST(cellText(w->lvModules, 0, 1), "usageText");
        QTEST(cellData(w->lvModules, 0, 0, kPictureLegendRole).toString(), "legend");
        QVERIFY(w->subWindow()->windowTitle().startsWith("Comparison: 1 modules at "));
    }

    void equalComparisonIsEmpty()
    {
        TModuleList older(true), newer(true);
        older.AddObject("LIB.SO", module(2));
        newer.AddObject("LIB.SO", module(2));
        // Modules with equal usage on both sides are left out of a comparison, so the window opens
        // with no rows and a count of 0 in its caption.
        OpenModuleList(true, &newer, &older);
        TfrmModuleClient* w = active();
        QCOMPARE(rowCount(w->lvModules), 0);
        QCOMPARE(w->subWindow()->windowTitle(),
                 "Comparison: 0 modules at " + QString::fromStdString(platform::formatDateTime(w->CreatedAt)));
    }

    void mouseDown_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("column"); // -1: right of the last column
        QTest::addColumn<int>("row");    // -1: below the last row
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("lastHit");
        // The selected and lastHit columns are apart because two mechanisms are at work: the
        // view's own selection and the row scan, which alone sets LastHitIndex.
        QTest::newRow("right button selects nothing") << int(Qt::RightButton) << 1 << 5 << -1 << -1;
        QTest::newRow("left in Usage selects by the row scan") << int(Qt::LeftButton) << 1 << 5 << 5 << 5;
        QTest::newRow("left in Full Path selects by the row scan") << int(Qt::LeftButton) << 4 << 2 << 2 << 2;
        // On the name the view selects the row without the scan, so a row is selected while
        // LastHitIndex is still reset to -1.
        QTest::newRow("left on the name is the list's own selection") << int(Qt::LeftButton) << 0 << 3 << 3 << -1;
        QTest::newRow("left below the last row") << int(Qt::LeftButton) << 1 << -1 << -1 << -1;
        QTest::newRow("left right of the last column") << int(Qt::LeftButton) << -1 << 4 << -1 << -1;
    }
    void mouseDown()
    {
        QFETCH(int, button);
        QFETCH(int, column);
        QFETCH(int, row);
        TfrmModuleClient* w = active();
        // Wide and high enough for a free stretch to the right of the columns and below the ten
        // rows, where two of the cases click.
        w->subWindow()->resize(frame->mdiArea()->viewport()->width(), 400);
        QTreeView* lv = w->lvModules;
        lv->header()->resizeSection(4, 150); // leave room right of the last column
        // Checks the ground for the case with column -1: the point 10 pixels past the last column
        // must still lie inside the viewport.
        QVERIFY(lv->header()->length() + 20 < lv->viewport()->width());
        LastHitIndex = 7; // an older hit must not survive a press that selects nothing
        const QRect last = rowRect(lv, 9);
        // Row 9 is the last of the ten, so 10 pixels below its bottom edge there is no row.
        const int y = row < 0 ? last.bottom() + 10 : rowRect(lv, row).center().y();
        const int x = column < 0 ? lv->header()->length() + 10 : lv->header()->sectionViewportPosition(column) + 10;
        // Sent to the viewport, since that is the widget of a scroll area that gets mouse events;
        // the coordinates are relative to it.
        QTest::mouseClick(lv->viewport(), Qt::MouseButton(button), {}, QPoint(x, y));
        const QList<int> selection = selectedRowNumbers(lv);
        QTEST(selection.isEmpty() ? -1 : selection.first(), "selected");
        QTEST(LastHitIndex, "lastHit");
        // The current row must follow the selection, or keys pressed next would act on a row other
        // than the one highlighted.
        if (!selection.isEmpty())
            QCOMPARE(currentRow(lv), selection.first());
    }

    void doubleClickAfterFruitlessScanOpensNothing_data()
    {
        QTest::addColumn<int>("column"); // -1: right of the last column
        QTest::addColumn<int>("row");    // -1: below the last row
        QTest::newRow("right of the last column") << -1 << 4;
        QTest::newRow("below the last row") << 1 << -1;
    }
    void doubleClickAfterFruitlessScanOpensNothing()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        TfrmModuleClient* w = active();
        w->subWindow()->resize(frame->mdiArea()->viewport()->width(), 400);
        QTreeView* lv = w->lvModules;
        lv->header()->resizeSection(4, 150);
        // Works out the point at the time of the call, so it follows the column widths set just
        // before. A -1 for column or row means past the last one, as in the data.
        const auto at = [lv](int c, int r) {
            const QRect last = rowRect(lv, 9);
            return QPoint(c < 0 ? lv->header()->length() + 10 : lv->header()->sectionViewportPosition(c) + 10,
                          r < 0 ? last.bottom() + 10 : rowRect(lv, r).center().y());
        };
        // Leaves a real hit on row 5, so that there is something the fruitless presses must clear.
        // If it stayed, the double-click would open the details of row 5.
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at(1, 5));
        QCOMPARE(LastHitIndex, 5);
        // The second press of a double-click arrives as a press and then the double-click; the
        // widget overload of mouseDClick sends only the latter.
        for (int press = 0; press < 2; ++press)
            QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at(column, row));
        QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at(column, row));
        QCOMPARE(LastHitIndex, -1);
        QVERIFY(selectedRowNumbers(lv).isEmpty());
        // A details window is a top-level widget, so looking through these finds one that was
        // opened by mistake.
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<TfrmModuleDetails*>(top), "a details dialog opened");
    }

    void columnsFitTheirTexts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<bool>("pathCut");
        QTest::newRow("short name, design font") << "/usr/lib/libz.so.1" << 8 << false;
        QTest::newRow("long name, design font")
            << "/usr/lib/x86_64-linux-gnu/libgdk_pixbuf_xlib-2.0.so.0.4200.10" << 8 << false;
        QTest::newRow("long name, large font")
            << "/usr/lib/x86_64-linux-gnu/libgdk_pixbuf_xlib-2.0.so.0.4200.10" << 16 << false;
        // More than 300 letters, so that the path is too wide even for a frame of 2200 pixels and
        // the cap comes into play.
        QTest::newRow("very long path is capped")
            << "/opt/" + QString(300, 'p') + "/lib.so" << 8 << true;
    }
    void columnsFitTheirTexts()
    {
        QFETCH(QString, path);
        QFETCH(int, pointSize);
        QFETCH(bool, pathCut);
        frame->setProcessTableFactory([path] {
            auto table = std::make_unique<ScriptedProcessTable>();
            table->add(7, "/usr/bin/other", {ScriptedProcessTable::module(path.toStdString(), 12345, 87654321)});
            return std::unique_ptr<platform::ProcessTable>(std::move(table));
        });
        // Before the list is opened, because the columns' largest widths are shares of the area
        // the frame offers.
        frame->resize(2200, 600);
        OpenModuleList(false, nullptr, nullptr);
        QFont font = active()->font();
        font.setPointSize(pointSize);
        // Changed after the window has fitted its columns, so the widths checked below must have
        // been worked out again for the new font.
        active()->setFont(font);
        QTreeView* lv = active()->lvModules;
        const QFontMetrics metrics(lv->font());
        const int area = frame->mdiArea()->viewport()->width();
        for (int c = 0; c < 5; ++c) {
            // What is left for text once the cell's padding is taken off; comparing texts with the
            // full section width would let cut ones pass.
            const int room = lv->header()->sectionSize(c) - listCellPadding(*lv, c);
            // The caption fits with the sort arrow beside it.
            const int arrow = lv->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
            QVERIFY2(QFontMetrics(lv->header()->font()).horizontalAdvance(headerText(lv, c)) + arrow <= room,
                     qPrintable(headerText(lv, c)));
            // Each text fits, or its column has reached its share of the area.
            const QString text = cellText(lv, 0, c);
            const bool fits = metrics.horizontalAdvance(text) <= room;
            int cap = int(area * columnShare(c));
            // With a viewport of 1000 pixels and the path column starting at 300, its cap is at
            // least 700, even if its share of the area is less.
            if (c == 4) // the path takes the rest of the row, if that is more
                cap = std::max(cap, lv->viewport()->width() - lv->header()->sectionPosition(4));
            // A text may be cut only when its column is exactly as wide as its cap. A narrower
            // column would have given up too early.
            QVERIFY2(fits || lv->header()->sectionSize(c) == cap, qPrintable(text));
            if (c == 4 && pathCut)
                QVERIFY(!fits);
            if (c == 4 && !pathCut)
                QVERIFY(fits);
        }
        // No blank stretch at the end of a row: the path column reaches the list's right edge,
        // also when the window grows.
        QCOMPARE(lv->header()->length(), std::max(lv->viewport()->width(), lv->header()->length()));
        QVERIFY(lv->header()->length() >= lv->viewport()->width());
        // Noted before the window grows by 300 pixels, to show that the path column does not
        // shrink when there is more room.
        const int before = lv->header()->sectionSize(4);
        active()->subWindow()->resize(active()->subWindow()->width() + 300, active()->subWindow()->height());
        // Lets the resize reach the list and its header before the widths are read.
        QApplication::processEvents();
        QVERIFY(lv->header()->length() >= lv->viewport()->width());
        QVERIFY(lv->header()->sectionSize(4) >= before);
    }

    void widestTextIsTheWidestDrawn_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("pointSize");
        // Without texts, and with empty ones, the widest is 0, and the floor given by the caller
        // is all that counts.
        QTest::newRow("none") << QStringList{} << 8;
        QTest::newRow("only empty texts") << QStringList{QString(), QString()} << 8;
        // The widest in pixels is not the longest in letters.
        QTest::newRow("wide short among narrow long")
            << QStringList{QString(40, 'i'), QStringLiteral("WWWWWWWWWWWW"), QString(30, 'l'), QStringLiteral("f.so")} << 8;
        QTest::newRow("wide short among narrow long, large font")
            << QStringList{QString(40, 'i'), QStringLiteral("WWWWWWWWWWWW"), QString(30, '.')} << 20;
        // Kerning draws AV pairs closer together than the sum of their letters, so adding up
        // single letter widths would give the wrong answer.
        QTest::newRow("kerned pairs") << QStringList{QStringLiteral("AVAVAVAVAVAV"), QStringLiteral("AAAAAAAAAAA")} << 8;
        // Letters past the Latin ones: shaped, joined, combined, drawn from another font.
        QTest::newRow("ideographs among Latin")
            << QStringList{QStringLiteral("libabcdefgh.so"), QStringLiteral("\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57")} << 8;
        QTest::newRow("combining marks")
            << QStringList{QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301"), QStringLiteral("eeeee")} << 8;
        QTest::newRow("joined Arabic")
            << QStringList{QStringLiteral("\u0644\u0627\u0644\u0627\u0644\u0627\u0645\u0645"), QStringLiteral("lala")} << 8;
        QStringList many;
        for (int i = 0; i < 3000; ++i)
            many << QStringLiteral("libsynthetic%1.so.1").arg(i);
        // Fifteen letters among names of 18 to 21, and far from both ends of the list. A search
        // that measured only the longest texts, or only the first and last ones, would miss it.
        many[1717] = QStringLiteral("libMMMMMMMMM.so");
        QTest::newRow("one wide text among thousands") << many << 8;
    }
    void widestTextIsTheWidestDrawn()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, pointSize);
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        const QFontMetrics metrics(font);
        // The reference is found the slow way, by measuring each text in full; widestTextAdvance
        // must give the same number however it gets there.
        int drawn = 0;
        for (const QString& text : texts)
            drawn = std::max(drawn, metrics.horizontalAdvance(text));
        auto textAt = [&texts](qsizetype i) { return texts.at(i); };
        QCOMPARE(widestTextAdvance(font, texts.size(), textAt), drawn);
        // A floor above every text stands; one below them does not hide the widest.
        QCOMPARE(widestTextAdvance(font, texts.size(), textAt, drawn + 7), drawn + 7);
        // The floor of 1 decides only where there is nothing to draw: then drawn is 0 and the
        // answer is 1.
        QCOMPARE(widestTextAdvance(font, texts.size(), textAt, 1), std::max(drawn, 1));
        // Once a text reaches `enough` the answer is at least that, never more than the widest.
        if (drawn > 2) {
            // Here the search may stop early. With drawn at 101 the limit is 50, and each answer
            // from 50 to 101 is right, depending on which text reached it first. The condition
            // above keeps the limit at 1 or more.
            const int early = widestTextAdvance(font, texts.size(), textAt, 0, drawn / 2);
            QVERIFY(early >= drawn / 2 && early <= drawn);
        }
    }

    void everyRowFitsTheFittedColumns()
    {
        // Hundreds of long, narrow module names and one short, wide one, in a wide window:
        // the module column is as wide as the widest of them, not the longest.
        frame->setProcessTableFactory([] {
            std::vector<platform::ModuleEntry> modules;
            // The names hold 20 to 26 narrow letters in turn, so their lengths vary and the
            // longest is not next to the widest.
            for (int i = 0; i < 400; ++i)
                modules.push_back(ScriptedProcessTable::module("/usr/lib/lib" + std::string(20 + i % 7, 'i') +
                                                                   std::to_string(i) + ".so",
                                                               1 + i, 4096));
            // Wide in two columns: the capital Ws for the module name and seven digits for the
            // usage, where the other rows need three at most.
            modules.push_back(ScriptedProcessTable::module("/usr/lib/libWWWWWWWWWWWW.so", 9999999, 4096));
            auto table = std::make_unique<ScriptedProcessTable>();
            table->add(7, "/usr/bin/other", modules);
            return std::unique_ptr<platform::ProcessTable>(std::move(table));
        });
        frame->resize(2200, 600);
        OpenModuleList(false, nullptr, nullptr);
        QTreeView* lv = active()->lvModules;
        const QFontMetrics metrics(lv->font());
        // Leaves out column 4, because a path may be cut at its cap and then does not fit.
        for (int c = 0; c < 4; ++c) {
            const int room = lv->header()->sectionSize(c) - listCellPadding(*lv, c);
            int widest = 0;
            // Measures all rows, also those outside the visible part, since scrolling would bring
            // a cut text into view.
            for (int row = 0; row < rowCount(lv); ++row)
                widest = std::max(widest, metrics.horizontalAdvance(cellText(lv, row, c)));
            QVERIFY2(widest <= room, qPrintable(headerText(lv, c)));
        }
    }

    void draggedWidthIsKeptForTheNextWindow()
    {
        QTreeView* lv = active()->lvModules;
        const int fitted = lv->header()->sectionSize(4);
        lv->header()->resizeSection(4, fitted + 50); // a width set by the program is not kept
        OpenModuleList(false, nullptr, nullptr);
        // The new window holds the same modules in the same frame, so it fits its path column to
        // the same width as the first, untouched by the resize above.
        QCOMPARE(active()->lvModules->header()->sectionSize(4), fitted);

        // A drag: the header's own press, the new width, the release.
        lv = active()->lvModules;
        QWidget* header = lv->header()->viewport();
        // The last pixel of the path column, where the header takes a press as the start of a
        // resize.
        const QPoint edge(lv->header()->sectionViewportPosition(4) + lv->header()->sectionSize(4) - 1, 5);
        QTest::mousePress(header, Qt::LeftButton, {}, edge);
        // Done between press and release, so the header's change of width comes while the button
        // is held, as in a drag by the user.
        lv->header()->resizeSection(4, 333);
        QTest::mouseRelease(header, Qt::LeftButton, {}, edge + QPoint(10, 0));
        // Read back instead of taking 333 for granted, because the header has the last word on the
        // width of a section.
        const int dragged = lv->header()->sectionSize(4);
        OpenModuleList(false, nullptr, nullptr);
        QCOMPARE(active()->lvModules->header()->sectionSize(4), dragged);
        // If the two were equal, the comparison above would hold even if no width had been kept.
        QVERIFY(dragged != fitted);
    }

    void headerClickSortsTheView_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("firstModule");
        QTest::addColumn<Qt::SortOrder>("order");
        // libm0i has usage i+1 and size 4096*(i+1): usage and size sort as numbers.
        QTest::newRow("first order by module") << -1 << 0 << "LIBM00.SO" << Qt::AscendingOrder;
        // The list starts out sorted by module in ascending order, so a single click on that
        // column turns it round. Another column starts ascending and needs a second click for
        // descending.
        QTest::newRow("module again: descending") << 0 << 1 << "LIBM09.SO" << Qt::DescendingOrder;
        QTest::newRow("usage ascending") << 1 << 1 << "LIBM00.SO" << Qt::AscendingOrder;
        QTest::newRow("usage descending") << 1 << 2 << "LIBM09.SO" << Qt::DescendingOrder;
        QTest::newRow("size descending, 40960 above 8192") << 2 << 2 << "LIBM09.SO" << Qt::DescendingOrder;
        QTest::newRow("path ascending") << 4 << 1 << "LIBM00.SO" << Qt::AscendingOrder;
    }
    void headerClickSortsTheView()
    {
        QFETCH(int, column);
        QFETCH(int, clicks);
        QFETCH(QString, firstModule);
        QFETCH(Qt::SortOrder, order);
        TfrmModuleClient* w = active();
        QTreeView* lv = w->lvModules;
        QHeaderView* header = lv->header();
        QVERIFY(header->isSortIndicatorShown());
        for (int i = 0; i < clicks; ++i) {
            // The middle of the section, since a press near its edge would start a resize instead
            // of sorting.
            const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        }
        QCOMPARE(cellText(lv, 0, 0), firstModule);
        QCOMPARE(header->sortIndicatorOrder(), order);
        // Column -1 stands for no click at all, and the sort arrow is then on the module column.
        QCOMPARE(header->sortIndicatorSection(), column < 0 ? 0 : column);

        // What works on rows goes through the row's module, not its place in the view.
        for (int row = 0; row < rowCount(lv); ++row) {
            // moduleIndexOfRow goes from a row of the view to an index in ModuleList and
            // rowOfModule goes back. Sorted descending, row 0 is LIBM09.SO with index 9, and
            // rowOfModule(9) must give 0 again.
            const int module = w->moduleIndexOfRow(row);
            QCOMPARE(QString::fromStdString(w->ModuleList->Strings(module)), cellText(lv, row, 0));
            QCOMPARE(w->rowOfModule(module), row);
        }
        // The row scan's hit opens the module of that row.
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, QPoint(lv->header()->sectionViewportPosition(1) + 5,
                                                                   rowRect(lv, 2).center().y()));
        // The hit is a row of the view, not an index of the list; the double-click handler has to
        // translate it.
        QCOMPARE(LastHitIndex, 2);
        // Calls the handler directly, as the press has already recorded the row it works with.
        w->lvModulesDblClick();
        QStringList captions;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<TfrmModuleDetails*>(top)) {
                captions << dialog->windowTitle();
                // Deleted here, or cleanup would report the dialog as a window left over.
                // topLevelWidgets returned a list of its own, so the loop can go on.
                delete dialog;
            }
        // Sorted descending, row 2 is LIBM07.SO; using the row as a list index would have opened
        // LIBM02.SO.
        QCOMPARE(captions, QStringList{cellText(lv, 2, 0)});
        // The report reads the list in its own order.
        ModuleClientSource source(*w);
        QCOMPARE(QString::fromStdString(source.rowTexts(0).module), QString("LIBM00.SO"));
        QCOMPARE(QString::fromStdString(source.rowTexts(9).module), QString("LIBM09.SO"));
    }

    void fileDateColumnSortsByDate_data()
    {
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QStringList>("modules");
        // As text, 01/05/26 would come before 12/01/25; a module without a date comes first.
        QTest::newRow("ascending") << Qt::AscendingOrder << QStringList{"LIBNONE.SO", "LIBOLD.SO", "LIBNEW.SO", "LIBNEWER.SO"};
        QTest::newRow("descending") << Qt::DescendingOrder << QStringList{"LIBNEWER.SO", "LIBNEW.SO", "LIBOLD.SO", "LIBNONE.SO"};
    }
    void fileDateColumnSortsByDate()
    {
        QFETCH(Qt::SortOrder, order);
        QFETCH(QStringList, modules);
        SnapshotDocument document;
        // Dates are given with the document, so the order does not depend on files of the machine.
        // An entry without a value is a module whose date is not known.
        const std::pair<const char*, std::optional<platform::LocalDate>> dated[] = {
            {"LIBNEW.SO", platform::LocalDate{2026, 1, 5}},
            {"LIBNEWER.SO", platform::LocalDate{2026, 1, 6}},
            {"LIBNONE.SO", std::nullopt},
            {"LIBOLD.SO", platform::LocalDate{2025, 12, 1}},
        };
        for (const auto& [name, date] : dated) {
            const std::string path = std::string("/usr/lib/") + name;
            document.modules->AddObject(name, new TModuleData(4096, path, 1));
            document.fileDates.emplace(path, date);
        }
        // The document is moved into the window, so it must not be used after this line.
        TfrmModuleClient* w = OpenModuleDocument(std::move(document), QString());
        QTreeView* lv = w->lvModules;
        // Column 3 is File Date. The names were added in alphabetical order, which matches neither
        // expected result, so an unsorted view cannot pass.
        lv->sortByColumn(3, order);
        QStringList shown;
        for (int row = 0; row < rowCount(lv); ++row)
            shown << cellText(lv, row, 0);
        QCOMPARE(shown, modules);
        delete w->subWindow();
    }

    void enterOpensTheSelectedRowsDetails_data()
    {
        QTest::addColumn<int>("selectedRow"); // -1: none
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("caption"); // empty: no dialog
        QTest::newRow("Return on row 3") << 3 << int(Qt::Key_Return) << "LIBM03.SO";
        QTest::newRow("keypad Enter on row 0") << 0 << int(Qt::Key_Enter) << "LIBM00.SO";
        QTest::newRow("Enter with no row selected") << -1 << int(Qt::Key_Return) << "";
        // Tells the opening of details apart from a reaction to just any key: row 3 is selected
        // here too, and still nothing may open.
        QTest::newRow("Space opens nothing") << 3 << int(Qt::Key_Space) << "";
    }
    void enterOpensTheSelectedRowsDetails()
    {
        QFETCH(int, selectedRow);
        QFETCH(int, key);
        QFETCH(QString, caption);
        TfrmModuleClient* w = active();
        QTreeView* lv = w->lvModules;
        lv->setFocus();
        // A window may open with a row already selected or current; the case without a selection
        // must start with none.
        lv->clearSelection();
        if (selectedRow >= 0)
            setCurrentRow(lv, selectedRow);
        QTest::keyClick(lv, Qt::Key(key));
        QStringList captions;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<TfrmModuleDetails*>(top)) {
                captions << dialog->windowTitle();
                delete dialog;
            }
        // Compares lists, so two dialogs opened by one key press fail as surely as none.
        QCOMPARE(captions, caption.isEmpty() ? QStringList{} : QStringList{caption});
    }

    void rowMenuCommands_data()
    {
        // Separators count as actions: 0 is Details, 1 the separator, 2 to 4 the copy commands.
        QTest::addColumn<int>("action"); // index among the menu's actions
        QTest::addColumn<QString>("clipboard");
        // The cells of row 4 in column order with tabs between them, padding included. The %1 is
        // filled in later from the date cell, whose text is not fixed here.
        QTest::newRow("Copy Row") << 2 << "LIBM04.SO\t   5\t20480\t%1\t/usr/lib/libm04.so";
        QTest::newRow("Copy Path") << 3 << "/usr/lib/libm04.so";
        QTest::newRow("Copy Module Name: the file's own case") << 4 << "libm04.so";
    }
    void rowMenuCommands()
    {
        QFETCH(int, action);
        QFETCH(QString, clipboard);
        TfrmModuleClient* w = active();
        // The menu is built for a module index, hence the translation from row 4. The caller owns
        // the menu, and the unique_ptr deletes it at the end of the test.
        std::unique_ptr<QMenu> menu(w->createRowMenu(w->moduleIndexOfRow(4)));
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QString("-") : a->text());
        // The window's own commands, then the frame's for the module.
        // Windows tells no stale builds: its menu has no such command.
        QStringList expected{"&Details...", "-", "Copy &Row", "Copy P&ath", "Copy &Module Name"};
        if (platform::tellsModuleStates())
            expected << "-" << "Show Stale &Processes";
        QCOMPARE(texts, expected);
        // The default action has to be what a double-click on the row does, which is to open the
        // details.
        QCOMPARE(menu->defaultAction(), menu->actions().first());
        // Without this, a text left from the case before could pass for the result of a command
        // that copies nothing.
        QGuiApplication::clipboard()->clear();
        menu->actions()[action]->trigger();
        // Where the expected text has no %1, arg() returns it unchanged, so the same line serves
        // all three commands.
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard.arg(cellText(w->lvModules, 4, 3)));
    }

    void menuKeyAndRightClickOpenTheRowMenu_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Menu key on the selected row") << true;
        QTest::newRow("right-click on a row") << false;
    }
    void menuKeyAndRightClickOpenTheRowMenu()
    {
        QFETCH(bool, byKey);
        TfrmModuleClient* w = active();
        QTreeView* lv = w->lvModules;
        lv->setFocus();
        setCurrentRow(lv, 2);
        QStringList shown;
        // Set before the event is sent: the menu runs an event loop of its own, in which this
        // timer fires, notes the commands and closes the menu so that sendEvent can return.
        QTimer::singleShot(0, [&shown] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    if (!a->isSeparator())
                        shown << a->text();
                menu->close();
            }
        });
        // Both cases point at row 6 while row 2 is selected. The mouse must move the selection to
        // row 6; the key must ignore the position and stay with row 2.
        const QPoint at = rowRect(lv, 6).center();
        // What the window system sends for the Menu key and for a right-click.
        QContextMenuEvent event(byKey ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, at,
                                lv->viewport()->mapToGlobal(at));
        QApplication::sendEvent(lv->viewport(), &event);
        // value(0) gives an empty string if no menu came up, so the test fails with a comparison
        // instead of an index out of range.
        QCOMPARE(shown.value(0), QString("&Details..."));
        QCOMPARE(currentRow(lv), byKey ? 2 : 6);
        QVERIFY(isRowSelected(lv, currentRow(lv)));
    }

    void unreadableProcessesNote_data()
    {
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<int>("ended");
        QTest::addColumn<QString>("start");
        QTest::newRow("all read: no note") << 0 << 0 << QString();
        // The blank at the end is part of the check: it tells the singular from "processes", which
        // begins with the same letters.
        QTest::newRow("one process") << 1 << 0 << "1 process ";
        QTest::newRow("three processes") << 3 << 0 << "3 processes ";
        QTest::newRow("ended processes are not unreadable") << 0 << 2 << QString();
        QTest::newRow("ended ones are not counted with the rest") << 1 << 2 << "1 process ";
    }
    void unreadableProcessesNote()
    {
        QFETCH(int, unreadable);
        QFETCH(int, ended);
        QFETCH(QString, start);
        frame->setProcessTableFactory([unreadable, ended] {
            auto table = std::make_unique<ScriptedProcessTable>();
            // One process that can be read, so the list has a row and the note stands beside real
            // content.
            table->add(1, "/usr/bin/mine", {ScriptedProcessTable::module("/usr/lib/liba.so", 1, 10)});
            // Refused processes and vanished ones both have no modules; the error given with each
            // is what must decide whether it is counted.
            for (int i = 0; i < unreadable; ++i)
                table->add(10 + i, "/usr/sbin/theirs", {}, 1, platform::TableError::PermissionDenied);
            for (int i = 0; i < ended; ++i)
                table->add(100 + i, "/usr/bin/gone", {}, 1, platform::TableError::Vanished);
            return std::unique_ptr<platform::ProcessTable>(std::move(table));
        });
        OpenModuleList(false, nullptr, nullptr);
        TfrmModuleClient* w = active();
        QCOMPARE(w->UnreadableProcesses, unreadable);
        const QString note = w->lblUnreadable->text();
        QCOMPARE(note.isEmpty(), unreadable == 0);
        // For the cases without a note the expected start is empty, which any text satisfies; the
        // line above covers those.
        QVERIFY2(note.startsWith(start), qPrintable(note));
        // The capture helper is the cure only where the program does not run as root already;
        // running the windows as root is never the advice.
        if (unreadable > 0)
            QCOMPARE(note.contains(QStringLiteral("Lists > Refresh as Administrator")), !platform::readsEveryUsersProcesses());
        QVERIFY2(!note.contains(QStringLiteral("sudo")), qPrintable(note));
        QCOMPARE(w->lblUnreadable->isVisible(), unreadable > 0);
    }

    void captureNoteIsShownAndSavedWithTheList_data()
    {
        QTest::addColumn<int>("unreadable");
        QTest::newRow("cut processes alone") << 0;
        QTest::newRow("beside unreadable ones") << 2;
    }
    void captureNoteIsShownAndSavedWithTheList()
    {
        QFETCH(int, unreadable);
        // The capture helper's document as the window reads it from the helper's output.
        const std::string cut = "1 process maps more than 65536 modules; only the first 65536 of it are listed: "
                                "4242 /home/mallory/mapper (70000).";
        // Built by hand and then written and read back, so the note has to survive the same JSON
        // form in which a document reaches the window.
        SnapshotDocument capture;
        capture.unreadableProcesses = unreadable;
        capture.captureNote = cut;
        capture.modules->AddObject("LIBA.SO", new TModuleData(1, "/usr/lib/liba.so", 10));
        TfrmModuleClient* w = OpenModuleDocument(readSnapshotJson(writeSnapshotJson(capture), "the capture helper's document"),
                                                 QStringLiteral(" \u2014 as administrator"));
        QVERIFY(w);
        const QString note = w->lblUnreadable->text();
        QVERIFY2(note.endsWith(QString::fromStdString(cut)), qPrintable(note));
        // The cut note itself begins with "1 process ", so the case with unreadable processes uses
        // two, to tell the two sentences apart.
        QCOMPARE(note.startsWith(QStringLiteral("2 processes ")), unreadable > 0);
        QVERIFY(w->lblUnreadable->isVisible());
        // Saved and opened again, the list still says what the capture left out.
        const SnapshotDocument saved = readSnapshotJson(writeSnapshotJson(listDocument(*w)), "saved list");
        QCOMPARE(saved.captureNote, cut);
        QCOMPARE(saved.unreadableProcesses, unreadable);
        delete w->subWindow();
    }

    void noteIsOneLineAndLeavesRoomForRows_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("wide window") << 1400;
        QTest::newRow("narrow window") << 200;
    }
    void noteIsOneLineAndLeavesRoomForRows()
    {
        QFETCH(int, windowWidth);
        frame->setProcessTableFactory([] {
            auto table = std::make_unique<ScriptedProcessTable>();
            table->add(1, "/usr/bin/mine", {ScriptedProcessTable::module("/usr/lib/liba.so", 1, 10)});
            // Three refused processes, so that there is a note to lay out at all.
            for (int i = 0; i < 3; ++i)
                table->add(10 + i, "/usr/sbin/theirs", {}, 1, platform::TableError::PermissionDenied);
            return std::unique_ptr<platform::ProcessTable>(std::move(table));
        });
        OpenModuleList(false, nullptr, nullptr);
        TfrmModuleClient* w = active();
        // As Tile with five windows leaves it: a low window, here also narrow or wide.
        w->subWindow()->resize(windowWidth, 110);
        // The layout reacts to the resize through events, and the heights below are read from its
        // result.
        QApplication::processEvents();
        TElidedLabel* note = w->lblUnreadable;
        QVERIFY(note->isVisible());
        const int line = note->fontMetrics().height();
        // Allows 4 pixels beyond one line of text. With a line of 16 pixels the limit is 20, while
        // a note wrapped onto two lines would need 32.
        QVERIFY2(note->height() <= line + 4, qPrintable(QString::number(note->height())));
        QVERIFY(w->lvModules->height() > note->height());
        // Called by hand so that the tooltip belongs to the width just set.
        note->updateToolTip();
        // The label must call itself elided exactly when the text is wider than the space inside
        // its margins.
        QCOMPARE(note->isElided(), note->fontMetrics().horizontalAdvance(note->text()) > note->contentsRect().width());
        // The tooltip carries the full note where it is cut and stays empty where it can be read
        // in place.
        QCOMPARE(note->toolTip(), note->isElided() ? plainToolTip(note->text()) : QString());
        // Makes sure the narrow case really has a cut note; otherwise the checks above would hold
        // without having tried one.
        if (windowWidth < 400)
            QVERIFY(note->isElided());
    }

    void failingCaptureRestoresCursorAndAddsNoWindow()
    {
        const auto before = frame->mdiArea()->subWindowList().size();
        // The return type is spelled out because the body only throws, and a lambda without a
        // return statement would be taken as returning void.
        frame->setProcessTableFactory([]() -> std::unique_ptr<platform::ProcessTable> { throw std::runtime_error("no table"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, OpenModuleList(false, nullptr, nullptr));
        // The exception leaves OpenModuleList halfway, so the cursor has to be restored on that
        // path too, or the program would look busy from then on.
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before);
    }

    void reportLockRefusesClose()
    {
        TfrmModuleClient* w = active();
        QMdiSubWindow* sub = w->subWindow();
        w->ReportLocks = 1;
        QVERIFY(!sub->close());
        // A refused close must leave the window's list in place, as a report that holds the lock
        // may still be reading it.
        QVERIFY(w->ModuleList);
        w->ReportLocks = 0;
        // Becomes null when the window is destroyed, so it can be tested after sub itself may no
        // longer be used.
        QPointer<QMdiSubWindow> gone(sub);
        QVERIFY(sub->close());
        // Keeps the event loop running until the window is gone, because closing may only schedule
        // the deletion.
        QTRY_VERIFY(gone.isNull());
    }

private:
    // Looks the window up anew on each call, so after OpenModuleList it gives the new window. It
    // throws where there is none, which stops the test at the cause instead of at a null pointer
    // later.
    TfrmModuleClient* active() const
    {
        TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->currentSubWindow());
        if (!w)
            throw std::logic_error("no active list window");
        return w;
    }

    // Created by init and deleted by cleanup, so each data row gets a frame of its own and no
    // factory or width carries over within it.
    TfrmMain* frame = nullptr;
};

// The moc file that follows must be included after the class, since it defines the meta-object of
// a Q_OBJECT class that exists only in this source file.
QTEST_MAIN(TestTsClient)
#include "test_tsClient.moc"
