// The band report engine: layout of bands on pages, the need-data run, Cancel, preview, report files.
#include "NoWindowLeft.h"
#include "ReportTestTools.h"

#include "report/ReportEngine.h"
#include "report/ReportWindows.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/** A small report of numbered rows: "Head" over "Col", detail "row N", page number at the foot. */
struct NumberedReport {
    TQuickReport report;
    // The bands point at one another and at the labels below, and the handlers capture `this`. A
    // NumberedReport must therefore stay where it was constructed; a copy would still refer to the
    // first one.
    TQRBand header, columns, detail, footer;
    TQRLabel title, caption, cell, right;
    TQRSysData pageNumber;
    int rows = 0;
    // The row being printed, counted from 0. It moves on in AfterDetail, not in OnNeedData, so the
    // captions and the count stay in step.
    int next = 0;
    QStringList events;

    explicit NumberedReport(int rowCount) : rows(rowCount)
    {
        title.Caption = "Head";
        title.AlignToBand = true;
        caption.Caption = "Col";
        caption.Left = 3;
        cell.Left = 3;
        cell.Top = 3;
        // Left 168 plus width 48 puts the right edge at 216, which labelsAlign expects. AutoSize
        // is off so that the box keeps this width whatever the number in it.
        right.Left = 168;
        right.Width = 48;
        right.AutoSize = false;
        right.Alignment = taRightJustify;
        right.Top = 3;
        pageNumber.AlignToBand = true;
        pageNumber.AutoSize = false;
        pageNumber.Width = 43;
        pageNumber.Height = 17;
        pageNumber.Alignment = taCenter;
        pageNumber.Top = 7;
        for (TQRLabel* label : std::initializer_list<TQRLabel*>{&title, &caption, &cell, &right, &pageNumber})
            label->Font.setPixelSize(11);
        // The third value links a band to the one that follows it: header, columns, detail,
        // footer. Header and columns together take 30 + 31 = 61 pixels, so the first detail row
        // starts at 61.
        header = {rbPageHeader, 30, &columns, {&title}};
        columns = {rbColumnHeader, 31, &detail, {&caption}};
        detail = {rbDetail, 20, &footer, {&cell, &right}};
        footer = {rbPageFooter, 30, nullptr, {&pageNumber}};
        // The detail band is listed before the column header on purpose to differ from the printed
        // order: pages must still show "Head", then "Col", then the rows.
        report.Bands = {&header, &detail, &columns, &footer};
        report.Paper = QPageSize(QPageSize::A4);
        report.ReportTitle = "Numbers";
        // Starting again from row 0 here lets the same report be built a second time, as Relayout
        // does, with the same rows.
        report.BeforePrint = [this](bool&) {
            events << "before";
            next = 0;
        };
        // Asked once more than there are rows: with 2 rows the calls see `next` at 0, 1 and 2, and
        // the last one answers false. The captions are set even then, but that row must not be
        // printed.
        report.OnNeedData = [this](bool& more) {
            events << "need";
            more = next < rows;
            cell.Caption = QString("row %1").arg(next);
            right.Caption = QString::number(next);
        };
        report.AfterDetail = [this] {
            events << "after";
            ++next;
        };
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once for each of its rows.
class TestReportEngine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test and each data row, so a window left open is charged to
    // the test that opened it.
    void cleanup()
    {
        QCOMPARE(windowsLeft(), QStringList());
    }

    void initTestCase();
    void pagesRepeatHeadersAndNumberFromOne_data();
    void pagesRepeatHeadersAndNumberFromOne();
    void detailRowsNeverReachTheFooter();
    void eventsRunInOrder();
    void labelsAlign();
    void beforePrintCanStopTheBuild();
    void cancelDiscardsPages();
    void previewShowsPagesAndDiscardsThemWhenClosed();
    void cancelInProgressWindowShowsNoPreview();
    void previewNavigates();
    void fitText_data();
    void fitText();
    void saveAndLoadKeepEveryText_data();
    void saveAndLoadKeepEveryText();
    void damagedFileIsRefused_data();
    void damagedFileIsRefused();
    void previewKeepsItsPagesWhenLoadFails();
    void pageSetupIsOfferedOnlyForPagesItCanBuild();
    void pdfIntoMissingFolderFails();
    void withoutPrinterPdfIsOffered();
};

// Runs once before the tests; if it fails, Qt Test runs none of them, so they cannot go on with
// settings that are not their own.
void TestReportEngine::initTestCase()
{
#ifndef _WIN32
    // (On Windows the settings are the registry of the tests' own Wine prefix.)
    QVERIFY2(settingsAreTheTestsOwn(), "run through ctest, which gives the test a settings folder of its own");
#endif
}

void TestReportEngine::pagesRepeatHeadersAndNumberFromOne_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    // A4 under the report's margins holds 46 rows of 20 pixels between headers (61) and footer (30).
    QTest::newRow("no rows") << 0 << 1;
    QTest::newRow("one row") << 1 << 1;
    // 61 + 46 * 20 + 30 = 1011 pixels fill the page; a 47th row would need 1031 and has to start
    // page 2.
    QTest::newRow("a full page") << 46 << 1;
    QTest::newRow("one row more than a page") << 47 << 2;
    // Four full pages take 4 * 46 = 184 rows, which leaves 16 for the fifth.
    QTest::newRow("many pages") << 200 << 5;
}

void TestReportEngine::pagesRepeatHeadersAndNumberFromOne()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    NumberedReport r(rows);
    QVERIFY(r.report.Prepare());
    const auto& built = r.report.pages();
    QCOMPARE(static_cast<int>(built.pages.size()), pages);
    QStringList details;
    for (std::size_t p = 0; p < built.pages.size(); ++p) {
        const auto lines = pageLines(built.pages[p]);
        QVERIFY(!lines.empty());
        QCOMPARE(lines.begin()->second, QStringList{"Head"});
        QCOMPARE(std::next(lines.begin())->second, QStringList{"Col"});
        // The index p counts from 0 and the printed number from 1, so the last line of the first
        // page reads "1".
        QCOMPARE(lines.rbegin()->second, QStringList{QString::number(p + 1)});
        for (const auto& item : built.pages[p])
            if (item.text.startsWith("row "))
                details << item.text;
    }
    QStringList expected;
    for (int i = 0; i < rows; ++i)
        expected << QString("row %1").arg(i);
    // Comparing the whole list in order catches a row lost, doubled or moved where one page ends
    // and the next begins.
    QCOMPARE(details, expected);
}

void TestReportEngine::detailRowsNeverReachTheFooter()
{
    NumberedReport r(120);
    QVERIFY(r.report.Prepare());
    const auto& built = r.report.pages();
    const double footerTop = built.designSize.height() - r.footer.Height;
    for (std::size_t p = 0; p < built.pages.size(); ++p) {
        // Top of the lowest detail band seen so far on this page. The cell sits 3 pixels inside
        // its band, so its own top less r.cell.Top gives the top of the band.
        double lastBandTop = 0;
        for (const auto& item : built.pages[p])
            if (item.text.startsWith("row ")) {
                // The whole band is measured, not just the text: its top plus 20 pixels may touch
                // the footer's top but not pass it.
                QVERIFY(item.rect.top() - r.cell.Top + r.detail.Height <= footerTop);
                lastBandTop = std::max(lastBandTop, item.rect.top() - r.cell.Top);
            }
        // A page is only left when one more detail row and the footer no longer fit.
        if (p + 1 < built.pages.size())
            QVERIFY(lastBandTop + 2 * r.detail.Height + r.footer.Height > built.designSize.height());
    }
}

void TestReportEngine::eventsRunInOrder()
{
    NumberedReport r(2);
    QVERIFY(r.report.Prepare());
    // The closing "need" has no "after", because it is the call that answers that there are no
    // more rows.
    QCOMPARE(r.events, (QStringList{"before", "need", "after", "need", "after", "need"}));
}

void TestReportEngine::labelsAlign()
{
    NumberedReport r(10);
    QVERIFY(r.report.Prepare());
    const auto& page = r.report.pages().pages[0];
    const double width = r.report.pages().designSize.width();
    // With rows 0 to 9 these two numbers stand on the page once each. "1" would not do, since it
    // is also the page number.
    for (const QString& text : {QString("7"), QString("9")}) {
        const auto* item = findItem(page, text);
        QVERIFY(item);
        QCOMPARE(item->rect.right(), 216.0);
        QCOMPARE(item->alignment, int(Qt::AlignRight));
    }
    const auto* title = findItem(page, "Head");
    QVERIFY(title);
    // AlignToBand centres the label across the page, whatever its Left. The small tolerance allows
    // for rounding in the halved widths.
    QVERIFY(std::abs(title->rect.center().x() - width / 2) < 0.01);
    const auto* number = &page.back(); // the footer is placed last
    QCOMPARE(number->text, QString("1"));
    QCOMPARE(number->rect.width(), 43.0);
    QVERIFY(std::abs(number->rect.center().x() - width / 2) < 0.01);
    // The footer is 30 pixels high and ends at the foot of the page; the label sits 7 pixels below
    // the footer's top.
    QCOMPARE(number->rect.top(), r.report.pages().designSize.height() - 30 + 7);
    const auto* cell = findItem(page, "row 3");
    QVERIFY(cell);
    QCOMPARE(cell->rect.left(), 3.0);
    // Row 3 is the fourth row: 61 pixels of headers, three rows of 20 above it, and the cell's own
    // 3 make 124.
    QCOMPARE(cell->rect.top(), 61.0 + 3 * 20 + 3);
    // This label keeps AutoSize, so its box is as wide as its text in the label's font.
    QCOMPARE(cell->rect.width(), QFontMetricsF(r.cell.Font).horizontalAdvance("row 3"));
}

void TestReportEngine::beforePrintCanStopTheBuild()
{
    NumberedReport r(5);
    // This takes the place of the fixture's own handler. Setting the flag to false must make
    // Prepare return false with no pages built.
    r.report.BeforePrint = [](bool& print) { print = false; };
    QVERIFY(!r.report.Prepare());
    QVERIFY(r.report.pages().empty());
}

void TestReportEngine::cancelDiscardsPages()
{
    NumberedReport r(500);
    r.report.rowsPerProgressCheck = 10;
    int checks = 0;
    // The callback answers true at checks 1 and 2 and false at 3. A count of exactly 3 afterwards
    // shows that the engine stopped asking once it was refused.
    QVERIFY(!r.report.Prepare([&](int, int) { return ++checks < 3; }));
    QCOMPARE(checks, 3);
    QVERIFY(r.report.pages().empty());
}

void TestReportEngine::previewShowsPagesAndDiscardsThemWhenClosed()
{
    // It has to exist before Preview runs: it notes the caption, page label and state of the
    // preview window, which are gone by the time Preview returns.
    DialogCloser closer;
    QRPrinter().PreviewCaption = "Numbers preview";
    NumberedReport r(100);
    QVERIFY(r.report.Preview());
    QCOMPARE(closer.previews, QStringList{"Numbers preview"});
    // 100 rows at 46 to a page make 46 + 46 + 8, hence three pages.
    QCOMPARE(closer.previewPages, QStringList{"Page 1 of 3"});
    QCOMPARE(closer.previewMaximized, QList<bool>{true});
    QVERIFY(r.report.pages().empty());
}

void TestReportEngine::cancelInProgressWindowShowsNoPreview()
{
    DialogCloser closer;
    QRPrinter().ProgressCaption = "Numbers progress";
    NumberedReport r(1000);
    r.report.rowsPerProgressCheck = 10;
    QString progressCaption;
    // The fixture's handler is copied before it is replaced, because the new one calls it; going
    // through r.report.OnNeedData there would call itself without end.
    const auto need = r.report.OnNeedData;
    r.report.OnNeedData = [&](bool& more) {
        need(more);
        // With a check every 10 rows, 25 falls between two of them, so the click has to be
        // remembered until the next check. `next` holds 25 for one call only, so the button is
        // clicked once.
        if (r.next == 25) {
            // qobject_cast gives null when no progress window is up or the widget is of another
            // type. A failed QVERIFY here leaves only the lambda, though the test is still marked
            // as failed.
            auto* progress = qobject_cast<TQRProgressForm*>(TQuickReport::activeProgress());
            QVERIFY(progress);
            progressCaption = progress->windowTitle();
            progress->btnCancel->click();
        }
    };
    QVERIFY(!r.report.Preview());
    QCOMPARE(progressCaption, QString("Numbers progress"));
    QVERIFY(closer.previews.isEmpty());
    QVERIFY(r.report.pages().empty());
    // The build must end early: reaching 1000 would mean that all rows were laid out in spite of
    // the click.
    QVERIFY(r.next < 1000);
}

void TestReportEngine::previewNavigates()
{
    NumberedReport r(100);
    QVERIFY(r.report.Prepare());
    TQRPreview preview(r.report.pages());
    QCOMPARE(preview.lblPage->text(), QString("Page 1 of 3"));
    QVERIFY(!preview.actPrior->isEnabled());
    preview.lastPage();
    QCOMPARE(preview.lblPage->text(), QString("Page 3 of 3"));
    QVERIFY(!preview.actNext->isEnabled());
    preview.priorPage();
    // page() counts from 0 while the label counts from 1: one back from "Page 3 of 3" is index 1.
    QCOMPARE(preview.pageView->page(), 1);
    preview.firstPage();
    QCOMPARE(preview.pageView->page(), 0);
    const double zoom = preview.pageView->zoom();
    preview.zoomIn();
    QVERIFY(preview.pageView->zoom() > zoom);
    // The first step undoes zoomIn, and the second has to go below the zoom the preview opened
    // with.
    preview.zoomOut();
    preview.zoomOut();
    QVERIFY(preview.pageView->zoom() < zoom);
}

void TestReportEngine::fitText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("extra"); // the limit is the text's width plus this
    QTest::addColumn<bool>("unchanged");
    const QString path = "/usr/lib/x86_64-linux-gnu/libsomething-rather-long.so.6.0.28";
    QTest::newRow("exactly at the limit") << path << 0.0 << true;
    QTest::newRow("narrower than the limit") << path << 5.0 << true;
    // Half a pixel too wide already calls for a cut, and the three dots take their room from the
    // text that is kept.
    QTest::newRow("a little beyond the limit") << path << -0.5 << false;
    QTest::newRow("far beyond the limit") << path << -200.0 << false;
    // The emoji takes two UTF-16 units, a surrogate pair, so a cut by units could fall in the
    // middle of it.
    QTest::newRow("non-ASCII far beyond the limit") << QString::fromUtf8("/home/j\u00f6rg/\u00fcber/\U0001F600/lib.so") << -30.0 << false;
}

void TestReportEngine::fitText()
{
    QFETCH(QString, text);
    QFETCH(double, extra);
    QFETCH(bool, unchanged);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    const QFontMetricsF fm(font);
    const double limit = fm.horizontalAdvance(text) + extra;
    // The leading :: is needed: inside this class plain fitText would name the test slot, not the
    // function under test.
    const QString fitted = ::fitText(text, fm, limit);
    if (unchanged) {
        QCOMPARE(fitted, text);
        return;
    }
    QVERIFY(fitted.endsWith("..."));
    // What is left without the dots must be a prefix of the text, and the longest that fits. The
    // last check lets a prefix end early before a high surrogate, where one more unit would keep
    // half a character.
    const QString kept = fitted.chopped(3);
    QVERIFY(text.startsWith(kept));
    QVERIFY(fm.horizontalAdvance(fitted) <= limit);
    // As many leading characters as fit: one more would not.
    QVERIFY(fm.horizontalAdvance(text.left(kept.size() + 1) + "...") > limit || text.at(kept.size()).isHighSurrogate());
}

void TestReportEngine::saveAndLoadKeepEveryText_data()
{
    QTest::addColumn<bool>("landscape");
    QTest::newRow("upright") << false;
    QTest::newRow("landscape") << true;
}

void TestReportEngine::saveAndLoadKeepEveryText()
{
    QFETCH(bool, landscape);
    NumberedReport r(60);
    r.report.Orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    // Bold, underline and a colour are set on one label so that the comparisons below meet both
    // values of each flag and more than one colour.
    r.title.Font.setBold(true);
    r.title.Font.setUnderline(true);
    r.title.Color = QColor(0, 0, 128);
    QVERIFY(r.report.Prepare());
    const ReportPages& built = r.report.pages();
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.tqr");
    saveReportFile(built, path);
    const ReportPages loaded = loadReportFile(path);
    QCOMPARE(loaded.title, built.title);
    QCOMPARE(loaded.designSize, built.designSize);
    // Equivalent page sizes agree in their measures; the name or id of the size may differ after
    // loading.
    QVERIFY(loaded.pageSize.isEquivalentTo(built.pageSize));
    QCOMPARE(loaded.orientation, built.orientation);
    QCOMPARE(loaded.designSize.width() > loaded.designSize.height(), landscape);
    // The counts are compared first because a mismatch ends the test here, before loaded.pages is
    // indexed past its end. The same holds for the items of each page below.
    QCOMPARE(loaded.pages.size(), built.pages.size());
    for (std::size_t p = 0; p < built.pages.size(); ++p) {
        QCOMPARE(loaded.pages[p].size(), built.pages[p].size());
        for (std::size_t i = 0; i < built.pages[p].size(); ++i) {
            const auto& a = built.pages[p][i];
            const auto& b = loaded.pages[p][i];
            QCOMPARE(b.text, a.text);
            QCOMPARE(b.rect, a.rect);
            QCOMPARE(b.alignment, a.alignment);
            QCOMPARE(b.color, a.color);
            QCOMPARE(b.font.family(), a.font.family());
            QCOMPARE(b.font.pixelSize(), a.font.pixelSize());
            QCOMPARE(b.font.bold(), a.font.bold());
            QCOMPARE(b.font.underline(), a.font.underline());
        }
    }
}

void TestReportEngine::damagedFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fault");
    // An opening that is valid up to the value of "pages"; rows that use it add the rest, so their
    // fault lies in what they add.
    const QByteArray head = R"({"format":"tessaly-report","version":1,"title":"t","paperWidthPt":595,"paperHeightPt":842,)"
                            R"("designWidth":745,"designHeight":1026,"pages":)";
    QTest::newRow("not JSON") << QByteArray("%PDF-1.4 binary") << "not a Tessaly report";
    QTest::newRow("cut short") << head + R"([[{"text":"a")" << "not a Tessaly report";
    QTest::newRow("another format") << QByteArray(R"({"format":"tessaly-snapshot","version":1})") << "not a Tessaly report";
    // The document has no pages or paper size either, yet the message must name the version: it is
    // judged before the rest.
    QTest::newRow("a later version") << QByteArray(R"({"format":"tessaly-report","version":2})") << "version 2 is not supported";
    QTest::newRow("no pages") << head + "[]}" << "no pages";
    QTest::newRow("a text without position")
        << head + R"([[{"text":"a","family":"Arial","color":"#000000","bold":false,"underline":false,"pixels":11,"align":1}]]})"
        << "text 1 of page 1 is invalid";
    // The text is complete apart from its size of 1e9 pixels, so the refusal can only come from
    // that value being out of range.
    QTest::newRow("an absurd font size")
        << head + R"([[{"text":"a","x":0,"y":0,"w":1,"h":1,"family":"Arial","color":"#000000","bold":false,"underline":false,"pixels":1e9,"align":1}]]})"
        << "text 1 of page 1 is invalid";
    // One empty page gets past the "no pages" refusal, which leaves the orientation as the fault
    // to be named.
    QTest::newRow("an unknown orientation") << head + R"([[]],"orientation":"sideways"})" << "orientation";
    QTest::newRow("page size missing") << QByteArray(R"({"format":"tessaly-report","version":1,"pages":[[]]})") << "page size";
}

void TestReportEngine::damagedFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.tqr");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out what is still buffered, so loadReportFile reads the full content.
    file.close();
    try {
        loadReportFile(path);
        QFAIL("a damaged file was loaded");
    } catch (const ReportFileError& e) {
        const QString message = QString::fromStdString(e.what());
        // The message has to name the file first and then the fault, so a user can tell which file
        // was refused.
        QVERIFY2(message.startsWith(path + ": ") && message.contains(fault), qPrintable(message));
    }
}

void TestReportEngine::previewKeepsItsPagesWhenLoadFails()
{
    DialogCloser closer;
    NumberedReport r(100);
    QVERIFY(r.report.Prepare());
    TQRPreview preview(r.report.pages());
    // Leaving page 1 first makes a reset visible: after the failed load the label must still say
    // page 2.
    preview.nextPage();
    QVERIFY(!preview.loadFrom("/nonexistent/tessaly/report.tqr"));
    QCOMPARE(closer.messages.size(), 1);
    QVERIFY(closer.messages[0].startsWith("/nonexistent/tessaly/report.tqr: "));
    // The preview works on the report's own pages, not on a copy, so a failed load must leave
    // those three untouched.
    QCOMPARE(r.report.pages().pages.size(), std::size_t(3));
    QCOMPARE(preview.lblPage->text(), QString("Page 2 of 3"));

    NumberedReport other(10);
    QVERIFY(other.report.Prepare());
    QTemporaryDir dir;
    saveReportFile(other.report.pages(), dir.filePath("ten.tqr"));
    QVERIFY(preview.loadFrom(dir.filePath("ten.tqr")));
    // A load that succeeds replaces the pages and goes back to the first one.
    QCOMPARE(preview.lblPage->text(), QString("Page 1 of 1"));
}

void TestReportEngine::pageSetupIsOfferedOnlyForPagesItCanBuild()
{
    DialogCloser closer;
    NumberedReport r(100);
    QVERIFY(r.report.Prepare());
    TQRPreview preview(r.report.pages());
    QVERIFY(!preview.actPageSetup->isEnabled());
    // Page setup becomes available only with a function that can build the pages again. It refers
    // to `r` and `preview`, so both must live as long as the preview may call it.
    preview.setRelayout([&](const PageSetup& setup) { return r.report.Relayout(setup, &preview); });
    QVERIFY(preview.actPageSetup->isEnabled());
    preview.lastPage();
    QVERIFY(preview.applyPageSetup({QPageSize(QPageSize::A4), QPageLayout::Landscape}));
    // Fewer rows fit a page on its side: the preview shows the new count, on a page that exists.
    QCOMPARE(r.report.pages().orientation, QPageLayout::Landscape);
    // Four pages for 100 rows means between 25 and 33 rows to a page on its side, against 46
    // upright. The preview stays on page 3, where lastPage had put it.
    QCOMPARE(r.report.pages().pages.size(), std::size_t(4));
    QCOMPARE(preview.lblPage->text(), QString("Page 3 of 4"));
    QVERIFY(preview.pageView->paperPixels().width() > preview.pageView->paperPixels().height());

    // Pages loaded from a file are shown as they were saved; another page setup cannot build them.
    NumberedReport other(10);
    QVERIFY(other.report.Prepare());
    QTemporaryDir dir;
    saveReportFile(other.report.pages(), dir.filePath("ten.tqr"));
    QVERIFY(preview.loadFrom(dir.filePath("ten.tqr")));
    QVERIFY(!preview.actPageSetup->isEnabled());
    QVERIFY(!preview.applyPageSetup({QPageSize(QPageSize::A3), QPageLayout::Portrait}));
    // Still the one page from the file: the load replaced the report's pages, and the refused page
    // setup left them alone.
    QCOMPARE(r.report.pages().pages.size(), std::size_t(1));
}

void TestReportEngine::pdfIntoMissingFolderFails()
{
    NumberedReport r(3);
    QVERIFY(r.report.Prepare());
    QVERIFY_THROWS_EXCEPTION(ReportFileError, writeReportPdf(r.report.pages(), "/nonexistent/tessaly/out.pdf"));
    QVERIFY(!QFile::exists("/nonexistent/tessaly/out.pdf"));
}

void TestReportEngine::withoutPrinterPdfIsOffered()
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("a printer is installed; this test would print on it");
    DialogCloser closer; // answers the offer with No
    NumberedReport r(3);
    QVERIFY(r.report.Prepare());
    // The offer of a PDF is answered with No, so nothing is printed or written and the result is
    // false.
    QVERIFY(!printReportPages(r.report.pages(), nullptr));
    QCOMPARE(closer.messages.size(), 1);
    QVERIFY2(closer.messages[0].contains("No printer") && closer.messages[0].contains("PDF"),
             qPrintable(closer.messages[0]));
}

QTEST_MAIN(TestReportEngine)
#include "test_report_engine.moc"
