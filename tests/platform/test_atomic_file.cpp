#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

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
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                names.push_back(name);
        }
        return names;
    }

    std::string failure(const std::string& target, std::string_view contents)
    {
        try {
            platform::writeFileAtomically(target, contents);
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
    fs::create_symlink("real.txt", path("link.txt"));
    platform::writeFileAtomically(path("link.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(read(path("real.txt")), "new");
    EXPECT_TRUE(leftovers({"real.txt", "link.txt"}).empty());
}

TEST_F(AtomicFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    std::ofstream(path("kept.prom")) << "old";
    // A file size limit makes the write fail part way, as a full disk would.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = failure(path("kept.prom"), std::string(8192, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message.rfind(path("kept.prom") + ": write failed: ", 0), 0u) << message;
    EXPECT_EQ(read(path("kept.prom")), "old");
    EXPECT_TRUE(leftovers({"kept.prom"}).empty());
}

struct RefusedCase {
    const char* name;
    std::function<std::string(const fs::path&)> make; ///< returns the target
    const char* reason;
};

class AtomicFileRefuses : public AtomicFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AtomicFileRefuses, WithTheReasonAndNothingLeft)
{
    const std::string target = GetParam().make(dir_);
    const std::string message = failure(target, "data");
    EXPECT_EQ(message.rfind(target + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    std::vector<std::string> names;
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
                        return (d / "fifo").string();
                    },
                    "no process reads from it"},
        RefusedCase{"EmptyName", [](const fs::path&) { return std::string(); }, "no file name given"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFile, FifoWithAReaderIsWrittenInPlace)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read(path("fifo")); });
    // The writer may open before the reader does; it retries until a reader is there.
    const std::string payload(200000, 'p');
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (failure(path("fifo"), payload).empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_EQ(received.size(), payload.size());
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
    if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, GetParam().minor)) != 0)
        GTEST_SKIP() << "mknod is not permitted here";
    const std::string message = failure(node, "data");
    if (*GetParam().refusal == '\0')
        EXPECT_EQ(message, "");
    else
        EXPECT_NE(message.find(GetParam().refusal), std::string::npos) << message;
    struct stat status {};
    ASSERT_EQ(::stat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_TRUE(leftovers({"node"}).empty());
}

INSTANTIATE_TEST_SUITE_P(Nodes, AtomicFileDevice,
                         ::testing::Values(DeviceCase{"NullDevice", 3, ""},
                                           DeviceCase{"FullDevice", 7, "No space left on device"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
