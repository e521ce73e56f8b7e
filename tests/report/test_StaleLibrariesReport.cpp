// The stale-libraries report laid out again for another paper: its rows span the paper as turned.
#include "NoWindowLeft.h"
#include "ReportTestTools.h"

#include "report/StaleLibrariesReport.h"

#include <QtTest>

namespace {

// Lays out a report of one replaced library held by a single process, first on upright A4, then
// again for the paper and direction of each data row. The new pages must take the new width: the
// text at the right follows the paper's edge, and a long path is printed whole where the row says
// it fits. Texts are looked up by how they begin, because a path that was cut still keeps its
// start.
StaleReport makeReport(const std::string& path)
{
    StaleReport report;
    report.captured = true;
    report.host = "build-host";
    StaleLibrary library;
    library.path = path;
    library.state = platform::ModuleState::Replaced;
    library.processes = {{4242, "/usr/bin/python3", "app.service", "www-data"}};
    report.libraries.push_back(library);
    return report;
}

/** The text of the first page that begins with `start`, or null. */
const ReportTextItem* itemStarting(const ReportPages& pages, const QString& start)
{
    // at() throws when there are no pages. The pointer returned reaches into `pages`, so it holds
    // only until they are built again.
    for (const auto& item : pages.pages.at(0))
        if (item.text.startsWith(start))
            return &item;
    return nullptr;
}

} // namespace

class TestStaleLibrariesReport : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        QCOMPARE(windowsLeft(), QStringList());
    }

    void initTestCase() { QVERIFY2(settingsAreTheTestsOwn(), "run through ctest, which gives the test a settings folder of its own"); }
    void relayoutSpansThePaperAsTurned_data();
    void relayoutSpansThePaperAsTurned();
};

void TestStaleLibrariesReport::relayoutSpansThePaperAsTurned_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<bool>("pathWhole");
    QTest::newRow("A4 upright") << int(QPageSize::A4) << false << false;
    QTest::newRow("A4 landscape") << int(QPageSize::A4) << true << true;
    QTest::newRow("Legal landscape") << int(QPageSize::Legal) << true << true;
}

void TestStaleLibrariesReport::relayoutSpansThePaperAsTurned()
{
    QFETCH(int, paper);
    QFETCH(bool, landscape);
    QFETCH(bool, pathWhole);
    // 31 + 70 + 17 = 118 characters: too wide for upright A4, yet narrow enough for A4 and Legal
    // on their side.
    const std::string path = "/usr/lib/python3/dist-packages/" + std::string(70, 'x') + "/_cffi_backend.so";
    TStaleLibrariesReport report(makeReport(path), 46000.5);
    report.qrptStale.Paper = QPageSize(QPageSize::A4);
    // This gives Relayout a finished upright layout to replace, so positions left over from it
    // would show in the checks below.
    QVERIFY(report.buildPages());
    QVERIFY(report.qrptStale.Relayout(
        {QPageSize(static_cast<QPageSize::PageSizeId>(paper)), landscape ? QPageLayout::Landscape : QPageLayout::Portrait}));
    const ReportPages& pages = report.qrptStale.pages();
    QCOMPARE(pages.designSize.width() > pages.designSize.height(), landscape);
    // Where and when the list was taken ends at the paper's right edge.
    const ReportTextItem* takenAt = itemStarting(pages, "build-host, ");
    QVERIFY(takenAt);
    QCOMPARE(takenAt->rect.right(), std::floor(pages.designSize.width()) - 3);
    QVERIFY(itemStarting(pages, "/usr/lib/python3/"));
    QCOMPARE(itemStarting(pages, "/usr/lib/python3/")->text == QString::fromStdString(path), pathWhole);
    QCOMPARE(pageLines(pages.pages[0]).rbegin()->second, QStringList{"1"});
}

QTEST_MAIN(TestStaleLibrariesReport)
#include "test_StaleLibrariesReport.moc"
