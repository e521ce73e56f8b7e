// Where and how the package owner cache is kept on Linux.
#include "platform/PackageOwnerCache.h"

#include "platform/AtomicFile.h"
#include "platform/LinuxFd.h"
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

/** The largest cache file read: some hundred thousand paths. */
constexpr std::size_t kLargestCache = 64 << 20;

std::string fingerprint(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "-";
    return std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
           std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
           std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec);
}

/** Whether the open file is the caller's own and no one else may write it. */
bool ownedAndClosed(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

/** The folder, opened without following a link at its name, where it is the caller's own. */
Fd trustedFolder(const std::string& folder)
{
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || !ownedAndClosed(st))
        return Fd();
    return fd;
}

} // namespace

std::string packageDatabaseState(const std::string& root)
{
    const std::string status = fingerprint(root + "/status");
    const std::string info = fingerprint(root + "/info");
    if (status == "-" || info == "-")
        return {};
    return "status " + status + " diversions " + fingerprint(root + "/diversions") + " info " + info;
}

std::string packageOwnerCachePath()
{
    if (::geteuid() == 0)
        return "/var/cache/tessaly/package-owners";
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return std::string(cache) + "/tessaly/package-owners";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.cache/tessaly/package-owners";
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/.cache/tessaly/package-owners";
    return {};
}

std::optional<std::string> readPackageOwnerCacheFile(const std::string& path)
{
    // Within a folder of the caller's that no one else may write, what is checked here is what
    // is read next.
    const std::string folder = folderOf(path);
    const Fd dir = trustedFolder(folder);
    struct stat st {};
    if (!dir.ok() || ::fstatat(dir.get(), path.c_str() + folder.size() + 1, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || !ownedAndClosed(st))
        return std::nullopt;
    std::string text;
    if (!readWholeFile(path, text, kLargestCache))
        return std::nullopt;
    return text;
}

bool writePackageOwnerCacheFile(const std::string& path, std::string_view text)
{
    const std::string folder = folderOf(path);
    if (folder.empty())
        return false;
    // The folder and the one above it are made where missing (`~/.cache` may not be there yet).
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
        const std::string parent = folderOf(folder);
        if (parent.empty() || (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) ||
            ::mkdir(folder.c_str(), 0700) != 0)
            return false;
    }
    if (!trustedFolder(folder).ok())
        return false;
    try {
        writeFileAtomically(path, text, WriteRule::PrivateFile);
    } catch (const FileWriteError&) {
        return false;  // the cache is only a cache
    }
    return true;
}

} // namespace platform
