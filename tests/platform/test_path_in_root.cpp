/*
 * Opens paths through openInRoot in a directory tree made for the test and checks which ones are
 * found and which error the others give. Root builds the tree, resolve() folds the outcome into
 * one error number plus the file's content, and the parameterised test compares that number with
 * the table. Every case runs twice on the same tree, first with the walk switched off and then
 * with it on. The switch outlives a call, so the fixture sets it back.
 */
#include "platform/LinuxPathInRoot.h"

#include "RemoveTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::openInRoot;

namespace {

/**
 * A root of the test's own: a file, links of every kind to it and out of the root, and a
 * folder deeper than PATH_MAX. "/etc/passwd" exists on this host and not below the root.
 */
class Root {
public:
    Root()
    {
        // mkdtemp writes the chosen name over the six X in place, so the pattern has to be a
        // mutable string and path_ is taken only afterwards.
        std::string pattern = (fs::temp_directory_path() / "tessaly-root-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        fs::create_directories(path_ / "lib" / "sub");
        std::ofstream(path_ / "lib" / "a.so") << "inside";
        fs::create_symlink("a.so", path_ / "lib" / "relative");
        // Seen from lib/sub, two steps up end exactly at the root, so this link never goes above
        // it.
        fs::create_symlink("../../lib/a.so", path_ / "lib" / "sub" / "up-and-back");
        // Leads to the root's own a.so only if "/" is read as the root and not as the host's.
        fs::create_symlink("/lib/a.so", path_ / "lib" / "absolute");
        fs::create_symlink("/etc/passwd", path_ / "lib" / "host-file");
        fs::create_symlink("../../../../../../../../../../etc/passwd", path_ / "lib" / "climbing");
        fs::create_symlink("loop-b", path_ / "lib" / "loop-a");
        fs::create_symlink("loop-a", path_ / "lib" / "loop-b");
        fs::create_symlink("/proc/self/root/etc/passwd", path_ / "lib" / "magic");
        // O_PATH gives a handle that cannot be read but serves as the starting point for the *at
        // calls.
        fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Deeper than one system call takes: made one folder at a time.
        int dir = ::dup(fd_);
        deep_ = "";
        // Each turn adds 201 bytes. With a PATH_MAX of 4096, 20 turns give 4020 and the 21st gives
        // 4221, which ends the loop.
        while (deep_.size() <= PATH_MAX) {
            const std::string part(200, 'd');
            ::mkdirat(dir, part.c_str(), 0755);
            // The child is opened relative to its parent before the parent is closed, so each call
            // sees one short name however deep the tree is.
            const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(dir);
            dir = next;
            deep_ += "/" + part;
        }
        // The deep file stays empty, so its content cannot be compared with "inside".
        const int file = ::openat(dir, "deep.so", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ::close(file);
        ::close(dir);
        deep_ += "/deep.so";
    }
    ~Root()
    {
        ::close(fd_);
        removeTree(AT_FDCWD, path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& deep() const { return deep_; }

private:
    fs::path path_;
    int fd_ = -1;
    std::string deep_;
};

struct ResolveCase {
    const char* name;
    // "DEEP" stands for Root::deep(), which is known only once the tree exists.
    std::string path;
    int kernelError; ///< 0: the root's own a.so (or the deep file) is found
    int walkError;
};

/** What openInRoot gives: 0 with a file below the root, else the error. */
int resolve(const Root& root, const std::string& path, std::string& content)
{
    int error = 0;
    const int fd = openInRoot(root.fd(), path, O_RDONLY, error);
    // A failure that left error at 0 becomes -1, so it cannot pass for success.
    if (fd < 0)
        return error == 0 ? -1 : error;
    char buffer[16] = {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    content.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    ::close(fd);
    return 0;
}

class InRoot : public testing::TestWithParam<ResolveCase> {
protected:
    // The test's loop ends with the walk on; without this reset later tests would inherit it.
    void TearDown() override { platform::resolveInRootByWalk(false); }
};

TEST_P(InRoot, NeverLeavesTheRoot)
{
    const auto& c = GetParam();
    Root root;
    const std::string path = c.path == "DEEP" ? root.deep() : c.path;
    for (bool walk : {false, true}) {
        platform::resolveInRootByWalk(walk);
        std::string content;
        const int error = resolve(root, path, content);
        EXPECT_EQ(error, walk ? c.walkError : c.kernelError) << (walk ? "walk" : "kernel");
        if (error == 0) {
            EXPECT_TRUE(content == "inside" || c.path == "DEEP") << content;
        }
    }
}

// The last case passes the length 11 because a plain literal would end at the NUL and name the
// existing a.so.
INSTANTIATE_TEST_SUITE_P(
    Cases, InRoot,
    testing::Values(ResolveCase{"file", "/lib/a.so", 0, 0},
                    ResolveCase{"dot_and_slashes", "//lib/./a.so", 0, 0},
                    ResolveCase{"dot_dot_inside", "/lib/sub/../a.so", 0, 0},
                    ResolveCase{"relative_link", "/lib/relative", 0, 0},
                    ResolveCase{"link_up_and_back", "/lib/sub/up-and-back", 0, 0},
                    // The kernel takes an absolute target in the root; the walk refuses it.
                    ResolveCase{"absolute_link_inside", "/lib/absolute", 0, EXDEV},
                    ResolveCase{"absolute_link_to_a_host_file", "/lib/host-file", ENOENT, EXDEV},
                    ResolveCase{"link_climbing_past_the_root", "/lib/climbing", ENOENT, EXDEV},
                    ResolveCase{"dot_dot_past_the_root", "/../../etc/passwd", ENOENT, EXDEV},
                    ResolveCase{"magic_link_out", "/lib/magic", ENOENT, EXDEV},
                    ResolveCase{"loop", "/lib/loop-a", ELOOP, ELOOP},
                    ResolveCase{"missing", "/lib/none.so", ENOENT, ENOENT},
                    ResolveCase{"file_as_folder", "/lib/a.so/x", ENOTDIR, ENOTDIR},
                    ResolveCase{"longer_than_PATH_MAX", "DEEP", 0, 0},
                    ResolveCase{"name_longer_than_NAME_MAX", "/lib/" + std::string(300, 'n'), ENAMETOOLONG,
                                ENAMETOOLONG},
                    ResolveCase{"nul_inside", std::string("/lib/a.so\0x", 11), ENOENT, ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
