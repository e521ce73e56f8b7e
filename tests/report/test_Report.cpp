// The module list report: its rows for snapshots and comparisons, its pages, the path cut, Cancel.
#include "NoWindowLeft.h"
#include "ReportTestTools.h"

#include "report/Report.h"
#include "report/ReportWindows.h"
#include "snapshot/ModuleRow.h"
#include "snapshot/SnapshotFile.h"
#include "ui/Settings.h"

#include <QFileInfo>

#include <QFontMetricsF>
#include <QPointer>
#include <QPushButton>
#include <QComboBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

namespace {

// One module of a test's list, written as a braced aggregate: {"A", chDeleted} leaves the usage at
// 1 and the path empty.
struct ModuleSpec {
    QString name;
    TModuleChange change;
    int usage = 1;
    // Empty means that makeDocument() derives the path from the name.
    QString path = {};
};

// Builds the list in memory, in the order of `modules`, which the tests rely on when they read
// objects back by index. Host, creation time and the count of unreadable processes keep their
// defaults; a test that needs them sets them on the returned document.
SnapshotDocument makeDocument(bool comparison, const std::vector<ModuleSpec>& modules)
{
    SnapshotDocument document;
    document.comparison = comparison;
    for (const auto& m : modules) {
        // Without a path of its own, "LIBC.SO.6" gets "/usr/lib/libc.so.6".
        const std::string path = m.path.isEmpty() ? "/usr/lib/" + m.name.toLower().toStdString() : m.path.toStdString();
        // The raw pointer goes to the list through AddObject() below and nothing here deletes it,
        // so it must not be kept or freed by the caller.
        auto* data = new TModuleData(4096, path, m.usage);
        data->Change = m.change;
        document.modules->AddObject(m.name.toStdString(), data);
        // File dates are keyed by path, not by module, so a test removes a module's date by
        // erasing its path. The date is fixed so that a test can format the same one for its
        // expected text.
        document.fileDates[path] = platform::LocalDate{2024, 5, 17};
    }
    return document;
}

/** Builds the report of `document` on `paper` and gives its pages. */
ReportPages build(const SnapshotDocument& document, QPageSize::PageSizeId paper = QPageSize::A4,
                  QPageLayout::Orientation orientation = QPageLayout::Portrait)
{
    TfrmReport report(std::make_unique<SnapshotDocumentSource>(document));
    // Set after construction on purpose: the constructor takes paper and orientation from the
    // saved page setup, and these two lines put the caller's choice in its place before the pages
    // are built.
    report.qrptDLLList.Paper = QPageSize(paper);
    report.qrptDLLList.Orientation = orientation;
    // A build that does not finish gives a default ReportPages, so callers that compare the page
    // count see the failure there.
    if (!report.buildPages())
        return {};
    return report.qrptDLLList.pages();
}

// The measure behind every width the tests compute. It must name the same font as the report's
// detail rows, or the expected cuts and column positions shift away from the printed ones.
QFontMetricsF detailMetrics()
{
    return QFontMetricsF(reportFont("MS Sans Serif", 11));
}

/** A path at least `width` design pixels wide in the detail font, and less than a character more. */
QString pathOfAtLeast(double width)
{
    // The result runs "/opt/abcdefghi/abcdefghi/..." and stops at the first length that reaches
    // the width. A shorter result is therefore always the start of a longer one, and a width below
    // that of "/opt/" gives just "/opt/".
    QString path = "/opt/";
    for (int i = 0; detailMetrics().horizontalAdvance(path) < width; ++i)
        path += QChar(i % 10 == 9 ? '/' : 'a' + i % 10);
    return path;
}

/**
 * A path exactly `width` design pixels wide in the detail font, or empty when none is found.
 * Font advances are whole 64ths of a pixel and add up, so the path is found by making change.
 */
QString pathOfWidth(double width)
{
    const QFontMetricsF fm = detailMetrics();
    const QString prefix = "/opt/";
    const QString coins = "xabcdefghijklmnopqrstuvwyz0123456789._-";
    // Works in whole 64ths so that sums can index a table: 800 pixels are 51200 units.
    const auto units = [](double pixels) { return static_cast<int>(std::lround(pixels * 64)); };
    // What the coins must add up to once the prefix is paid for. It is negative when the prefix
    // alone is wider than asked, and then there is no answer.
    const int target = units(width - fm.horizontalAdvance(prefix));
    if (target < 0)
        return {};
    // Entry s holds the index in `coins` of the character that completes a sum of s units, or -1
    // while s cannot be reached.
    std::vector<int> last(static_cast<std::size_t>(target) + 1, -1); // the coin that reached each sum
    // Marks the empty sum as reachable, the start of every chain. The value is not used as a coin,
    // because the walk back ends at sum 0.
    last[0] = 0;
    // Sums are filled in rising order, so each smaller sum is settled before it is looked up. With
    // advances of 6 and 7 units, 13 is reached because 13 - 6 = 7 is. The inner loop stops at the
    // first coin that works, which gives the front of `coins` preference.
    for (int sum = 1; sum <= target; ++sum)
        for (int c = 0; c < coins.size() && last[static_cast<std::size_t>(sum)] < 0; ++c) {
            // A character of no width leaves rest equal to sum, whose entry is still -1, so it is
            // not chosen and the walk back below shrinks at every step.
            const int rest = sum - units(fm.horizontalAdvance(coins[c]));
            if (rest >= 0 && last[static_cast<std::size_t>(rest)] >= 0)
                last[static_cast<std::size_t>(sum)] = c;
        }
    if (last[static_cast<std::size_t>(target)] < 0)
        return {};
    QString path = prefix;
    // Follows the table from the target down to 0, appending the coin recorded for each sum and
    // subtracting its width. The characters come out last coin first, which does not matter since
    // only the total width counts.
    for (int sum = target; sum > 0;) {
        const QChar coin = coins[last[static_cast<std::size_t>(sum)]];
        path += coin;
        sum -= units(fm.horizontalAdvance(coin));
    }
    // Measures the finished text as a whole: kerning or rounding can make it differ from the sum
    // of its characters, and a path that is not exact would blur the edge the caller wants to
    // test.
    return fm.horizontalAdvance(path) == width ? path : QString();
}

// The detail rows begin 81 design pixels from the top of the page; lines above that are the title,
// the caption and the column headings.
constexpr int kBodyTop = 50 + 31;
// Distance from one detail row to the next, used to turn a text's top into a row number.
constexpr int kRowHeight = 20;

/** The detail rows of all pages, each its texts joined by "|", a blank row as "". */
QStringList detailRows(const ReportPages& pages)
{
    QStringList rows;
    for (const auto& page : pages.pages) {
        const auto lines = pageLines(page);
        QStringList pageRows;
        for (const auto& [top, texts] : lines) {
            // Leaves out the headings above the body and the page number in the last 30 pixels of
            // the page.
            if (top < kBodyTop || top >= pages.designSize.height() - 30)
                continue;
            // Integer division absorbs a text's offset within its row: tops 81 to 100 are slot 0,
            // and 123 gives 42 / 20 = 2.
            const int slot = (top - kBodyTop) / kRowHeight;
            // A blank row prints no text, so it shows only as a gap in the slots. After slot 0, a
            // line in slot 2 first adds "" for slot 1. Blank rows at the very end of a page leave
            // no trace and are not reported.
            while (pageRows.size() <= slot)
                pageRows << QString();
            pageRows[slot] = texts.join('|');
        }
        rows << pageRows;
    }
    return rows;
}

/** The first column of each detail row. */
QStringList moduleColumn(const ReportPages& pages)
{
    QStringList names;
    // The text before the first bar: the module name, a group heading, or "" for a blank row.
    for (const QString& row : detailRows(pages))
        names << row.section('|', 0, 0);
    return names;
}

} // namespace

// Most layout tests call build(), which makes the pages at once without showing a form. The tests
// of the running form instead create it on the heap, show it under a DialogCloser and wait until
// its QPointer turns null. A slot ending in _data supplies the rows for the slot of the same name.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, so a form or dialog that fails
    // to close is reported against the test that opened it.
    void cleanup()
    {
        QCOMPARE(windowsLeft(), QStringList());
    }

    void initTestCase();
    void init();
    void comparisonGroups_data();
    void comparisonGroups();
    void emptyListIsOnePageWithHeadings_data();
    void emptyListIsOnePageWithHeadings();
    void snapshotRowsKeepTheListTexts();
    void pageBreakRepeatsHeadings();
    void longPathIsCutWithinThePage_data();
    void longPathIsCutWithinThePage();
    void longModuleNameIsCutBeforeUsage();
    void headingSaysWhatAndWhere_data();
    void headingSaysWhatAndWhere();
    void moduleColumnFitsTheLongestNameAndThePathTakesTheRest_data();
    void moduleColumnFitsTheLongestNameAndThePathTakesTheRest();
    void savedCopiesAreNamedAfterTheList();
    void previewIsShownThenTheFormCloses();
    void cancelShowsNoPreviewAndClosesTheForm();
    void errorWhileBuildingLetsTheNextReportStart();
    void failureOfTheQueuedBuildIsShownAndTheFormCloses();
    void pageTextIsDarkOnWhiteWhateverThePalette_data();
    void pageTextIsDarkOnWhiteWhateverThePalette();
    void pageSetupBuildsTheReportForItsPaper_data();
    void pageSetupBuildsTheReportForItsPaper();
    void cancelledPageSetupKeepsThePages();
    void pageSetupDialogOffersThePapers_data();
    void pageSetupDialogOffersThePapers();
    void rememberedPageSetupPassesOverStrangeSettings_data();
    void rememberedPageSetupPassesOverStrangeSettings();
};

// Runs once before the tests. If the check fails Qt Test runs none of them, which matters because
// init() deletes settings.
void TestReport::initTestCase()
{
#ifndef _WIN32
    // (On Windows the settings are the registry of the tests' own Wine prefix.)
    QVERIFY2(settingsAreTheTestsOwn(), "run through ctest, which gives the test a settings folder of its own");
#endif
}

// Runs before each test function and data row. New reports start from the saved page setup, so a
// paper kept by an earlier test would otherwise change the page sizes of the next. Removing the
// group removes the keys under it.
void TestReport::init()
{
    QSettings(QStringLiteral("Tessaly"), QStringLiteral("Tessaly")).remove(QStringLiteral("report"));
}

// The expected rows show the rule: groups print in the order added, deleted, increase, decrease,
// with a blank row between them. An empty group keeps its heading when a later group has modules,
// and the headings stop at the last group that has any.
void TestReport::comparisonGroups_data()
{
    QTest::addColumn<std::vector<ModuleSpec>>("modules");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("all deleted") << std::vector<ModuleSpec>{{"A", chDeleted}, {"B", chDeleted}}
                                 << QStringList{"ADDED...", "", "DELETED...", "A", "B"};
    // Modules in the last group alone bring out all four headings, three of them with nothing
    // below.
    QTest::newRow("all decrease")
        << std::vector<ModuleSpec>{{"A", chDecrease}, {"B", chDecrease}}
        << QStringList{"ADDED...", "", "DELETED...", "", "INCREASE...", "", "DECREASE...", "A", "B"};
    // The list is in nearly the reverse of the printed order, so the groups have to be gathered; D
    // and E stay in list order within theirs.
    QTest::newRow("all four groups")
        << std::vector<ModuleSpec>{{"A", chDecrease}, {"B", chIncrease}, {"C", chDeleted}, {"D", chAdded}, {"E", chAdded}}
        << QStringList{"ADDED...", "D", "E", "", "DELETED...", "C", "", "INCREASE...", "B", "", "DECREASE...", "A"};
    QTest::newRow("A deleted, B added, C increase, D added")
        << std::vector<ModuleSpec>{{"A", chDeleted}, {"B", chAdded}, {"C", chIncrease}, {"D", chAdded}}
        << QStringList{"ADDED...", "B", "D", "", "DELETED...", "A", "", "INCREASE...", "C"};
    QTest::newRow("only added") << std::vector<ModuleSpec>{{"A", chAdded}} << QStringList{"ADDED...", "A"};
}

void TestReport::comparisonGroups()
{
    QFETCH(std::vector<ModuleSpec>, modules);
    QFETCH(QStringList, rows);
    const ReportPages pages = build(makeDocument(true, modules));
    QCOMPARE(pages.pages.size(), std::size_t(1));
    QCOMPARE(moduleColumn(pages), rows);
    QVERIFY(findItem(pages.pages[0], "Tessaly - DLL Comparison Results."));
    // The title of the pages is that of the usage list even for a comparison, while the heading
    // printed on the paper differs.
    QCOMPARE(pages.title, QString("Tessaly - DLL Usage List"));
    // Heading rows carry their text alone, in the detail font.
    const auto* heading = findItem(pages.pages[0], "ADDED...");
    QVERIFY(heading);
    QVERIFY(!heading->font.bold());
    QCOMPARE(heading->rect.left(), 3.0);
    // The list is searched for the whole joined row, so a usage or size printed beside the heading
    // would give "ADDED...|..." and fail.
    QVERIFY(detailRows(pages).contains("ADDED..."));
}

void TestReport::emptyListIsOnePageWithHeadings_data()
{
    QTest::addColumn<bool>("comparison");
    QTest::addColumn<QString>("heading");
    QTest::newRow("empty snapshot") << false << "Tessaly - DLL Usage List";
    QTest::newRow("empty comparison") << true << "Tessaly - DLL Comparison Results.";
}

void TestReport::emptyListIsOnePageWithHeadings()
{
    QFETCH(bool, comparison);
    QFETCH(QString, heading);
    const ReportPages pages = build(makeDocument(comparison, {}));
    QCOMPARE(pages.pages.size(), std::size_t(1));
    const auto lines = pageLines(pages.pages[0]);
    // Title, caption, column headings and page number. A fifth line would mean that a detail row
    // was printed for an empty list.
    QCOMPARE(lines.size(), std::size_t(4));
    QCOMPARE(lines.begin()->second, QStringList{heading});
    // Under the title, what the list is: its caption, here of no module at the epoch.
    QCOMPARE(std::next(lines.begin())->second,
             QStringList{QString::fromStdString(listCaption(comparison, 0, 0))});
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    QCOMPARE(std::next(lines.begin(), 2)->second, (QStringList{"Module", "Usage", "Size", "File Date", "Full Path"}));
    // The map is ordered by top, so its last entry is the lowest line of the page, the page
    // number.
    QCOMPARE(lines.rbegin()->second, QStringList{"1"});
    const auto* title = findItem(pages.pages[0], heading);
    QCOMPARE(title->color, QColor(0, 0, 128));
    QVERIFY(title->font.bold() && title->font.underline());
    QCOMPARE(title->font.pixelSize(), 16);
}

// Formats the expected texts with formatModuleRow(), so the test holds the report to the same
// wording as that function and does not spell out number or date formats.
void TestReport::snapshotRowsKeepTheListTexts()
{
    SnapshotDocument document = makeDocument(false, {{"LIBC.SO.6", chAdded, 12}, {"LIBGONE.SO", chAdded, 3}});
    document.fileDates.erase("/usr/lib/libgone.so"); // no file: the date stays empty
    const ReportPages pages = build(document);
    const ModuleRowTexts libc = formatModuleRow("LIBC.SO.6", *document.modules->Objects(0), platform::LocalDate{2024, 5, 17});
    const ModuleRowTexts gone = formatModuleRow("LIBGONE.SO", *document.modules->Objects(1), std::nullopt);
    // The second row has four texts, not five: a missing date puts no item on the page at all. An
    // item with empty text would show as two bars in a row.
    QCOMPARE(detailRows(pages),
             (QStringList{QStringList{"LIBC.SO.6", QString::fromStdString(libc.usage), QString::fromStdString(libc.size),
                                      QString::fromStdString(libc.fileDate), "/usr/lib/libc.so.6"}
                              .join('|'),
                          QStringList{"LIBGONE.SO", QString::fromStdString(gone.usage), QString::fromStdString(gone.size),
                                      "/usr/lib/libgone.so"}
                              .join('|')}));
    const auto& page = pages.pages[0];
    const auto* usage = findItem(page, QString::fromStdString(libc.usage));
    // With names this short the columns stand at their designed places: usage at 93, date at 228,
    // path at 338.
    QCOMPARE(usage->rect.left(), 93.0);
    const auto* size = findItem(page, QString::fromStdString(libc.size));
    // Size is right-aligned, so its right edge is the fixed one and its left edge moves with the
    // number of digits.
    QCOMPARE(size->rect.right(), 216.0);
    QCOMPARE(size->alignment, int(Qt::AlignRight));
    QCOMPARE(findItem(page, "/usr/lib/libc.so.6")->rect.left(), 338.0);
    QCOMPARE(findItem(page, QString::fromStdString(libc.fileDate))->rect.left(), 228.0);
}

void TestReport::pageBreakRepeatsHeadings()
{
    std::vector<ModuleSpec> modules;
    // Zero-padded to three digits, M000 to M099.
    for (int i = 0; i < 100; ++i)
        modules.push_back({QString("M%1").arg(i, 3, 10, QChar('0')), chAdded});
    const ReportPages pages = build(makeDocument(false, modules));
    // 100 rows fill two pages of 45 and leave 10 for the third.
    QCOMPARE(pages.pages.size(), std::size_t(3)); // 45 rows to an A4 page
    for (std::size_t p = 0; p < pages.pages.size(); ++p) {
        const auto lines = pageLines(pages.pages[p]);
        QCOMPARE(lines.begin()->second, QStringList{"Tessaly - DLL Usage List"});
        QCOMPARE(std::next(lines.begin(), 2)->second.first(), QString("Module"));
        QCOMPARE(lines.rbegin()->second, QStringList{QString::number(p + 1)});
    }
    QStringList expected;
    for (const auto& m : modules)
        expected << m.name;
    // The rows of all pages joined must equal the list, so a row lost or printed twice at a page
    // break fails here.
    QCOMPARE(moduleColumn(pages), expected);
}

void TestReport::longPathIsCutWithinThePage_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cut");
    // Exactly 800 pixels, so the same path can be tried on a paper with room for it and on one
    // without. It is empty when this font allows no such path, which the test reports by its
    // length check.
    const QString wide = pathOfWidth(800);
    QTest::newRow("short path") << int(QPageSize::A4) << "/opt/x.so" << false;
    // The path takes the rest of the paper's width, however wide the paper.
    QTest::newRow("800 wide on wide paper: whole") << int(QPageSize::A2) << wide << false;
    QTest::newRow("800 wide on A4: cut") << int(QPageSize::A4) << wide << true;
    QTest::newRow("path far beyond the page") << int(QPageSize::A4) << "/opt/" + QString(400, QChar('x')) + ".so" << true;
}

void TestReport::longPathIsCutWithinThePage()
{
    QFETCH(int, paper);
    QFETCH(QString, path);
    QFETCH(bool, cut);
    QVERIFY2(path.size() > 1, "no path of exactly 800 pixels in this font");
    const ReportPages pages = build(makeDocument(false, {{"X.SO", chAdded, 1, path}}),
                                    static_cast<QPageSize::PageSizeId>(paper));
    // The path is the last text of the row. value(0) gives an empty string when there are no rows,
    // so the comparison fails instead of the access.
    const QString printed = detailRows(pages).value(0).section('|', -1);
    const double limit = fullPathLimit(pages.designSize.width(), 338);
    // The path may run from its column at 338 to the paper's edge, with no margin kept on the
    // right.
    QCOMPARE(limit, pages.designSize.width() - 338);
    if (!cut) {
        QCOMPARE(printed, path);
        return;
    }
    QVERIFY(printed.endsWith("..."));
    // What stands before the three dots must be the untouched start of the path.
    QVERIFY(path.startsWith(printed.chopped(3)));
    const ReportTextItem* item = findItem(pages.pages[0], printed);
    QVERIFY(item);
    QVERIFY(item->rect.right() <= 338 + limit);
    QVERIFY(detailMetrics().horizontalAdvance(printed) <= limit);
}

void TestReport::longModuleNameIsCutBeforeUsage()
{
    const QString name = "LIBABSL_RANDOM_INTERNAL_DISTRIBUTION_TEST_UTIL.SO.20220623.0.0";
    const ReportPages pages = build(makeDocument(false, {{name, chAdded}}));
    const auto& page = pages.pages[0];
    const ReportTextItem* module = nullptr;
    // Finds the module cell by place, since its text is cut and not known in advance. The check on
    // the top passes over the column heading.
    for (const auto& item : page)
        if (item.rect.left() == 3.0 && item.rect.top() > kBodyTop)
            module = &item;
    QVERIFY(module);
    QVERIFY(module->text.endsWith("..."));
    QVERIFY(name.startsWith(module->text.chopped(3)));
    // The module column takes at most a third of the page; the usage stands after it.
    QVERIFY(module->rect.right() <= pages.designSize.width() / 3 + 3);
    // Usage is printed padded with blanks to four characters, so 1 is searched for as "   1".
    const ReportTextItem* usage = findItem(page, "   1");
    QVERIFY(usage);
    QVERIFY(module->rect.right() < usage->rect.left());
    // The limit grows with the page without a ceiling: 2000 - 338 = 1662.
    QCOMPARE(fullPathLimit(2000, 338), 2000.0 - 338);
}

void TestReport::headingSaysWhatAndWhere_data()
{
    QTest::addColumn<bool>("comparison");
    QTest::addColumn<QString>("line");
    // The separator is given as UTF-8 bytes, so the test does not depend on the encoding the
    // source is compiled in.
    const QString dot = QString::fromUtf8(" \xC2\xB7 ");
    const QString caption = QString::fromStdString(platform::formatDateTime(46000.5));
    QTest::newRow("snapshot: caption, host and note")
        << false << "2 modules at " + caption + dot + "host web-07" + dot + "3 processes could not be read when the list was taken.";
    QTest::newRow("comparison: names newer and older")
        << true << "Comparison: 2 modules at " + caption + dot + "newer: 9 at then; older: 8 at before" + dot + "host web-07" +
                       dot + "3 processes could not be read when the list was taken.";
}

void TestReport::headingSaysWhatAndWhere()
{
    QFETCH(bool, comparison);
    QFETCH(QString, line);
    SnapshotDocument document = makeDocument(comparison, {{"A.SO", chAdded}, {"B.SO", chAdded}});
    document.createdAt = 46000.5;
    document.host = "web-07";
    document.unreadableProcesses = 3;
    // Only a comparison has a newer and an older list, and its expected line names them between
    // the caption and the host.
    if (comparison) {
        document.newer = "9 at then";
        document.older = "8 at before";
    }
    // On a landscape page the whole line fits; a narrower page cuts it to end within the paper.
    const ReportPages pages = build(document, QPageSize::A4, QPageLayout::Landscape);
    // The line must be on every page. On failure the message shows the second line actually
    // printed, next to which the expected one can be read.
    for (const auto& page : pages.pages)
        QVERIFY2(findItem(page, line), qPrintable(std::next(pageLines(page).begin())->second.join('|')));
}

void TestReport::moduleColumnFitsTheLongestNameAndThePathTakesTheRest_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("beyondAThird");
    QTest::newRow("portrait, name within a third") << int(QPageLayout::Portrait) << false;
    QTest::newRow("portrait, name beyond a third") << int(QPageLayout::Portrait) << true;
    QTest::newRow("landscape, name within a third") << int(QPageLayout::Landscape) << false;
    QTest::newRow("landscape, name beyond a third") << int(QPageLayout::Landscape) << true;
}

// The rule in the detail font's own metrics, whatever font the platform gives for it: the
// module column is as wide as the longest name, up to a third of the page as turned, and the
// path runs from its column to the paper's edge, cut only where it would pass it.
void TestReport::moduleColumnFitsTheLongestNameAndThePathTakesTheRest()
{
    QFETCH(int, orientation);
    QFETCH(bool, beyondAThird);
    const auto turned = QPageLayout::Orientation(orientation);
    const QFontMetricsF fm = detailMetrics();
    // A first build only to learn the width of the page as turned.
    const double band = build(makeDocument(false, {{"A.SO", chAdded}}), QPageSize::A4, turned).designSize.width();
    const double third = band / 3;
    // A name some characters short of a third (still wider than the column as designed), or past it.
    QString name = "LIB";
    // Letters follow the length, so "LIB" grows to "LIBDEF...". The ending is measured along, and
    // the finished name passes the goal by less than one letter. The 40 pixels keep it clearly on
    // one side of the third.
    while (fm.horizontalAdvance(name + ".SO") < (beyondAThird ? third + 40 : third - 40))
        name += QChar(char('A' + name.size() % 26));
    name += ".SO";
    // The designed column is 90 pixels wide, from 3 to 93. A narrower name would not widen it and
    // the test would prove nothing.
    QVERIFY(fm.horizontalAdvance(name) > 90);

    // Built with the long name alone to find where the columns land, because the two test paths
    // can only be made once the room left for them is known.
    const ReportPages columns = build(makeDocument(false, {{name, chAdded}}), QPageSize::A4, turned);
    const ReportTextItem* usageHead = findItem(columns.pages[0], "Usage");
    const ReportTextItem* pathHead = findItem(columns.pages[0], "Full Path");
    QVERIFY(usageHead && pathHead);
    const double rest = band - pathHead->rect.left();
    // Aims three average characters short of the edge, since the last character added may be wider
    // than average. The check below makes sure that it did not overshoot.
    const QString fitting = pathOfAtLeast(rest - 3 * fm.averageCharWidth());
    const QString wider = pathOfAtLeast(rest + 1);
    QVERIFY(fm.horizontalAdvance(fitting) <= rest);

    const ReportPages pages = build(makeDocument(false, {{name, chAdded}, {"A.SO", chAdded, 1, fitting}, {"B.SO", chAdded, 1, wider}}),
                                    QPageSize::A4, turned);
    const auto& page = pages.pages[0];
    // The added modules have shorter names and must not move the columns, or the widths computed
    // from the first build would not hold for this one.
    QCOMPARE(findItem(page, "Usage")->rect.left(), usageHead->rect.left());
    QCOMPARE(findItem(page, "Full Path")->rect.left(), pathHead->rect.left());
    const ReportTextItem* module = nullptr;
    for (const auto& item : page)
        if (item.rect.left() == 3.0 && item.text.startsWith("LIB"))
            module = &item;
    QVERIFY(module);
    if (beyondAThird) {
        // Cut to end before the usage, which stands a third of the page from the margin.
        QVERIFY(module->text.endsWith("..."));
        QVERIFY(name.startsWith(module->text.chopped(3)));
        // The column is capped at a third of the page and starts at 3; one pixel either way allows
        // for rounding.
        QVERIFY(usageHead->rect.left() <= 3 + third + 1);
        QVERIFY(usageHead->rect.left() >= 3 + third - 1);
    } else {
        // Whole, and the usage follows it at the column gap, not further.
        QCOMPARE(module->text, name);
        const double end = 3 + fm.horizontalAdvance(name);
        QVERIFY2(usageHead->rect.left() >= end + 4 && usageHead->rect.left() <= end + 6,
                 qPrintable(QString("usage at %1, name ends at %2").arg(usageHead->rect.left()).arg(end)));
    }
    QVERIFY(module->rect.right() < usageHead->rect.left());
    // The path prints whole where it fits the rest; the one past it is cut to end within it.
    const ReportTextItem* whole = findItem(page, fitting);
    QVERIFY(whole);
    QCOMPARE(whole->rect.left(), pathHead->rect.left());
    const ReportTextItem* cut = nullptr;
    // The length test excludes a bare "...", whose empty remainder would count as the start of any
    // path. A cut module name begins with LIB, not "/opt/", and so does not match.
    for (const auto& item : page)
        if (item.text.endsWith("...") && item.text.size() > 3 && wider.startsWith(item.text.chopped(3)))
            cut = &item;
    QVERIFY(cut);
    QVERIFY(fm.horizontalAdvance(cut->text) <= rest);
    // The cut must not be wasteful either: less than three of the font's widest characters may be
    // left unused.
    QVERIFY(fm.horizontalAdvance(cut->text) > rest - 3 * fm.maxWidth());
    for (const auto& item : page)
        QVERIFY2(item.rect.right() <= band + 0.5, qPrintable(item.text));
}

// The name offered for a saved copy comes from the list's caption. In the last check the slashes
// and angle brackets become dashes, giving "..--b-x--b-", and then the leading dots and dashes go,
// leaving "b-x--b-".
void TestReport::savedCopiesAreNamedAfterTheList()
{
    SnapshotDocument document = makeDocument(false, {{"A.SO", chAdded}});
    document.createdAt = 46000.5;
    const ReportPages pages = build(document);
    QCOMPARE(pages.name, QString::fromStdString(listCaption(false, 1, 46000.5)));
    // The caption's slashes and colons are no part of a file name.
    const QString offered = QFileInfo(suggestedReportName(pages, ".pdf")).fileName();
    QCOMPARE(offered, QString::fromStdString(listCaption(false, 1, 46000.5)).replace('/', '-').replace(':', '-') + ".pdf");
    // No leading dot or dash: the name neither hides nor reads as an option.
    QCOMPARE(fileNameOf("../<b>x</b>"), QString("b-x--b-"));
}

void TestReport::previewIsShownThenTheFormCloses()
{
    // Has to exist before the form is shown: it rejects the preview, and without that the preview
    // would stay open and the wait below would run out.
    DialogCloser closer;
    const SnapshotDocument document = makeDocument(false, {{"A", chAdded}, {"B", chAdded}});
    // The form deletes itself when it is done. The test must not delete it, and learns of its end
    // by the QPointer turning null.
    QPointer<TfrmReport> form = new TfrmReport(std::make_unique<SnapshotDocumentSource>(document));
    QVERIFY(TfrmReport::building()); // a second Print now does nothing
    QCOMPARE(form->windowTitle(), QString("Report"));
    form->show();
    // Keeps the event loop running while it waits, which the queued build and the closing of the
    // preview both need.
    QTRY_VERIFY(form.isNull());
    QCOMPARE(closer.previews, QStringList{"Tessaly List..."});
    QCOMPARE(QRPrinter().ProgressCaption, QString("Building Report..."));
    QVERIFY(!TfrmReport::building());
}

void TestReport::cancelShowsNoPreviewAndClosesTheForm()
{
    DialogCloser closer;
    std::vector<ModuleSpec> modules;
    for (int i = 0; i < 500; ++i)
        modules.push_back({QString("M%1").arg(i), chAdded});
    const SnapshotDocument document = makeDocument(false, modules);
    QPointer<TfrmReport> form = new TfrmReport(std::make_unique<SnapshotDocumentSource>(document));
    // Lowered so that the click at row 30 is noticed long before the 500 rows are through.
    form->qrptDLLList.rowsPerProgressCheck = 10;
    // A copy of the form's own handler. The replacement calls it first, so the report still gets
    // its rows while the test watches the count.
    const auto need = form->qrptDLLList.OnNeedData;
    QString progressText;
    // The other locals are captured by reference. That holds because the test waits for the form
    // to be gone before they leave scope.
    form->qrptDLLList.OnNeedData = [&, need](bool& more) {
        need(more);
        if (RowsPrinted == 30) {
            auto* progress = qobject_cast<TQRProgressForm*>(TQuickReport::activeProgress());
            // On failure this returns from the lambda only. progressText then stays empty and the
            // comparison after the wait fails as well.
            QVERIFY(progress);
            progressText = progress->windowTitle() + " " + progress->lblTitle->text();
            progress->btnCancel->click();
        }
    };
    form->show();
    QTRY_VERIFY(form.isNull());
    QCOMPARE(progressText, QString("Building Report... Building: Tessaly - DLL Usage List"));
    QVERIFY(closer.previews.isEmpty());
    QVERIFY(RowsPrinted < 500);
    QVERIFY(!TfrmReport::building());
}

void TestReport::errorWhileBuildingLetsTheNextReportStart()
{
    DialogCloser closer;
    const SnapshotDocument document = makeDocument(false, {{"A", chAdded}});
    TfrmReport form(std::make_unique<SnapshotDocumentSource>(document));
    form.qrptDLLList.OnNeedData = [](bool&) { throw std::runtime_error("source gone"); };
    // FormShow() is called directly, not through the event loop, so the exception reaches the
    // test. The form is still alive at the next line, which shows that the building state is given
    // up by the failure and not by the destructor.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, form.FormShow());
    QVERIFY(!TfrmReport::building());
    QVERIFY(closer.previews.isEmpty());
}

void TestReport::failureOfTheQueuedBuildIsShownAndTheFormCloses()
{
    DialogCloser closer;
    const SnapshotDocument document = makeDocument(false, {{"A", chAdded}});
    QPointer<TfrmReport> form = new TfrmReport(std::make_unique<SnapshotDocumentSource>(document));
    // Here the exception arises inside the event loop, where no caller could catch it; it has to
    // end as a message box, which the closer records and rejects.
    form->qrptDLLList.OnNeedData = [](bool&) { throw std::runtime_error("source gone"); };
    // The build runs from the event loop, after show() has returned.
    form->show();
    QTRY_VERIFY(form.isNull());
    QCOMPARE(closer.messages, QStringList{"source gone"});
    QVERIFY(closer.previews.isEmpty());
    QVERIFY(!TfrmReport::building());
}

void TestReport::pageTextIsDarkOnWhiteWhateverThePalette_data()
{
    QTest::addColumn<QColor>("windowText");
    QTest::addColumn<QColor>("window");
    QTest::newRow("light desktop") << QColor(Qt::black) << QColor(240, 240, 240);
    QTest::newRow("dark desktop") << QColor(230, 230, 230) << QColor(30, 30, 30);
    QTest::newRow("odd colours") << QColor(255, 255, 0) << QColor(0, 0, 128);
}

void TestReport::pageTextIsDarkOnWhiteWhateverThePalette()
{
    QFETCH(QColor, windowText);
    QFETCH(QColor, window);
    const QPalette before = QApplication::palette();
    // The palette belongs to the whole application, and a failing QVERIFY returns at once. The
    // guard puts it back on every way out, so later tests see the original colours.
    const auto restore = qScopeGuard([before] { QApplication::setPalette(before); });
    QPalette desktop = before;
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        desktop.setColor(role, windowText);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        desktop.setColor(role, window);
    QApplication::setPalette(desktop);

    const ReportPages pages = build(makeDocument(true, {{"A", chAdded}, {"B", chDeleted}, {"C", chIncrease}}));
    QVERIFY(!pages.pages.empty());
    int items = 0;
    for (const auto& page : pages.pages)
        for (const auto& item : page) {
            // Counted so that pages without any text cannot pass the loop unnoticed.
            ++items;
            // Each text reads on white paper: dark enough, whatever the desktop's colours.
            QVERIFY2(item.color.lightness() < 128, qPrintable(item.text + " in " + item.color.name()));
        }
    QVERIFY(items > 0);
}

void TestReport::pageSetupBuildsTheReportForItsPaper_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<bool>("landscape");
    // The same path is cut or whole depending on the width alone: upright A4 and Legal are too
    // narrow for it, while their landscape forms and A3 have room.
    QTest::addColumn<bool>("pathCut"); // a path 600 design pixels wide
    QTest::newRow("A4 upright") << int(QPageSize::A4) << false << true;
    QTest::newRow("A4 landscape") << int(QPageSize::A4) << true << false;
    QTest::newRow("Letter landscape") << int(QPageSize::Letter) << true << false;
    QTest::newRow("Legal upright") << int(QPageSize::Legal) << false << true;
    QTest::newRow("Legal landscape") << int(QPageSize::Legal) << true << false;
    QTest::newRow("A3 upright") << int(QPageSize::A3) << false << false;
}

void TestReport::pageSetupBuildsTheReportForItsPaper()
{
    QFETCH(int, paper);
    QFETCH(bool, landscape);
    QFETCH(bool, pathCut);
    const auto orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    const QString path = pathOfAtLeast(600);

    DialogCloser closer;
    // A comparison: built again, it starts from its first group.
    const SnapshotDocument document = makeDocument(true, {{"A", chDeleted, 1, path}, {"B", chAdded}});
    QPointer<TfrmReport> form = new TfrmReport(std::make_unique<SnapshotDocumentSource>(document));
    ReportPages pages;
    QSizeF paperOnScreen;
    bool applied = false;
    // Runs inside the open preview, after the first build. Pages and paper size are copied out
    // here because the form and the preview are gone by the time the checks run.
    closer.onPreview = [&](TQRPreview* preview) {
        applied = preview->applyPageSetup({QPageSize(static_cast<QPageSize::PageSizeId>(paper)), orientation});
        pages = form->qrptDLLList.pages();
        paperOnScreen = preview->pageView->paperPixels();
    };
    form->show();
    QTRY_VERIFY(form.isNull());
    QVERIFY(applied);

    QCOMPARE(pages.pageSize.id(), static_cast<QPageSize::PageSizeId>(paper));
    QCOMPARE(pages.orientation, orientation);
    QCOMPARE(pages.designSize, designSizeOf(QPageSize(static_cast<QPageSize::PageSizeId>(paper)), orientation));
    QCOMPARE(pages.designSize.width() > pages.designSize.height(), landscape);
    QCOMPARE(paperOnScreen.width() > paperOnScreen.height(), landscape);
    QCOMPARE(moduleColumn(pages), (QStringList{"ADDED...", "B", "", "DELETED...", "A"}));
    // The bands span the paper as it is turned: the page number sits in its middle.
    const ReportTextItem* pageNumber = findItem(pages.pages[0], "1");
    QVERIFY(pageNumber);
    QCOMPARE(pageNumber->rect.center().x(), pages.designSize.width() / 2);
    // A is the only deleted module and so the last row; it carries the long path as its last text.
    const QString printed = detailRows(pages).constLast().section('|', -1);
    QCOMPARE(printed != path, pathCut);

    // The next report starts from the page setup chosen.
    const QSettings settings(QStringLiteral("Tessaly"), QStringLiteral("Tessaly"));
    QCOMPARE(settings.value("report/paper").toString(), QPageSize::key(static_cast<QPageSize::PageSizeId>(paper)));
    QCOMPARE(settings.value("report/orientation").toString(), QString(landscape ? "landscape" : "portrait"));
    // Only constructed, not shown: the saved setup is taken over in the constructor, before any
    // build.
    const TfrmReport next(std::make_unique<SnapshotDocumentSource>(document));
    QCOMPARE(next.qrptDLLList.Paper.id(), static_cast<QPageSize::PageSizeId>(paper));
    QCOMPARE(next.qrptDLLList.Orientation, orientation);
}

void TestReport::cancelledPageSetupKeepsThePages()
{
    DialogCloser closer;
    std::vector<ModuleSpec> modules;
    for (int i = 0; i < 500; ++i)
        modules.push_back({QString("M%1").arg(i), chAdded});
    const SnapshotDocument document = makeDocument(false, modules);
    QPointer<TfrmReport> form = new TfrmReport(std::make_unique<SnapshotDocumentSource>(document));
    form->qrptDLLList.Paper = QPageSize(QPageSize::A4);
    form->qrptDLLList.rowsPerProgressCheck = 10;
    // Row 30 comes by in both builds. The flag lets the first one finish, so that there is a
    // preview, and cancels only the one started by the page setup.
    bool cancelling = false;
    const auto need = form->qrptDLLList.OnNeedData;
    form->qrptDLLList.OnNeedData = [&, need](bool& more) {
        need(more);
        if (cancelling && RowsPrinted == 30)
            qobject_cast<TQRProgressForm*>(TQuickReport::activeProgress())->btnCancel->click();
    };
    std::size_t pagesBefore = 0, pagesAfter = 0;
    // Starts as true, and the page counts as 0, so that a callback that did not run fails the
    // checks instead of passing them.
    bool applied = true;
    QString pageLabel;
    closer.onPreview = [&](TQRPreview* preview) {
        pagesBefore = form->qrptDLLList.pages().pages.size();
        cancelling = true;
        applied = preview->applyPageSetup({QPageSize(QPageSize::A3), QPageLayout::Landscape});
        pagesAfter = form->qrptDLLList.pages().pages.size();
        // Paper and orientation must both return to their former values along with the pages, or
        // the next build would use a setup the user had cancelled.
        QCOMPARE(form->qrptDLLList.pages().orientation, QPageLayout::Portrait);
        QCOMPARE(form->qrptDLLList.Paper.id(), QPageSize::A4);
        pageLabel = preview->lblPage->text();
    };
    form->show();
    QTRY_VERIFY(form.isNull());
    QVERIFY(!applied);
    QVERIFY(pagesBefore > 1);
    QCOMPARE(pagesAfter, pagesBefore);
    // With 45 rows to a page the 500 modules take 12 pages, so the label reads "Page 1 of 12" as
    // before.
    QCOMPARE(pageLabel, QString("Page 1 of %1").arg(pagesBefore));
    // init() cleared the group, so the key could only come from saving the cancelled setup.
    QVERIFY(!QSettings(QStringLiteral("Tessaly"), QStringLiteral("Tessaly")).contains("report/orientation"));
}

void TestReport::pageSetupDialogOffersThePapers_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("choices");
    QTest::newRow("Letter landscape") << int(QPageSize::Letter) << true << 4;
    QTest::newRow("A4 upright") << int(QPageSize::A4) << false << 4;
    // A paper outside the four standard ones is added to the list as a fifth, so the dialog can
    // show the current setup without changing it.
    QTest::newRow("a printer's B5, offered besides") << int(QPageSize::B5) << false << 5;
}

void TestReport::pageSetupDialogOffersThePapers()
{
    QFETCH(int, paper);
    QFETCH(bool, landscape);
    QFETCH(int, choices);
    const auto id = static_cast<QPageSize::PageSizeId>(paper);
    // Used without being shown: the test works on its controls and reads the result through
    // setup().
    TQRPageSetupDialog dialog({QPageSize(id), landscape ? QPageLayout::Landscape : QPageLayout::Portrait});
    QCOMPARE(dialog.cbPaper->count(), choices);
    for (const QPageSize::PageSizeId offered : {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3})
        QVERIFY(dialog.cbPaper->findData(int(offered)) >= 0);
    QCOMPARE(dialog.cbPaper->currentData().toInt(), paper);
    QCOMPARE(dialog.rbLandscape->isChecked(), landscape);
    QCOMPARE(dialog.rbPortrait->isChecked(), !landscape);
    // As shown, the dialog gives back what it was given; then what the user picks.
    QCOMPARE(dialog.setup().paper.id(), id);
    QCOMPARE(dialog.setup().orientation, landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Picks a paper different from each row's own, and the next line checks the other orientation
    // button, so both halves of the result have to change.
    dialog.cbPaper->setCurrentIndex(dialog.cbPaper->findData(int(QPageSize::Legal)));
    (landscape ? dialog.rbPortrait : dialog.rbLandscape)->setChecked(true);
    QCOMPARE(dialog.setup().paper.id(), QPageSize::Legal);
    QCOMPARE(dialog.setup().orientation, landscape ? QPageLayout::Portrait : QPageLayout::Landscape);
}

void TestReport::rememberedPageSetupPassesOverStrangeSettings_data()
{
    QTest::addColumn<QVariant>("paper");
    QTest::addColumn<QVariant>("orientation");
    QTest::addColumn<int>("expectedPaper");
    QTest::addColumn<bool>("expectedLandscape");
    // An invalid QVariant stands for a key that is not written at all.
    QTest::newRow("nothing kept") << QVariant() << QVariant() << int(QPageSize::B5) << false;
    QTest::newRow("Legal landscape kept") << QVariant("Legal") << QVariant("landscape") << int(QPageSize::Legal) << true;
    QTest::newRow("paper in another case") << QVariant("a3") << QVariant("portrait") << int(QPageSize::A3) << false;
    // Each key is judged by itself: the unknown paper falls back to the default given, the unknown
    // orientation to portrait.
    QTest::newRow("a paper not offered") << QVariant("Tabloid") << QVariant("sideways") << int(QPageSize::B5) << false;
    QTest::newRow("not texts") << QVariant(42) << QVariant(QStringList{"a", "b"}) << int(QPageSize::B5) << false;
}

void TestReport::rememberedPageSetupPassesOverStrangeSettings()
{
    QFETCH(QVariant, paper);
    QFETCH(QVariant, orientation);
    QFETCH(int, expectedPaper);
    QFETCH(bool, expectedLandscape);
    {
        // The enclosing block destroys this object before the setup is read, and the destructor
        // writes out what is still pending.
        QSettings settings(QStringLiteral("Tessaly"), QStringLiteral("Tessaly"));
        if (paper.isValid())
            settings.setValue("report/paper", paper);
        if (orientation.isValid())
            settings.setValue("report/orientation", orientation);
    }
    // The argument is the paper to use when none is remembered. B5 is not among the four standard
    // papers, so a result of B5 can only be the fallback.
    const PageSetup setup = rememberedPageSetup(QPageSize(QPageSize::B5));
    QCOMPARE(setup.paper.id(), static_cast<QPageSize::PageSizeId>(expectedPaper));
    QCOMPARE(setup.orientation, expectedLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// Creates the QApplication that the fonts, forms and DialogCloser need before it runs the slots.
// The class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestReport)
#include "test_Report.moc"
