/*
 * Builds small dpkg folders and checks which installed package `PackageDatabase` names as the
 * owner of a path. An answer combines three sources: the `.list` files say who ships a path,
 * `diversions` says whose copy lies at that name, and `status` says whether the package is
 * installed. Paths announced with `want` share one pass over the lists, and the statistics show
 * how many passes were made. The later tests add the owner cache, which must save those passes
 * without ever giving an answer that dpkg's files no longer support.
 */
#include "platform/PackageDatabase.h"
#include "platform/PackageOwnerCache.h"

#include "TempFolder.h"
#include "UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

using namespace platform;

namespace {

using testing_support::TempFolder;

// Ten stanzas, nine of them installed: `oldlib` has left only its configuration, while
// `triggers-pending` still counts as installed. The two `libc6` stanzas differ in architecture and
// version, so picking the wrong one shows up in the version.
const char* const statusText =
    "Package: libc6\n"
    "Status: install ok installed\n"
    "Priority: optional\n"
    "Architecture: amd64\n"
    "Multi-Arch: same\n"
    "Maintainer: GNU Libc Maintainers <debian-glibc@lists.debian.org>\n"
    "Version: 2.36-9+deb12u4\n"
    "Description: GNU C Library: Shared libraries\n"
    " Contains the standard libraries that are used by nearly all programs on\n"
    " the system.\n"
    "Homepage: https://www.gnu.org/software/libc/libc.html\n"
    "\n"
    "Package: libc6\n"
    "Status: install ok installed\n"
    "Architecture: i386\n"
    "Multi-Arch: same\n"
    "Maintainer: GNU Libc Maintainers <debian-glibc@lists.debian.org>\n"
    "Version: 2.36-9+deb12u3\n"
    "Description: GNU C Library: Shared libraries\n"
    "\n"
    "Package: coreutils\n"
    "Status: install ok installed\n"
    "Architecture: amd64\n"
    "Maintainer: Michael Stone <mstone@debian.org>\n"
    "Version: 9.1-1\n"
    "Description: GNU core utilities\n"
    "\n"
    "Package: libnew2\n"
    "Status: install ok triggers-pending\n"
    "Architecture: amd64\n"
    "Maintainer: Nobody\n"
    "Version: 1:2.3-rc1-4\n"
    "Description: a library listed under /usr\n"
    "\n"
    "Package: oldlib\n"
    "Status: deinstall ok config-files\n"
    "Architecture: amd64\n"
    "Version: 0.9-1\n"
    "Description: removed, its configuration kept\n"
    "\n"
    "Package: dash\n"
    "Status: install ok installed\n"
    "Architecture: amd64\n"
    "Maintainer: Dash Maintainers <dash@packages.debian.org>\n"
    "Version: 0.5.12-2\n"
    "Description: POSIX-compliant shell\n"
    "\n"
    "Package: manpages-sh\n"
    "Status: install ok installed\n"
    "Architecture: all\n"
    "Maintainer: Man Pages <man@example.org>\n"
    "Version: 1.0\n"
    "Description: the shell's manual page\n"
    "\n"
    "Package: localpkg\n"
    "Status: install ok installed\n"
    "Architecture: amd64\n"
    "Maintainer: Local <local@example.org>\n"
    "Version: 3\n"
    "Description: ships a file the administrator diverted\n"
    "\n"
    "Package: usrtool\n"
    "Status: install ok installed\n"
    "Architecture: amd64\n"
    "Maintainer: A <a@example.org>\n"
    "Version: 1\n"
    "Description: lists /usr/bin/tool\n"
    "\n"
    "Package: roottool\n"
    "Status: install ok installed\n"
    "Architecture: amd64\n"
    "Maintainer: B <b@example.org>\n"
    "Version: 2\n"
    "Description: lists /bin/tool\n";

// Writes eleven `.list` files, the number the statistics are checked against. The `.md5sums` file
// beside them must not be counted as a list.
void writeDatabase(const TempFolder& db, bool withStatus)
{
    db.write("info/libc6:amd64.list", "/.\n/lib\n/lib/x86_64-linux-gnu\n/lib/x86_64-linux-gnu/libc.so.6\n/usr/share/doc/libc6\n");
    db.write("info/libc6:i386.list", "/.\n/lib\n/lib/i386-linux-gnu\n/lib/i386-linux-gnu/libc.so.6\n/usr/share/doc/libc6\n");
    db.write("info/libc6:amd64.md5sums", "0123 lib/x86_64-linux-gnu/libc.so.6\n");
    // One path is listed with `/usr` and one without; the table asks for each in the other form.
    db.write("info/coreutils.list", "/.\n/bin\n/bin/ls\n/usr/bin/env");  // no newline at the end
    db.write("info/libnew2.list", "/.\n/usr/lib/x86_64-linux-gnu/libnew.so.2.3\n");
    db.write("info/oldlib.list", "/.\n/usr/lib/x86_64-linux-gnu/libold.so.0\n");
    db.write("info/dash.list", "/.\n/bin/dash\n/usr/share/man/man1/sh.1.gz\n");
    db.write("info/manpages-sh.list", "/.\n/usr/share/man/man1/sh.1.gz\n");
    db.write("info/localpkg.list", "/.\n/etc/local.conf\n");
    db.write("info/usrtool.list", "/.\n/usr/bin/tool\n");
    db.write("info/roottool.list", "/.\n/bin/tool\n");
    db.write("info/stray.list", "/usr/lib/x86_64-linux-gnu/libstray.so.1\n");  // in no status stanza
    // Three lines make one diversion: the original name, the name it is moved to, and the package
    // that diverts, or `:` for a local one. So `dash` keeps `sh.1.gz`, and the copy of any other
    // package lies at `sh.distrib.1.gz`.
    db.write("diversions",
             "/usr/share/man/man1/sh.1.gz\n/usr/share/man/man1/sh.distrib.1.gz\ndash\n"
             "/etc/local.conf\n/etc/local.conf.orig\n:\n");
    if (withStatus)
        db.write("status", statusText);
}

struct OwnerCase {
    // Becomes part of the test's name, so it may hold just letters, digits and underscores.
    const char* name;
    const char* path;
    const char* package;  // "" for none
    // Not compared when `package` is empty.
    const char* version;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const OwnerCase& c) { return os << c.name; }

// A list with an architecture in its file name gives an owner named the same way, as
// `libc6:amd64`; `coreutils.list` gives the bare name. The two `tool` rows have a different
// package for each spelling, so the form asked for must be tried before the other one.
const OwnerCase ownerCases[] = {
    {"multi_arch_list_name", "/lib/x86_64-linux-gnu/libc.so.6", "libc6:amd64", "2.36-9+deb12u4"},
    {"other_architecture", "/lib/i386-linux-gnu/libc.so.6", "libc6:i386", "2.36-9+deb12u3"},
    {"merged_usr_listed_without_usr", "/usr/lib/x86_64-linux-gnu/libc.so.6", "libc6:amd64", "2.36-9+deb12u4"},
    {"merged_usr_listed_with_usr", "/lib/x86_64-linux-gnu/libnew.so.2.3", "libnew2", "1:2.3-rc1-4"},
    {"plain_list_name", "/usr/bin/ls", "coreutils", "9.1-1"},
    {"last_line_without_newline", "/bin/env", "coreutils", "9.1-1"},
    {"not_installed_package", "/usr/lib/x86_64-linux-gnu/libold.so.0", "", ""},
    {"package_not_in_status", "/usr/lib/x86_64-linux-gnu/libstray.so.1", "", ""},
    {"diverted_path_belongs_to_the_diverter", "/usr/share/man/man1/sh.1.gz", "dash", "0.5.12-2"},
    {"diverted_to_belongs_to_the_moved_file", "/usr/share/man/man1/sh.distrib.1.gz", "manpages-sh", "1.0"},
    {"local_diversion_has_no_owner", "/etc/local.conf", "", ""},
    {"local_diversion_target", "/etc/local.conf.orig", "localpkg", "3"},
    {"exact_spelling_wins_with_usr", "/usr/bin/tool", "usrtool", "1"},
    {"exact_spelling_wins_without_usr", "/bin/tool", "roottool", "2"},
    {"usr_share_is_not_merged", "/share/doc/libc6", "", ""},
    {"path_in_no_list", "/usr/lib/x86_64-linux-gnu/libnowhere.so", "", ""},
    {"relative_path", "lib/x86_64-linux-gnu/libc.so.6", "", ""},
};

// Serves both `TEST_P` and `TEST_F`. GoogleTest treats these as two suites, so the folder is set
// up and torn down once for each. `GetParam` may be called in the `TEST_P` cases alone.
class PackageOwners : public ::testing::TestWithParam<OwnerCase> {
protected:
    // One folder serves the whole suite, which works because its tests just read it. A test that
    // changes the database needs a folder of its own.
    static void SetUpTestSuite()
    {
        dir = new TempFolder("dpkg");
        writeDatabase(*dir, true);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        // Cleared because the other suite of this fixture may set the pointer again.
        dir = nullptr;
    }
    static TempFolder* dir;
};

TempFolder* PackageOwners::dir = nullptr;

TEST_P(PackageOwners, FindsTheInstalledOwner)
{
    const OwnerCase& c = GetParam();
    // A new database for each row, so no row can be answered from what an earlier one read.
    PackageDatabase db(dir->path());
    const auto owner = db.owner(c.path);
    if (*c.package == '\0') {
        // The streamed message is evaluated on failure alone, which is when `owner` holds a value
        // to dereference.
        EXPECT_FALSE(owner.has_value()) << owner->name;
        return;
    }
    // Must be an `ASSERT`: the lines below dereference `owner`.
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->name, c.package);
    EXPECT_EQ(owner->version, c.version);
}

INSTANTIATE_TEST_SUITE_P(Table, PackageOwners, ::testing::ValuesIn(ownerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageOwners, StatusFieldsOfTheOwner)
{
    PackageDatabase db(dir->path());
    const auto owner = db.owner("/usr/lib/x86_64-linux-gnu/libc.so.6");
    ASSERT_TRUE(owner.has_value());
    // The address in angle brackets is dropped. A maintainer without one, like `Nobody` below, is
    // kept whole.
    EXPECT_EQ(owner->maintainer, "GNU Libc Maintainers");
    // Just the first line of the description is kept, and its own colon does not end the value.
    // The homepage comes after the indented lines, so these must be passed over without losing the
    // stanza.
    EXPECT_EQ(owner->description, "GNU C Library: Shared libraries");
    EXPECT_EQ(owner->homepage, "https://www.gnu.org/software/libc/libc.html");
    EXPECT_EQ(db.owner("/usr/lib/x86_64-linux-gnu/libnew.so.2.3")->maintainer, "Nobody");
}

TEST_F(PackageOwners, OnePassForWhatWasWantedAndOneMoreForAPathNotKept)
{
    PackageDatabase db(dir->path());
    // Announcing the paths does no reading yet. The first `owner` call makes the pass that serves
    // all three.
    db.want("/usr/lib/x86_64-linux-gnu/libc.so.6");
    db.want("/usr/bin/ls");
    db.want("/usr/share/man/man1/sh.distrib.1.gz");
    EXPECT_EQ(db.owner("/usr/bin/ls")->name, "coreutils");
    // Wanted with `/usr` and asked for without it: both spellings share what was kept, so no pass
    // is added.
    EXPECT_EQ(db.owner("/lib/x86_64-linux-gnu/libc.so.6")->name, "libc6:amd64");
    EXPECT_EQ(db.owner("/usr/share/man/man1/sh.distrib.1.gz")->name, "manpages-sh");
    EXPECT_EQ(db.statistics().passes, 1u);
    // Never announced, so the lists have to be read again.
    EXPECT_FALSE(db.owner("/usr/lib/x86_64-linux-gnu/libnowhere.so").has_value());
    EXPECT_EQ(db.statistics().passes, 2u);
    // The miss is remembered, so asking again costs nothing. The path on the next line is new and
    // brings the third pass.
    EXPECT_FALSE(db.owner("/usr/lib/x86_64-linux-gnu/libnowhere.so").has_value());
    EXPECT_EQ(db.owner("/bin/tool")->name, "roottool");
    const PackageDatabase::Statistics s = db.statistics();
    EXPECT_EQ(s.passes, 3u);
    // Three passes over eleven files still give 11, not 33: the count is not added up over passes.
    EXPECT_EQ(s.listFiles, 11u);
    EXPECT_EQ(s.installedPackages, 9u);
    // Five paths were asked for, the two spellings of `libc.so.6` counting as one. The sixth is
    // `sh.1.gz`, under which `manpages-sh` lists the file that the diversion moved.
    EXPECT_EQ(s.keptPaths, 6u) << "only the paths asked for (and the name a diversion moved) are held";
}

TEST(PackageDatabase, LongListsAreReadInPieces)
{
    // Lists far longer than the reader's 128 KiB piece: the paths asked for lie across a
    // piece's edge, after a line longer than 64 KiB (passed over), and on the last line
    // without a newline.
    TempFolder dir{"dpkg"};
    std::string list = "/.\n";
    // Grows the list to at least `until` bytes, overshooting by less than one line. Numbering
    // restarts at 0 on each call, so `file-0` occurs more than once.
    auto fill = [&](std::size_t until) {
        for (int i = 0; list.size() < until; ++i)
            list += "/usr/share/big/file-" + std::to_string(i) + "\n";
    };
    // Filling stops at 131068 bytes, 4 short of the 131072-byte edge. The next line therefore has
    // `/usr` in one piece and the rest in the following one. Changing the text or length of the
    // filler lines moves this point.
    fill(2 * 65536 - 10);
    list += "/usr/lib/across-the-edge.so.1\n";
    fill(3 * 65536);
    // 16 + 70000 bytes, above the limit of 65536.
    list += "/usr/share/long/" + std::string(70000, 'x') + "\n";
    list += "/usr/lib/after-the-long-line.so\n";
    fill(5 * 65536);
    list += "/usr/lib/last-line.so";
    dir.write("info/big.list", list);
    dir.write("status", "Package: big\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1\n");
    PackageDatabase db(dir.path());
    // Announce every path before asking for the first, or the number of passes checked through
    // `overlongLines` at the end would change.
    for (const char* path : {"/usr/lib/across-the-edge.so.1", "/usr/lib/after-the-long-line.so", "/usr/lib/last-line.so",
                             "/usr/share/big/file-0"})
        db.want(path);
    for (const char* path : {"/usr/lib/across-the-edge.so.1", "/usr/lib/after-the-long-line.so", "/usr/lib/last-line.so",
                             "/usr/share/big/file-0"}) {
        const auto owner = db.owner(path);
        ASSERT_TRUE(owner.has_value()) << path;
        EXPECT_EQ(owner->name, "big");
    }
    // A prefix of a listed path, and one not announced, so it causes the second pass.
    EXPECT_FALSE(db.owner("/usr/lib/across-the-edge.so").has_value()) << "a part of a line is no path";
    EXPECT_EQ(db.statistics().overlongLines, 2u) << "the long line, once in each of the two passes";
}

TEST(PackageDatabase, OverlongLinesAreCountedAndLoseOnlyWhatTheyHeld)
{
    // A line of a megabyte in each file: the list's other paths, the stanza's other fields and
    // the diversions after it are still read, and nothing of the line is held.
    TempFolder dir{"dpkg"};
    const std::string megabyte(1 << 20, 'x');
    dir.write("info/tool.list", "/.\n/usr/bin/" + megabyte + "\n/usr/bin/tool\n");
    dir.write("info/diverter.list", "/.\n/usr/bin/moved\n");
    dir.write("status", "Package: tool\nStatus: install ok installed\nArchitecture: amd64\nDescription: " + megabyte +
                            "\nVersion: 7\n\nPackage: diverter\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1\n");
    // The overlong line must still count as the first of its three. If it were skipped entirely,
    // the groups would slip by one line, `/usr/bin/moved` would no longer read as diverted, and
    // `diverter` would be named as its owner.
    dir.write("diversions", "/usr/bin/" + megabyte + "\n/usr/bin/elsewhere\ndiverter\n"
                            "/usr/bin/moved\n/usr/bin/moved.orig\n:\n");
    PackageDatabase db(dir.path());
    db.want("/usr/bin/tool");
    db.want("/usr/bin/moved");
    const auto tool = db.owner("/usr/bin/tool");
    ASSERT_TRUE(tool.has_value());
    EXPECT_EQ(tool->version, "7");
    // The overlong field comes back empty, while the version that follows it is still read.
    EXPECT_EQ(tool->description, "");
    EXPECT_FALSE(db.owner("/usr/bin/moved").has_value()) << "the second diversion keeps its place";
    // One each in the list, the status file and the diversions, all met in a single pass.
    EXPECT_EQ(db.statistics().overlongLines, 3u);
}

TEST(PackageDatabase, AStatusThatIsAFifoIsNotWaitedOn)
{
    TempFolder dir{"dpkg"};
    dir.write("info/tool.list", "/.\n/usr/bin/tool\n");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and here
    // nobody does before the lookup returns.
    UnwrittenFifo fifo(dir.path() + "/status");
    ASSERT_TRUE(fifo.made());
    PackageDatabase db(dir.path());
    EXPECT_FALSE(db.owner("/usr/bin/tool").has_value());
    EXPECT_FALSE(fifo.finish()) << "the status file was waited on";
}

TEST(PackageDatabase, MissingStatusGivesNoPackage)
{
    TempFolder dir{"dpkg"};
    // The lists do name an owner here, but without a status file nothing says that the package is
    // installed.
    writeDatabase(dir, false);
    PackageDatabase db(dir.path());
    EXPECT_FALSE(db.owner("/lib/x86_64-linux-gnu/libc.so.6").has_value());
}

TEST(PackageDatabase, MissingDatabaseGivesNoPackage)
{
    PackageDatabase db("/nonexistent/tessaly/dpkg");
    EXPECT_FALSE(db.owner("/usr/lib/x86_64-linux-gnu/libc.so.6").has_value());
    // A root that exists but is no folder must behave like a missing one.
    PackageDatabase file("/dev/null");
    EXPECT_FALSE(file.owner("/usr/bin/ls").has_value());
}

TEST(PackageDatabase, UpstreamVersion)
{
    // The epoch up to the colon goes, and so does the revision after the last hyphen.
    // `1:2.3-rc1-4` loses `1:` and `-4` but keeps the hyphen inside `2.3-rc1`.
    const std::pair<const char*, const char*> table[] = {
        {"1:2.3-rc1-4", "2.3-rc1"}, {"2.36-9+deb12u4", "2.36"}, {"5.2.15", "5.2.15"},
        {"2:1.0", "1.0"},           {"", ""},                   {"1.2.13.dfsg-1", "1.2.13.dfsg"},
    };
    for (const auto& [version, upstream] : table)
        EXPECT_EQ(upstreamVersion(version), upstream) << version;
}

TEST(PackageDatabase, DebugSymbolsInstalled)
{
    TempFolder dir{"dpkg"};
    // The first two digits of the build-id name the folder and the rest name the file. An id of
    // just `93` leaves nothing for the file name.
    dir.write(".build-id/93/ac61ec5a8eb1396f9fbd350e3169a558528a40.debug", "debug");
    EXPECT_TRUE(debugSymbolsInstalled("93ac61ec5a8eb1396f9fbd350e3169a558528a40", dir.path()));
    EXPECT_FALSE(debugSymbolsInstalled("93ac61ec5a8eb1396f9fbd350e3169a558528a41", dir.path()));
    EXPECT_FALSE(debugSymbolsInstalled("", dir.path()));
    EXPECT_FALSE(debugSymbolsInstalled("93", dir.path()));
    EXPECT_FALSE(debugSymbolsInstalled("93/../../etc/passwd", dir.path())) << "not a build-id";
}

/** The Version of the stanza with this Package and Architecture, read plainly. */
std::string statusVersion(const std::string& package, const std::string& architecture)
{
    std::ifstream in("/var/lib/dpkg/status");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::size_t at = 0;
    while (at < text.size()) {
        // Stanzas are parted by an empty line; the last one may end with the text instead.
        std::size_t end = text.find("\n\n", at);
        if (end == std::string::npos)
            end = text.size();
        // The added newlines let the searches below match whole lines, even the first and last of
        // the stanza. Thus `libc6` does not match a stanza for `libc6-dev`.
        const std::string stanza = "\n" + text.substr(at, end - at) + "\n";
        if (stanza.find("\nPackage: " + package + "\n") != std::string::npos &&
            stanza.find("\nArchitecture: " + architecture + "\n") != std::string::npos) {
            const std::size_t v = stanza.find("\nVersion: ");
            // 10 is the length of the newline plus `Version: `. The search for the line's end
            // starts at `v + 1` because `v` itself is a newline.
            return stanza.substr(v + 10, stanza.find('\n', v + 1) - v - 10);
        }
        at = end + 2;
    }
    return {};
}

TEST(PackageDatabase, SystemCLibrary)
{
    const std::string path = "/usr/lib/x86_64-linux-gnu/libc.so.6";
    // This test reads the machine's real database, so it is skipped where dpkg or this library
    // path is absent.
    if (::access("/var/lib/dpkg/status", R_OK) != 0 || ::access(path.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no Debian package database or no libc.so.6 here";
    const auto owner = PackageDatabase::system().owner(path);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->name, "libc6:amd64");
    EXPECT_EQ(owner->version, statusVersion("libc6", "amd64"));
    // Without this, two empty versions would pass as equal.
    EXPECT_FALSE(owner->version.empty());
}

} // namespace

namespace {

TEST(PackageDatabase, InstalledPackagesByNamePrefix)
{
    TempFolder dir{"dpkg"};
    // The indented `Package:` is part of a description and must not start or rename a package. The
    // removed kernel is left out, and the last stanza counts although no newline ends it.
    dir.write("status",
              "Package: linux-image-6.1.0-17-amd64\nStatus: install ok installed\nVersion: 6.1.69-1\n"
           "Description: Linux 6.1 for 64-bit PCs\n Package: linux-image-in-a-description\n\n"
           "Package: bash\nStatus: install ok installed\nVersion: 5.2.15-2+b2\n\n"
           "Package: linux-image-6.1.0-16-amd64\nStatus: deinstall ok config-files\nVersion: 6.1.67-1\n\n"
           "Package: linux-image-amd64\nStatus: install ok installed\nVersion: 6.1.76-1\n\n"
           "Package: linux-image-6.1.0-18-amd64\nStatus: install ok installed\nVersion: 6.1.76-1");
    PackageDatabase db(dir.path());
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& p : db.installedPackages("linux-image-"))
        found.emplace_back(p.name, p.version);
    // Compared as a vector, so the order matters too: it is that of the status file, not sorted by
    // name or version.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"linux-image-6.1.0-17-amd64", "6.1.69-1"},
                                                                       {"linux-image-amd64", "6.1.76-1"},
                                                                       {"linux-image-6.1.0-18-amd64", "6.1.76-1"}}));
    EXPECT_TRUE(PackageDatabase("/nonexistent/tessaly/dpkg").installedPackages("linux-image-").empty());
}

} // namespace

// The owner cache: what one run found, kept for the next while dpkg changes nothing.

namespace {

/** Each owner of the table's paths, as one text: the same text means the same answers. */
std::string ownersOfTheTable(PackageDatabase& db)
{
    // All paths are announced first, so a database without a cache needs one pass for the whole
    // table.
    for (const OwnerCase& c : ownerCases)
        db.want(c.path);
    std::string text;
    for (const OwnerCase& c : ownerCases) {
        const auto owner = db.owner(c.path);
        text += std::string(c.path) + " -> " +
                (owner ? owner->name + " " + owner->version + " " + owner->maintainer + " " + owner->description + " " +
                             owner->homepage
                       : "none") +
                "\n";
    }
    return text;
}

/** Replaces the file as dpkg does: a new file renamed over the old one. */
void replaceFile(const TempFolder& dir, const std::string& name, const std::string& text)
{
    dir.write(name + "-new", text);
    // A fatal assertion leaves just this helper; the calling test goes on.
    ASSERT_EQ(::rename((dir.path() + "/" + name + "-new").c_str(), (dir.path() + "/" + name).c_str()), 0);
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(PackageOwners, TheCacheGivesTheSameOwnersWithoutReadingAList)
{
    TempFolder cacheHome{"cache"};
    // The folder between does not exist yet: the database has to create it, and its mode is
    // checked below.
    const std::string cache = cacheHome.path() + "/tessaly/package-owners";
    PackageDatabase first(dir->path(), cache);
    const std::string found = ownersOfTheTable(first);
    EXPECT_TRUE(first.statistics().cacheWritten);
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "what root's processes map is root's to read";
    ASSERT_EQ(::stat((cacheHome.path() + "/tessaly").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // No cache path is given, so this one reads the lists and serves as the reference for the
    // cached answers.
    PackageDatabase uncached(dir->path());
    EXPECT_EQ(ownersOfTheTable(uncached), found);

    PackageDatabase second(dir->path(), cache);
    EXPECT_EQ(ownersOfTheTable(second), found);
    PackageDatabase::Statistics s = second.statistics();
    EXPECT_EQ(s.passes, 0u);
    EXPECT_EQ(s.cachedPaths, uncached.statistics().keptPaths) << "every path asked for, found or not";
    // No pass was made, so this number has to come out of the cache as well.
    EXPECT_EQ(s.installedPackages, 9u);
    EXPECT_FALSE(s.cacheWritten);

    // A path no run asked for is looked for in the lists, and kept beside the others.
    EXPECT_EQ(second.owner("/lib/x86_64-linux-gnu/libc.so.6")->name, "libc6:amd64");
    // The table holds `/share/doc/libc6`, which is a different path, so this one is new: it costs
    // one pass and has the cache written again. Both `libc6` lists contain it, and the amd64
    // package is the one expected.
    EXPECT_EQ(second.owner("/usr/share/doc/libc6")->name, "libc6:amd64");
    s = second.statistics();
    EXPECT_EQ(s.passes, 1u);
    EXPECT_EQ(s.listFiles, 11u);
    EXPECT_TRUE(s.cacheWritten);
    // Needs both the old entries and the added one, so a rewrite that kept just the latest pass
    // would fail here.
    PackageDatabase third(dir->path(), cache);
    EXPECT_EQ(ownersOfTheTable(third), found);
    EXPECT_EQ(third.owner("/usr/share/doc/libc6")->name, "libc6:amd64");
    EXPECT_EQ(third.statistics().passes, 0u);
}

TEST(PackageOwnerCache, WhatDpkgChangesIsSeen)
{
    struct Change {
        const char* name;
        std::function<void(const TempFolder&)> make;
        const char* path;
        const char* before;  // the owner before the change, "" for none
        const char* after;
    };
    const std::string statusWithout(statusText);
    const Change changes[] = {
        {"a package installed",
         [&](const TempFolder& db) {
             db.write("info/newpkg.list", "/.\n/usr/lib/x86_64-linux-gnu/libnowhere.so\n");
             // The leading newline makes the empty line that ends the previous stanza, as
             // `statusText` ends with a single newline.
             replaceFile(db, "status", statusWithout + "\nPackage: newpkg\nStatus: install ok installed\nVersion: 5\n");
         },
         "/usr/lib/x86_64-linux-gnu/libnowhere.so", "", "newpkg"},
        {"a package removed",
         [&](const TempFolder& db) {
             std::string status = statusWithout;
             // The search text includes the package line, because the status line alone would
             // match the first stanza instead.
             status.replace(status.find("Package: coreutils\nStatus: install ok installed"),
                            std::string_view("Package: coreutils\nStatus: install ok installed").size(),
                            "Package: coreutils\nStatus: deinstall ok config-files");
             replaceFile(db, "status", status);
         },
         "/usr/bin/ls", "coreutils", ""},
        {"a file diverted, and nothing else",
         [&](const TempFolder& db) {
             // Lists and status stay as they were, so the cache must take note of `diversions`
             // too. The diversion is written as `/bin/ls` but has to apply to `/usr/bin/ls` as
             // well.
             replaceFile(db, "diversions",
                         "/usr/share/man/man1/sh.1.gz\n/usr/share/man/man1/sh.distrib.1.gz\ndash\n"
                         "/etc/local.conf\n/etc/local.conf.orig\n:\n/bin/ls\n/bin/ls.real\n:\n");
         },
         "/usr/bin/ls", "coreutils", ""},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        TempFolder db{"dpkg"};
        writeDatabase(db, true);
        TempFolder cacheHome{"cache"};
        const std::string cache = cacheHome.path() + "/package-owners";
        // Turns a missing owner into the empty string that `before` and `after` use for none.
        auto ownerOf = [&](PackageDatabase& database) {
            const auto owner = database.owner(change.path);
            return owner ? owner->name : std::string();
        };
        PackageDatabase first(db.path(), cache);
        EXPECT_EQ(ownerOf(first), change.before);
        // Must lie between the two databases: the first has stored the old state, and the second
        // has to notice that it is out of date.
        change.make(db);
        PackageDatabase second(db.path(), cache);
        EXPECT_EQ(ownerOf(second), change.after);
        EXPECT_EQ(second.statistics().passes, 1u);
        // An outdated cache is dropped as a whole; not even the paths the change did not touch are
        // taken from it.
        EXPECT_EQ(second.statistics().cachedPaths, 0u);
        PackageDatabase third(db.path(), cache);
        EXPECT_EQ(ownerOf(third), change.after) << "the cache of the new state";
        EXPECT_EQ(third.statistics().passes, 0u);
    }
}

TEST(PackageOwnerCache, ACacheAnotherCouldWriteOrThatIsNotWholeIsNotUsed)
{
    TempFolder db{"dpkg"};
    writeDatabase(db, true);
    TempFolder other{"dpkg-other"};
    // The same contents in another folder, so the root's path is what tells the two databases
    // apart.
    writeDatabase(other, true);
    struct Spoil {
        const char* name;
        std::function<void(const std::string& folder, const std::string& file)> make;
        bool rewritten;  // the pass after it writes a whole cache at the name
    };
    const Spoil spoils[] = {
        {"the file others may write", [](const std::string&, const std::string& file) { ::chmod(file.c_str(), 0620); },
         true},
        {"the folder others may write", [](const std::string& folder, const std::string&) { ::chmod(folder.c_str(), 0777); },
         false},
        {"a link at its name",
         [](const std::string& folder, const std::string& file) {
             ::rename(file.c_str(), (folder + "/elsewhere").c_str());
             ::symlink((folder + "/elsewhere").c_str(), file.c_str());
         },
         true},
        {"cut after a line",
         [](const std::string&, const std::string& file) {
             const std::string text = fileText(file);
             // Starting at `size - 2` skips the final newline and finds the one before the last
             // line. `a\nb\nend\n` becomes `a\nb\n`: whole lines, but without the closing record.
             std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, text.rfind('\n', text.size() - 2) + 1);
         },
         true},
        {"cut within a line",
         [](const std::string&, const std::string& file) { ::truncate(file.c_str(), 200); }, true},
        {"written for another database",
         [&](const std::string&, const std::string& file) {
             const std::string text = fileText(file);
             std::string moved = text;
             // The file stays well formed and differs just in the root it names.
             moved.replace(moved.find(db.path()), db.path().size(), other.path());
             std::ofstream(file, std::ios::binary | std::ios::trunc) << moved;
         },
         true},
    };
    for (const Spoil& spoil : spoils) {
        SCOPED_TRACE(spoil.name);
        TempFolder cacheHome{"cache"};
        const std::string folder = cacheHome.path() + "/tessaly";
        const std::string cache = folder + "/package-owners";
        {
            PackageDatabase first(db.path(), cache);
            EXPECT_EQ(first.owner("/usr/bin/ls")->name, "coreutils");
        }
        spoil.make(folder, cache);
        PackageDatabase second(db.path(), cache);
        EXPECT_EQ(second.owner("/usr/bin/ls")->name, "coreutils");
        // The right owner alone would prove nothing, since the spoiled cache may hold it too. The
        // pass shows that the lists were read.
        EXPECT_EQ(second.statistics().passes, 1u) << "the cache was used";
        EXPECT_EQ(second.statistics().cacheWritten, spoil.rewritten);
        struct stat st {};
        if (spoil.rewritten) {
            // `lstat` does not follow links, so a link left at the name would fail the check for a
            // regular file.
            ASSERT_EQ(::lstat(cache.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            PackageDatabase third(db.path(), cache);
            EXPECT_EQ(third.owner("/usr/bin/ls")->name, "coreutils");
            EXPECT_EQ(third.statistics().passes, 0u);
        }
    }
}

TEST(PackageOwnerCache, TheFileHoldsAnyPathAndRefusesWhatItDidNotWrite)
{
    PackageOwnerCache cache;
    cache.root = "/var/lib/dpkg";
    cache.state = "status 1:2:3:4.5:6.7 diversions - info 1:9:4096:4.5:6.7";
    cache.installedPackages = 1079;
    // Paths refer to packages by their index in this list, so the order of the `push_back` calls
    // matters: `{1, true}` below means `gone`, matched in its `/usr` form.
    cache.packages.push_back({"libc6:amd64", PackageInfo{"libc6:amd64", "2.36-9", "GNU Libc", "C library", ""}});
    cache.packages.push_back({"gone", std::nullopt});
    // Tabs and newlines separate fields and records in the file, so names and texts holding them,
    // or a backslash, must be escaped to survive.
    cache.packages.push_back({"odd\tname", PackageInfo{"odd\tname", "1", "A \\ B", "line\nbreak\r", "x"}});
    cache.paths.push_back({"/lib/x86_64-linux-gnu/libc.so.6", {{0, false}, {1, true}}});
    cache.paths.push_back({"/usr/lib/a\tb\nc\\d.so", {{2, true}}});
    // A path with no hits is a remembered miss and must come back as such, not vanish.
    cache.paths.push_back({"/usr/lib/nobody.so", {}});
    const std::string text = formatPackageOwnerCache(cache);
    const auto back = parsePackageOwnerCache(text);
    ASSERT_TRUE(back.has_value());
    // Formatting the parsed cache again compares every written field at once; the checks below
    // pick out the delicate ones.
    EXPECT_EQ(formatPackageOwnerCache(*back), text);
    EXPECT_EQ(back->paths[1].path, "/usr/lib/a\tb\nc\\d.so");
    EXPECT_EQ(back->packages[2].info->description, "line\nbreak\r");
    EXPECT_FALSE(back->packages[1].info.has_value());
    EXPECT_TRUE(back->paths[0].hits[1].usrForm);
    EXPECT_TRUE(back->paths[2].hits.empty());

    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string spoiled = text;
        const std::size_t at = spoiled.find(from);
        // Guards the table: if the format changes and `from` no longer occurs, the row is reported
        // instead of testing unspoiled text unnoticed.
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : spoiled.replace(at, from.size(), to);
    };
    // Each row spoils one thing in a valid text. With three packages the highest index is 2, so
    // `3u` points at none. The closing record repeats the counts, 3 and 3, which lets a file cut
    // short or altered be recognised.
    const std::pair<const char*, std::string> refused[] = {
        {"another version", replaced("tessaly-package-owners\t1", "tessaly-package-owners\t2")},
        {"a hit of no package", replaced("\t0,1u\n", "\t0,3u\n")},
        {"an empty hit", replaced("\t0,1u\n", "\t0,\n")},
        {"an escape it never writes", replaced("a\\tb", "a\\qb")},
        {"a relative path", replaced("path\t/usr/lib/nobody.so", "path\tusr/lib/nobody.so")},
        {"a record it never writes", replaced("path\t/usr/lib/nobody.so", "pass\t/usr/lib/nobody.so")},
        {"a package with a field short", replaced("\tC library\t\n", "\tC library\n")},
        {"a count that is no number", replaced("installed\t1079", "installed\t10x9")},
        {"counts at the end that do not match", replaced("end\t3\t3", "end\t3\t2")},
        {"no end", text.substr(0, text.find("end\t"))},
        {"anything after the end", text + "path\t/x\t\n"},
        {"no newline at the end", text.substr(0, text.size() - 1)},
        {"empty", ""},
    };
    for (const auto& [name, spoiled] : refused)
        EXPECT_FALSE(parsePackageOwnerCache(spoiled).has_value()) << name;
}
