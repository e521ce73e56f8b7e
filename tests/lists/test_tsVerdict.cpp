/*
 * Builds restart verdicts by hand, shows them in a real TVerdictPanel and checks which of its
 * widgets are visible, what they say and what the copy button puts on the clipboard. One
 * data-driven test takes three mixes of reboot reasons and system units through the same helper.
 * Another shows an empty verdict, and the last holds the reboot reasons against the help file
 * without a panel.
 */
#include "NoWindowLeft.h"
#include "lists/tsVerdict.h"
#include "ui/HelpViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

// The user unit and the container are added whatever the flags are, so the label for the remaining
// work has the same first two lines in the three rows of parts().
RestartVerdict verdictWith(bool reboot, bool systemUnits)
{
    RestartVerdict v;
    v.captured = true;
    if (reboot) {
        v.reasons.push_back({"kernel", "running 6.1.0-17-amd64, newest installed 6.1.0-18-amd64"});
        // The angle brackets are there on purpose: parts() looks for them escaped in the label's
        // rich text.
        v.reasons.push_back({"system-process", "PID 1 (/lib/systemd/<systemd>) runs /usr/lib/libc.so.6"});
    }
    if (systemUnits) {
        RestartUnit ssh;
        ssh.unit = "ssh.service";
        RestartUnit cron;
        cron.unit = "cron.service";
        // The expected systemctl line names the units in this same order, cron before ssh.
        v.units = {cron, ssh};
    }
    RestartUnit player;
    player.unit = "player.service";
    // This mark sets the unit apart from the system units: it must show up as "systemctl --user"
    // for ann and stay out of the copied command.
    player.userManager = true;
    player.user = "ann";
    v.units.push_back(player);
    RestartContainer web;
    web.engine = platform::ContainerEngine::Docker;
    web.id = "0123456789abcdef";
    web.name = "web";
    v.containers.push_back(web);
    return v;
}

} // namespace

class TestTsVerdict : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and data row. The panels are locals of the tests,
    // so they are destroyed by then and no window may remain.
    void cleanup()
    {
        QCOMPARE(windowsLeft(), QStringList());
    }

    void parts_data()
    {
        QTest::addColumn<bool>("reboot");
        QTest::addColumn<bool>("systemUnits");
        QTest::newRow("reasons, units and the rest") << true << true;
        QTest::newRow("no reboot: its line takes no room") << false << true;
        QTest::newRow("no system unit: no systemctl line") << true << false;
    }

    void parts()
    {
        QFETCH(bool, reboot);
        QFETCH(bool, systemUnits);
        TVerdictPanel panel;
        panel.setVerdict(verdictWith(reboot, systemUnits));
        panel.show();
        // isVisible() is true for a child only once its window is shown, so the checks below have
        // to wait for this.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.lblReboot->isVisible(), reboot);
        QCOMPARE(panel.edtUnits->isVisible(), systemUnits);
        if (reboot) {
            // Outside text is shown as text, never read as markup.
            QVERIFY(panel.lblReboot->text().contains("&lt;systemd&gt;"));
            // The link carries the help context number of the reason, 11 for kernel and 10 for
            // system-process.
            QVERIFY(panel.lblReboot->text().contains("<a href=\"help:11\">kernel</a>"));
            QVERIFY(panel.lblReboot->text().contains("<a href=\"help:10\">system-process</a>"));
        }
        if (systemUnits) {
            QCOMPARE(panel.edtUnits->text(), "systemctl restart cron.service ssh.service");
            QVERIFY(panel.edtUnits->isReadOnly());
            QTest::mouseClick(panel.btnCopyUnits, Qt::LeftButton);
            QCOMPARE(QApplication::clipboard()->text(), "systemctl restart cron.service ssh.service");
        }
        const QStringList others = panel.lblOthers->text().split('\n');
        QCOMPARE(others.first(), "Restart user unit of ann: systemctl --user restart player.service");
        QCOMPARE(others.at(1), "Restart container: docker web");
        // The closing sentence depends on the reboot: with one the text ends in a bracket and a
        // full stop, without one in "to restart."
        QVERIFY(others.last().endsWith(reboot ? ")." : "to restart."));
    }

    void nothingToDoIsOneLine()
    {
        TVerdictPanel panel;
        RestartVerdict v;
        // Captured, but with no reasons, units or containers: the one case where the label must
        // say that nothing is to be done.
        v.captured = true;
        panel.setVerdict(v);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(!panel.lblReboot->isVisible());
        QVERIFY(!panel.edtUnits->isVisible());
        QCOMPARE(panel.lblOthers->text(), "Nothing to restart, no reboot needed.");
    }

    void everyReasonHasItsOwnHelpTopic()
    {
        QFile file(QString::fromUtf8(TESSALY_HELP_FILE));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto topics = parseHelpFile(QString::fromUtf8(file.readAll()));
        QList<int> seen;
        // Two reasons sharing a context number would open the same help page, so the numbers seen
        // so far are kept. QVERIFY2 prints the reason that failed.
        for (const char* reason : {"system-process", "kernel", "kernel-abi", "microcode", "flag"}) {
            const int context = rebootReasonHelpContext(reason);
            QVERIFY2(!seen.contains(context), reason);
            seen << context;
            // The number must also lead to a topic in the help file, and its title must name this
            // very reason, which catches swapped numbers.
            const auto it = std::find_if(topics.begin(), topics.end(), [context](const HelpTopic& t) { return t.context == context; });
            QVERIFY2(it != topics.end(), reason);
            QCOMPARE(it->title, QStringLiteral("Reboot reason: ") + reason);
        }
    }
};

QTEST_MAIN(TestTsVerdict)
#include "test_tsVerdict.moc"
