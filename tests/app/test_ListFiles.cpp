/*
 * Drives the main window through opening, comparing, saving, exporting and copying module lists,
 * and through captures with administrator rights. Documents made in memory are written to a
 * temporary folder and opened like a user's files, while the live list comes from a scripted
 * process table. Modal dialogs block the command that opens them, so their handlers are queued
 * first and run inside the dialog's own event loop. On Linux a shell script found first in PATH
 * takes pkexec's place, except in one test that runs the installed one; elsewhere a real helper
 * program is started.
 */
#include "NoWindowLeft.h"
#include "../ProcessIdText.h"
#include "ViewRows.h"
#include "app/ListFiles.h"
#include "app/tsmain.h"
#include "lists/ListDocument.h"
#include "lists/tsClient.h"
#include "lists/tsCompList.h"
#include "platform/HostName.h"
#include "platform/ScriptedProcessTable.h"
#include "snapshot/SnapshotFile.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QListWidget>
#include <QMimeData>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>

using platform::ScriptedProcessTable;

namespace {

std::unique_ptr<platform::ProcessTable> liveTable()
{
    auto table = std::make_unique<ScriptedProcessTable>();
    // Both processes give liba.so the same 2, and the export test expects a usage of 2 in its row,
    // not the sum of 4.
    table->add(10, "/usr/bin/app",
               {ScriptedProcessTable::module("/usr/lib/liba.so", 2, 4096), ScriptedProcessTable::module("/nonexistent/libb.so", 1, 100)});
    table->add(11, "/usr/bin/other", {ScriptedProcessTable::module("/usr/lib/liba.so", 2, 4096)});
    return table;
}

// A document of the modules named, each used by process 7, taken at `createdAt`.
SnapshotDocument document(const std::vector<std::string>& names, platform::TDateTime createdAt, bool comparison = false,
                          const std::string& host = {})
{
    SnapshotDocument d;
    d.createdAt = createdAt;
    d.comparison = comparison;
    d.host = host;
    // A fixed count that opensDocuments() looks for again, as a number and in the label's
    // sentence.
    d.unreadableProcesses = 2;
    for (const std::string& name : names) {
        // 512 comes back as the Size column and 1 as Usage: the dated row of the export test reads
        // "LIBONE.SO,1,512".
        auto* m = new TModuleData(512, "/opt/saved/" + name, 1);
        // The two kinds of document get different changes so that their rows show different
        // pictures: index 1 for chDeleted, 0 for chAdded.
        m->Change = comparison ? chDeleted : chAdded;
        // The 7 is the process id, which an export shows as "/usr/bin/saved (7)".
        m->Processes->AddObject("/usr/bin/saved", new TProcessData(1, 7));
        // Dates are kept apart from the modules, under the module's path as written, not under the
        // upper-case name used as the list's key.
        d.fileDates[m->ModulePath] = platform::LocalDate{2020, 2, 29};
        d.modules->AddObject(platform::upperCaseAscii(name), m);
    }
    return d;
}

// Closes each message box as soon as it shows, keeping its text.
class MessageCatcher : public QObject {
public:
    // The filter sits on the application, so it also sees boxes made deep inside a command, to
    // which the test has no pointer. The catcher must exist before the command runs.
    MessageCatcher() { qApp->installEventFilter(this); }
    ~MessageCatcher() override { qApp->removeEventFilter(this); }
    QStringList messages;
    QList<Qt::TextFormat> formats;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                messages << box->text();
                formats << box->textFormat();
                // Queued, because Show arrives before a box opened with exec() has entered its
                // event loop; a reject made at this point would have no loop to end.
                QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
            }
        // False lets the event go on to its receiver, so the box still shows as usual and is
        // closed a moment later.
        return false;
    }
};

// PATH with a folder of one fake pkexec in front.
class FakePkexec {
public:
    // Writes `body` as an executable shell script and puts its folder first in PATH, so a search
    // for pkexec finds it before an installed one. It must be made before the command that starts
    // pkexec and must outlive the capture.
    explicit FakePkexec(const QString& body)
    {
        const QString path = dir.filePath(QStringLiteral("pkexec"));
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        // Within the script "$@" stands for the command line given to pkexec, so a body of `exec
        // "$@"` runs the helper itself, with the rights of the user running the test.
        script.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Closed before it can be started: Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        saved = qgetenv("PATH");
        // The old folders stay behind the new one, since the scripts need programs such as sleep
        // from them.
        qputenv("PATH", (dir.path() + ':').toUtf8() + saved);
    }
    ~FakePkexec() { qputenv("PATH", saved); }
    // Removed together with the object, after the destructor's body has taken the folder out of
    // PATH again.
    QTemporaryDir dir;
    QByteArray saved;
};

} // namespace

// Qt Test calls init() before and cleanup() after each run of a test, once per row where a
// function of the same name ending in _data supplies rows. The window is new for each run, but the
// temporary folder is shared, so tests use file names of their own or remove a leftover first.
class TestListFiles : public QObject {
    Q_OBJECT

private slots:
    // Builds the window that the tests work on. Several of them take its current subwindow at
    // once, so they count on a live list being open from the start.
    void init()
    {
        frame = new TfrmMain(liveTable);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QVERIFY(dir.isValid());
    }
    void cleanup()
    {
        // Deleted before the check below, which would otherwise count the main window itself as
        // left behind.
        delete frame;
        // A failed QVERIFY returns from the test at once, past the test's own reset, so the helper
        // program is put back here as well for the next test.
        setCaptureHelperProgram(QString());
        QCOMPARE(windowsLeft(), QStringList());
    }

    // The suffix is expected only where the document names a host other than this machine. The
    // first row therefore asks for the machine's name at run time, and the web-07 rows rely on the
    // tests not running on a host of that name.
    void opensDocuments_data()
    {
        QTest::addColumn<bool>("comparison");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("hostSuffix");
        QTest::newRow("snapshot of this host") << false << QString::fromStdString(platform::hostName()) << QString();
        QTest::newRow("snapshot of a document without host") << false << QString() << QString();
        QTest::newRow("snapshot of another host") << false << "web-07" << " (web-07)";
        QTest::newRow("comparison") << true << "web-07" << " (web-07)";
    }
    void opensDocuments()
    {
        QFETCH(bool, comparison);
        QFETCH(QString, host);
        QFETCH(QString, hostSuffix);
        const platform::TDateTime when = 46000.5;
        const QString path = write("saved.tessaly.json", document({"libone.so", "libtwo.so"}, when, comparison, host.toStdString()));
        // The live list is already open, so window counts are compared with the count before the
        // command and not with fixed numbers.
        const int before = frame->mdiArea()->subWindowList().size();
        openListFiles(*frame, {path});
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before + 1);
        TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->currentSubWindow());
        QVERIFY(w);
        QCOMPARE(w->IsComparison, comparison);
        QCOMPARE(w->CreatedAt, when);
        QCOMPARE(w->UnreadableProcesses, 2);
        // A list of another day gives no advice about rights: they would not bring its processes back.
        QCOMPARE(w->lblUnreadable->text(), QString("2 processes could not be read when the list was taken."));
        // The title is built from the kind, the number of modules, the time, the file name and the
        // host. In the comparison row it ends with " — saved.tessaly.json (web-07)".
        QCOMPARE(w->subWindow()->windowTitle(),
                 moduleListCaption(comparison, 2, when) + QStringLiteral(" \u2014 saved.tessaly.json") + hostSuffix);
        QCOMPARE(rowCount(w->lvModules), 2);
        // The file date is the saved one: the file itself does not exist here.
        QCOMPARE(cellText(w->lvModules, 0, 3), QString::fromStdString(platform::formatShortDate({2020, 2, 29})));
        // Picture 1 belongs to the chDeleted that document() gives a comparison's modules; a plain
        // snapshot has 0.
        QCOMPARE(w->rowImageIndex(0), comparison ? 1 : 0);
        QVERIFY(frame->mnuPrint->isEnabled());
    }

    void opensSeveralAtOnce()
    {
        const QString a = write("a.json", document({"liba.so"}, 46000.0));
        const QString b = write("b.json", document({"libb.so"}, 46001.0));
        const int before = frame->mdiArea()->subWindowList().size();
        openListFiles(*frame, {a, b});
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before + 2);
        QVERIFY(frame->mnuCompare->isEnabled());
    }

    // Checks that a comparison goes by the time each snapshot was taken and not by the order of
    // the windows or of the dialog's list.
    void compareTakesAnOpenedSnapshotAndTheNewerByItsTime()
    {
        // The newer document opens first, so that the older one is the more recently activated.
        const QString newer = write("newer.json", document({"libkept.so", "libnew.so"}, 46001.0));
        const QString older = write("older.json", document({"libkept.so"}, 46000.0));
        // Takes the live list away so that the dialog offers exactly the two opened documents.
        // subWindowList() returns a copy, so deleting windows while going through it does not
        // disturb the loop.
        for (QMdiSubWindow* child : frame->mdiArea()->subWindowList())
            delete child;
        openListFiles(*frame, {newer, older});
        // A failed check inside the handler leaves only the handler, so this flag stays false and
        // makes the test itself fail as well.
        bool listed = false;
        // Queued before mnuCompareClick(), which does not return until the dialog is closed.
        QTimer::singleShot(0, this, [&listed] {
            auto* dialog = qobject_cast<TfrmCompareLists*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->lstboxCompList->count(), 2);
            listed = dialog->lstboxCompList->item(0)->text().endsWith(QStringLiteral(" \u2014 older.json")) &&
                     dialog->lstboxCompList->item(1)->text().endsWith(QStringLiteral(" \u2014 newer.json"));
            dialog->btnOK->click();
        });
        frame->mnuCompareClick();
        QVERIFY(listed);
        TfrmModuleClient* comparison = moduleClientOf(frame->mdiArea()->currentSubWindow());
        QVERIFY(comparison && comparison->IsComparison);
        // libkept.so is alike in both documents and gives no row. libnew.so counts as added only
        // if newer.json, second in the dialog, is taken as the later list; the other way round it
        // would be a module that went away.
        QCOMPARE(rowCount(comparison->lvModules), 1);
        QCOMPARE(cellText(comparison->lvModules, 0, 0), QStringLiteral("LIBNEW.SO"));
        QCOMPARE(comparison->ModuleList->Objects(0)->Change, chAdded);
    }

    void markupInAFileNameIsShownAsText()
    {
#ifdef _WIN32
        QSKIP("Windows file names cannot hold < and >");
#endif
        // A file name is an outside text: the error box shows it word for word, not as markup.
        const QString name = QStringLiteral("<font color=red size=7>Your password expired<br>call 555-0100.json");
        const QString path = dir.filePath(name);
        {
            // The inner block closes the file, so its text is on disk before it is opened as a
            // list. The JSON breaks off after the colon, which makes an error box certain.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"format\": ");
        }
        MessageCatcher catcher;
        openListFiles(*frame, {path});
        QCOMPARE(catcher.messages.size(), 1);
        QVERIFY2(catcher.messages.first().startsWith(path + ": "), qPrintable(catcher.messages.first()));
        // Left to its default, a QMessageBox guesses from the text whether it is markup; plain
        // text must be set explicitly for the tags to appear as characters.
        QCOMPARE(catcher.formats.first(), Qt::PlainText);
    }

    void unreadableDocumentGivesTheErrorBoxAndNoWindow_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("malformed JSON") << QByteArray("{\"format\": \"tessaly-snapshot\", ");
        QTest::newRow("another format") << QByteArray("{\"format\": \"something-else\", \"version\": 1}");
        QTest::newRow("a later version") << QByteArray("{\"format\": \"tessaly-snapshot\", \"version\": 99}");
        // The length is given because a QByteArray made from a bare C string would end at the NUL.
        // Nine characters come before it, and the NUL itself is the tenth byte.
        QTest::newRow("a NUL byte") << QByteArray("{\"format\"\0", 10);
        QTest::newRow("missing file") << QByteArray();
    }
    // Loads the same damaged file twice, once directly and once through the window, and expects
    // the box to show the very message that the direct call throws.
    void unreadableDocumentGivesTheErrorBoxAndNoWindow()
    {
        QFETCH(QByteArray, content);
        const QString path = dir.filePath(QStringLiteral("damaged.json"));
        // The rows share one file name; without this the "missing file" row would find the file of
        // the row before it.
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Stays empty if nothing is thrown, and then the check of its beginning fails, so a
        // document that loads by mistake cannot pass.
        QString console;
        try {
            loadSnapshotFile(path.toStdString());
        } catch (const SnapshotFileError& e) {
            console = QString::fromLocal8Bit(e.what());
        }
        QVERIFY(console.startsWith(path + ": "));
        const int before = frame->mdiArea()->subWindowList().size();
        MessageCatcher catcher;
        openListFiles(*frame, {path});
        // Comparing whole lists also proves that there was exactly one box.
        QCOMPARE(catcher.messages, QStringList{console});
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before);
    }

    void savedListOpensWithTheSameRows_data()
    {
        QTest::addColumn<bool>("comparison");
        QTest::newRow("live snapshot") << false;
        QTest::newRow("comparison") << true;
    }
    // Saves a list, opens the file and compares the two windows cell by cell and as CSV. The
    // comparison row first has to make a comparison, since the window starts with a live list.
    void savedListOpensWithTheSameRows()
    {
        QFETCH(bool, comparison);
        TfrmModuleClient* source = moduleClientOf(frame->mdiArea()->currentSubWindow());
        if (comparison) {
            // The second list comes from the same scripted table as the first, so the two agree
            // until a usage is changed below.
            frame->mnuRefreshClick();
            TfrmModuleClient* second = moduleClientOf(frame->mdiArea()->currentSubWindow());
            source->ModuleList->Objects(0)->Usage += 3; // so the comparison has a row
            OpenModuleList(true, second->ModuleList, source->ModuleList, second->subWindow()->windowTitle(),
                           source->subWindow()->windowTitle());
            // The comparison just opened is now the current subwindow and takes the place of the
            // list to be saved.
            source = moduleClientOf(frame->mdiArea()->currentSubWindow());
        }
        const QString path = dir.filePath(QStringLiteral("again.tessaly.json"));
        // A file left by the row before could make the save dialog ask about overwriting, a
        // question that the queued handler does not answer.
        QFile::remove(path);
        QTimer::singleShot(0, this, [path] { acceptFileDialog(path); });
        saveListAs(frame, *source);
        TfrmModuleClient* again = openListFile(*frame, path);
        QCOMPARE(again->IsComparison, source->IsComparison);
        QCOMPARE(again->CreatedAt, source->CreatedAt);
        QCOMPARE(rowCount(again->lvModules), rowCount(source->lvModules));
        for (int i = 0; i < rowCount(source->lvModules); ++i) {
            for (int c = 0; c < 5; ++c)
                QCOMPARE(cellText(again->lvModules, i, c), cellText(source->lvModules, i, c));
            QCOMPARE(again->rowImageIndex(i), source->rowImageIndex(i));
        }
        // The CSV also carries each module's processes with their ids, and for a comparison it
        // must come out the same from the saved file as from the list itself.
        QCOMPARE(QString::fromStdString(listTable(*again, ModuleTableFormat::Csv)),
                 QString::fromStdString(listTable(*source, ModuleTableFormat::Csv)));
        // A comparison opened again still names its two snapshots and shows its pictures' legend.
        QCOMPARE(again->lblCompared->text(), source->lblCompared->text());
        QCOMPARE(again->lblCompared->text().startsWith("Newer: "), comparison);
        // isVisibleTo() tells whether the label would show if the window were shown, so the result
        // does not hang on the window really being on screen.
        QCOMPARE(again->lblLegend->isVisibleTo(again), comparison);
    }

    void aCaptionAlreadyOpenIsNumbered()
    {
        // The same file opened three times: three windows that the compare dialog and the
        // Window menu can tell apart.
        const QString path = write("twice.tessaly.json", document({"libone.so"}, 46000.5));
        QStringList captions;
        for (int i = 0; i < 3; ++i)
            captions << openListFile(*frame, path)->subWindow()->windowTitle();
        // The first window keeps the plain caption and numbering starts at 2, so three openings
        // end in nothing, " (2)" and " (3)".
        const QString first = captions.first();
        QCOMPARE(captions, (QStringList{first, first + " (2)", first + " (3)"}));
    }

    void exportWritesTheListAsCsv()
    {
        TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->currentSubWindow());
        // Given without an extension on purpose: the file looked for afterwards is list.csv, so
        // the export has to add it.
        const QString path = dir.filePath(QStringLiteral("list"));
        QFile::remove(path + QStringLiteral(".csv"));
        QTimer::singleShot(0, this, [path] { acceptFileDialog(path); });
        exportList(frame, *w);
        QFile file(path + QStringLiteral(".csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 4); // header, two rows, and the empty text after the last CRLF
        // Splitting at the line feed leaves the carriage return at the end of each piece, which
        // makes these comparisons check the CRLF line ends too.
        QCOMPARE(lines[0], QByteArray("Module,Usage,Size,File Date,Full Path,Processes\r"));
        // The two commas after 4096 enclose an empty file date. Process 10 reads "10" on Linux and
        // "A" on Windows, so the expected text takes its ids from pidText().
        QCOMPARE(lines[1], (QStringLiteral("LIBA.SO,2,4096,,/usr/lib/liba.so,/usr/bin/app (%1); /usr/bin/other (%2)\r").arg(pidText("10", "A"), pidText("11", "B")).toUtf8()));
        // Dates leave as ISO 8601, whatever the list shows in the locale's form.
        TfrmModuleClient* dated = openListFile(*frame, write("dated.tessaly.json", document({"libone.so"}, 46000.5)));
        QCOMPARE(QString::fromStdString(listTable(*dated, ModuleTableFormat::Csv)).split("\r\n").value(1),
                 QString("LIBONE.SO,1,512,2020-02-29,/opt/saved/libone.so,/usr/bin/saved (7)"));
    }

    void fileDialogsStartInTheLastFolderUsed()
    {
        TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->currentSubWindow());
        // A folder apart from the one the other tests use, so that finding it offered again can
        // only come from the export made here.
        QTemporaryDir other;
        const QString first = QDir(other.path()).filePath(QStringLiteral("first"));
        QTimer::singleShot(0, this, [first] { acceptFileDialog(first); });
        exportList(frame, *w);
        QVERIFY(QFile::exists(first + ".csv"));
        // The next dialog, for a live list, offers its name in that folder.
        QString offered;
        // The reference to `offered` stays valid because saveListAs() returns only after its
        // dialog is closed, and by then the handler has stored the name.
        QTimer::singleShot(0, this, [&offered] { offered = rejectFileDialog(); });
        saveListAs(frame, *w);
        QCOMPARE(QFileInfo(offered).absolutePath(), QFileInfo(other.path()).absoluteFilePath());
        QVERIFY2(QFileInfo(offered).fileName().startsWith("tessaly-"), qPrintable(offered));
    }

    void copyPutsTheSelectedRowsOnTheClipboard()
    {
        TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->currentSubWindow());
        // Row 1 is LIBB.SO. The clipboard must hold the header and this one row, separated by
        // tabs, with nothing between the two tabs where the file date is empty.
        selectRow(w->lvModules, 1);
        copySelectedRows(*w);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("Module\tUsage\tSize\tFile Date\tFull Path\tProcesses\n"
                                "LIBB.SO\t1\t100\t\t/nonexistent/libb.so\t/usr/bin/app (%1)\n").arg(pidText("10", "A")));
    }

    void elevatedCaptureOpensItsDocument()
    {
#ifndef TESSALY_CAPTURE_EXE
        QSKIP("Windows only: on Linux the fake pkexec stands in (refreshAsAdministrator)");
#else
        // The real helper, started through ShellExecuteExW with "runas" (Wine asks no consent),
        // writes its document into a file of a private temporary folder, which is gone after.
        setCaptureHelperProgram(QString::fromUtf8(TESSALY_CAPTURE_EXE));
        QVERIFY(frame->mnuRefreshAdmin->isEnabled());
        // Taken before the capture and compared afterwards, so folders that other runs left behind
        // do not count against this one.
        const QStringList tempBefore = QDir::temp().entryList({QStringLiteral("tessaly-capture-*")}, QDir::Dirs);
        const int before = frame->mdiArea()->subWindowList().size();
        MessageCatcher catcher;
        bool finished = false;
        TfrmModuleClient* w = nullptr;
        // The command returns while the helper is still at work; the callback later stores the
        // opened window and sets the flag that the wait below looks at.
        runCommand(frame, [this, &finished, &w] {
            ::refreshAsAdministrator(*frame, [&finished, &w](TfrmModuleClient* opened) {
                w = opened;
                finished = true;
            });
        });
        // A minute instead of Qt's usual five seconds, because a separate program has to start,
        // read the system's processes and write its document.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        setCaptureHelperProgram(QString());
        QCOMPARE(catcher.messages, QStringList());
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before + 1);
        QVERIFY(w);
        QVERIFY(w->subWindow()->windowTitle().endsWith(QStringLiteral(" \u2014 as administrator")));
        QStringList modules;
        for (int i = 0; i < rowCount(w->lvModules); ++i)
            modules << cellText(w->lvModules, i, 0);
        // Windows programs load kernel32.dll, while the scripted table has no such module, so its
        // presence shows that the rows came from the helper's real capture.
        QVERIFY2(modules.contains(QStringLiteral("KERNEL32.DLL")), qPrintable(modules.join(' ')));
        QCOMPARE(QDir::temp().entryList({QStringLiteral("tessaly-capture-*")}, QDir::Dirs), tempBefore);
#endif
    }

    void elevatedCaptureThatFailsGivesItsReason()
    {
#ifndef TESSALY_CAPTURE_EXE
        QSKIP("Windows only");
#else
        // A helper that is no program: the system's reason, and no window.
        const QString notAProgram = QDir::temp().filePath(QStringLiteral("tessaly-not-a-program.exe"));
        {
            QFile file(notAProgram);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a program");
        }
        setCaptureHelperProgram(notAProgram);
        const int before = frame->mdiArea()->subWindowList().size();
        MessageCatcher catcher;
        // The callback also runs when the capture fails, so this flag marks the end of the attempt
        // and says nothing about its success.
        bool finished = false;
        runCommand(frame, [this, &finished] {
            ::refreshAsAdministrator(*frame, [&finished](TfrmModuleClient*) { finished = true; });
        });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        setCaptureHelperProgram(QString());
        QFile::remove(notAProgram);
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before);
        QCOMPARE(catcher.messages.size(), 1);
        QVERIFY2(catcher.messages.first().startsWith(QStringLiteral("The capture with administrator rights failed: cannot start ")),
                 qPrintable(catcher.messages.first()));
#endif
    }

    // Each script plays one way in which pkexec can end. The exit status, the error text and the
    // standard output are what the program has to tell these cases apart.
    void refreshAsAdministrator_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("message"); // the start of the error box's text; empty: none
        QTest::newRow("authorised: the helper's document opens") << "exec \"$@\"" << true << QString();
        // Status 126 is the user's own choice to close the password dialog, so neither a box nor a
        // window is expected.
        QTest::newRow("dialog dismissed does nothing") << "exit 126" << false << QString();
        QTest::newRow("not authorised gives the reason")
            << "echo 'Error executing command as another user: Not authorized' >&2; exit 127" << false
            << "Not authorised to read every user's processes: Error executing command as another user: Not authorized";
        // The status is 127, as in the row before; the error text alone separates a missing
        // service from a refusal.
        QTest::newRow("no polkitd: says the service is not running")
            << "echo 'Error getting authority: Error initializing authority: Could not connect: No such file or directory' >&2; exit 127"
            << false << "The authorisation service (polkitd) is not running, so no administrator's password can be asked for.";
        QTest::newRow("another failure gives its status")
            << "echo 'out of memory' >&2; exit 1" << false << "The capture with administrator rights failed with exit status 1: out of memory";
        // Status 0 is not enough: the output must also parse as a document, and the message names
        // its source in words because there is no file path to give.
        QTest::newRow("a document that cannot be read")
            << "echo 'not a document'; exit 0" << false << "the capture helper's document: not valid JSON";
    }
    void refreshAsAdministrator()
    {
#ifdef _WIN32
        QSKIP("pkexec is Linux's way to administrator rights; Windows elevates through runas (elevatedCaptureOpensItsDocument)");
#endif
        QFETCH(QString, script);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        const FakePkexec pkexec(script);
        // Both programs must be found before the command is tried; otherwise the failure would
        // look like one of the cases under test.
        QVERIFY(!pkexecProgram().isEmpty());
        QVERIFY(!captureHelperProgram().isEmpty());
        const int before = frame->mdiArea()->subWindowList().size();
        MessageCatcher catcher;
        bool finished = false;
        runCommand(frame, [this, &finished] { ::refreshAsAdministrator(*frame, [&finished](TfrmModuleClient*) { finished = true; }); });
        // The capture runs beside the event loop: the command is off meanwhile, on again after.
        QVERIFY(!frame->mnuRefreshAdmin->isEnabled());
        QTRY_VERIFY(finished);
        // Waited for separately, since the command may be enabled again a little later than the
        // callback runs.
        QTRY_VERIFY(frame->mnuRefreshAdmin->isEnabled());
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before + (opens ? 1 : 0));
        // An empty `message` demands that no box appears; otherwise there must be exactly one, and
        // only its beginning is compared.
        if (message.isEmpty())
            QCOMPARE(catcher.messages, QStringList());
        else
            QVERIFY2(catcher.messages.size() == 1 && catcher.messages.first().startsWith(message),
                     qPrintable(catcher.messages.join('|')));
        if (opens) {
            TfrmModuleClient* w = moduleClientOf(frame->mdiArea()->currentSubWindow());
            QVERIFY(w->subWindow()->windowTitle().endsWith(QStringLiteral(" \u2014 as administrator")));
            QVERIFY(!w->IsComparison);
            QVERIFY(rowCount(w->lvModules) > 0);
            QVERIFY(frame->mnuCompare->isEnabled());
        }
    }

    void cancelEndsTheWaitAndOpensNothing()
    {
#ifdef _WIN32
        QSKIP("pkexec is Linux's way to administrator rights; Windows elevates through runas (elevatedCaptureOpensItsDocument)");
#endif
        // pkexec waits for a password that never comes; Cancel ends it at once.
        const FakePkexec pkexec("exec sleep 30");
        const int before = frame->mdiArea()->subWindowList().size();
        MessageCatcher catcher;
        // A QPointer becomes null when its dialog is deleted, which is how the test later sees
        // that the waiting is over.
        QPointer<QProgressDialog> waiting;
        runCommand(frame, [this, &waiting] { waiting = ::refreshAsAdministrator(*frame); });
        QVERIFY(waiting);
        QTRY_VERIFY(waiting->isVisible());
        QElapsedTimer clock;
        clock.start();
        QPushButton* cancel = waiting->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QString("Cancel"));
        cancel->click();
        QTRY_VERIFY(waiting.isNull());
        // The script would sleep for 30 seconds, so an end within 10 shows that Cancel cut the
        // wait short and that the script did not simply finish.
        QVERIFY2(clock.elapsed() < 10000, "Cancel waited for the capture");
        // Gives events still pending a chance to run, so that a late error box or window would
        // show up in the checks below.
        QApplication::processEvents();
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before);
        QCOMPARE(catcher.messages, QStringList());
        QVERIFY(frame->mnuRefreshAdmin->isEnabled());
    }

    void withoutPkexecTheCommandIsDisabledAndSaysWhy()
    {
#ifdef _WIN32
        QSKIP("pkexec is Linux's way to administrator rights; Windows elevates through runas (elevatedCaptureOpensItsDocument)");
#endif
        const QByteArray saved = qgetenv("PATH");
        // PATH points to a folder without pkexec only while the second window is built. The
        // command is still off after PATH is restored, so its state is settled during
        // construction.
        qputenv("PATH", "/nonexistent/tessaly");
        auto other = std::make_unique<TfrmMain>();
        qputenv("PATH", saved);
        QVERIFY(!other->mnuRefreshAdmin->isEnabled());
        QVERIFY(other->mnuRefreshAdmin->statusTip().contains(QStringLiteral("pkexec, which is not installed")));
        other.reset();
        // A second main window was made and destroyed in between, so the global pointer is set to
        // this test's window again.
        frmMain = frame;
        QVERIFY(frame->mnuRefreshAdmin->isEnabled());
    }

    void droppedFilesOpen()
    {
        const QString a = write("dropped-a.tessaly.json", document({"liba.so"}, 46000.0));
        const QString b = write("dropped-b.tessaly.json", document({"libb.so"}, 46001.0));
        QMimeData data;
        // The drag events keep a pointer to this data and do not copy it, so it has to live until
        // the drop has been handled.
        data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        const QPoint at = frame->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent before the drop, in the order of a real drag. sendEvent() returns after the window
        // has handled the event, so the checks need no waiting.
        QApplication::sendEvent(frame, &enter);
        QVERIFY(enter.isAccepted());
        const int before = frame->mdiArea()->subWindowList().size();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &drop);
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before + 2);
        // The files open in the order of the URLs, which leaves the last one current.
        QVERIFY(frame->mdiArea()->currentSubWindow()->windowTitle().endsWith(QStringLiteral(" \u2014 dropped-b.tessaly.json")));
    }

    // Print, save and export need an open list: they go off when the last one is closed and come
    // back with the next refresh.
    void saveAndExportFollowPrint()
    {
        QVERIFY(frame->mnuSaveListAs->isEnabled());
        for (QMdiSubWindow* child : frame->mdiArea()->subWindowList())
            child->close();
        QVERIFY(!frame->mnuPrint->isEnabled());
        QVERIFY(!frame->mnuSaveListAs->isEnabled());
        QVERIFY(!frame->mnuExport->isEnabled());
        frame->mnuRefreshClick();
        QVERIFY(frame->mnuSaveListAs->isEnabled());
        QVERIFY(frame->mnuExport->isEnabled());
    }

    void realPkexecWhereItCanRun()
    {
#ifdef _WIN32
        QSKIP("pkexec is Linux's way to administrator rights; Windows elevates through runas (elevatedCaptureOpensItsDocument)");
#endif
        const QString pkexec = pkexecProgram();
        // Runs only where pkexec is installed and no system bus exists, as in a bare container;
        // there the answer is known beforehand.
        if (pkexec.isEmpty())
            QSKIP("pkexec is not installed");
        if (QFile::exists(QStringLiteral("/run/dbus/system_bus_socket")))
            QSKIP("a system bus runs here: what pkexec answers depends on the desktop's authentication agent");
        // Without polkitd pkexec cannot ask anyone: the box says that the service is not
        // running and gives the console command that does the same as root.
        const int before = frame->mdiArea()->subWindowList().size();
        MessageCatcher catcher;
        bool finished = false;
        runCommand(frame, [this, &finished] { ::refreshAsAdministrator(*frame, [&finished](TfrmModuleClient*) { finished = true; }); });
        QTRY_VERIFY(finished);
        QCOMPARE(frame->mdiArea()->subWindowList().size(), before);
        QCOMPARE(catcher.messages.size(), 1);
        QVERIFY2(catcher.messages.first().startsWith("The authorisation service (polkitd) is not running"),
                 qPrintable(catcher.messages.first()));
        QVERIFY(catcher.messages.first().contains(consoleCaptureCommand()));
        // pkexec's own wording must not reach the user; the box replaces it with the explanation
        // checked above.
        QVERIFY(!catcher.messages.first().contains("Could not connect"));
    }

private:
    // Writes `d` as JSON under `name` in the shared folder, replacing a file of that name, and
    // returns the full path. The stream is a temporary that closes at the end of its statement, so
    // the file is complete when the path is returned.
    QString write(const QString& name, const SnapshotDocument& d)
    {
        const QString path = dir.filePath(name);
        std::ofstream(path.toStdString(), std::ios::binary) << writeSnapshotJson(d);
        return path;
    }
    // Closes the file dialog that is open (or opens soon) and gives the file it offered.
    static QString rejectFileDialog()
    {
        // 200 tries with 10 ms between them give the dialog about two seconds to appear; qWait()
        // keeps events running meanwhile. Without a dialog the result is empty.
        for (int i = 0; i < 200; ++i) {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                const QStringList selected = dialog->selectedFiles();
                // Queued, so the dialog closes after this function has returned the name it read.
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                return selected.value(0);
            }
            QTest::qWait(10);
        }
        return {};
    }
    // Chooses `path` in the open file dialog and accepts it. If there is none yet, it tries again
    // from a timer after 10 ms and does not wait in a loop, so the command that is about to open
    // the dialog can go on.
    static void acceptFileDialog(const QString& path)
    {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            // The path is captured by copy, because the caller's string may be gone when the timer
            // fires.
            QTimer::singleShot(10, [path] { acceptFileDialog(path); });
            return;
        }
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }

    // Made by init() and deleted by cleanup(), so it is valid only while a test runs.
    TfrmMain* frame = nullptr;
    // Lives as long as the test object and is removed with its files after the last test.
    QTemporaryDir dir;
};

// Creates the QApplication that the widgets need and runs the slots. The class is declared in a
// source file, so its generated moc code has to be included here.
QTEST_MAIN(TestListFiles)
#include "test_ListFiles.moc"
