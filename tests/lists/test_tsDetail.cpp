/*
 * Tests the module details dialog with Qt Test: its rows of processes, its version boxes, which
 * module a double click opens, and how dialogs live, stand and grow. Some tests build a
 * TModuleData by hand and pass it to showModule; others open a comparison window with
 * openComparison, call lvModulesDblClick and look for the result among the visible top-level
 * widgets. The tests share the frame and the globals frmMain and LastHitIndex, which init sets
 * afresh before each data row. Afterwards cleanup closes leftover dialogs, destroys the frame and
 * checks that no window is left.
 */
#include "NoWindowLeft.h"
#include "../ProcessIdText.h"
#include "ViewRows.h"
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsDetail.h"
#include "../version/PeWriter.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

// One process as the data tables spell it. The id stands before the usage here, while TProcessData
// takes the usage first; makeModule swaps the two.
struct ProcessRow {
    std::string name;
    std::uint32_t id;
    std::int32_t usage;
};

} // namespace

// Lets addColumn and QFETCH carry the vector. The macro has to stand at global scope and after the
// struct is complete, which is why the unnamed namespace is closed and opened again around it.
Q_DECLARE_METATYPE(std::vector<ProcessRow>)

namespace {

// The caller gets a bare pointer: tests that call showModule themselves wrap it in a unique_ptr,
// openComparison hands it to a list. The process count passed to the constructor comes from the
// vector, so it agrees with the objects added.
TModuleData* makeModule(const std::string& path, const std::vector<ProcessRow>& processes)
{
    auto* module = new TModuleData(4096, path, static_cast<std::int32_t>(processes.size()));
    for (const auto& p : processes)
        module->Processes->AddObject(p.name, new TProcessData(p.usage, p.id));
    return module;
}

// Dialogs are found by type among Qt's top-level widgets. The visibility test leaves out one that
// is closed but still waits for its deferred deletion. Don't rely on the order of the result being
// the order of opening.
QList<TfrmModuleDetails*> openDialogs()
{
    QList<TfrmModuleDetails*> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmModuleDetails*>(w); d && d->isVisible())
            dialogs.append(d);
    return dialogs;
}

// A deleteLater is normally carried out by a running event loop, and a test function does not
// return to one. Sending the DeferredDelete events by hand, for all receivers, makes the deletion
// happen now.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Columns are process id, usage and path. The row must exist, since topLevelItem gives null past
// the end.
QStringList rowTexts(const QTreeWidget* view, int row)
{
    const QTreeWidgetItem* item = view->topLevelItem(row);
    return {item->text(0), item->text(1), item->text(2)};
}

QStringList boxTexts(const TfrmModuleDetails& d)
{
    return {d.txtCoName->text(),   d.txtDesc->text(),     d.txtFVersion->text(),     d.txtPVersion->text(),
            d.txtProdName->text(), d.txtIntName->text(), d.txtOrigFilename->text(), d.txtCopyright->text()};
}

} // namespace

class TestDetails : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        LastHitIndex = -1;
        frame = std::make_unique<TfrmMain>();
        frmMain = frame.get();
    }

    void cleanup()
    {
        // The loop runs over a returned list, so closing a dialog does not disturb it. Dialogs go
        // before the frame, and windowsLeft is asked last, when the frame is gone too.
        for (TfrmModuleDetails* d : openDialogs())
            d->close();
        flushDeletes();
        QVERIFY(openDialogs().isEmpty());
        frame.reset();
        frmMain = nullptr;
        QCOMPARE(windowsLeft(), QStringList());
    }

    // Usage is padded with blanks to four places: 1 gives three blanks and the digit, 42 gives two
    // blanks. A longer number is not cut, as 12345 shows.
    void processRows_data()
    {
        QTest::addColumn<std::vector<ProcessRow>>("processes");
        QTest::addColumn<QList<QStringList>>("rows");

        QTest::newRow("no processes") << std::vector<ProcessRow>{} << QList<QStringList>{};
        // Process ids read as ps, top and kill take them: decimal (Windows: hexadecimal).
        QTest::newRow("id 255 in decimal")
            << std::vector<ProcessRow>{{"/usr/bin/bash", 255, 1}}
            << QList<QStringList>{{pidText("255", "FF"), "   1", "/usr/bin/bash"}};
        // 0x7179 is 29049, so the two spellings name the same process, and a wrong base would look
        // like another valid id.
        QTest::newRow("id 29049 is not 7179")
            << std::vector<ProcessRow>{{"/usr/bin/gnome-shell", 29049, 1}}
            << QList<QStringList>{{pidText("29049", "7179"), "   1", "/usr/bin/gnome-shell"}};
        // Pins the id as unsigned: read as a signed 32-bit number, 0x80000001 would come out as
        // -2147483647.
        QTest::newRow("id with the top bit set")
            << std::vector<ProcessRow>{{"/usr/bin/top", 0x80000001u, 3}}
            << QList<QStringList>{{pidText("2147483649", "80000001"), "   3", "/usr/bin/top"}};
        QTest::newRow("five-digit usage shown whole")
            << std::vector<ProcessRow>{{"/a", 1, 12345}, {"/b", 0xABC, 42}}
            << QList<QStringList>{{"1", "12345", "/a"}, {pidText("2748", "ABC"), "  42", "/b"}};
    }

    void processRows()
    {
        QFETCH(std::vector<ProcessRow>, processes);
        QFETCH(QList<QStringList>, rows);

        std::unique_ptr<TModuleData> module(makeModule("/nonexistent/libx.so", processes));
        QPointer<TfrmModuleDetails> dialog = new TfrmModuleDetails(frame.get());
        dialog->showModule("LIBX.SO", *module);

        // The caption is the name handed to showModule, not the file name in the module's path.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("LIBX.SO"));
        QCOMPARE(dialog->lvProcesses->topLevelItemCount(), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rowTexts(dialog->lvProcesses, i), rows[i]);
        // The Usage header says what it counts.
        QCOMPARE(dialog->lvProcesses->headerItem()->toolTip(1), QString("How many mappings of the module the process has"));
        // No button of the dialog takes Enter from the list.
        QVERIFY(!dialog->cmdClose->autoDefault());
        delete dialog;
    }

    // None of these paths yields a version block or ELF data, each for a different reason: wrong
    // format, no file, not a regular file.
    void versionBoxesWithoutBlock_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("executable script, not ELF") << QStringLiteral("/usr/bin/ldd");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/libgone.so");
        QTest::newRow("directory") << QStringLiteral("/tmp");
    }

    void versionBoxesWithoutBlock()
    {
        QFETCH(QString, path);
        std::unique_ptr<TModuleData> module(makeModule(path.toStdString(), {{"/usr/bin/x", 7, 1}}));
        auto dialog = std::make_unique<TfrmModuleDetails>(frame.get());
        dialog->showModule("X", *module);
        // One empty string for each entry of boxTexts. The process row is checked as well, because
        // a file that cannot be read must not keep the list from being filled.
        QCOMPARE(boxTexts(*dialog), QStringList(8, QString()));
        QCOMPARE(dialog->lvProcesses->topLevelItemCount(), 1);
    }

    // The translation is a language and a code page in hex: 0409 with 04E4, which is 1252, or with
    // 04B0, which is 1200. Under the second the strings are not picked up, and the two version
    // boxes fall back on the fixed numbers.
    void versionBoxesFromPe_data()
    {
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("strings under 0409 and 1252")
            << QStringLiteral("040904E4")
            << QStringList{"Tessaly Test Works", "Fixture library", "1.2.3.4", "5.6 beta",
                           "Fixture", "fixture", "FIXTURE.DLL", "(c) Nobody"};
        QTest::newRow("strings under another code page: fixed part only")
            << QStringLiteral("040904B0") << QStringList{"", "", "1.2.3.4", "5.6.7.8", "", "", "", ""};
    }

    void versionBoxesFromPe()
    {
        QFETCH(QString, translation);
        QFETCH(QStringList, boxes);

        versiontree::Fixed fixed;
        // Each half holds two 16-bit numbers: 0x00010002 and 0x00030004 read as 1.2.3.4. The
        // FileVersion string below differs on purpose: the file version box must show the fixed
        // number, while the product version box prefers its string, "5.6 beta", to 5.6.7.8.
        fixed.fileVersionMS = 0x00010002;
        fixed.fileVersionLS = 0x00030004;
        fixed.productVersionMS = 0x00050006;
        fixed.productVersionLS = 0x00070008;
        const auto tree = versiontree::versionInfo(
            &fixed, {{translation.toStdString(),
                      {{"CompanyName", "Tessaly Test Works"}, {"FileDescription", "Fixture library"},
                       {"FileVersion", "9.9 text"}, {"InternalName", "fixture"},
                       {"LegalCopyright", "(c) Nobody"}, {"OriginalFilename", "FIXTURE.DLL"},
                       {"ProductName", "Fixture"}, {"ProductVersion", "5.6 beta"}}}});
        // Kept in a named variable so that it lives past the showModule call that reads the path.
        const pewriter::TempFile file(pewriter::withVersion(tree));
        const QString path = QString::fromStdString(file.path());

        std::unique_ptr<TModuleData> module(makeModule(path.toStdString(), {}));
        auto dialog = std::make_unique<TfrmModuleDetails>(frame.get());
        dialog->showModule("FIXTURE.DLL", *module);
        QCOMPARE(boxTexts(*dialog), boxes);
        QCOMPARE(dialog->lvProcesses->topLevelItemCount(), 0);
    }

    void labelsShowWholeCaptions()
    {
        TfrmModuleDetails dialog(frame.get());
        for (const QLabel* label : dialog.GroupBox2->findChildren<QLabel*>()) {
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
            // Needs a buddy on every label in the group box, and one with the same parent, as the
            // two x positions are compared directly.
            QVERIFY(label->geometry().right() < label->buddy()->x());
        }
    }

    // The list has a single row, so index 5 lies outside it and -1 stands for no hit; neither may
    // open a dialog.
    void nothingToOpen_data()
    {
        QTest::addColumn<int>("lastHit");
        QTest::newRow("no selection, no last hit") << -1;
        QTest::newRow("last hit past the end") << 5;
    }

    void nothingToOpen()
    {
        QFETCH(int, lastHit);
        TfrmModuleClient* client = openComparison({"LIBA.SO"});
        client->lvModules->clearSelection();
        LastHitIndex = lastHit;
        client->lvModulesDblClick();
        QVERIFY(openDialogs().isEmpty());
    }

    // A selectedRow of -1 leaves the list without a selection. In the second row both are given, 2
    // and 0, and LIBC.SO rather than LIBA.SO must open.
    void opensPickedRow_data()
    {
        QTest::addColumn<int>("selectedRow");
        QTest::addColumn<int>("lastHit");
        QTest::addColumn<QString>("caption");
        QTest::newRow("selected row") << 1 << -1 << QStringLiteral("LIBB.SO");
        QTest::newRow("selection wins over last hit") << 2 << 0 << QStringLiteral("LIBC.SO");
        QTest::newRow("last hit without selection") << -1 << 1 << QStringLiteral("LIBB.SO");
    }

    void opensPickedRow()
    {
        QFETCH(int, selectedRow);
        QFETCH(int, lastHit);
        QFETCH(QString, caption);
        TfrmModuleClient* client = openComparison({"LIBA.SO", "LIBB.SO", "LIBC.SO"});
        client->lvModules->clearSelection();
        if (selectedRow >= 0)
            selectRow(client->lvModules, selectedRow);
        LastHitIndex = lastHit;
        client->lvModulesDblClick();

        const auto dialogs = openDialogs();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first()->windowTitle(), caption);
        QCOMPARE(dialogs.first()->lvProcesses->topLevelItemCount(), 1);
        QCOMPARE(dialogs.first()->lvProcesses->topLevelItem(0)->text(2), QStringLiteral("/usr/bin/user"));
    }

    void outlivesListWindow()
    {
        TfrmModuleClient* client = openComparison({"LIBA.SO"});
        selectRow(client->lvModules, 0);
        client->lvModulesDblClick();
        client->subWindow()->close();
        flushDeletes();
        // The list window must really be gone before the dialog is read, or the checks below would
        // prove nothing about the dialog standing on its own.
        QVERIFY(frame->mdiArea()->subWindowList().isEmpty());

        const auto dialogs = openDialogs();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first()->windowTitle(), QStringLiteral("LIBA.SO"));
        QCOMPARE(rowTexts(dialogs.first()->lvProcesses, 0),
                 (QStringList{pidText("42", "2A"), "   2", "/usr/bin/user"}));
    }

    void twoDialogsForOneModule()
    {
        TfrmModuleClient* client = openComparison({"LIBA.SO"});
        selectRow(client->lvModules, 0);
        client->lvModulesDblClick();
        client->lvModulesDblClick();
        auto dialogs = openDialogs();
        QCOMPARE(dialogs.size(), 2);

        // QPointer turns null when its object is deleted. The plain pointer in dialogs[0] would
        // dangle after flushDeletes.
        QPointer<TfrmModuleDetails> closed = dialogs[0];
        QPointer<TfrmModuleDetails> kept = dialogs[1];
        QTest::mouseClick(closed->cmdClose, Qt::LeftButton);
        flushDeletes();
        QVERIFY(closed.isNull());
        QVERIFY(!kept.isNull());
        QVERIFY(kept->isVisible());
        QCOMPARE(openDialogs(), QList<TfrmModuleDetails*>{kept.data()});
    }

    void secondDialogStandsOffTheFirst()
    {
        TfrmModuleClient* client = openComparison({"LIBA.SO"});
        selectRow(client->lvModules, 0);
        client->lvModulesDblClick();
        client->lvModulesDblClick();
        const auto dialogs = openDialogs();
        QCOMPARE(dialogs.size(), 2);
        QVERIFY(dialogs[0]->pos() != dialogs[1]->pos());
    }

    void dialogFitsItsFontAndGrows_data()
    {
        QTest::addColumn<double>("points");
        QTest::newRow("design font") << 8.0;
        QTest::newRow("1.5 times") << 12.0;
        QTest::newRow("2 times") << 16.0;
    }
    void dialogFitsItsFontAndGrows()
    {
        QFETCH(double, points);
        std::unique_ptr<TModuleData> module(makeModule("/nonexistent/libx.so", {{"/usr/bin/a", 1, 1}}));
        TfrmModuleDetails dialog(frame.get());
        QFont font = dialog.font();
        font.setPointSizeF(points);
        dialog.setFont(font);
        dialog.showModule("LIBX.SO", *module);
        // Every caption is whole, within the dialog, and left of its box.
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
            // One pixel of slack is allowed in the height, none in the width.
            QVERIFY(label->height() >= label->fontMetrics().height() - 1);
        }
        // The ampersand marks the shortcut key and is not drawn, so it is taken out before
        // measuring.
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            QVERIFY(button->fontMetrics().horizontalAdvance(button->text().remove('&')) < button->width());
        QVERIFY(dialog.rect().contains(dialog.cmdClose->geometry()));
        // A larger dialog gives its room to the list of processes.
        dialog.show();
        // The list is measured after the window is exposed, when the layout has settled; an
        // earlier size would spoil the comparison after the resize.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QSize list = dialog.lvProcesses->size();
        dialog.resize(dialog.width() + 200, dialog.height() + 300);
        // The whole gain goes to the list: one of 300 by 100 would become 500 by 400.
        QCOMPARE(dialog.lvProcesses->size(), list + QSize(200, 300));
        QVERIFY(dialog.rect().contains(dialog.cmdClose->geometry()));
    }

private:
    // A comparison window over hand-made lists: every module of `keys` is one added in the
    // newer list, used by one process.
    TfrmModuleClient* openComparison(const std::vector<std::string>& keys)
    {
        // Both lists end with this function, while the tests go on using the window and its
        // modules.
        TModuleList newer(true);
        TModuleList older(true);
        for (const auto& key : keys)
            newer.AddObject(key, makeModule("/nonexistent/" + key, {{"/usr/bin/user", 0x2A, 2}}));
        OpenModuleList(true, &newer, &older);
        QMdiSubWindow* child = frame->childrenByActivation().value(0);
        TfrmModuleClient* client = child ? moduleClientOf(child) : nullptr;
        // QVERIFY expands to a plain return and does not fit a function with a result, so a
        // missing window ends the program instead.
        if (!client)
            qFatal("no comparison window opened");
        return client;
    }

    std::unique_ptr<TfrmMain> frame;
};

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in a source file.
QTEST_MAIN(TestDetails)
#include "test_tsDetail.moc"
