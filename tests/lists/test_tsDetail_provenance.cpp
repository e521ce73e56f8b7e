// The details dialog of Linux files without a version block of their own: the eight boxes as
// the file's package, SONAME and name fill them, from a fixture package database that the
// frame is given.
#include "NoWindowLeft.h"
#include "ViewRows.h"
#include "app/tsmain.h"
#include "lists/tsClient.h"
#include "lists/tsDetail.h"
#include "platform/PackageDatabase.h"
#include "platform/Provenance.h"
#include "../platform/ElfWriter.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// An existing file is replaced; the folder must exist already.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The string is built from a range, so zero bytes in the image are kept.
void writeElf(const std::string& path, const elfwriter::Image& image)
{
    const auto bytes = elfwriter::build(image);
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A module with one user, process 42. The caller takes the pointer over, either in a unique_ptr or
// by adding it to a list.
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

// Skips dialogs that are closed but not yet deleted.
QList<TfrmModuleDetails*> openDialogs()
{
    QList<TfrmModuleDetails*> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmModuleDetails*>(w); d && d->isVisible())
            dialogs.append(d);
    return dialogs;
}

} // namespace

// The files and the package database on disk are written once and shared by the tests, while each
// data row gets a new frame and a new PackageDatabase object. Its pass count therefore starts at
// zero, which the tests on statistics depend on.
class TestDetailsProvenance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tessaly-details-XXXXXX";
        QVERIFY(::mkdtemp(pattern));
        root = pattern;
        // mkdir makes one level at a time, so /dpkg must come before /dpkg/info.
        for (const char* folder : {"/lib", "/bin", "/dpkg", "/dpkg/info"})
            QCOMPARE(::mkdir((root + folder).c_str(), 0755), 0);

        // The file name carries more of the version than the SONAME does, 2.5.1 against 2, which
        // lets the tests tell the two sources apart. The build ID reads as 12345678 in the dialog.
        elfwriter::Image library;
        library.soname = "libfixture.so.2";
        library.buildId = {0x12, 0x34, 0x56, 0x78};
        writeElf(root + "/lib/libfixture.so.2.5.1", library);
        // No .list file below names this library, which makes it the case without a package.
        elfwriter::Image loose;
        loose.soname = "libloose.so.7";
        writeElf(root + "/lib/libloose.so.7", loose);
        // Has an interpreter and no SONAME, so the internal name box is expected to stay empty.
        elfwriter::Image program;
        program.interpreter = "/lib64/ld-linux-x86-64.so.2";
        program.pieFlag = true;
        writeElf(root + "/bin/fixtool", program);

        // The lists hold the real paths under root, because a module is looked up by its full
        // path. The name of the first carries the architecture, matching the package marked
        // Multi-Arch: same in the status file, and the product name box shows it as
        // libfixture2:amd64.
        writeFile(root + "/dpkg/info/libfixture2:amd64.list", "/.\n" + root + "/lib/libfixture.so.2.5.1\n");
        writeFile(root + "/dpkg/info/fixtool.list", "/.\n" + root + "/bin/fixtool\n");
        // A blank line parts the two packages. The description runs on in an indented line, and
        // the dialog is expected to show its first line alone.
        writeFile(root + "/dpkg/status",
                  "Package: libfixture2\nStatus: install ok installed\nArchitecture: amd64\nMulti-Arch: same\n"
                  "Maintainer: Fixture Maintainers <fixture@example.org>\nVersion: 1:2.5-3\n"
                  "Description: fixture library\n more text\n\n"
                  "Package: fixtool\nStatus: install ok installed\nArchitecture: amd64\n"
                  "Maintainer: Tool People <tools@example.org>\nVersion: 0.9.1-2\nDescription: fixture tool\n");
    }

    void cleanupTestCase()
    {
        // With an error code the call does not throw, so a failed removal does not fail the run.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void init()
    {
        LastHitIndex = -1;
        frame = std::make_unique<TfrmMain>();
        frmMain = frame.get();
        // The test keeps a share of the database it gives to the frame, so that it can read the
        // pass count afterwards.
        packages = std::make_shared<platform::PackageDatabase>(root + "/dpkg");
        frame->setPackageDatabase(packages);
    }

    void cleanup()
    {
        for (TfrmModuleDetails* d : openDialogs())
            d->close();
        // Carries out the pending deletions while the frame still exists; no event loop runs here
        // to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame.reset();
        frmMain = nullptr;
        QCOMPARE(windowsLeft(), QStringList());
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
            // One number after .so. is the SONAME's major number, no file version; no package gives none.
            << QStringList{"", "", "0.0.0.0", "0.0.0.0", "", "libloose.so.7", "libloose.so.7", ""};
    }

    void staleLibraryShowsItsStateAndBuilds_data()
    {
        QTest::addColumn<QString>("path"); // as the module table spells it
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("stateLine");
        QTest::addColumn<QString>("buildIds");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("originalName"); // of the version boxes
        // The states travel as int, a type QtTest can already store, and are cast back in the
        // test.
        const int replaced = int(platform::ModuleState::Replaced);
        const int deleted = int(platform::ModuleState::Deleted);
        // A saved document of an older version spells a replaced file with the kernel's note.
        QTest::newRow("replaced, its running build unreadable: the boxes are the file on disk's, so labelled")
            << "/lib/libfixture.so.2.5.1 (deleted)" << replaced
            << "Replaced: another build is on disk now; process 4194311 runs the build it mapped before."
            << "running aabbccdd; on disk 12345678" << "Version Strings of the File Now on Disk, not of the running build"
            << "libfixture.so.2.5.1";
        // No file of this name is ever written, so there is no build ID on disk and nothing to
        // fill the boxes from.
        QTest::newRow("deleted: no file, and the boxes say why they are empty")
            << "/lib/libgone.so.1.2" << deleted
            << "Deleted: the file is gone from disk; process 4194311 runs the build it mapped before."
            << "running aabbccdd; on disk none (deleted)"
            << "Version Strings: the file is deleted, and the running build can be read only as administrator" << "";
        QTest::newRow("current") << "/lib/libfixture.so.2.5.1" << int(platform::ModuleState::Current)
                                 << "Current: every process runs the file that is on disk."
                                 << "12345678 (running and on disk)" << "Version Strings" << "libfixture.so.2.5.1";
    }
    void staleLibraryShowsItsStateAndBuilds()
    {
        QFETCH(QString, path);
        QFETCH(int, state);
        QFETCH(QString, stateLine);
        QFETCH(QString, buildIds);
        QFETCH(QString, title);
        QFETCH(QString, originalName);
        std::unique_ptr<TModuleData> module(new TModuleData(4096, root + path.toStdString(), 2));
        // Linux process ids stay below 4194304, so neither this id nor the next one can belong to
        // a running process.
        auto* old = new TProcessData(1, 4194311); // no such process: its mapping cannot be read
        old->State = platform::ModuleState(state);
        // A current process gets no build ID of its own; the dialog then shows the ID on disk as
        // both running and on disk.
        if (platform::isStale(old->State))
            old->RunningBuildId = "aabbccdd";
        module->Processes->AddObject("/usr/sbin/daemon", old);
        // A second process that is not marked stale: the state line must still report the stale
        // one and name its id, 4194311.
        module->Processes->AddObject("/usr/bin/fresh", new TProcessData(1, 4194312));
        auto dialog = std::make_unique<TfrmModuleDetails>(frame.get());
        dialog->showModule("X", *module);
        QCOMPARE(dialog->lblState->text(), stateLine);
        QCOMPARE(dialog->txtBuildIds->text(), buildIds);
        QCOMPARE(dialog->GroupBox2->title(), title);
        QCOMPARE(dialog->txtOrigFilename->text(), originalName);
        // The same answer is expected for all three rows, since no mapping can be read from
        // processes that do not exist.
        QCOMPARE(dialog->versionSource(), QString("the file now on disk"));
    }

    void replacedLibraryShowsTheBuildItsProcessRuns()
    {
        // This test's own process maps a build, which is then replaced by another at its path.
        const std::string path = root + "/lib/librun.so.3.1.4";
        // The new build is written beside the old one and renamed over it. A rename swaps the
        // directory entry and leaves the mapped file as it was, whereas writing to the path itself
        // would change the very file that is mapped.
        const auto write = [&path](std::vector<std::uint8_t> id) {
            elfwriter::Image image;
            image.soname = "librun.so.3";
            image.buildId = std::move(id);
            writeElf(path + ".new", image);
            QCOMPARE(::rename((path + ".new").c_str(), path.c_str()), 0);
        };
        write({0x01, 0x02});
        // The descriptor is needed just for the mmap call; the mapping keeps the file alive after
        // the close, and also after the rename has taken its name away.
        const int fd = ::open(path.c_str(), O_RDONLY);
        QVERIFY(fd >= 0);
        void* mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        QVERIFY(mapped != MAP_FAILED);
        // A failed check and QSKIP both return early, so the unmapping is tied to the scope.
        const auto unmap = qScopeGuard([mapped] { ::munmap(mapped, 4096); });
        // From here the path leads to build 0e0f, while this process still maps build 0102.
        write({0x0e, 0x0f});
        if (platform::mappedFilePath(std::uint32_t(::getpid()), path).empty())
            QSKIP("a process's mappings are read with administrator rights only");

        std::unique_ptr<TModuleData> module(new TModuleData(4096, path, 1)); // named as a capture names it
        auto* self = new TProcessData(1, std::uint32_t(::getpid()));
        self->State = platform::ModuleState::Replaced;
        // The bytes 0x01 and 0x02 of the first build, written in hex as the dialog shows them.
        self->RunningBuildId = "0102";
        module->Processes->AddObject("/usr/bin/self", self);
        auto dialog = std::make_unique<TfrmModuleDetails>(frame.get());
        dialog->showModule("LIBRUN.SO.3", *module);
        // Both builds share a file name and SONAME, so the version boxes alone cannot tell which
        // one was read. The source and the title of the box settle it, and just their beginnings
        // are compared.
        QVERIFY2(dialog->versionSource().startsWith("the running build"), qPrintable(dialog->versionSource()));
        QVERIFY(dialog->GroupBox2->title().startsWith("Version Strings of the Running Build"));
        QCOMPARE(dialog->txtBuildIds->text(), QString("running 0102; on disk 0e0f"));
        // Taken from the digits in the file name, 3.1.4, with a fourth number added. No package
        // lists this file.
        QCOMPARE(dialog->txtFVersion->text(), QString("3.1.4.0"));
        QCOMPARE(dialog->txtOrigFilename->text(), QString("librun.so.3.1.4"));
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

    // Guards the cost of opening dialogs: the first one has to look up all modules of the list in
    // a single pass over the database, so that later ones find their answers ready.
    void firstDialogFindsThePackagesOfTheWholeList()
    {
        TModuleList newer(true);
        TModuleList older(true);
        for (const char* file : {"/lib/libfixture.so.2.5.1", "/bin/fixtool", "/lib/libloose.so.7"}) {
            const std::string path = root + file;
            // The key is the part of the path after the last slash.
            newer.AddObject(path.substr(path.rfind('/') + 1), makeModule(path));
        }
        OpenModuleList(true, &newer, &older);
        QMdiSubWindow* child = frame->childrenByActivation().value(0);
        TfrmModuleClient* client = child ? moduleClientOf(child) : nullptr;
        QVERIFY(client);

        QStringList products;
        for (int row = 0; row < rowCount(client->lvModules); ++row) {
            client->lvModules->clearSelection();
            selectRow(client->lvModules, row);
            client->lvModulesDblClick();
            // The global leads to the dialog opened last, so it must be read before the next
            // double click.
            products << frmModuleDetails->txtProdName->text();
            // One pass for the first dialog, none for the later ones.
            QCOMPARE(packages->statistics().passes, std::size_t(1));
        }
        // The view may order its rows differently from the loop that added them. Sorting leaves
        // the set of names to compare, with the empty one from the library in no package.
        products.sort();
        QCOMPARE(products, (QStringList{"", "fixtool", "libfixture2:amd64"}));
    }

    void dialogsReadTheDatabaseTheFrameHolds()
    {
        // The fixture's library is in no package of this system, and the system's C library in
        // none of the fixture's: each dialog names what the frame's database says, and a
        // database given later serves the dialogs opened after.
        const std::string fixture = root + "/lib/libfixture.so.2.5.1";
        const std::string libc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
        // Opens a list with the one module, double-clicks it and returns the product name. The
        // text is copied before the dialog is closed. List windows of earlier calls stay open, so
        // the new one is taken from the front of the activation order.
        const auto product = [](const std::string& path) {
            TModuleList newer(true);
            TModuleList older(true);
            newer.AddObject("X", makeModule(path));
            OpenModuleList(true, &newer, &older);
            TfrmModuleClient* client = moduleClientOf(frmMain->childrenByActivation().value(0));
            selectRow(client->lvModules, 0);
            client->lvModulesDblClick();
            const QString name = frmModuleDetails->txtProdName->text();
            frmModuleDetails->close();
            return name;
        };
        QCOMPARE(product(fixture), QString("libfixture2:amd64"));
        // Checked just where the C library lies at this path, which depends on the distribution
        // and the processor.
        if (::access(libc.c_str(), R_OK) == 0)
            QCOMPARE(product(libc), QString());

        // A separate object from PackageDatabase::system(), so the two pass counts can be told
        // apart at the end.
        auto system = std::make_shared<platform::PackageDatabase>(); // this system's, the frame's own
        frame->setPackageDatabase(system);
        QCOMPARE(product(fixture), QString());
        // The package name holds for a system with a dpkg database, hence the extra test for its
        // status file.
        if (::access("/var/lib/dpkg/status", R_OK) == 0 && ::access(libc.c_str(), R_OK) == 0)
            QCOMPARE(product(libc), QString("libc6:amd64"));
        QVERIFY(system->statistics().passes >= 1);

        // The process's one database of the console tools is never read by a window.
        QCOMPARE(platform::PackageDatabase::system().statistics().passes, std::size_t(0));
    }

private:
    // Set by initTestCase; the fixture paths are built on it, and cleanupTestCase removes the
    // folder with all that the tests wrote there.
    std::string root;
    std::unique_ptr<TfrmMain> frame;
    std::shared_ptr<platform::PackageDatabase> packages;
};

QTEST_MAIN(TestDetailsProvenance)
#include "test_tsDetail_provenance.moc"
