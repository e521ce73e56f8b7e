// tessaly-report: a saved snapshot as a PDF whose text reads back row by row; bad input writes nothing.
#include "NoWindowLeft.h"
#include "../cli/BadDocuments.h"
#include "snapshot/SnapshotFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the tessaly-report program as a user would, on snapshot files written into a temporary
// folder, and judges it by exit status, output streams and the files it leaves. Good runs are read
// back with pdftotext and pdfinfo, which therefore have to be installed. Bad input, bad options
// and failed writes must give status 2 and a message on the error stream, with no new PDF and an
// old one unchanged. Helper functions write the snapshots and start the programs, and collect the
// result in this struct, where status -1 stands for a program that crashed.
struct Run {
    int status = -1;
    QByteArray out, err;
};

Run run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // Closing standard input gives a program that reads from it an end of file instead of an
    // endless wait.
    process.closeWriteChannel();
    // Waits up to 120000 ms, two minutes, which leaves room for the long reports.
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Writes `content` to `name` in the folder and returns the full path. A file of that name is
// emptied first. The QFile closes when it goes out of scope, so the content is on disk before a
// program is started on it.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// Makes a snapshot with predictable rows: for i = 12 the name is MOD0012.SO, the path ends in
// mod12.so and the numbers are 4108 and 6. The four digits keep the order by name the same as the
// order by number. `comparison` marks the document as the result of a comparison.
QByteArray snapshotJson(int modules, bool comparison = false)
{
    SnapshotDocument document;
    document.comparison = comparison;
    for (int i = 0; i < modules; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "MOD%04d.SO", i);
        document.modules->AddObject(name, new TModuleData(4096 + i, "/opt/tessaly-test/mod" + std::to_string(i) + ".so", 1 + i % 7));
    }
    return QByteArray::fromStdString(writeSnapshotJson(document));
}

/** A snapshot of one module at each path. */
QByteArray snapshotOf(const QStringList& paths)
{
    SnapshotDocument document;
    // Names come from the index, so two equal paths would still give two different modules.
    for (int i = 0; i < paths.size(); ++i)
        document.modules->AddObject("MOD" + std::to_string(i), new TModuleData(4096, paths[i].toStdString(), 1));
    return QByteArray::fromStdString(writeSnapshotJson(document));
}

} // namespace

class TestTessalyReport : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        QCOMPARE(windowsLeft(), QStringList());
    }

    void pdfHoldsEveryRowOnceInOrder();
    void pdfTextIsSearchableAsTyped_data();
    void pdfTextIsSearchableAsTyped();
    void badInputWritesNothing_data();
    void badInputWritesNothing();
    void badDocumentsAreRefusedInOneLine();
    void outputOntoTargetsThatAreNoRegularFile_data();
    void outputOntoTargetsThatAreNoRegularFile();
    void outputPastTheFileSizeLimitKeepsTheOldFile();
    void pageOptionsChooseThePaper_data();
    void pageOptionsChooseThePaper();
    void badPageOptionsWriteNothing_data();
    void badPageOptionsWriteNothing();
};

void TestTessalyReport::pdfTextIsSearchableAsTyped_data()
{
    QTest::addColumn<QString>("path");
    // Names whose letters a font would join: ffi, fi, fl, ff.
    QTest::newRow("ffi") << "/usr/lib/python3/dist-packages/_cffi_backend.so";
    QTest::newRow("fi and fl") << "/usr/lib/x86_64-linux-gnu/libfinfo-flac.so.1";
    QTest::newRow("ff") << "/usr/lib/x86_64-linux-gnu/libtiff.so.6";
    QTest::newRow("ffl") << "/opt/waffle/libwaffle-1.so.0";
}

void TestTessalyReport::pdfTextIsSearchableAsTyped()
{
    QFETCH(QString, path);
    SnapshotDocument document;
    const std::string file = path.toStdString();
    // The name is in capitals, so the search for the path below can only be met by the path
    // column.
    document.modules->AddObject(QFileInfo(path).fileName().toUpper().toStdString(), new TModuleData(4096, file, 1));
    QTemporaryDir dir;
    const QString snapshot = writeFile(dir, "snap.json", QByteArray::fromStdString(writeSnapshotJson(document)));
    const QString pdf = dir.filePath("out.pdf");
    const Run report = run(TESSALY_REPORT, {snapshot, "-o", pdf});
    QVERIFY2(report.status == 0, report.err.constData());
    // -raw gives the text in the order it was drawn, and the final "-" sends it to standard
    // output. Letters drawn as one joined glyph could read back as a single character, and then
    // the path would not be found.
    const Run text = run("pdftotext", {"-raw", pdf, "-"});
    QCOMPARE(text.status, 0);
    QVERIFY2(QString::fromUtf8(text.out).contains(path), text.out.constData());
}

void TestTessalyReport::pdfHoldsEveryRowOnceInOrder()
{
    QTemporaryDir dir;
    const QString snapshot = writeFile(dir, "snap.json", snapshotJson(1000));
    const QString pdf = dir.filePath("out.pdf");
    const Run report = run(TESSALY_REPORT, {snapshot, "-o", pdf});
    QVERIFY2(report.status == 0, report.err.constData());
    QVERIFY(report.out.isEmpty());

    // -layout keeps texts that stand side by side on one line, so a row's name and path can be
    // checked together.
    const Run text = run("pdftotext", {"-layout", pdf, "-"});
    QCOMPARE(text.status, 0);
    const QStringList lines = QString::fromUtf8(text.out).split('\n');
    int nextRow = 0;
    // The page number expected next. A line holding nothing but this number counts as the foot of
    // a page, so the numbers must come in order from 1.
    int nextPage = 1;
    static const QRegularExpression rowPattern(R"(^\s*MOD(\d{4})\.SO\s)");
    for (const QString& line : lines) {
        const auto match = rowPattern.match(line);
        if (match.hasMatch()) {
            // Comparing with the running count finds a missing, doubled or misplaced row at the
            // first line where it shows.
            QCOMPARE(match.captured(1).toInt(), nextRow);
            QVERIFY2(line.contains(QString("/opt/tessaly-test/mod%1.so").arg(nextRow)), qPrintable(line));
            ++nextRow;
        } else if (line.trimmed() == QString::number(nextPage)) {
            ++nextPage;
        }
    }
    QCOMPARE(nextRow, 1000);
    // 22 full pages hold 990 rows and the last 10 go on page 23. nextPage started at 1, hence the
    // subtraction.
    QCOMPARE(nextPage - 1, 23); // 45 rows to an A4 page
    QCOMPARE(QString::fromUtf8(text.out).count("Tessaly - DLL Usage List"), 23);
}

void TestTessalyReport::badInputWritesNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // of the snapshot file; empty: no file
    QTest::addColumn<bool>("compare");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("malformed JSON") << QByteArray("{\"format\": \"tessaly-snap") << false;
    QTest::newRow("another format") << QByteArray(R"({"format":"other","version":1,"modules":[]})") << false;
    // With `compare` set, a good snapshot comes first and the bad one second, so the error must
    // name the second file.
    QTest::newRow("comparison with a malformed newer file") << QByteArray("[1,2") << true;
    // The file itself is well formed; it is refused because a comparison cannot be compared again.
    QTest::newRow("comparison of a comparison") << snapshotJson(2, true) << true;
}

void TestTessalyReport::badInputWritesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, compare);
    QTemporaryDir dir;
    const QString bad = content.isEmpty() ? dir.filePath("absent.json") : writeFile(dir, "bad.json", content);
    const QString pdf = dir.filePath("out.pdf");
    QStringList args{bad, "-o", pdf};
    if (compare)
        args = QStringList{"--compare", writeFile(dir, "good.json", snapshotJson(3)), bad, "-o", pdf};
    const Run report = run(TESSALY_REPORT, args);
    QCOMPARE(report.status, 2);
    QVERIFY(report.out.isEmpty());
    const QString err = QString::fromUtf8(report.err);
    // One line, beginning with the path of the faulty file: in a comparison this shows that the
    // good file was not blamed.
    QVERIFY2(err.startsWith(bad + ": ") && err.count('\n') == 1, qPrintable(err));
    QVERIFY(!QFile::exists(pdf));
    // The pattern also matches names that go on after ".pdf", so a temporary file named after the
    // output would be found.
    QCOMPARE(QDir(dir.path()).entryList(QStringList{"*.pdf*"}, QDir::Files), QStringList{});
}

void TestTessalyReport::badDocumentsAreRefusedInOneLine()
{
    // One table of bad documents serves every reader; a Qt data table would copy it row by row.
    for (const BadDocument& document : badDocuments()) {
        // A folder for each document, removed at the end of its turn, so no PDF or leftover can
        // carry over to the next.
        QTemporaryDir dir;
        const std::string bad = document.make(dir.path().toStdString());
        if (bad.empty())
            continue; // the fixture cannot be made here (no mknod)
        const QString pdf = dir.filePath("out.pdf");
        const Run report = run(TESSALY_REPORT, {QString::fromStdString(bad), "-o", pdf});
        const QByteArray err = report.err;
        QVERIFY2(report.status == 2, document.name.c_str());
        QVERIFY2(report.out.isEmpty(), document.name.c_str());
        QVERIFY2(err.startsWith(QByteArray::fromStdString(bad + ": ")), err.constData());
        QVERIFY2(err.contains(QByteArray::fromStdString(document.fault)), err.constData());
        // The size limit holds for all the documents, so long content in one of them must not be
        // copied into the message at length.
        QVERIFY2(err.count('\n') == 1 && err.endsWith('\n') && err.size() < 400, err.constData());
        QVERIFY2(!QFile::exists(pdf), document.name.c_str());
    }
}

void TestTessalyReport::outputOntoTargetsThatAreNoRegularFile_data()
{
    QTest::addColumn<QString>("target"); // "fifo", "null" or "full" made in the folder, else a path
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("fault");
    // Opening a FIFO to write normally waits until some process reads from it. The program has to
    // refuse instead of hanging there.
    QTest::newRow("FIFO that no process reads") << "fifo" << 2 << "no process reads from it";
    QTest::newRow("device node that takes anything") << "null" << 0 << "";
    QTest::newRow("device node that is always full") << "full" << 2 << "No space left on device";
    QTest::newRow("standard output") << "/dev/stdout" << 0 << "";
}

void TestTessalyReport::outputOntoTargetsThatAreNoRegularFile()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString snapshot = writeFile(dir, "snap.json", snapshotJson(3));
    QString path = target;
    if (target == "fifo") {
        path = dir.filePath("fifo.pdf");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (target == "null" || target == "full") {
        path = dir.filePath(target + ".pdf");
        // Device 1,3 is the null device on Linux and 1,7 the full one. Making nodes usually needs
        // root, hence the skip. They are made in the test's own folder so that the files beside
        // them can be listed.
        if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, ::makedev(1, target == "null" ? 3 : 7)) != 0)
            QSKIP("mknod is not permitted here");
    }
    const Run report = run(TESSALY_REPORT, {snapshot, "-o", path});
    QVERIFY2(report.status == status, report.err.constData());
    if (status == 0) {
        QVERIFY2(report.err.isEmpty(), report.err.constData());
    } else {
        QVERIFY2(report.err.startsWith((path + ": ").toUtf8()) && report.err.contains(fault.toUtf8()) &&
                     report.err.count('\n') == 1,
                 report.err.constData());
    }
    // Standard output is the pipe that run() reads, so the PDF itself arrives in report.out.
    if (target == "/dev/stdout")
        QVERIFY2(report.out.startsWith("%PDF-"), report.out.left(20).constData());
    // The node stays what it was, and no temporary file is left beside it.
    if (target != "/dev/stdout") {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Writing to a temporary file and renaming it over the target would turn the node into a
        // regular file; the type shows that this did not happen.
        QVERIFY(target == "fifo" ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode));
        // QDir lists FIFOs and device nodes only with the System flag, and names that begin with a
        // dot only with Hidden.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".tmp-"), QStringList{});
    }
}

void TestTessalyReport::pageOptionsChooseThePaper_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("width"); // of the PDF's page, points
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("pathWhole");
    QTest::newRow("A4") << QStringList{"--paper", "A4"} << 595 << 842 << false;
    QTest::newRow("A4 landscape") << QStringList{"--paper", "A4", "--landscape"} << 842 << 595 << true;
    QTest::newRow("letter in small letters") << QStringList{"--paper", "letter"} << 612 << 792 << false;
    // The flag comes before the paper here, and the row above uses small letters: neither may
    // matter.
    QTest::newRow("Legal landscape") << QStringList{"--landscape", "--paper", "Legal"} << 1008 << 612 << true;
    // This uses the form with "=". Upright A3 is 842 points wide, as wide as A4 on its side, so
    // the path fits without turning the page.
    QTest::newRow("A3") << QStringList{"--paper=A3"} << 842 << 1191 << true;
}

void TestTessalyReport::pageOptionsChooseThePaper()
{
    QFETCH(QStringList, options);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, pathWhole);
    QTemporaryDir dir;
    // A path that runs off an upright A4 page but fits one turned on its side.
    const QString longPath = "/usr/lib/x86_64-linux-gnu/" + QString("libtessaly-long-name-").repeated(4) + "end.so.1";
    const QString snapshot = writeFile(dir, "snap.json", snapshotOf({longPath}));
    const QString pdf = dir.filePath("out.pdf");
    // The options come last on the command line, after the output path.
    const Run report = run(TESSALY_REPORT, QStringList{snapshot, "-o", pdf} + options);
    QVERIFY2(report.status == 0, report.err.constData());
    const Run info = run("pdfinfo", {pdf});
    QCOMPARE(info.status, 0);
    static const QRegularExpression sizePattern(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)");
    const auto match = sizePattern.match(QString::fromUtf8(info.out));
    QVERIFY2(match.hasMatch(), info.out.constData());
    // Paper sizes are not whole points, A4 being about 595.28 by 841.89, so they are rounded
    // before they are compared.
    QCOMPARE(qRound(match.captured(1).toDouble()), width);
    QCOMPARE(qRound(match.captured(2).toDouble()), height);
    const QString text = QString::fromUtf8(run("pdftotext", {pdf, "-"}).out);
    QCOMPARE(text.contains(longPath), pathWhole);
}

void TestTessalyReport::badPageOptionsWriteNothing_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("fault");
    QTest::newRow("a paper not offered") << QStringList{"--paper", "A5"} << "unknown paper 'A5': the papers are A4, Letter, Legal and A3";
    QTest::newRow("an empty paper") << QStringList{"--paper", ""} << "unknown paper ''";
    // The space at the end must not be trimmed away: the paper's name has to match apart from
    // capitals.
    QTest::newRow("a paper with a space") << QStringList{"--paper", "A4 "} << "unknown paper 'A4 '";
    // The options end the command line, so nothing follows --paper that could be taken as its
    // value.
    QTest::newRow("no paper after the option") << QStringList{"--paper"} << "--paper";
    QTest::newRow("a value to the flag") << QStringList{"--landscape=sideways"} << "--landscape";
}

void TestTessalyReport::badPageOptionsWriteNothing()
{
    QFETCH(QStringList, options);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString snapshot = writeFile(dir, "snap.json", snapshotJson(3));
    const QString pdf = dir.filePath("out.pdf");
    const Run report = run(TESSALY_REPORT, QStringList{snapshot, "-o", pdf} + options);
    QCOMPARE(report.status, 2);
    QVERIFY(report.out.isEmpty());
    // Just a part of the message is compared, enough to see that it names the option or value at
    // fault.
    QVERIFY2(QString::fromUtf8(report.err).contains(fault), report.err.constData());
    QCOMPARE(QDir(dir.path()).entryList(QStringList{"*.pdf*"}, QDir::Files), QStringList{});
}

void TestTessalyReport::outputPastTheFileSizeLimitKeepsTheOldFile()
{
    QTemporaryDir dir;
    // 300 modules make a PDF well past 1024 bytes. The snapshot is written by the test itself, so
    // the limit set in the shell does not touch it.
    const QString snapshot = writeFile(dir, "snap.json", snapshotJson(300));
    const QString pdf = writeFile(dir, "r.pdf", "old");
    // `ulimit -f 1`: no file past 1024 bytes, the signal a write past it raises left at its
    // default action, which ends a program that does not keep it away.
    const Run report = run("/bin/bash", {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", TESSALY_REPORT, snapshot, "-o", pdf});
    // Had the signal ended the program, run() would give -1; status 2 shows that the write failed
    // with an error the program handled itself.
    QCOMPARE(report.status, 2);
    QCOMPARE(QString::fromLocal8Bit(report.err), pdf + ": write failed: File too large\n");
    QFile kept(pdf);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));
    // The full listing, hidden names included, shows that the unfinished output was removed and
    // the two files from before are all that is left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"r.pdf", "snap.json"}));
}

QTEST_MAIN(TestTessalyReport)
#include "test_tessaly_report.moc"
