/*
 * Drives the suspicious-modules window of the main form with Qt Test, feeding it scripted process
 * tables and invented facts rather than those of the running machine. A test picks a scene by
 * name, useScene hands the frame a table factory for it, and the window opened afterwards is
 * compared as tree rows, messages, printed pages, CSV bytes or marks in a module list. The facts
 * factory is set once per test and answers by the same process IDs and paths that the scenes use,
 * so scenes, facts and expected texts must change together. A new frame is built before each test
 * and deleted after it, so no window state carries over.
 */
#include "FileDialogs.h"
#include "NoWindowLeft.h"
#include "ViewRows.h"
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsCompList.h"
#include "lists/tsDetail.h"
#include "lists/tsSuspicious.h"
#include "platform/ScriptedProcessTable.h"
#include "../report/ReportTestTools.h"
#include "report/SuspiciousModulesReport.h"
#include "ui/PictureLegend.h"
#include "ui/Pictures.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

using platform::ModuleState;
using platform::ScriptedProcessTable;

namespace {

const std::string kLibc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
const std::string kShm = "/dev/shm/x/libhook.so";
const std::string kStray = "/usr/lib/x86_64-linux-gnu/libstray.so";
// A name that CSV must quote, with a quote of its own to double.
const std::string kOddShm = "/dev/shm/x/lib \"odd\", 1.so";

platform::ModuleEntry mapped(const std::string& path, ModuleState state = ModuleState::Current)
{
    platform::ModuleEntry module = ScriptedProcessTable::module(path, 1, 4096);
    module.state = state;
    // Derived from the path, so the same file gets the same inode in every process that maps it,
    // as it would on a real disk. The mask keeps the low 16 bits.
    module.inode = std::hash<std::string>{}(path) & 0xffff;
    return module;
}

ScriptedProcessTable::Process process(std::uint32_t pid, std::string exe, std::string user,
                                      std::vector<platform::ModuleEntry> modules)
{
    ScriptedProcessTable::Process p;
    p.entry.th32ProcessID = pid;
    p.entry.cntUsage = 1;
    p.entry.szExeFile = std::move(exe);
    p.entry.user = std::move(user);
    p.modules = std::move(modules);
    return p;
}

// An unknown name gives an empty table and no error, so a misspelled scene shows up only as
// missing rows. In "three reasons" each process carries one suspect mapping, and process 600 gains
// a second finding from the memory that fakeFacts reports for it.
std::vector<ScriptedProcessTable::Process> scene(const QString& name)
{
    if (name == "three reasons")
        return {process(410, "/usr/sbin/nginx", "www-data", {mapped("/usr/sbin/nginx"), mapped(kLibc), mapped(kShm)}),
                process(500, "/usr/bin/app", "ann", {mapped("/usr/bin/app"), mapped(kLibc), mapped(kStray)}),
                process(600, "/usr/bin/jitty", "ann", {mapped("/usr/bin/jitty"), mapped(kLibc),
                                                       mapped("/memfd:code", ModuleState::Special)})};
    if (name == "odd path")
        return {process(410, "/usr/sbin/nginx", "www-data", {mapped("/usr/sbin/nginx"), mapped(kOddShm)}),
                process(600, "/usr/bin/jitty", "ann", {mapped("/usr/bin/jitty")})};
    if (name == "clean")
        return {process(410, "/usr/sbin/nginx", "www-data", {mapped("/usr/sbin/nginx"), mapped(kLibc)})};
    return {};
}

/** Every /usr file is packaged but libstray; process 600 holds rwx memory. */
SuspiciousFacts fakeFacts(const platform::ProcessTable&)
{
    SuspiciousFacts facts;
    // The answer is matched by position: out[i] belongs to pids[i]. Every process but 600 keeps
    // the default facts.
    facts.processes = [](const std::vector<std::uint32_t>& pids) {
        std::vector<platform::CodeFacts> out(pids.size());
        for (std::size_t i = 0; i < pids.size(); ++i)
            if (pids[i] == 600) {
                // These two values reappear in the expected texts: 8192 / 1024 gives "8 KiB in 2
                // regions".
                out[i].anonymousExecutableBytes = 8192;
                out[i].anonymousExecutableRegions = 2;
            }
        return out;
    };
    // The return type is spelled out because the two returns differ in type and could not be
    // deduced. Paths outside /usr get a package as well, so only kStray lacks an owner.
    facts.owner = [](const std::string& path) -> std::optional<platform::PackageInfo> {
        if (path == kStray)
            return std::nullopt;
        return platform::PackageInfo{"pkg", "1", "", "", ""};
    };
    return facts;
}

// Joins all columns of a row into one list, so a single comparison also catches a missing or extra
// column.
QStringList texts(const QTreeWidgetItem* item)
{
    QStringList out;
    for (int c = 0; c < item->columnCount(); ++c)
        out << item->text(c);
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, apart from init, cleanup and the _data functions, which
// it calls around them. Helpers belong in the plain private section below, so that they are not
// taken for tests.
class TestTsSuspicious : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        frame = new TfrmMain(sceneTables("clean"));
        // Set here for all tests; useScene later replaces only the process table.
        frame->setSuspiciousFactsFactory(fakeFacts);
        frame->show();
        // A widget counts as visible only while its parents are shown, so the isVisible checks in
        // the tests need the frame on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(frame));
    }
    void cleanup()
    {
        // The frame goes before the check, because its child windows are destroyed with it and
        // must not be counted as left over.
        delete frame;
        QCOMPARE(windowsLeft(), QStringList());
    }

    void rows()
    {
        useScene("three reasons");
        TfrmSuspiciousModules* w = openSuspicious();
        QTreeWidget* lv = w->lvFindings;
        QCOMPARE(lv->topLevelItemCount(), 4);
        QStringList reasons;
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            reasons << lv->topLevelItem(i)->text(0);
        // The order follows the reasons and not the process IDs: 410, 600, 500, 600. The report
        // and the CSV export are expected to keep the same order.
        QCOMPARE(reasons, (QStringList{"writable-path", "memfd", "unpackaged", "anonymous-executable"}));
        QTreeWidgetItem* writable = w->reasonItem(SuspiciousReason::WritablePath);
        QVERIFY(writable);
        // The number in brackets is the count of findings under the reason. The legend checked
        // below has the same wording without it.
        QCOMPARE(writable->text(1), "Executable code from a place that other users can change (1)");
        QCOMPARE(writable->childCount(), 1);
        QCOMPARE(texts(writable->child(0)),
                 (QStringList{"410", "/usr/sbin/nginx", "www-data", QString::fromStdString(kShm), "in /dev/shm"}));
        // Memory has no path, so the path column holds a placeholder.
        QCOMPARE(texts(w->reasonItem(SuspiciousReason::AnonymousExecutable)->child(0)),
                 (QStringList{"600", "/usr/bin/jitty", "ann", "(memory)", "8 KiB in 2 regions"}));
        // A reason without findings gets no row at all, and the lookup returns null.
        QVERIFY(!w->reasonItem(SuspiciousReason::Preload));
        QVERIFY(writable->isExpanded());
        QCOMPARE(writable->data(0, kPictureLegendRole).toString(), "Executable code from a place that other users can change");
        QVERIFY(!writable->icon(0).isNull());
        // Process 600 has two findings but counts once: 410, 500 and 600 make three.
        QCOMPARE(w->lblSummary->text(), "4 findings in 3 processes");
        QVERIFY(w->lvFindings->isVisible());
        QVERIFY(!w->lblNothing->isVisible());
        QCOMPARE(w->subWindow()->windowTitle(), suspiciousModulesCaption(w->CreatedAt));
        // Null means that no busy cursor is still set once the list has been filled.
        QVERIFY(!QApplication::overrideCursor());
    }

    // Both rows use the same clean scene and differ only in whether the table opens, so an
    // unreadable table cannot pass for a system without findings.
    void whatTheListSays_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("inPlaceOfTheList");
        QTest::newRow("a clean system says so in the list's place") << "clean" << true << "No suspicious module found.";
        QTest::newRow("a table that cannot be read says so")
            << "clean" << false << "The process table could not be read, so nothing is known of the processes.";
    }
    void whatTheListSays()
    {
        QFETCH(QString, scene);
        QFETCH(bool, opens);
        QFETCH(QString, inPlaceOfTheList);
        useScene(scene, opens);
        TfrmSuspiciousModules* w = openSuspicious();
        QCOMPARE(w->lvFindings->topLevelItemCount(), 0);
        QVERIFY(w->lblNothing->isVisible());
        QCOMPARE(w->lblNothing->text(), inPlaceOfTheList);
        QVERIFY(!w->lblSummary->isVisible());
    }

    void menuCommandPrintAndClose()
    {
        QList<QAction*> items = frame->mnuLists->actions();
        // The command must sit directly below the stale libraries one.
        QCOMPARE(items.indexOf(frame->mnuSuspiciousModules), items.indexOf(frame->mnuStaleLibraries) + 1);
        QCOMPARE(frame->mnuSuspiciousModules->text(), "S&uspicious Modules");
        useScene("three reasons");
        frame->mnuSuspiciousModules->trigger();
        QMdiSubWindow* suspicious = frame->mdiArea()->activeSubWindow();
        QVERIFY(suspiciousModulesOf(suspicious));
        // With the other windows gone, the last check can tie the disabled print command to
        // closing this one. subWindowList returns a copy, so closing windows does not disturb the
        // loop.
        for (QMdiSubWindow* sub : frame->mdiArea()->subWindowList())
            if (sub != suspicious)
                sub->close();
        QVERIFY(frame->mnuPrint->isEnabled());
        QVERIFY(frame->sbtnClose->isEnabled());
        QVERIFY(!frame->mnuCompare->isEnabled());
        {
            // Created before the click so that it is already in place when the preview opens; it
            // records the preview's title.
            DialogCloser closer;
            frame->mnuPrintClick();
            QCOMPARE(closer.previews, QStringList{"Tessaly - Suspicious Modules"});
        }
        QVERIFY(!TSuspiciousModulesReport::building());
        suspicious->close();
        QVERIFY(!frame->mnuPrint->isEnabled());
    }

    void isNoSnapshot()
    {
        frame->mnuRefreshClick();
        openSuspicious();
        int snapshots = 0, lists = 0;
        frame->CountModuleLists(snapshots, lists);
        // The suspicious window raises the number of lists to three but is not one of the two
        // snapshots, and the compare dialog below offers just those two.
        QCOMPARE(snapshots, 2);
        QCOMPARE(lists, 3);
        TfrmCompareLists dialog(frame);
        QCOMPARE(dialog.lstboxCompList->count(), 2);
    }

    void detailsOfAFileFinding()
    {
        useScene("three reasons");
        TfrmSuspiciousModules* w = openSuspicious();
        w->lvFindings->setCurrentItem(w->reasonItem(SuspiciousReason::Unpackaged)->child(0));
        w->lvFindingsDblClick();
        // Retries while events are processed, since the details window need not exist as soon as
        // the double-click handler returns.
        QTRY_VERIFY(frmModuleDetails);
        QCOMPARE(frmModuleDetails->windowTitle(), "LIBSTRAY.SO");
        // Only process 500 maps the stray library.
        QCOMPARE(frmModuleDetails->lvProcesses->topLevelItemCount(), 1);
        frmModuleDetails->close();
    }

    void detailsOfAReasonOrOfMemoryExplain_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("child");
        QTest::addColumn<QString>("says");
        // The enum travels as an int, a type that Qt's test table already knows, and is cast back
        // in the test.
        QTest::newRow("a reason row") << int(SuspiciousReason::Memfd) << false << "no file on disk";
        QTest::newRow("a finding of memory") << int(SuspiciousReason::AnonymousExecutable) << true
                                             << "Process 600 (/usr/bin/jitty): 8 KiB in 2 regions";
    }
    void detailsOfAReasonOrOfMemoryExplain()
    {
        QFETCH(int, reason);
        QFETCH(bool, child);
        QFETCH(QString, says);
        useScene("three reasons");
        TfrmSuspiciousModules* w = openSuspicious();
        QTreeWidgetItem* item = w->reasonItem(static_cast<SuspiciousReason>(reason));
        // Without the child flag the reason row itself is selected, otherwise its first finding.
        w->lvFindings->setCurrentItem(child ? item->child(0) : item);
        DialogCloser closer;
        w->lvFindingsDblClick();
        QCOMPARE(closer.messages.size(), 1);
        QVERIFY2(closer.messages.front().contains(says), qPrintable(closer.messages.front()));
        // Neither kind of row stands for a file, so a message appears in place of the details
        // window.
        QVERIFY(!frmModuleDetails);
    }

    void report()
    {
        useScene("three reasons");
        TfrmSuspiciousModules* w = openSuspicious();
        // Built straight from what the window holds, so the pages can be checked without a
        // preview.
        TSuspiciousModulesReport report(w->Report(), w->CreatedAt, w->lblUnreadable->text());
        QVERIFY(report.buildPages());
        const ReportPages& pages = report.qrptSuspicious.pages();
        QCOMPARE(pages.pages.size(), std::size_t(1));
        QCOMPARE(pages.title, "Tessaly - Suspicious Modules");
        const std::map<int, QStringList> byLine = pageLines(pages.pages.front());
        auto it = byLine.begin();
        QCOMPARE(it->second, QStringList{"Tessaly - Suspicious Modules"});
        // Steps from the title over one line, which is not compared, to the column headings.
        std::advance(it, 2);
        QCOMPARE(it->second, (QStringList{"Process ID", "Executable", "User"}));
        QStringList body;
        for (++it; it != byLine.end(); ++it)
            body << it->second.join('|');
        body.removeLast(); // the page number
        // Each reason takes a heading line, and each finding two more: the process, then the path
        // with its detail. Four reasons with one finding each make 12 lines, and the summary is
        // the 13th.
        QCOMPARE(body, (QStringList{"writable-path: Executable code from a place that other users can change",
                                    "410|/usr/sbin/nginx|www-data", QString::fromStdString(kShm) + ": in /dev/shm",
                                    "memfd: Executable code from memory with no file on disk", "600|/usr/bin/jitty|ann",
                                    "/memfd:code: executable mapping of the memfd \"code\"",
                                    "unpackaged: Executable code in the system folders that no package installed",
                                    "500|/usr/bin/app|ann", QString::fromStdString(kStray) + ": no installed package owns it",
                                    "anonymous-executable: Memory that is writable and executable at once",
                                    "600|/usr/bin/jitty|ann", "memory: 8 KiB in 2 regions", "4 findings in 3 processes"}));
    }

    void exportWritesTheFindingsAsCsv_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QByteArray>("csv");
        const QByteArray header = "Reason,Process ID,Executable,User,Path,Detail\r\n";
        // The comma and the quotes force the field into quotes, with each inner quote doubled. The
        // memory row leaves its path empty, hence the two commas in a row after the user.
        QTest::newRow("a path with a comma and a quote; memory has no path")
            << "odd path"
            << header + "writable-path,410,/usr/sbin/nginx,www-data,\"/dev/shm/x/lib \"\"odd\"\", 1.so\",in /dev/shm\r\n"
                        "anonymous-executable,600,/usr/bin/jitty,ann,,8 KiB in 2 regions\r\n";
        QTest::newRow("three reasons in the window's order")
            << "three reasons"
            << header + "writable-path,410,/usr/sbin/nginx,www-data,/dev/shm/x/libhook.so,in /dev/shm\r\n"
                        "memfd,600,/usr/bin/jitty,ann,/memfd:code,\"executable mapping of the memfd \"\"code\"\"\"\r\n"
                        "unpackaged,500,/usr/bin/app,ann,/usr/lib/x86_64-linux-gnu/libstray.so,no installed package owns it\r\n"
                        "anonymous-executable,600,/usr/bin/jitty,ann,,8 KiB in 2 regions\r\n";
        QTest::newRow("nothing found: the header alone") << "clean" << header;
    }
    void exportWritesTheFindingsAsCsv()
    {
        QFETCH(QString, scene);
        QFETCH(QByteArray, csv);
        useScene(scene);
        TfrmSuspiciousModules* w = openSuspicious();
        QVERIFY(w);
        QVERIFY(frame->mnuExport->isEnabled());
        QTemporaryDir dir;
        const QString path = dir.filePath("suspicious.csv");
        int boxes = 0;
        // Queued before the trigger, because the file dialog holds that call until it is answered
        // and the timer fires inside the dialog's own event loop. The count stays at zero if no
        // box appears instead.
        QTimer::singleShot(0, this, [path, &boxes] { acceptFileDialogOrCountBox(path, boxes); });
        frame->mnuExport->trigger();
        QCOMPARE(boxes, 0);
        QFile file(path);
        // Opened without text translation, so the CRLF line ends are compared as written.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes, csv);
        // The literal above fixes the format; this ties the file to the findings held by the
        // window.
        QCOMPARE(bytes, QByteArray::fromStdString(suspiciousTable(w->Report(), ModuleTableFormat::Csv)));
    }

    void redSignOnSnapshotRows()
    {
        useScene("three reasons");
        // Opens a new snapshot, so that the list is read from the scene just set.
        OpenModuleList(false, nullptr, nullptr);
        TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->activeSubWindow());
        QVERIFY(w);
        QStringList marked, legends;
        // Image 0 is the unmarked one; any other index counts as a mark.
        for (int i = 0; i < rowCount(w->lvModules); ++i)
            if (w->rowImageIndex(i) != 0) {
                marked << cellText(w->lvModules, i, 0);
                legends << cellData(w->lvModules, i, 0, kPictureLegendRole).toString();
            }
        // Memory is no module: process 600's rwx region marks nothing.
        QCOMPARE(marked, (QStringList{"LIBHOOK.SO", "LIBSTRAY.SO", "MEMFD:CODE"}));
        QCOMPARE(legends.first(), rowPictureLegend("suspicious"));
        QVERIFY(legends.first().startsWith("suspicious: "));
        // One image for plain rows and one for the mark, although three rows carry it.
        QCOMPARE(w->imageList.size(), 2);
    }

private:
    // The scene is expanded once and captured by value, so every table the factory makes starts
    // from the same processes, however often the frame asks for one.
    static ProcessTableFactory sceneTables(const QString& name, bool opens = true)
    {
        const auto processes = scene(name);
        return [processes, opens] { return std::unique_ptr<platform::ProcessTable>(new ScriptedProcessTable(processes, opens)); };
    }

    // Call this before opening the window under test, which otherwise reads the scene set earlier.
    void useScene(const QString& name, bool opens = true) { frame->setProcessTableFactory(sceneTables(name, opens)); }

    // Relies on the newly opened window being the active one in the MDI area.
    TfrmSuspiciousModules* openSuspicious()
    {
        OpenSuspiciousModules();
        return suspiciousModulesOf(frame->mdiArea()->activeSubWindow());
    }

    // Valid only between init and cleanup, which create and delete it for each test and each data
    // row.
    TfrmMain* frame = nullptr;
};

// Supplies main with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTsSuspicious)
#include "test_tsSuspicious.moc"
