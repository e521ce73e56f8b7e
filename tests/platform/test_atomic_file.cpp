/*
 * Runs platform::writeFileAtomically against real files, links, FIFOs and devices in a temporary
 * folder and checks three things: the contents that arrive, the error text, and that no temporary
 * file stays behind. The AtomicFile fixture supplies the folder and the helpers, and the
 * parameterised fixtures derive from it and add a table of cases. Most checks go through
 * failure(), which turns the writer's exception into a string, so that an empty string means
 * success. Cases that need another user's files or device nodes skip themselves where the process
 * lacks the rights.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A new folder is made for each test, so a test may list the folder and treat an unexpected name
// as the writer's doing.
class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable array and not a
        // string literal.
        char pattern[] = "/tmp/tessaly-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Gives an empty string for a file that cannot be opened. On a FIFO it blocks until a writer
    // has opened and closed it, which the test with a reader thread relies on.
    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /** The names in the folder besides the expected ones: temporary files left behind. */
    std::vector<std::string> leftovers(std::initializer_list<std::string> expected) const
    {
        std::vector<std::string> names;
        // Looks at this folder alone and not below it, so tests that write into a subfolder list
        // that folder themselves.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                names.push_back(name);
        }
        return names;
    }

    // Returns the message of a FileWriteError, or an empty string when the write succeeded. An
    // exception of another type is not caught here and fails the test.
    static std::string failure(const std::string& target, std::string_view contents,
                               platform::WriteRule rule = platform::WriteRule::UserFile)
    {
        try {
            platform::writeFileAtomically(target, contents, rule);
        } catch (const platform::FileWriteError& error) {
            return error.what();
        }
        return {};
    }

    fs::path dir_;
};

TEST_F(AtomicFile, NewPathIsCreatedWithoutLeftovers)
{
    platform::writeFileAtomically(path("new.prom"), "sample 1\n");
    EXPECT_EQ(read(path("new.prom")), "sample 1\n");
    EXPECT_TRUE(leftovers({"new.prom"}).empty());
}

TEST_F(AtomicFile, RegularFileIsReplacedAndKeepsItsPermissions)
{
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the next line runs. The old text is longer than the new one, so a tail left over from
    // it would show.
    std::ofstream(path("old.pdf")) << "old contents that are longer";
    ASSERT_EQ(::chmod(path("old.pdf").c_str(), 0640), 0);
    platform::writeFileAtomically(path("old.pdf"), "new");
    EXPECT_EQ(read(path("old.pdf")), "new");
    EXPECT_EQ(fs::status(path("old.pdf")).permissions(), fs::perms(0640));
    EXPECT_TRUE(leftovers({"old.pdf"}).empty());
}

TEST_F(AtomicFile, SymbolicLinkStaysAndItsFileIsReplaced)
{
    std::ofstream(path("real.txt")) << "old";
    // The link's target is relative, which means relative to the link's own folder. A writer that
    // resolved it against the working directory would miss the file.
    fs::create_symlink("real.txt", path("link.txt"));
    platform::writeFileAtomically(path("link.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(read(path("real.txt")), "new");
    EXPECT_TRUE(leftovers({"real.txt", "link.txt"}).empty());
}

TEST_F(AtomicFile, WritePastTheFileSizeLimitKeepsTheOldFileAndLeavesNoTemporary)
{
    std::ofstream(path("kept.prom")) << "old";
    // A file size limit makes the write fail part way, as a full disk would. SIGXFSZ keeps its
    // default action here, which ends the program: the writer itself must keep it away.
    ASSERT_EQ(std::signal(SIGXFSZ, SIG_DFL), SIG_DFL);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // 8192 bytes are written against a limit of 1024. Just the soft limit is lowered, so the old
    // one can be put back without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit covers the whole process, so it is lifted again right after the write, before the
    // checks can produce output of their own.
    const std::string message = failure(path("kept.prom"), std::string(8192, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(message, path("kept.prom") + ": write failed: File too large");
    EXPECT_EQ(read(path("kept.prom")), "old");
    EXPECT_TRUE(leftovers({"kept.prom"}).empty());
    // A writer that merely blocked the signal would leave it pending, and it would strike once
    // unblocked. So the signal must not be pending either.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGXFSZ));
}

TEST_F(AtomicFile, SetIdBitsOfTheOldFileAreNotCarriedOver)
{
    std::ofstream(path("tool")) << "old";
    // 06750 is set-user-ID and set-group-ID on top of 0750. After the write the plain permissions
    // must be kept and the two extra bits gone.
    ASSERT_EQ(::chmod(path("tool").c_str(), 06750), 0);
    platform::writeFileAtomically(path("tool"), "new");
    EXPECT_EQ(read(path("tool")), "new");
    EXPECT_EQ(fs::status(path("tool")).permissions(), fs::perms(0750));
}

/** A temporary that a killed writer left `age` seconds ago. */
struct SweepCase {
    const char* name;
    // The name given to the leftover, in the folder of the target tessaly.prom.
    const char* file;
    int ageSeconds;
    bool otherUser; ///< owned by another user than the writer (needs root to set up)
    // Whether the next write to the target is expected to remove the file.
    bool swept;
};

class AtomicFileSweep : public AtomicFile, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(AtomicFileSweep, RemovesOnlyOldTemporariesOfTheTargetThatAreTheCallers)
{
    const SweepCase& c = GetParam();
    // Giving a file away with chown takes root's rights.
    if (c.otherUser && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    const std::string left = path(c.file);
    std::ofstream(left) << "part of an old write";
    // The access time and the modification time, both moved into the past. This has to follow the
    // writing of the file, which would set the modification time to now.
    const timespec times[2] = {{std::time(nullptr) - c.ageSeconds, 0}, {std::time(nullptr) - c.ageSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), times, 0), 0);
    if (c.otherUser) {
        ASSERT_EQ(::chown(left.c_str(), 65534, 65534), 0);
    }
    platform::writeFileAtomically(path("tessaly.prom"), "sample 1\n");
    EXPECT_EQ(read(path("tessaly.prom")), "sample 1\n");
    // The write itself has to succeed in all the cases; they differ only in whether the leftover
    // is still there.
    EXPECT_EQ(fs::exists(left), !c.swept);
}

// The first case is the one that is swept. Each of the others changes one thing about it: an age
// of 5 seconds instead of 120, the name of another target, or another owner.
INSTANTIATE_TEST_SUITE_P(
    Leftovers, AtomicFileSweep,
    ::testing::Values(SweepCase{"OldTemporaryOfTheTarget", ".tessaly.prom.tmp-a1B2c3", 120, false, true},
                      SweepCase{"TemporaryOfAWriterStillRunning", ".tessaly.prom.tmp-a1B2c3", 5, false, false},
                      SweepCase{"TemporaryOfAnotherTarget", ".other.prom.tmp-a1B2c3", 120, false, false},
                      SweepCase{"TemporaryOfAnotherUser", ".tessaly.prom.tmp-a1B2c3", 120, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFile, WritersKilledAtAnyMomentLeaveNoTemporaryBehind)
{
    // Writers killed at random moments, as a timer's run that is stopped: the temporaries they
    // leave are counted, then one more write, a minute later, must find the folder clean.
    const std::string target = path("tessaly.prom");
    // 256 KiB, so that a write takes long enough for a kill to land in the middle of it.
    const std::string contents(256 << 10, 'm');
    // A fixed seed gives the same delays in each run, though where a kill lands still depends on
    // scheduling.
    std::mt19937 engine{12345};
    std::uniform_int_distribution<int> delay(0, 2000);
    constexpr int kKills = 300;
    // The counter hides the system call of the same name, which is why the call below is written
    // ::kill.
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes until it is killed and does not return into the test. If a write
            // fails it leaves through _exit, which skips the exit handlers it inherited from the
            // test program.
            for (;;) {
                try {
                    platform::writeFileAtomically(target, contents);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(engine)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that ended by itself had a failing write, so its exit status 3 is reported here
        // instead of passing as a kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed: status " << status;
    }
    const std::vector<std::string> left = leftovers({"tessaly.prom"});
    // The number is reported but not checked, because it depends on timing and may differ between
    // runs.
    std::cout << "temporaries left by " << kKills << " killed writers: " << left.size() << '\n';
    RecordProperty("temporaries_left", static_cast<int>(left.size()));
    // The same age of 120 seconds as in the sweep cases. Without it the leftovers would look like
    // those of writers still at work and would be kept.
    const timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    for (const std::string& name : left)
        ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), old, 0), 0);
    platform::writeFileAtomically(target, "sample 1\n");
    EXPECT_EQ(read(target), "sample 1\n");
    EXPECT_TRUE(leftovers({"tessaly.prom"}).empty());
}

/**
 * What another user plants in a folder of theirs where root writes node_exporter's textfile:
 * made as that user (nobody) in a child process.
 */
enum class Plant { LinkToRootOnlyFile, LinkToDevice, SetIdFile, Fifo, Nothing };

struct PlantCase {
    const char* name;
    Plant plant;
};

// Here the writer runs as root and the folder belongs to somebody else, who may put anything at
// the target's name beforehand.
class AtomicServiceFile : public AtomicFile, public ::testing::WithParamInterface<PlantCase> {
protected:
    static constexpr uid_t kOther = 65534;

    /** Runs `step` as the user nobody in a child; true when it returned true. */
    static bool asOtherUser(const std::function<bool()>& step)
    {
        // The change of user cannot be undone by the process that makes it, so it happens in a
        // child and the test itself stays root.
        const pid_t child = ::fork();
        if (child == 0) {
            // The order matters: dropping the groups and setting the group ID need root's rights,
            // which are gone after setuid. Exit status 3 marks a failed change of user and 1 a
            // failed step; both come back as false.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                ::_exit(3);
            ::_exit(step() ? 0 : 1);
        }
        int status = 0;
        // A failed fork gives -1, which waitpid would take to mean any child, so that is ruled out
        // first.
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_P(AtomicServiceFile, ReplacesWhateverStandsAtTheNameByAFileOf0644)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, who writes the textfile into another user's folder";
    // mkdtemp makes the folder with mode 0700. The other user has to pass through it to reach the
    // textfile folder.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const std::string folder = path("textfile");
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
    const std::string victim = path("root-only");
    std::ofstream(victim) << "root's secret";
    // Nobody but root can read this file, so a write through the planted link would be root's
    // doing; the text is compared again at the end.
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::string device = path("null");
    // The node is made by root, as an ordinary user may not create devices. The other user just
    // plants a link to it.
    if (GetParam().plant == Plant::LinkToDevice && ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod is not permitted here";
    const std::string target = folder + "/tessaly.prom";

    ASSERT_TRUE(asOtherUser([&] {
        switch (GetParam().plant) {
        case Plant::LinkToRootOnlyFile:
            return ::symlink(victim.c_str(), target.c_str()) == 0;
        case Plant::LinkToDevice:
            return ::symlink(device.c_str(), target.c_str()) == 0;
        case Plant::SetIdFile: {
            // The mode passed to open is reduced by the umask, so the set-ID bits are put on with
            // fchmod afterwards.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
            return fd >= 0 && ::fchmod(fd, 06755) == 0 && ::close(fd) == 0;
        }
        case Plant::Fifo:
            return ::mkfifo(target.c_str(), 0666) == 0;
        case Plant::Nothing:
            return true;
        }
        // Reached only for a value outside the enumeration; the planting then counts as failed.
        return false;
    }));

    // Whatever the umask, node_exporter (another user) must be able to read the figures.
    const mode_t oldMask = ::umask(077);
    // Under the mask 077 a file created with 0644 would end up as 0600, so the writer has to set
    // the mode itself to pass the check below.
    const std::string message = failure(target, "tessaly_processes 3\n", platform::WriteRule::ServiceFile);
    ::umask(oldMask);
    EXPECT_EQ(message, "");

    struct stat written {};
    // lstat looks at the name itself. With stat, a link left in place would pass for the regular
    // file behind it.
    ASSERT_EQ(::lstat(target.c_str(), &written), 0);
    // Anything but a regular file here (a FIFO left in place) would block the reads below.
    ASSERT_TRUE(S_ISREG(written.st_mode));
    EXPECT_EQ(written.st_mode & 07777, 0644u);
    // Root as the owner shows that the planted file was replaced by a new one and not written
    // into.
    EXPECT_EQ(written.st_uid, 0u);
    EXPECT_EQ(read(target), "tessaly_processes 3\n");
    EXPECT_EQ(read(victim), "root's secret");
    struct stat node {};
    // The device must still be a device, neither replaced nor turned into a regular file through
    // the link.
    if (GetParam().plant == Plant::LinkToDevice) {
        ASSERT_EQ(::stat(device.c_str(), &node), 0);
        EXPECT_TRUE(S_ISCHR(node.st_mode));
    }
    // The folder has to hold the target and nothing else, so a temporary would be noticed here
    // too.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tessaly.prom"});
}

INSTANTIATE_TEST_SUITE_P(Planted, AtomicServiceFile,
                         ::testing::Values(PlantCase{"LinkToARootOnlyFile", Plant::LinkToRootOnlyFile},
                                           PlantCase{"LinkToADevice", Plant::LinkToDevice},
                                           PlantCase{"SetIdFile", Plant::SetIdFile},
                                           PlantCase{"FifoWithoutReader", Plant::Fifo},
                                           PlantCase{"NothingYet", Plant::Nothing}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFile, ServiceFileRefusesAFolderThatIsALink)
{
    fs::create_directory(path("real"));
    fs::create_directory_symlink("real", path("folder"));
    const std::string target = path("folder") + "/tessaly.prom";
    // The same target is tried under two rules. ServiceFile must refuse the linked folder and
    // write nothing; the default UserFile rule must then go through the link.
    EXPECT_EQ(failure(target, "x", platform::WriteRule::ServiceFile),
              target + ": the folder " + path("folder") + " is a symbolic link, which is not followed; nothing written");
    EXPECT_FALSE(fs::exists(path("real/tessaly.prom")));
    EXPECT_EQ(failure(target, "x"), "") << "a file the user names may lie in a linked folder";
    EXPECT_EQ(read(path("real/tessaly.prom")), "x");
}

TEST_F(AtomicFile, PrivateFileIsItsOwnersAloneAndFollowsNothing)
{
    // Whatever the umask and whatever stands at the name: a file of 0600, the link's file untouched.
    std::ofstream(path("elsewhere")) << "kept";
    ASSERT_EQ(::chmod(path("elsewhere").c_str(), 0644), 0);
    // The link points to a file with wider permissions, so following it would change that file's
    // text and reusing its mode would give 0644.
    fs::create_symlink(path("elsewhere"), path("cache"));
    const mode_t oldMask = ::umask(0);
    const std::string message = failure(path("cache"), "owners\n", platform::WriteRule::PrivateFile);
    ::umask(oldMask);
    EXPECT_EQ(message, "");
    struct stat written {};
    // Again lstat, to see that the link has given way to a regular file.
    ASSERT_EQ(::lstat(path("cache").c_str(), &written), 0);
    EXPECT_TRUE(S_ISREG(written.st_mode));
    // The mask was 0 during the write, so it took no bits away: 0600 has to come from the writer.
    EXPECT_EQ(written.st_mode & 07777, 0600u);
    EXPECT_EQ(read(path("cache")), "owners\n");
    EXPECT_EQ(read(path("elsewhere")), "kept");

    // PrivateFile treats a linked folder as ServiceFile does, down to the wording of the message.
    fs::create_directory(path("real"));
    fs::create_directory_symlink("real", path("folder"));
    EXPECT_EQ(failure(path("folder") + "/cache", "x", platform::WriteRule::PrivateFile),
              path("folder") + "/cache: the folder " + path("folder") + " is a symbolic link, which is not followed; nothing written");
    EXPECT_FALSE(fs::exists(path("real/cache")));
}

/** A link at the target of a file the user names, by its owner and the folder it stands in. */
struct LinkCase {
    const char* name;
    // The mode of the folder that holds the link; the file it points to lies outside that folder.
    mode_t folderMode;
    bool otherUsersLink;
    // True where the write must reach the linked file, false where it must be refused with the
    // file unchanged.
    bool followed;
};

class AtomicUserFileLink : public AtomicFile, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(AtomicUserFileLink, IsFollowedUnlessAnotherUserPlantedItInASharedFolder)
{
    const LinkCase& c = GetParam();
    if (c.otherUsersLink && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a link of another user";
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const std::string victim = path("victim.pdf");
    std::ofstream(victim) << "old";
    const std::string folder = path("shared");
    fs::create_directory(folder);
    // Set by chmod because the mode given at creation is cut by the umask, and the cases need the
    // exact bits.
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string link = folder + "/report.pdf";
    fs::create_symlink(victim, link);
    if (c.otherUsersLink) {
        // lchown changes the owner of the link itself; chown would follow it and give the victim
        // away.
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    }

    const std::string message = failure(link, "new");
    // The link must survive in either case: followed or refused, it is not replaced.
    EXPECT_TRUE(fs::is_symlink(link));
    if (c.followed) {
        EXPECT_EQ(message, "");
        EXPECT_EQ(read(victim), "new");
    } else {
        EXPECT_EQ(message, link + ": is a symbolic link of another user in a folder others may write to; it is "
                                  "not followed, nothing written");
        EXPECT_EQ(read(victim), "old");
    }
    // A followed link is written at victim.pdf, so a forgotten temporary beside that file would
    // show up in this listing.
    EXPECT_TRUE(leftovers({"victim.pdf", "shared"}).empty());
}

// The caller's own link is followed even in a shared folder. Another user's link is refused under
// 01777 and 0777, where others may write, but followed under 0755, where they may not.
INSTANTIATE_TEST_SUITE_P(Owners, AtomicUserFileLink,
                         ::testing::Values(LinkCase{"OwnLinkInAStickyFolder", 01777, false, true},
                                           LinkCase{"OtherUsersLinkInAStickyFolder", 01777, true, false},
                                           LinkCase{"OtherUsersLinkInAFolderAllMayWrite", 0777, true, false},
                                           LinkCase{"OtherUsersLinkInAClosedFolder", 0755, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    // A function and not a fixed path, because the folder does not exist until the test is set up.
    // It also creates whatever stands in the writer's way.
    std::function<std::string(const fs::path&)> make; ///< returns the target
    // A part of the expected message, searched for anywhere in it.
    const char* reason;
};

class AtomicFileRefuses : public AtomicFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AtomicFileRefuses, WithTheReasonAndNothingLeft)
{
    const std::string target = GetParam().make(dir_);
    const std::string message = failure(target, "data");
    // A search limited to position 0 tests for a prefix: the message must start with the target.
    // For the empty name it must start with the colon.
    EXPECT_EQ(message.rfind(target + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    std::vector<std::string> names;
    // Searched with the subfolders, by the mark that temporary names carry, since the things made
    // by the case itself may stay.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            names.push_back(entry.path().string());
    EXPECT_TRUE(names.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicFileRefuses,
    ::testing::Values(
        RefusedCase{"Folder", [](const fs::path& d) { return d.string(); }, "is a folder"},
        RefusedCase{"MissingFolder", [](const fs::path& d) { return (d / "none" / "x.pdf").string(); },
                    "No such file or directory"},
        RefusedCase{"FolderIsAFile",
                    [](const fs::path& d) {
                        std::ofstream(d / "plain") << "x";
                        return (d / "plain" / "x.pdf").string();
                    },
                    "Not a directory"},
        RefusedCase{"FifoWithoutReader",
                    [](const fs::path& d) {
                        ::mkfifo((d / "fifo").c_str(), 0600);
                        // Opening a FIFO for writing normally waits for a reader. None comes here,
                        // so a writer that waited would hang the test instead of reporting the
                        // reason.
                        return (d / "fifo").string();
                    },
                    "no process reads from it"},
        RefusedCase{"EmptyName", [](const fs::path&) { return std::string(); }, "no file name given"},
        RefusedCase{"LinkToNothing",
                    [](const fs::path& d) {
                        // Creating a link does not require its target to exist, so this one leads
                        // nowhere.
                        fs::create_symlink(d / "missing.pdf", d / "link.pdf");
                        return (d / "link.pdf").string();
                    },
                    "is a symbolic link to a file that does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFile, FifoWithAReaderIsWrittenInPlace)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::string received;
    // The reader's open blocks until the writer has opened the FIFO too, so it has to run in a
    // thread of its own.
    std::thread reader([&] { received = read(path("fifo")); });
    // The writer may open before the reader does; it retries until a reader is there.
    const std::string payload(200000, 'p');
    // Up to 500 attempts with 10 ms between them, about five seconds. The payload of 200000 bytes
    // is larger than a pipe's usual 64 KiB buffer on Linux, so the writer has to go on while the
    // reader drains it.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (failure(path("fifo"), payload).empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The received text belongs to the reader thread until this join, so it may not be looked at
    // earlier.
    reader.join();
    EXPECT_EQ(received.size(), payload.size());
    // Writing in place means that the FIFO is still there and no regular file has taken its name.
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
}

struct DeviceCase {
    const char* name;
    unsigned minor;          ///< of the memory devices, major 1: 3 is null, 7 is full
    const char* refusal;     ///< empty when the write succeeds
};

class AtomicFileDevice : public AtomicFile, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(AtomicFileDevice, IsWrittenInPlaceAndNeverReplaced)
{
    const std::string node = path("node");
    // Making a device node takes a privilege that containers and ordinary users often lack.
    if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, GetParam().minor)) != 0)
        GTEST_SKIP() << "mknod is not permitted here";
    const std::string message = failure(node, "data");
    // Looks at the first character, as comparing the pointers would not tell whether the text is
    // empty.
    if (*GetParam().refusal == '\0')
        EXPECT_EQ(message, "");
    else
        EXPECT_NE(message.find(GetParam().refusal), std::string::npos) << message;
    struct stat status {};
    // A writer that renamed a temporary over the node would leave a regular file here.
    ASSERT_EQ(::stat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_TRUE(leftovers({"node"}).empty());
}

// On Linux the null device accepts whatever is written, and the full device fails each write for
// lack of space. The pair covers success and an error met during the write.
INSTANTIATE_TEST_SUITE_P(Nodes, AtomicFileDevice,
                         ::testing::Values(DeviceCase{"NullDevice", 3, ""},
                                           DeviceCase{"FullDevice", 7, "No space left on device"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
