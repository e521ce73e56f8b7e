/*
 * Checks the window that lists libraries whose running build is no longer the one on disk,
 * together with its verdict, report, menus, tooltips and files. Most tests pick a named scene,
 * which useScene() turns into the frame's process table factory, and then open the window with
 * openStale(). Package, build and cgroup facts come from fakes that init() hands to the frame, so
 * the expected texts do not depend on the machine. Two tests take the fakes out again: one maps
 * real libraries into this very process, the other reads a package database written to a temporary
 * directory.
 */
#include "FileDialogs.h"
#include "NoWindowLeft.h"
#include "ViewRows.h"
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsCompList.h"
#include "lists/tsDetail.h"
#include "lists/tsStale.h"
#include "lists/tsVerdict.h"
#include "platform/PackageDatabase.h"
#include "platform/ScriptedProcessTable.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/StaleRow.h"
#include "../report/ReportTestTools.h"
#include "report/StaleLibrariesReport.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QHelpEvent>

#include <cstdio>
#include <dlfcn.h>

using platform::ModuleState;
using platform::ScriptedProcessTable;

namespace {

// What the stale sign's tooltip says: what stale means, and what to do.
const QString kStaleLegend = "stale: a process runs a build that is no longer on disk (deleted, replaced or modified); "
                             "restart it to run the new one";

// The length of these paths matters as well as their text, because the faked build ids are made
// from it: kCrypto has 40 characters, kSsl 37, kZ and kLibc 35 each.
const std::string kSsl = "/usr/lib/x86_64-linux-gnu/libssl.so.3";
const std::string kCrypto = "/usr/lib/x86_64-linux-gnu/libcrypto.so.3";
const std::string kLibc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
const std::string kZ = "/usr/lib/x86_64-linux-gnu/libz.so.1";

// Makes a module entry in the given state. Only a state that isStale() accepts gets a running
// build id, formed as 0ld and the length of the path, so kSsl gives 0ld37. The other states keep
// what ScriptedProcessTable::module() set.
platform::ModuleEntry mapped(const std::string& path, ModuleState state = ModuleState::Current)
{
    // The table gives the path without the kernel's note; the state says the name is gone.
    platform::ModuleEntry module = ScriptedProcessTable::module(path, 1, 4096);
    module.state = state;
    if (platform::isStale(state))
        module.runningBuildId = "0ld" + std::to_string(path.size());
    return module;
}

// Fills a scripted process field by field. The thread count goes to cntUsage, which the details
// dialog shows as a column of its own; the scenes set it to 3 for nginx so that the test can tell
// it from the default of 1.
ScriptedProcessTable::Process process(std::uint32_t pid, std::string exe, std::string unit, std::string user,
                                      std::vector<platform::ModuleEntry> modules, std::int32_t threads = 1)
{
    ScriptedProcessTable::Process p;
    p.entry.th32ProcessID = pid;
    p.entry.cntUsage = threads;
    p.entry.szExeFile = std::move(exe);
    p.entry.unit = std::move(unit);
    p.entry.user = std::move(user);
    p.modules = std::move(modules);
    return p;
}

// A process whose modules cannot be read: it has an entry, no modules and the error
// PermissionDenied. The window counts such processes in its note, not in its list.
ScriptedProcessTable::Process unreadable(std::uint32_t pid)
{
    ScriptedProcessTable::Process p = process(pid, "/usr/sbin/secret", "", "root", {});
    p.error = platform::TableError::PermissionDenied;
    return p;
}

/** The scenes the window is shown; each a process table with states set. */
std::vector<ScriptedProcessTable::Process> scene(const QString& name)
{
    // In this scene 410 runs old builds of libssl and libcrypto, 1200 an old libssl and 1400 a
    // deleted libz. 1300 uses the libssl that is on disk, so it must show up among the users of
    // the library but never as stale. That gives three stale libraries in three processes. An
    // unknown scene name falls through to an empty process list, so a misspelt one shows as a
    // window without rows.
    if (name == "three stale libraries in three processes")
        return {process(410, "/usr/sbin/nginx", "nginx.service", "www-data",
                        {mapped(kSsl, ModuleState::Replaced), mapped(kCrypto, ModuleState::Replaced), mapped(kLibc)}, 3),
                process(1200, "/usr/bin/python3.11", "user@1000.service/app-term.scope", "ann",
                        {mapped(kSsl, ModuleState::Replaced), mapped(kLibc)}),
                process(1300, "/usr/bin/curl", "", "ann", {mapped(kSsl), mapped(kLibc)}),
                process(1400, "/opt/tool/bin/tool", "", "bob", {mapped(kZ, ModuleState::Deleted)})};
    if (name == "nothing stale")
        return {process(410, "/usr/sbin/nginx", "nginx.service", "www-data", {mapped(kSsl), mapped(kLibc)}),
                process(1300, "/usr/bin/curl", "", "ann", {mapped(kLibc, ModuleState::Special)})};
    if (name == "an identical reinstall only")
        return {process(410, "/usr/sbin/nginx", "nginx.service", "www-data", {mapped(kSsl, ModuleState::ReplacedIdentical)})};
    if (name == "unreadable processes")
        return {process(410, "/usr/sbin/nginx", "nginx.service", "www-data", {mapped(kSsl, ModuleState::Modified)}),
                unreadable(500), unreadable(501)};
    return {};
}

// Stands in for the package database and the files on disk. Only kSsl and kCrypto have an owner,
// while an upgrade time is given for whatever package is asked about. The empty time in the libz
// row therefore comes from the missing owner and not from a missing time.
StaleFacts fakeFacts()
{
    StaleFacts facts;
    facts.owner = [](const std::string& path) -> std::optional<platform::PackageInfo> {
        if (path == kSsl || path == kCrypto)
            return platform::PackageInfo{"libssl3:amd64", "3.0.15-1~deb12u1", "", "", ""};
        return std::nullopt;
    };
    facts.upgradedAt = [](const std::string&) -> std::optional<platform::TDateTime> { return 46375.5; };
    // The deleted kZ has no file to read a build id from, hence the empty string. The others get
    // n3w and the path length, which differs from the running id of the same path, as in 0ld37 and
    // n3w37.
    facts.buildId = [](const std::string& path) { return path == kZ ? std::string() : "n3w" + std::to_string(path.size()); };
    return facts;
}

/** The cgroups of the scenes' processes; nothing else of the system is read. */
VerdictFacts fakeVerdictFacts()
{
    VerdictFacts facts;
    facts.process = [](std::uint32_t pid, bool) {
        platform::ProcessFacts p;
        p.read = true;
        // 410 lies in a system unit and 1200 in a unit below the user manager; any other pid gets
        // the root cgroup and so belongs to no unit. The verdict the tests expect, one unit and
        // two processes, rests on this split.
        p.cgroup = pid == 410 ? "/system.slice/nginx.service"
                              : pid == 1200 ? "/user.slice/user-1000.slice/user@1000.service/app.slice/app-term.scope" : "/";
        return p;
    };
    return facts;
}

// Collects the texts of one row. An item counts only the columns it was given values for, so a
// library row yields 6 texts and a process row 10, although the tree has 10 columns for both. The
// expected lists in rows() have these lengths.
QStringList texts(const QTreeWidgetItem* item)
{
    QStringList out;
    for (int c = 0; c < item->columnCount(); ++c)
        out << item->text(c);
    return out;
}

} // namespace

class TestTsStale : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The frame needs a table factory from the start and opens with a snapshot of it. With
        // nothing stale in that snapshot, any stale row a test sees must come from the scene it
        // chose itself.
        frame = new TfrmMain(sceneTables("nothing stale"));
        // The windows take every fact through their frame.
        frame->setStaleFactsFactory(fakeFacts);
        frame->setVerdictFactsFactory(fakeVerdictFacts);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
    }
    void cleanup()
    {
        delete frame;
        QCOMPARE(windowsLeft(), QStringList());
    }

    void rows()
    {
        useScene("three stale libraries in three processes");
        TfrmStaleLibraries* w = openStale();
        QTreeWidget* lv = w->lvLibraries;
        // The rows are in path order: libcrypto, libssl, libz. Many tests here address libssl as
        // top-level item 1 and libz as item 2, so a change of the order breaks them too.
        QCOMPARE(lv->topLevelItemCount(), 3);
        const QString upgraded = QString::fromLocal8Bit(platform::formatDateTime(46375.5));
        // Each column one meaning: the library's facts on its row, the process's on the rows below.
        const auto id = [](const char* kind, const std::string& path) { return kind + QString::number(path.size()); };
        QCOMPARE(texts(lv->topLevelItem(0)), (QStringList{QString::fromStdString(kCrypto), "replaced", "libssl3:amd64 3.0.15-1~deb12u1",
                                                          upgraded, id("0ld", kCrypto), id("n3w", kCrypto)}));
        QCOMPARE(texts(lv->topLevelItem(1)), (QStringList{QString::fromStdString(kSsl), "replaced", "libssl3:amd64 3.0.15-1~deb12u1",
                                                          upgraded, id("0ld", kSsl), id("n3w", kSsl)}));
        QCOMPARE(texts(lv->topLevelItem(2)), (QStringList{QString::fromStdString(kZ), "deleted", "", "", id("0ld", kZ), ""}));
        QStringList header;
        for (int c = 0; c < lv->columnCount(); ++c)
            header << lv->headerItem()->text(c);
        QCOMPARE(header, (QStringList{"Library or Process ID", "State", "Package", "Upgraded At", "Running Build-ID",
                                      "On-Disk Build-ID", "Executable", "Unit", "User", "Restart With"}));
        QTreeWidgetItem* ssl = lv->topLevelItem(1);
        QCOMPARE(ssl->childCount(), 2);
        // The last column names the unit whose restart helps. Process 410 can go with
        // nginx.service, while 1200 shows a dash and is named in the verdict as a process to
        // restart.
        QCOMPARE(texts(ssl->child(0)),
                 (QStringList{"410", "", "", "", "", "", "/usr/sbin/nginx", "nginx.service", "www-data", "nginx.service"}));
        QCOMPARE(texts(ssl->child(1)),
                 (QStringList{"1200", "", "", "", "", "", "/usr/bin/python3.11", "user@1000.service/app-term.scope", "ann", "-"}));
        // The verdict above the list: the unit as a line to copy, the rest one line each.
        QVERIFY(w->pnlVerdict->isVisible());
        QVERIFY(!w->pnlVerdict->lblReboot->isVisible());
        // 410 uses two of the stale libraries, yet its unit stands here once, since the verdict
        // counts units and processes and not rows.
        QCOMPARE(w->pnlVerdict->edtUnits->text(), "systemctl restart nginx.service");
        QCOMPARE(w->pnlVerdict->lblOthers->text(),
                 "Restart process: 1200 /usr/bin/python3.11\nRestart process: 1400 /opt/tool/bin/tool\n"
                 "1 unit and 2 processes to restart.");
        QVERIFY(ssl->isExpanded());
        QVERIFY(w->lblSummary->isVisible());
        QCOMPARE(w->lblSummary->text(), "3 processes use 3 stale libraries");
        QVERIFY(w->lvLibraries->isVisible());
        QVERIFY(!w->lblNothing->isVisible());
        QVERIFY(!w->lblUnreadable->isVisible());
        // A wait cursor set while the window was being filled must have been taken back by now.
        QVERIFY(!QApplication::overrideCursor());
    }

    void whatTheListSays_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("inPlaceOfTheList"); // empty: the list is shown
        QTest::addColumn<QString>("summary");          // empty: no summing line
        QTest::addColumn<QString>("unreadable");       // a part of the note, empty: none
        QTest::newRow("nothing stale says so in the list's place")
            << "nothing stale" << true << 0 << "No process uses a deleted or replaced library." << "" << "";
        // A library replaced by the same build keeps its row, so one row is expected, but the
        // summing line reads as if nothing were stale. This row tells listing and counting apart.
        QTest::newRow("an identical reinstall is listed, not counted")
            << "an identical reinstall only" << true << 1 << "" << "No process uses a deleted or replaced library." << "";
        // Process 410 with its modified libssl makes the one row and the one counted process.
        // Processes 500 and 501 add no rows and appear only as the 2 processes of the note.
        QTest::newRow("unreadable processes are noted under the list")
            << "unreadable processes" << true << 1 << "" << "1 process uses 1 stale library" << "2 processes";
        // With opens false the table fails to open. The message must differ from the one for
        // nothing stale, as an unread table proves nothing about the processes, even though the
        // scene behind it is the same.
        QTest::newRow("a table that cannot be read says so")
            << "nothing stale" << false << 0 << "The process table could not be read, so nothing is known of the processes."
            << "" << "";
    }
    void whatTheListSays()
    {
        QFETCH(QString, scene);
        QFETCH(bool, opens);
        QFETCH(QString, inPlaceOfTheList);
        QFETCH(QString, summary);
        QFETCH(QString, unreadable);
        useScene(scene, opens);
        TfrmStaleLibraries* w = openStale();
        QTEST(w->lvLibraries->topLevelItemCount(), "rows");
        // The message and the list share one place, so exactly one of them is visible: the
        // expected text is both the content of the label and the switch between the two.
        QCOMPARE(w->lblNothing->isVisible(), !inPlaceOfTheList.isEmpty());
        QCOMPARE(w->lvLibraries->isVisible(), inPlaceOfTheList.isEmpty());
        if (!inPlaceOfTheList.isEmpty()) {
            QCOMPARE(w->lblNothing->text(), inPlaceOfTheList);
        }
        QCOMPARE(w->lblSummary->isVisible(), !summary.isEmpty());
        if (!summary.isEmpty()) {
            QCOMPARE(w->lblSummary->text(), summary);
        }
        QCOMPARE(w->lblUnreadable->isVisible(), !unreadable.isEmpty());
        if (!unreadable.isEmpty()) {
            // Only a part of the note is given in the data, so the whole text is printed when the
            // check fails.
            QVERIFY2(w->lblUnreadable->text().contains(unreadable), qPrintable(w->lblUnreadable->text()));
        }
    }

    void pictureAndLegend_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("legend");
        QTest::addColumn<bool>("staleSign");
        QTest::newRow("deleted") << int(ModuleState::Deleted) << kStaleLegend << true;
        QTest::newRow("replaced") << int(ModuleState::Replaced) << kStaleLegend << true;
        QTest::newRow("modified") << int(ModuleState::Modified) << kStaleLegend << true;
        QTest::newRow("replaced-identical") << int(ModuleState::ReplacedIdentical)
                                            << "replaced by the same build: nothing to restart" << false;
    }
    void pictureAndLegend()
    {
        QFETCH(int, state);
        // The data table carries the state as an int, which is cast back here for the functions
        // under test.
        const auto s = static_cast<ModuleState>(state);
        QTEST(staleStateLegend(s), "legend");
        const QIcon icon = staleStatePicture(s);
        QVERIFY(!icon.isNull());
        const QImage small = icon.pixmap(QSize(16, 16), 1.0).toImage();
        // The stale sign is the yellow warning sign; the olive background is transparent.
        QTEST(small.pixelColor(5, 12) == QColor(255, 255, 0), "staleSign");
        QCOMPARE(small.pixelColor(0, 0).alpha(), 0);
        if (platform::isStale(s)) {
            // Drawn for the double scale too, not blown up from the small picture.
            const QPixmap large = icon.pixmap(QSize(16, 16), 2.0);
            QCOMPARE(large.size(), QSize(32, 32));
            // The same spot as in the small picture: (5, 12) at double scale covers the pixels 10
            // to 11 across and 24 to 25 down, so (10, 25) must be yellow as well.
            QCOMPARE(large.toImage().pixelColor(10, 25), QColor(255, 255, 0));
        }
    }

    void takenAt_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        const QString when = QString::fromLocal8Bit(platform::formatDateTime(46375.5));
        QTest::newRow("host and time") << "web1" << "web1, " + when;
        // Without a host the separating comma goes too, so the text is the bare time.
        QTest::newRow("an unknown host leaves the time") << "" << when;
    }
    void takenAt()
    {
        QFETCH(QString, host);
        QTEST(staleReportTakenAt(host.toStdString(), 46375.5), "expected");
    }

    void captionAndPlace()
    {
        useScene("three stale libraries in three processes");
        TfrmStaleLibraries* w = openStale();
        QMdiSubWindow* sub = w->subWindow();
        // The expected caption is built from the window's own CreatedAt, so the test does not
        // depend on the clock moving on between opening and comparing.
        QCOMPARE(sub->windowTitle(), staleLibrariesCaption(w->CreatedAt));
        QVERIFY(sub->windowTitle().startsWith("Stale libraries at "));
        QCOMPARE(frame->mdiArea()->activeSubWindow(), sub);
        QCOMPARE(sub->x(), 0);
    }

    void menuCommand()
    {
        QList<QAction*> items = frame->mnuLists->actions();
        const int at = items.indexOf(frame->mnuStaleLibraries);
        // indexOf() gives -1 for an action the menu does not hold, so a missing command fails this
        // check. The two checks together pin its place between Compare and Close.
        QVERIFY(at > items.indexOf(frame->mnuCompare));
        QVERIFY(at < items.indexOf(frame->mnuListsClose));
        QCOMPARE(frame->mnuStaleLibraries->text(), "&Stale Libraries");
        QCOMPARE(frame->mnuStaleLibraries->statusTip(), "Show the processes that still run a deleted or replaced library");
        useScene("three stale libraries in three processes");
        frame->mnuStaleLibraries->trigger();
        QVERIFY(staleLibrariesOf(frame->mdiArea()->activeSubWindow()));
    }

    void printAndCloseFollowTheStaleWindow()
    {
        // The first snapshot closes: the stale window alone keeps Print and Close.
        frame->mnuStaleLibraries->trigger();
        QMdiSubWindow* stale = frame->mdiArea()->activeSubWindow();
        // subWindowList() returns a list of its own, so closing windows inside the loop does not
        // disturb the iteration.
        for (QMdiSubWindow* sub : frame->mdiArea()->subWindowList())
            if (sub != stale)
                sub->close();
        QCOMPARE(frame->mdiArea()->subWindowList().size(), 1);
        QVERIFY(frame->mnuPrint->isEnabled());
        QVERIFY(frame->sbtnClose->isEnabled());
        QVERIFY(!frame->mnuCompare->isEnabled());
        stale->close();
        // Checked straight after close(), with no events processed in between: the commands have
        // to follow the closing itself and not some later deletion of the window.
        QVERIFY(!frame->mnuPrint->isEnabled());
        QVERIFY(!frame->sbtnPrint->isEnabled());
        QVERIFY(!frame->mnuListsClose->isEnabled());
        // It opens them again, as a Refresh does.
        frame->mnuStaleLibraries->trigger();
        QVERIFY(frame->mnuPrint->isEnabled());
        QVERIFY(frame->sbtnClose->isEnabled());
        // Compare works on snapshots, and a stale window is none, so the command stays off
        // although a window is open again.
        QVERIFY(!frame->sbtnCompare->isEnabled());
    }

    void isNoSnapshot()
    {
        useScene("three stale libraries in three processes");
        frame->mnuRefreshClick();
        openStale();
        int snapshots = 0, lists = 0;
        frame->CountModuleLists(snapshots, lists);
        // The two are the snapshot the frame opened with and the one from the Refresh above. The
        // stale window opened last adds nothing, neither to this count nor to the list of the
        // compare dialog.
        QCOMPARE(snapshots, 2);
        TfrmCompareLists dialog(frame);
        QCOMPARE(dialog.lstboxCompList->count(), 2);
        for (int i = 0; i < dialog.lstboxCompList->count(); ++i)
            QVERIFY(!dialog.lstboxCompList->item(i)->text().startsWith("Stale"));
    }

    void detailsOfALibrary_data()
    {
        QTest::addColumn<int>("row");   // the top row, or the process row below it
        QTest::addColumn<int>("child"); // -1: the library's own row
        QTest::addColumn<bool>("byKey"); // Enter on the current row, else a double-click
        // Row 1 is libssl, and its child 1 is process 1200. The details belong to the library in
        // either case, so the three rows share one set of expectations.
        QTest::newRow("double-click on a library") << 1 << -1 << false;
        QTest::newRow("on a process row: its library's details") << 1 << 1 << false;
        QTest::newRow("Enter on a library") << 1 << -1 << true;
    }
    void detailsOfALibrary()
    {
        QFETCH(int, row);
        QFETCH(int, child);
        useScene("three stale libraries in three processes");
        TfrmStaleLibraries* w = openStale();
        QTreeWidgetItem* item = w->lvLibraries->topLevelItem(row);
        if (child >= 0)
            item = item->child(child);
        w->lvLibraries->setCurrentItem(item);
        // The rectangle is in viewport coordinates, which is why the mouse events below go to the
        // viewport and not to the tree widget.
        const QRect rect = w->lvLibraries->visualRect(w->lvLibraries->indexFromItem(item, 0));
        QFETCH(bool, byKey);
        if (byKey) {
            w->lvLibraries->setFocus();
            QTest::keyClick(w->lvLibraries, Qt::Key_Return);
        } else {
            // The widget overload of mouseDClick sends only the double-click; its press comes first.
            QTest::mouseClick(w->lvLibraries->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(w->lvLibraries->viewport(), Qt::LeftButton, {}, rect.center());
        }
        // The dialog announces itself through the global frmModuleDetails; the wait covers the
        // case that it opens after the event has returned.
        QTRY_VERIFY(frmModuleDetails);
        TfrmModuleDetails* dialog = frmModuleDetails;
        QCOMPARE(dialog->windowTitle(), "LIBSSL.SO.3");
        // Every user of the module, the stale ones marked; the one that runs the new build not.
        QTreeWidget* users = dialog->lvProcesses;
        // These are 410, 1200 and 1300. Process 1400 is missing because it maps libz and not
        // libssl, and 1300 is listed without a mark because its libssl is the one on disk.
        QCOMPARE(users->topLevelItemCount(), 3);
        QStringList names, marked;
        for (int i = 0; i < users->topLevelItemCount(); ++i) {
            names << users->topLevelItem(i)->text(2);
            if (!users->topLevelItem(i)->icon(0).isNull())
                marked << users->topLevelItem(i)->text(2);
        }
        QCOMPARE(names, (QStringList{"/usr/sbin/nginx", "/usr/bin/python3.11", "/usr/bin/curl"}));
        QCOMPARE(marked, (QStringList{"/usr/sbin/nginx", "/usr/bin/python3.11"}));
        QVERIFY(users->topLevelItem(0)->toolTip(0).contains("replaced"));
        QCOMPARE(users->topLevelItem(0)->text(1).trimmed(), "3");
        // The item stays unfolded: the double-click opened the details and nothing else.
        QVERIFY(w->lvLibraries->topLevelItem(row)->isExpanded());
        dialog->close();
    }

    void selectModule_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("current"); // -1: not found
        QTest::newRow("a stale module is picked out") << "LIBZ.SO.1" << 2;
        QTest::newRow("the key is the upper-cased name") << "LIBSSL.SO.3" << 1;
        // LIBC.SO.6 is in use but current, so the window has no row for it. The -1 then stands for
        // two expectations: the first row stays current, and selectModule() returns false.
        QTest::newRow("a module that is not stale") << "LIBC.SO.6" << -1;
    }
    void selectModule()
    {
        QFETCH(QString, key);
        QFETCH(int, current);
        useScene("three stale libraries in three processes");
        OpenStaleLibraries(key.toStdString());
        TfrmStaleLibraries* w = staleLibrariesOf(frame->mdiArea()->activeSubWindow());
        QVERIFY(w);
        const int index = w->libraryIndexOf(w->lvLibraries->currentItem());
        QCOMPARE(index, current < 0 ? 0 : current); // without a match the first row stays current
        // The window was opened with the key already; this second, direct call is made for its
        // return value.
        QCOMPARE(w->selectModule(key.toStdString()), current >= 0);
    }

    void report_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QStringList>("lines"); // the body's lines, each its texts left to right
        // Each expected line is the texts of one printed line joined by a bar. An empty cell
        // prints no text at all, so process 1400, which has no unit, yields three parts and not
        // four.
        QTest::newRow("grouped by library")
            << "three stale libraries in three processes"
            << QStringList{"Restart units: systemctl restart nginx.service",
                           "Restart process: 1200 /usr/bin/python3.11",
                           "Restart process: 1400 /opt/tool/bin/tool",
                           "1 unit and 2 processes to restart.",
                           QString::fromStdString(kCrypto),
                           "replaced, libssl3:amd64 3.0.15-1~deb12u1, upgraded at " + QString::fromLocal8Bit(platform::formatDateTime(46375.5)),
                           "410|/usr/sbin/nginx|nginx.service|www-data",
                           QString::fromStdString(kSsl),
                           "replaced, libssl3:amd64 3.0.15-1~deb12u1, upgraded at " + QString::fromLocal8Bit(platform::formatDateTime(46375.5)),
                           "410|/usr/sbin/nginx|nginx.service|www-data",
                           "1200|/usr/bin/python3.11|user@1000.service/app-term.scope|ann",
                           QString::fromStdString(kZ),
                           "deleted, in no known package",
                           "1400|/opt/tool/bin/tool|bob",
                           "3 processes use 3 stale libraries"};
        QTest::newRow("unreadable processes are noted after the summing line")
            << "unreadable processes"
            << QStringList{"Restart units: systemctl restart nginx.service", "1 unit to restart.",
                           QString::fromStdString(kSsl), "modified, libssl3:amd64 3.0.15-1~deb12u1, upgraded at " + QString::fromLocal8Bit(platform::formatDateTime(46375.5)),
                           "410|/usr/sbin/nginx|nginx.service|www-data", "1 process uses 1 stale library",
                           unreadableProcessesNote(2)};
        // Here the verdict still prints its own line above the summing line, and the note on
        // unreadable processes is absent.
        QTest::newRow("nothing stale prints the summing line alone")
            << "nothing stale"
            << QStringList{"Nothing to restart, no reboot needed.", "No process uses a deleted or replaced library."};
    }
    void report()
    {
        QFETCH(QString, scene);
        QFETCH(QStringList, lines);
        useScene(scene);
        TfrmStaleLibraries* w = openStale();
        // The report is built from the window's own data, as printing would need it, but without a
        // preview. The verdict lines have to be set before buildPages(), which lays out the pages.
        TStaleLibrariesReport report(w->Report(), w->CreatedAt, w->lblUnreadable->text());
        report.VerdictLines = verdictReportLines(w->Verdict());
        QVERIFY(report.buildPages());
        const ReportPages& pages = report.qrptStale.pages();
        QCOMPARE(pages.pages.size(), std::size_t(1));
        QCOMPARE(pages.title, "Tessaly - Stale Libraries");
        // The map is walked in key order, from the top of the page down: title, host and time,
        // column captions, then the body and last the page number. The iterator checks the first
        // three and leaves the rest to the comparison with the data.
        const std::map<int, QStringList> byLine = pageLines(pages.pages.front());
        QStringList body;
        auto it = byLine.begin();
        QCOMPARE(it->second, QStringList{"Tessaly - Stale Libraries"});
        ++it;
        QCOMPARE(it->second, QStringList{staleReportTakenAt(w->Report().host, w->CreatedAt)});
        ++it;
        QCOMPARE(it->second, (QStringList{"Process ID", "Executable", "Unit", "User"}));
        for (++it; it != byLine.end(); ++it)
            body << it->second.join('|');
        body.removeLast(); // the page number
        QCOMPARE(body, lines);
        QCOMPARE(byLine.rbegin()->second, QStringList{"1"});
    }

    void reportOfManyProcessesRunsOverPages()
    {
        std::vector<ScriptedProcessTable::Process> many;
        // One library with 100 processes, pids 100 to 199, all under a single heading, so the page
        // break has to fall between process rows of the same group.
        for (std::uint32_t pid = 100; pid < 200; ++pid)
            many.push_back(process(pid, "/usr/bin/worker", "worker.service", "daemon", {mapped(kSsl, ModuleState::Deleted)}));
        frame->setProcessTableFactory([many] { return std::unique_ptr<platform::ProcessTable>(new ScriptedProcessTable(many)); });
        TfrmStaleLibraries* w = openStale();
        TStaleLibrariesReport report(w->Report(), w->CreatedAt);
        QVERIFY(report.buildPages());
        const ReportPages& pages = report.qrptStale.pages();
        QVERIFY(pages.pages.size() >= 2);
        // Each page starts with the title and the column captions again, and is numbered.
        for (std::size_t i = 0; i < pages.pages.size(); ++i) {
            QVERIFY(findItem(pages.pages[i], "Tessaly - Stale Libraries"));
            QVERIFY(findItem(pages.pages[i], "Executable"));
            QVERIFY(findItem(pages.pages[i], QString::number(i + 1)));
        }
        // Adds up the process rows over all pages. A total of 100 shows that none was lost or
        // printed twice where a page ends.
        int rows = 0;
        for (const auto& page : pages.pages)
            for (const auto& item : page)
                rows += item.text == "/usr/bin/worker";
        QCOMPARE(rows, 100);
    }

    void printFromThePreview()
    {
        useScene("three stale libraries in three processes");
        openStale();
        // Must exist before the print command runs, as the preview would otherwise wait for a
        // user. It closes the preview and keeps its title for the check below.
        DialogCloser closer;
        frame->mnuPrintClick();
        QCOMPARE(closer.previews, QStringList{"Tessaly - Stale Libraries"});
        QVERIFY(!TStaleLibrariesReport::building());
    }

    void showStaleProcesses_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("picked"); // the library made current in the window it opens
        QTest::newRow("a module stale in some process") << "LIBSSL.SO.3" << true << QString::fromStdString(kSsl);
        QTest::newRow("a deleted one") << "LIBZ.SO.1" << true << QString::fromStdString(kZ);
        QTest::newRow("a module every process runs as on disk") << "LIBC.SO.6" << false << "";
    }
    void showStaleProcesses()
    {
        QFETCH(QString, module);
        QFETCH(bool, enabled);
        QFETCH(QString, picked);
        useScene("three stale libraries in three processes");
        // Takes a new snapshot window from the scene just set; the one from init() knows nothing
        // stale and would have the command off for every module.
        OpenModuleList(false, nullptr, nullptr);
        TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->activeSubWindow());
        std::int32_t index = -1;
        // Find() returns the module's position through index, and createRowMenu() of the snapshot
        // window takes that position, not a tree item.
        QVERIFY(w->ModuleList->Find(module.toStdString(), index));
        std::unique_ptr<QMenu> menu(w->createRowMenu(index));
        QAction* show = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == "Show Stale &Processes")
                show = action;
        // The command must be in the menu even when it is of no use; then it is only disabled, as
        // for LIBC.SO.6, which all its processes run as on disk.
        QVERIFY(show);
        QCOMPARE(show->isEnabled(), enabled);
        if (!enabled)
            return;
        show->trigger();
        TfrmStaleLibraries* stale = staleLibrariesOf(frame->mdiArea()->activeSubWindow());
        QVERIFY(stale);
        QCOMPARE(stale->lvLibraries->currentItem()->text(0), picked);
    }

    void legendOverThePicture_data()
    {
        QTest::addColumn<bool>("staleWindow"); // else a snapshot window
        QTest::addColumn<QString>("row");      // the first cell's text
        QTest::addColumn<bool>("onPicture");   // else on the cell's text
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("snapshot: a stale module's picture") << false << "LIBSSL.SO.3" << true << kStaleLegend;
        QTest::newRow("snapshot: its name is no picture") << false << "LIBSSL.SO.3" << false << "";
        QTest::newRow("snapshot: the dot needs no word") << false << "LIBC.SO.6" << true << "";
        QTest::newRow("stale window: a replaced library") << true << QString::fromStdString(kSsl) << true << kStaleLegend;
        QTest::newRow("stale window: its path is no picture") << true << QString::fromStdString(kSsl) << false << "";
    }
    void legendOverThePicture()
    {
        QFETCH(bool, staleWindow);
        QFETCH(QString, row);
        QFETCH(bool, onPicture);
        useScene("three stale libraries in three processes");
        QTreeView* view = nullptr;
        if (staleWindow) {
            view = openStale()->lvLibraries;
        } else {
            OpenModuleList(false, nullptr, nullptr);
            view = moduleClientOf(frame->mdiArea()->activeSubWindow())->lvModules;
        }
        // Gives the window the whole area so that the first column is in view and its cell is
        // large enough for a point on the picture and another on the text.
        frame->mdiArea()->activeSubWindow()->resize(frame->mdiArea()->viewport()->size());
        const QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, row, 1,
                                                           Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY(!found.isEmpty());
        view->scrollTo(found.first());
        const QRect cell = view->visualRect(found.first());
        // The picture is hit at its middle, a margin of 3 pixels plus half the icon width from the
        // left edge of the cell. The other point lies 4 pixels inside the right edge, well away
        // from the picture.
        const QPoint at = onPicture ? QPoint(cell.left() + 3 + view->iconSize().width() / 2, cell.center().y())
                                    : QPoint(cell.right() - 4, cell.center().y());
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        // Sends the tooltip request directly to the viewport, so the test neither moves the mouse
        // nor waits for the hover delay.
        QApplication::sendEvent(view->viewport(), &help);
        QFETCH(QString, tooltip);
        QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tooltip);
        QToolTip::hideText();
    }

    void liveReplacedAndDeleted()
    {
        // This very process maps two copies of real libraries; another build is renamed over
        // the first and the second is removed, as an upgrade and a removal would do.
        const QString lib = QStringLiteral("/usr/lib/x86_64-linux-gnu/");
        const QString first = lib + "libbz2.so.1.0", other = lib + "liblzma.so.5", second = lib + "libzstd.so.1";
        // The test needs real shared libraries at these fixed paths; where one is missing it is
        // skipped and not failed.
        if (!QFile::exists(first) || !QFile::exists(other) || !QFile::exists(second))
            QSKIP("the libraries this test copies are not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString replaced = dir.filePath("libreplaced.so"), deleted = dir.filePath("libdeleted.so");
        QVERIFY(QFile::copy(first, replaced));
        QVERIFY(QFile::copy(second, deleted));
        // Loading comes before the change on disk. The process then keeps the old files mapped,
        // which is the very situation the window has to recognise.
        void* a = dlopen(QFile::encodeName(replaced).constData(), RTLD_NOW | RTLD_LOCAL);
        void* b = dlopen(QFile::encodeName(deleted).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(a && b, dlerror());
        QVERIFY(QFile::copy(other, replaced + ".new"));
        // A rename gives the path a new file and leaves the mapped one as it was; writing into the
        // old file would change the mapping itself. std::rename() is used because QFile::rename()
        // refuses an existing target. The new content is another library, so this is no identical
        // reinstall.
        QVERIFY(std::rename(QFile::encodeName(replaced + ".new").constData(), QFile::encodeName(replaced).constData()) == 0);
        QVERIFY(QFile::remove(deleted));

        // Passing nullptr takes back the fakes from init() and the scripted table, so that the
        // real processes are read, this one among them.
        frame->setStaleFactsFactory(nullptr);
        frame->setProcessTableFactory(nullptr);
        TfrmStaleLibraries* w = openStale();
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QStringList found;
        for (int i = 0; i < w->lvLibraries->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = w->lvLibraries->topLevelItem(i);
            // The machine may run other stale libraries at the time; only rows below the temporary
            // directory belong to this test.
            if (!row->text(0).startsWith(dir.path()))
                continue;
            QStringList pids;
            for (int c = 0; c < row->childCount(); ++c)
                pids << row->child(c)->text(0);
            QVERIFY2(pids.contains(pid), qPrintable(pids.join(' ')));
            found << QFileInfo(row->text(0)).fileName() + ' ' + row->text(1);
        }
        QCOMPARE(found, (QStringList{"libdeleted.so deleted", "libreplaced.so replaced"}));
        QVERIFY(w->lblSummary->text().contains("stale librar"));
        dlclose(b);
        dlclose(a);
    }

    void packagesComeFromTheFramesDatabase()
    {
        // A fixture database owns a path that no package of this system does, and none of the
        // system's libraries: the stale facts the frame builds name the fixture's package only.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        const std::string fixture = "/opt/tessaly-fixture/lib/libfixture.so.4";
        QVERIFY(QDir().mkpath(dir.filePath("info")));
        // QVERIFY returns from the function it stands in, which here is the lambda, so the lambda
        // has to return nothing.
        const auto write = [](const std::string& path, const std::string& text) {
            QFile file(QFile::decodeName(path.c_str()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.data(), qint64(text.size()));
        };
        // The two files follow the layout of the dpkg database: status describes the installed
        // packages, and info holds one list of owned paths for each package.
        write(root + "/status", "Package: fixturepkg\nStatus: install ok installed\nArchitecture: amd64\n"
                                "Version: 4.2-1\nDescription: fixture\n");
        write(root + "/info/fixturepkg.list", "/.\n" + fixture + "\n");
        frame->setPackageDatabase(std::make_shared<platform::PackageDatabase>(root));
        // Removes the fake facts of init(); with them in place the packages would come from
        // fakeFacts() and the database set above would never be asked.
        frame->setStaleFactsFactory(nullptr);
        frame->setProcessTableFactory([fixture] {
            return std::unique_ptr<platform::ProcessTable>(new ScriptedProcessTable(
                {process(410, "/usr/sbin/nginx", "nginx.service", "www-data",
                         {mapped(fixture, ModuleState::Deleted), mapped(kSsl, ModuleState::Replaced)})}));
        });
        TfrmStaleLibraries* w = openStale();
        QVERIFY(w);
        QMap<QString, QString> packages;
        for (int i = 0; i < w->lvLibraries->topLevelItemCount(); ++i)
            packages[w->lvLibraries->topLevelItem(i)->text(0)] = w->lvLibraries->topLevelItem(i)->text(2);
        // libssl stays without a package here, even on a machine where a package does own it,
        // because the fixture database does not know the path. The map makes the comparison
        // independent of the row order.
        QCOMPARE(packages, (QMap<QString, QString>{{QString::fromStdString(fixture), "fixturepkg 4.2-1"},
                                                   {QString::fromStdString(kSsl), ""}}));
        QCOMPARE(platform::PackageDatabase::system().statistics().passes, std::size_t(0));
    }

    void staleSignOnSnapshotRows()
    {
        useScene("three stale libraries in three processes");
        OpenModuleList(false, nullptr, nullptr);
        TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->activeSubWindow());
        QVERIFY(w);
        QStringList stale;
        // Picture 0 is the dot of a module that is not stale, so any other index marks a stale
        // one. LIBC.SO.6 is in the same list and must not be collected.
        for (int i = 0; i < rowCount(w->lvModules); ++i)
            if (w->rowImageIndex(i) != 0)
                stale << cellText(w->lvModules, i, 0);
        QCOMPARE(stale, (QStringList{"LIBCRYPTO.SO.3", "LIBSSL.SO.3", "LIBZ.SO.1"}));
        QCOMPARE(w->imageList.size(), 2);
    }

    void rowMenu_data()
    {
        QTest::addColumn<int>("child"); // -1: the library row
        QTest::addColumn<bool>("restartOn");
        QTest::addColumn<QString>("restart"); // what Copy Restart Command copies
        QTest::newRow("library: every unit of its processes") << -1 << true
                                                              << "sudo systemctl restart nginx.service\nsystemctl --user restart app-term.scope";
        QTest::newRow("process in a system unit") << 0 << true << "sudo systemctl restart nginx.service";
        QTest::newRow("process in a user's unit") << 1 << true << "systemctl --user restart app-term.scope";
    }
    void rowMenu()
    {
        QFETCH(int, child);
        QFETCH(bool, restartOn);
        QFETCH(QString, restart);
        useScene("three stale libraries in three processes");
        TfrmStaleLibraries* w = openStale();
        QTreeWidgetItem* item = w->lvLibraries->topLevelItem(1); // libssl
        if (child >= 0)
            item = item->child(child);
        std::unique_ptr<QMenu> menu(w->createRowMenu(item));
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(texts, (QStringList{"&Details...", "-", "Copy P&ath", "Copy &Restart Command"}));
        // The separator counts as an action too, so Copy Path is number 2 and Copy Restart Command
        // number 3.
        QCOMPARE(menu->actions()[3]->isEnabled(), restartOn);
        menu->actions()[3]->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), restart);
        // The path is the library's for each data row: on a process row the command does not copy
        // the path of the executable.
        menu->actions()[2]->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(kSsl));
        // A library whose process runs in no unit has nothing to restart by a command.
        std::unique_ptr<QMenu> z(w->createRowMenu(w->lvLibraries->topLevelItem(2)));
        // Process 1400 is the only user of libz and has an empty unit, so there is no command to
        // copy.
        QVERIFY(!z->actions()[3]->isEnabled());
    }

    void saveAndExportWriteWhatTheWindowShows_data()
    {
        QTest::addColumn<bool>("save"); // else Export
        QTest::newRow("Save List As: the tessaly-stale document") << true;
        QTest::newRow("Export: CSV") << false;
    }
    void saveAndExportWriteWhatTheWindowShows()
    {
        QFETCH(bool, save);
        useScene("three stale libraries in three processes");
        TfrmStaleLibraries* w = openStale();
        QVERIFY(frame->mnuSaveListAs->isEnabled());
        QVERIFY(frame->mnuExport->isEnabled());
        QVERIFY(frame->mnuPrint->isEnabled());
        QTemporaryDir dir;
        const QString path = dir.filePath(save ? "stale.json" : "stale.csv");
        int boxes = 0;
        // The file dialog blocks inside trigger(), so the helper is queued beforehand and runs in
        // the dialog's event loop. It enters the path, or counts a message box that came up
        // instead; boxes must therefore still be 0 afterwards.
        QTimer::singleShot(0, this, [path, &boxes] { acceptFileDialogOrCountBox(path, boxes); });
        (save ? frame->mnuSaveListAs : frame->mnuExport)->trigger();
        QCOMPARE(boxes, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file is compared with what the writer makes of the window's own report, so the test
        // covers the way from window to file, not the format itself.
        if (save)
            QCOMPARE(QString::fromUtf8(bytes), QString::fromStdString(writeStaleJson(w->Report())));
        else
            QCOMPARE(QString::fromUtf8(bytes), QString::fromStdString(staleTable(w->Report(), ModuleTableFormat::Csv)));
    }

private:
    // Makes a factory that can be called any number of times. It holds its own copy of the scene
    // and builds a new table on each call, because every snapshot takes ownership of the table it
    // gets. With opens false the tables refuse to open.
    static ProcessTableFactory sceneTables(const QString& name, bool opens = true)
    {
        const auto processes = scene(name);
        return [processes, opens] { return std::unique_ptr<platform::ProcessTable>(new ScriptedProcessTable(processes, opens)); };
    }

    // Only swaps the factory. Windows that are already open keep their contents, so a test calls
    // this before it opens the window it wants to check.
    void useScene(const QString& name, bool opens = true) { frame->setProcessTableFactory(sceneTables(name, opens)); }

    // Relies on the new window becoming the active one, from which the widget is then taken. The
    // frame's window owns it, so tests must not delete it.
    TfrmStaleLibraries* openStale()
    {
        OpenStaleLibraries();
        return staleLibrariesOf(frame->mdiArea()->activeSubWindow());
    }

    TfrmMain* frame = nullptr;
};

QTEST_MAIN(TestTsStale)
#include "test_tsStale.moc"
