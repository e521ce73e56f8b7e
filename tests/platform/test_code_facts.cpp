/*
 * Checks the parsers for a process's environment, preload list, memory maps and mount table on
 * literal text, then the two classes that read files. CodeFactsReader is pointed at a proc tree
 * built under a temporary folder, and FilePlaces at a root built the same way, so the expected
 * results do not depend on the processes of the test machine. Checks that need root or /dev/shm
 * run only where these are present.
 */
#include "platform/FilePlace.h"
#include "platform/CodeFacts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(CodeFacts, EnvironmentValue)
{
    // The s suffix keeps the embedded NULs; a plain const char* would end after the HOME entry.
    // LD_PRELOAD_X comes first so that a match on the start of a name would give "no" instead of
    // the right value.
    const std::string environ = "HOME=/root\0LD_PRELOAD_X=no\0LD_PRELOAD=/a.so /b.so\0PATH=/bin\0"s;
    EXPECT_EQ(platform::environmentValue(environ, "LD_PRELOAD"), "/a.so /b.so");
    EXPECT_EQ(platform::environmentValue(environ, "PATH"), "/bin");
    EXPECT_FALSE(platform::environmentValue(environ, "LD_PRELOA"));
    EXPECT_FALSE(platform::environmentValue("", "LD_PRELOAD"));
    EXPECT_EQ(platform::environmentValue("LD_PRELOAD="s, "LD_PRELOAD"), "") << "set but empty, no NUL at the end";
    EXPECT_FALSE(platform::environmentValue("XLD_PRELOAD=/a.so\0"s, "LD_PRELOAD"));
}

TEST(CodeFacts, PreloadEntries)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(platform::preloadEntries("/a.so /b.so:/c.so\t\n"), (V{"/a.so", "/b.so", "/c.so"}));
    EXPECT_EQ(platform::preloadEntries(" : "), V{});
    EXPECT_EQ(platform::preloadEntries("libx.so # not a comment in the variable"),
              (V{"libx.so", "#", "not", "a", "comment", "in", "the", "variable"}));
    // The true argument switches to file syntax, where # starts a comment running to the end of
    // the line: "/lib/a.so # first" gives one entry, while in the variable the same sign is an
    // ordinary entry.
    EXPECT_EQ(platform::preloadEntries("# hand-kept\n/lib/a.so # first\n\n/lib/b.so\n", true), (V{"/lib/a.so", "/lib/b.so"}));
}

TEST(CodeFacts, AnonymousExecutableInMaps)
{
    // Executable mappings count when no file path is named: the unnamed one, [anon:jit] and
    // [stack]. The memfd and libodd.so lines are writable and executable too but name a file, the
    // rw-p line is not executable, and the last line does not parse.
    const std::string maps =
        "55d0c0a00000-55d0c0a02000 r-xp 00000000 08:01 1234                       /usr/bin/sleep\n"
        "7f0000000000-7f0000002000 rwxp 00000000 00:00 0 \n"
        "7f0000010000-7f0000011000 rwxp 00000000 00:00 0                          [anon:jit]\n"
        "7f0000020000-7f0000021000 rwxs 00000000 00:01 77                         /memfd:x (deleted)\n"
        "7f0000030000-7f0000031000 rwxp 00001000 08:01 99                         /usr/lib/libodd.so\n"
        "7f0000040000-7f0000041000 rw-p 00000000 00:00 0 \n"
        "7ffd00000000-7ffd00021000 rwxp 00000000 00:00 0                          [stack]\n"
        "garbage line\n";
    const auto found = platform::anonymousExecutableInMaps(maps);
    EXPECT_EQ(found.regions, 3u);
    // A size is end minus start, as in 7f0000010000-7f0000011000 giving 0x1000; the three add up
    // to 0x24000.
    EXPECT_EQ(found.bytes, 0x2000u + 0x1000u + 0x21000u);
    EXPECT_EQ(platform::anonymousExecutableInMaps("").regions, 0u);
}

TEST(CodeFacts, FileSystemOfDevice)
{
    // The number of optional fields differs, one on the /dev/shm line and two on the /run line, so
    // the type has to be looked up after the lone hyphen and not at a fixed column.
    const std::string mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "25 22 0:23 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw\n"
        "26 22 0:24 / /run rw shared:5 master:2 - tmpfs tmpfs rw,size=1g\n"
        "broken\n";
    // The key holds the major number in the upper 32 bits and the minor in the lower, so 8:1
    // becomes 8 << 32 | 1 and 0:23 is plain 23.
    EXPECT_EQ(platform::fileSystemOfDevice(mountinfo, std::uint64_t{8} << 32 | 1), "ext4");
    EXPECT_EQ(platform::fileSystemOfDevice(mountinfo, 23), "tmpfs");
    EXPECT_EQ(platform::fileSystemOfDevice(mountinfo, 24), "tmpfs");
    EXPECT_EQ(platform::fileSystemOfDevice(mountinfo, 99), "");
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("tessaly-facts-" + std::to_string(std::random_device{}()));
        fs::create_directories(root_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(root_, fs::perms::all, fs::perm_options::add, ec);
        fs::remove_all(root_);
    }
    // Takes a full path, not one relative to root_, and creates missing parent folders. The
    // temporary stream is closed at the end of its statement, so the file is written out before
    // the caller goes on.
    void write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path root_;
};

TEST_F(Fixture, ReaderReadsEnvironmentNamespaceAndMapsOfAProcTree)
{
    const fs::path proc = root_ / "proc";
    fs::create_directories(proc / "self" / "ns");
    // The link needs no real target; what matters is its text. Process 10 carries the same number
    // and so shares the namespace, 11 carries 4026532000 and does not.
    fs::create_symlink("mnt:[4026531841]", proc / "self" / "ns" / "mnt");
    fs::create_directory_symlink("/", proc / "self" / "root");
    // 10: preloads and holds rwx memory; 11: mounts of its own; 12: environment unreadable
    write(proc / "10" / "environ", "A=1\0LD_PRELOAD=/opt/hook.so\0"s);
    write(proc / "10" / "maps", "7f0000000000-7f0000003000 rwxp 00000000 00:00 0 \n");
    fs::create_directories(proc / "10" / "ns");
    fs::create_symlink("mnt:[4026531841]", proc / "10" / "ns" / "mnt");
    fs::create_directory_symlink("/", proc / "10" / "root");
    write(proc / "11" / "maps", "");
    write(proc / "11" / "environ", "B=2\0"s);
    fs::create_directories(proc / "11" / "ns");
    fs::create_symlink("mnt:[4026532000]", proc / "11" / "ns" / "mnt");
    fs::create_directory_symlink(root_.string(), proc / "11" / "root");
    fs::create_directories(proc / "12");
    platform::CodeFactsReader reader(proc.string());
    // Results come back in the order of the requested pids, with an entry even where nothing can
    // be read: 12 is an empty folder, and 13 is not there at all.
    const auto facts = reader.read(std::vector<std::uint32_t>{10, 11, 12, 13});
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_TRUE(facts[0].environReadable);
    EXPECT_EQ(facts[0].preload, "/opt/hook.so");
    EXPECT_EQ(facts[0].anonymousExecutableBytes, 0x3000u);
    EXPECT_EQ(facts[0].anonymousExecutableRegions, 1u);
    EXPECT_FALSE(facts[0].otherMountNamespace);
    EXPECT_EQ(reader.viewOf(10, facts[0]), "");
    EXPECT_TRUE(facts[1].environReadable);
    EXPECT_FALSE(facts[1].preload);
    EXPECT_TRUE(facts[1].otherMountNamespace);
    EXPECT_TRUE(facts[1].otherRoot);
    EXPECT_EQ(reader.viewOf(11, facts[1]), proc.string() + "/11/root");
    EXPECT_FALSE(facts[2].environReadable);
    EXPECT_FALSE(facts[3].environReadable) << "a process that ended reads as nothing";

    platform::KnownCodeFacts known;
    known.anonymousKnown = true;
    // The maps of process 10 would give 0x3000, that is 12288 bytes, so 4096 can only have come
    // from known.
    known.anonymous = {4096, 1};
    EXPECT_EQ(reader.read(10, known).anonymousExecutableBytes, 4096u) << "what the capture saw is not read again";
}

TEST_F(Fixture, PlacesNameWhoElseCanWrite)
{
    write(root_ / "sys" / "lib" / "ok.so", "x");
    write(root_ / "open" / "lib.so", "x");
    write(root_ / "sticky" / "mine.so", "x");
    write(root_ / "file" / "w.so", "x");
    write(root_ / "group" / "g.so", "x");
    fs::permissions(root_ / "open", fs::perms::all);
    fs::permissions(root_ / "sticky", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(root_ / "file" / "w.so", fs::perms::others_write, fs::perm_options::add);
    fs::permissions(root_ / "group", fs::perms::group_write, fs::perm_options::add);
    const std::string me = std::to_string(::getuid());
    // The same answers whether the files were looked at one by one or all ahead at once.
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "looked at ahead" : "looked at one by one");
        // A new object in each round keeps the second from using answers of the first.
        platform::FilePlaces places(root_.string());
        // The list also names a missing file, a missing folder and a relative path, which must not
        // disturb the answers for the rest.
        if (ahead)
            places.lookAhead({"/sys/lib/ok.so", "/open/lib.so", "/sticky/mine.so", "/file/w.so", "/group/g.so",
                              "/missing.so", "/sys/lib/gone/x.so", "relative.so"});
        // The fixture's own folders above root_ are the test machine's: only what lies below is judged here.
        auto below = [&](const std::string& path) {
            auto place = places.look("", path, me);
            // The first path component, such as /open for /open/lib.so. A reason that does not
            // begin with it concerns a folder higher up and is turned into an empty string.
            const std::string prefix = path.substr(0, path.find('/', 1));
            return place.writableBy.rfind(prefix, 0) == 0 ? place.writableBy : std::string();
        };
        EXPECT_EQ(below("/sys/lib/ok.so"), "");
        EXPECT_EQ(below("/open/lib.so"), "/open is writable by everyone");
        EXPECT_EQ(below("/sticky/mine.so"), "") << "a sticky folder lets no one replace another's file";
        EXPECT_EQ(below("/file/w.so"), "/file/w.so is writable by everyone");
        // Only for group 0 is the expected answer fixed, so other groups are not checked.
        if (::getgid() == 0) {
            EXPECT_EQ(below("/group/g.so"), "") << "root's group has no one else";
        }
        EXPECT_FALSE(places.look("", "/missing.so", me).found);
        EXPECT_TRUE(places.look("", "/sys/lib/ok.so", me).found);
        EXPECT_FALSE(places.look("", "/sys/lib/ok.so", me).fileSystem.empty());
    }
    if (::getuid() == 0) {
        // Giving a file away needs root, hence the uid check around this. The object below is
        // built after the change, so it cannot hold an earlier answer.
        ASSERT_EQ(::chown((root_ / "sys" / "lib" / "ok.so").c_str(), 54321, 0), 0);
        platform::FilePlaces fresh(root_.string());
        EXPECT_EQ(fresh.look("", "/sys/lib/ok.so", "root").writableBy, "/sys/lib/ok.so belongs to user 54321");
        // npos says only that the text does not begin with this file; a reason about another path
        // is still allowed.
        EXPECT_EQ(fresh.look("", "/sys/lib/ok.so", "54321").writableBy.rfind("/sys/lib/ok.so", 0), std::string::npos)
            << "the process's own user may own its files";
    }
    struct stat st {};
    if (::stat("/dev/shm", &st) == 0) {
        // This lies outside root_, so TearDown will not remove it and the test has to. The uid in
        // the name keeps different users apart.
        write("/dev/shm/tessaly-place-" + me, "x");
        EXPECT_EQ(platform::FilePlaces().look("", "/dev/shm/tessaly-place-" + me, me).fileSystem, "tmpfs");
        fs::remove("/dev/shm/tessaly-place-" + me);
    }
}

} // namespace
