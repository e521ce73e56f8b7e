// tessaly-report: a saved snapshot as a PDF whose text reads back row by row; bad input writes nothing.
#include "snapshot/SnapshotFile.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int status = -1;
    QByteArray out, err;
};

Run run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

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

} // namespace

class TestTessalyReport : public QObject {
    Q_OBJECT
private slots:
    void pdfHoldsEveryRowOnceInOrder();
    void badInputWritesNothing_data();
    void badInputWritesNothing();
};

void TestTessalyReport::pdfHoldsEveryRowOnceInOrder()
{
    QTemporaryDir dir;
    const QString snapshot = writeFile(dir, "snap.json", snapshotJson(1000));
    const QString pdf = dir.filePath("out.pdf");
    const Run report = run(TESSALY_REPORT, {snapshot, "-o", pdf});
    QVERIFY2(report.status == 0, report.err.constData());
    QVERIFY(report.out.isEmpty());

    const Run text = run("pdftotext", {"-layout", pdf, "-"});
    QCOMPARE(text.status, 0);
    const QStringList lines = QString::fromUtf8(text.out).split('\n');
    int nextRow = 0;
    int nextPage = 1;
    static const QRegularExpression rowPattern(R"(^\s*MOD(\d{4})\.SO\s)");
    for (const QString& line : lines) {
        const auto match = rowPattern.match(line);
        if (match.hasMatch()) {
            QCOMPARE(match.captured(1).toInt(), nextRow);
            QVERIFY2(line.contains(QString("/opt/tessaly-test/mod%1.so").arg(nextRow)), qPrintable(line));
            ++nextRow;
        } else if (line.trimmed() == QString::number(nextPage)) {
            ++nextPage;
        }
    }
    QCOMPARE(nextRow, 1000);
    QCOMPARE(nextPage - 1, 22); // 46 rows to an A4 page
    QCOMPARE(QString::fromUtf8(text.out).count("Tessaly - DLL Usage List"), 22);
}

void TestTessalyReport::badInputWritesNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // of the snapshot file; empty: no file
    QTest::addColumn<bool>("compare");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("malformed JSON") << QByteArray("{\"format\": \"tessaly-snap") << false;
    QTest::newRow("another format") << QByteArray(R"({"format":"other","version":1,"modules":[]})") << false;
    QTest::newRow("comparison with a malformed newer file") << QByteArray("[1,2") << true;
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
    QVERIFY2(err.startsWith(bad + ": ") && err.count('\n') == 1, qPrintable(err));
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(QDir(dir.path()).entryList(QStringList{"*.pdf*"}, QDir::Files), QStringList{});
}

QTEST_MAIN(TestTessalyReport)
#include "test_tessaly_report.moc"
