#include "platform/LinuxPathInRoot.h"

#include "platform/LinuxFd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<bool> kernelResolves{true};

// Linux follows at most 40 links in one lookup; the walk keeps the same bound.
constexpr int kMaxLinks = 40;

/** openat2 with RESOLVE_IN_ROOT; -1 with errno, ENOSYS where the kernel lacks it. */
int openat2InRoot(int root, const std::string& path, int flags)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        // EAGAIN: a rename elsewhere raced the lookup; the kernel asks to try again.
        if (errno == EINTR || (errno == EAGAIN && attempt < 4))
            continue;
        return -1;
    }
}

/** The next component of `rest` (without slashes), which moves past it; empty at the end. */
std::string_view nextComponent(std::string_view& rest)
{
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
    return part;
}

bool readLinkOf(int fd, std::string& target)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(fd, "", buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        if (buffer.size() >= 1u << 20)
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

/**
 * The walk: one component at a time below `root`, each opened without following it; a link's
 * target is walked in its place. The directories passed are held open so that ".." goes back
 * to where the walk came from, never above the root.
 */
int walkInRoot(int root, std::string_view path, int flags, int& error)
{
    std::vector<Fd> dirs; // below the root; the last is where the walk is
    // What is left to walk: a stack of texts, the innermost link's target last.
    std::deque<std::string> pending{std::string(path)}; // a deque keeps the texts in place
    std::vector<std::string_view> rests{pending.back()};
    int links = 0;
    auto current = [&] { return dirs.empty() ? root : dirs.back().get(); };
    for (;;) {
        while (!rests.empty()) {
            while (!rests.back().empty() && rests.back().front() == '/')
                rests.back().remove_prefix(1);
            if (!rests.back().empty())
                break;
            rests.pop_back();
            pending.pop_back();
        }
        if (rests.empty()) {
            // The path named the root itself, or a directory the walk ended in.
            const int fd = ::openat(current(), ".", flags | O_CLOEXEC);
            if (fd < 0)
                error = errno;
            return fd;
        }
        const std::string name(nextComponent(rests.back()));
        bool last = true;
        for (const auto& rest : rests)
            last = last && rest.find_first_not_of('/') == std::string_view::npos;
        if (name == ".")
            continue;
        if (name == "..") {
            if (dirs.empty()) {
                error = EXDEV;
                return -1;
            }
            dirs.pop_back();
            continue;
        }
        Fd fd(::openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.ok()) {
            error = errno;
            return -1;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            error = errno;
            return -1;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            if (!readLinkOf(fd.get(), target)) {
                error = errno ? errno : EIO;
                return -1;
            }
            if (++links > kMaxLinks) {
                error = ELOOP;
                return -1;
            }
            if (target.empty()) {
                error = ENOENT;
                return -1;
            }
            // An absolute target would be taken against this program's root: refused.
            if (target.front() == '/') {
                error = EXDEV;
                return -1;
            }
            pending.push_back(std::move(target));
            rests.push_back(pending.back());
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) {
                error = ENOTDIR;
                return -1;
            }
            dirs.push_back(std::move(fd));
            continue;
        }
        if ((flags & O_PATH) != 0)
            return fd.release();
        // Opened again to read; the same file or none, so that a rename meanwhile is not read.
        Fd open(::openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        struct stat again {};
        if (!open.ok() || ::fstat(open.get(), &again) != 0) {
            error = errno;
            return -1;
        }
        if (again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
            error = EAGAIN;
            return -1;
        }
        return open.release();
    }
}

} // namespace

int openInRoot(int root, std::string_view path, int flags, int& error)
{
    error = 0;
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        error = ENOENT;
        return -1;
    }
    if (path.size() < PATH_MAX && kernelResolves.load(std::memory_order_relaxed)) {
        const int fd = openat2InRoot(root, std::string(path), flags);
        if (fd >= 0)
            return fd;
        switch (errno) {
        case ENOSYS:
            kernelResolves.store(false, std::memory_order_relaxed);
            break;
        case E2BIG: // a kernel that knows openat2 but not these flags
        case EINVAL:
        case EAGAIN:
        case ENAMETOOLONG:
            break;
        default:
            error = errno;
            return -1;
        }
    }
    return walkInRoot(root, path, flags, error);
}

bool kernelResolvesInRoot()
{
    return kernelResolves.load(std::memory_order_relaxed);
}

void resolveInRootByWalk(bool walk)
{
    kernelResolves.store(!walk, std::memory_order_relaxed);
}

} // namespace platform
