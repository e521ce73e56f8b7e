// The details dialog of Linux files without a version block of their own: the eight boxes as
// the file's package, SONAME and name fill them, from a fixture package database.
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsDetail.h"
#include "platform/PackageDatabase.h"
#include "../platform/ElfWriter.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

void writeElf(const std::string& path, const elfwriter::Image& image)
{
    const auto bytes = elfwriter::build(image);
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

TModuleData* makeModule(const std::string& path)
{
    auto* module = new TModuleData(4096, path, 1);
    module->Processes->AddObject("/usr/bin/user", new TProcessData(1, 42));
    return module;
}

QStringList boxTexts(const TfrmModuleDetails& d)
{
    return {d.txtCoName->text(),   d.txtDesc->text(),     d.txtFVersion->text(),     d.txtPVersion->text(),
            d.txtProdName->text(), d.txtIntName->text(), d.txtOrigFilename->text(), d.txtCopyright->text()};
}

QList<TfrmModuleDetails*> openDialogs()
{
    QList<TfrmModuleDetails*> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmModuleDetails*>(w); d && d->isVisible())
            dialogs.append(d);
    return dialogs;
}

} // namespace

class TestDetailsProvenance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        char pattern[] = "/tmp/tessaly-details-XXXXXX";
        QVERIFY(::mkdtemp(pattern));
        root = pattern;
        for (const char* folder : {"/lib", "/bin", "/dpkg", "/dpkg/info"})
            QCOMPARE(::mkdir((root + folder).c_str(), 0755), 0);

        elfwriter::Image library;
        library.soname = "libfixture.so.2";
        library.buildId = {0x12, 0x34, 0x56, 0x78};
        writeElf(root + "/lib/libfixture.so.2.5.1", library);
        elfwriter::Image loose;
        loose.soname = "libloose.so.7";
        writeElf(root + "/lib/libloose.so.7", loose);
        elfwriter::Image program;
        program.interpreter = "/lib64/ld-linux-x86-64.so.2";
        program.pieFlag = true;
        writeElf(root + "/bin/fixtool", program);

        writeFile(root + "/dpkg/info/libfixture2:amd64.list", "/.\n" + root + "/lib/libfixture.so.2.5.1\n");
        writeFile(root + "/dpkg/info/fixtool.list", "/.\n" + root + "/bin/fixtool\n");
        writeFile(root + "/dpkg/status",
                  "Package: libfixture2\nStatus: install ok installed\nArchitecture: amd64\nMulti-Arch: same\n"
                  "Maintainer: Fixture Maintainers <fixture@example.org>\nVersion: 1:2.5-3\n"
                  "Description: fixture library\n more text\n\n"
                  "Package: fixtool\nStatus: install ok installed\nArchitecture: amd64\n"
                  "Maintainer: Tool People <tools@example.org>\nVersion: 0.9.1-2\nDescription: fixture tool\n");
        platform::PackageDatabase::system().reopen(root + "/dpkg");
    }

    void cleanupTestCase()
    {
        platform::PackageDatabase::system().reopen("/var/lib/dpkg");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void init()
    {
        LastHitIndex = -1;
        frame = std::make_unique<TfrmMain>();
        frmMain = frame.get();
    }

    void cleanup()
    {
        for (TfrmModuleDetails* d : openDialogs())
            d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame.reset();
        frmMain = nullptr;
    }

    void eightBoxes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("library in a package")
            << QStringLiteral("/lib/libfixture.so.2.5.1")
            << QStringList{"Fixture Maintainers", "fixture library", "2.5.1.0", "1:2.5-3",
                           "libfixture2:amd64", "libfixture.so.2", "libfixture.so.2.5.1", ""};
        QTest::newRow("program in a package")
            << QStringLiteral("/bin/fixtool")
            << QStringList{"Tool People", "fixture tool", "0.9.1.0", "0.9.1-2", "fixtool", "", "fixtool", ""};
        QTest::newRow("library in no package")
            << QStringLiteral("/lib/libloose.so.7")
            << QStringList{"", "", "7.0.0.0", "0.0.0.0", "", "libloose.so.7", "libloose.so.7", ""};
    }

    void eightBoxes()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, boxes);
        std::unique_ptr<TModuleData> module(makeModule(root + file.toStdString()));
        auto dialog = std::make_unique<TfrmModuleDetails>(frame.get());
        dialog->showModule("X", *module);
        QCOMPARE(boxTexts(*dialog), boxes);
    }

    void firstDialogFindsThePackagesOfTheWholeList()
    {
        platform::PackageDatabase::system().reopen(root + "/dpkg");
        TModuleList newer(true);
        TModuleList older(true);
        for (const char* file : {"/lib/libfixture.so.2.5.1", "/bin/fixtool", "/lib/libloose.so.7"}) {
            const std::string path = root + file;
            newer.AddObject(path.substr(path.rfind('/') + 1), makeModule(path));
        }
        OpenModuleList(true, &newer, &older);
        QMdiSubWindow* child = frame->childrenByActivation().value(0);
        TfrmModuleClient* client = child ? moduleClientOf(child) : nullptr;
        QVERIFY(client);

        QStringList products;
        for (int row = 0; row < client->lvModules->topLevelItemCount(); ++row) {
            client->lvModules->clearSelection();
            client->lvModules->topLevelItem(row)->setSelected(true);
            client->lvModulesDblClick();
            products << frmModuleDetails->txtProdName->text();
            // One pass for the first dialog, none for the later ones.
            QCOMPARE(platform::PackageDatabase::system().statistics().passes, std::size_t(1));
        }
        products.sort();
        QCOMPARE(products, (QStringList{"", "fixtool", "libfixture2:amd64"}));
    }

private:
    std::string root;
    std::unique_ptr<TfrmMain> frame;
};

QTEST_MAIN(TestDetailsProvenance)
#include "test_tsDetail_provenance.moc"
