#include "platform/AtomicFile.h"

#include "platform/LinuxFd.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason)
{
    throw FileWriteError(path + ": " + reason);
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

/**
 * Holds SIGXFSZ back from this thread while it writes: a write past the file size limit then
 * fails with EFBIG, and the signal it raised is taken away before the mask is restored, so it
 * never ends the program half way through a file (the kernel sends it to the writing thread).
 */
class FileSizeSignalHeld {
public:
    FileSizeSignalHeld()
    {
        sigemptyset(&signal_);
        sigaddset(&signal_, SIGXFSZ);
        held_ = ::pthread_sigmask(SIG_BLOCK, &signal_, &previous_) == 0;
    }
    ~FileSizeSignalHeld()
    {
        if (!held_)
            return;
        if (!sigismember(&previous_, SIGXFSZ)) {
            const timespec now{0, 0};
            while (::sigtimedwait(&signal_, nullptr, &now) == SIGXFSZ) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

private:
    sigset_t signal_{};
    sigset_t previous_{};
    bool held_ = false;
};

/** Writes every byte, resuming after signals and short writes; returns 0 or the errno. */
int writeAll(int fd, std::string_view contents)
{
    FileSizeSignalHeld held;
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

/** Writes into what is already open (a pipe, a terminal, a device), never into a regular file. */
void writeOpened(const std::string& path, Fd& fd, std::string_view contents)
{
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        fail(path, "cannot be written in place: " + errnoText(errno));
    // What was a pipe or a device when it was looked at may be a regular file by now; writing
    // that in place would leave a part of the old file behind the new bytes.
    if (S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode))
        fail(path, "changed while it was being written; nothing written");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        fail(path, "cannot be written in place: " + errnoText(errno));
    if (const int error = writeAll(fd.get(), contents))
        fail(path, "write failed: " + errnoText(error));
    if (::close(fd.release()) != 0 && errno != EINTR)
        fail(path, "write failed: " + errnoText(errno));
}

/** Opens a pipe, a terminal or a device for writing in place. */
void writeNodeInPlace(const std::string& path, int folder, const char* name, std::string_view contents)
{
    // O_NONBLOCK makes the open of a FIFO without a reader fail with ENXIO instead of waiting;
    // the descriptor blocks again before writing, so a slow reader gets every byte.
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Fd fd(folder >= 0 ? ::openat(folder, name, flags | O_NOFOLLOW) : ::open(name, flags));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENXIO)
            fail(path, "no process reads from it, so it cannot be written");
        fail(path, "cannot be opened for writing: " + errnoText(error));
    }
    writeOpened(path, fd, contents);
}

/** The folder and the name of `path`; the folder is "." for a bare name. */
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string randomSuffix()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = kLetters[pick(engine)];
    return suffix;
}

/** The start of every temporary's name for `name`: room for ".tmp-XXXXXX" within one name. */
std::string temporaryPrefix(const std::string& name)
{
    std::string prefix(1, '.');
    prefix.append(name, 0, std::min<std::size_t>(name.size(), NAME_MAX - 12));
    prefix += ".tmp-";
    return prefix;
}

/**
 * Removes the named temporaries of this target that a killed writer left: regular files of the
 * caller's, untouched for a minute (a writer that still runs touches its file as it writes).
 */
void sweepTemporaries(int folder, const std::string& prefix)
{
    const int copy = ::dup(folder);
    if (copy < 0)
        return;
    DIR* entries = ::fdopendir(copy);
    if (entries == nullptr) {
        ::close(copy);
        return;
    }
    ::rewinddir(entries);
    const std::time_t stale = std::time(nullptr) - 60;
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid() && status.st_mtime < stale)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

/** The open folder of a target, with what it is. */
struct Folder {
    std::string path;
    Fd fd;
    struct stat status {};
};

void openFolder(Folder& folder, const std::string& path, WriteRule rule)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (rule != WriteRule::UserFile ? O_NOFOLLOW : 0);
    folder.fd.reset(::open(folder.path.c_str(), flags));
    if (folder.fd.get() < 0) {
        const int error = errno;
        // A link there reads as ELOOP or, with O_DIRECTORY, ENOTDIR: which one, lstat tells.
        struct stat link {};
        if ((error == ELOOP || error == ENOTDIR) && rule != WriteRule::UserFile &&
            ::lstat(folder.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            fail(path, "the folder " + folder.path + " is a symbolic link, which is not followed; nothing written");
        fail(path, "cannot create a file in " + folder.path + ": " + errnoText(error));
    }
    if (::fstat(folder.fd.get(), &folder.status) != 0)
        fail(path, "cannot create a file in " + folder.path + ": " + errnoText(errno));
}

/** Links an unnamed temporary into the folder under a fresh name; false where it cannot. */
bool nameTemporary(int folder, int fd, const std::string& prefix, std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + randomSuffix();
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        // Without /proc, a caller with CAP_DAC_READ_SEARCH may link the descriptor itself.
        if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

/**
 * Writes the bytes to a temporary in the folder and renames it over `name`. `mode` is the
 * file's mode, or -1 for a new file of 0666 less the umask; `flushed`: the bytes and the rename
 * reach the disk before it returns.
 */
void replace(const std::string& path, const Folder& folder, const std::string& name, std::string_view contents, int mode,
             bool flushed)
{
    const std::string prefix = temporaryPrefix(name);
    const int dir = folder.fd.get();
    const mode_t createMode = mode < 0 ? 0666 : 0600;
    sweepTemporaries(dir, prefix);
    // An unnamed file first: a writer killed at any point before the rename leaves nothing.
    // Where the file system has none, or it cannot be given a name, a named one.
    for (const bool unnamed : {true, false}) {
        std::string temporary;
        Fd fd;
        if (unnamed) {
            fd.reset(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode));
            if (fd.get() < 0) {
                const int error = errno;
                // A file system without unnamed files says so in one of these ways; anything
                // else (a folder the caller may not write, a read-only file system) is the answer.
                if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL && error != ENOENT)
                    fail(path, "cannot create a file in " + folder.path + ": " + errnoText(error));
                continue;
            }
        } else {
            for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
                temporary = prefix + randomSuffix();
                fd.reset(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
                if (fd.get() < 0 && errno != EEXIST)
                    fail(path, "cannot create a file in " + folder.path + ": " + errnoText(errno));
            }
            if (fd.get() < 0)
                fail(path, "cannot create a temporary file in " + folder.path);
        }

        auto discard = [&](const std::string& reason) {
            ::close(fd.release());
            if (!temporary.empty())
                ::unlinkat(dir, temporary.c_str(), 0);
            fail(path, reason);
        };
        struct stat made {};
        if (::fstat(fd.get(), &made) != 0)
            discard("cannot check the temporary file: " + errnoText(errno));
        if (!S_ISREG(made.st_mode) || made.st_uid != ::geteuid() || made.st_nlink != (unnamed ? 0u : 1u))
            discard("the temporary file in " + folder.path + " is not the one created; nothing written");
        if (mode >= 0 && ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0)
            discard("cannot set the file's permissions: " + errnoText(errno));
        if (const int error = writeAll(fd.get(), contents))
            discard("write failed: " + errnoText(error));
        if (flushed && ::fsync(fd.get()) != 0)
            discard("write failed: " + errnoText(errno));
        if (unnamed && !nameTemporary(dir, fd.get(), prefix, temporary))
            continue;
        // The name and the rename follow each other at once: only a kill between these two
        // calls leaves a named temporary, which the next write sweeps a minute later.
        if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
            const int error = errno;
            ::close(fd.release());
            ::unlinkat(dir, temporary.c_str(), 0);
            fail(path, "cannot replace the file: " + errnoText(error));
        }
        // The bytes are on the disk already (fsync above): a late error of close loses nothing.
        ::close(fd.release());
        // The rename is durable once the folder is flushed; a folder that refuses fsync (some
        // network file systems) still holds the complete file.
        if (flushed)
            ::fsync(dir);
        return;
    }
}

/** Whether a link at the target may be followed: never one of another user in a shared folder. */
bool mayFollowLink(const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & S_ISVTX) != 0 || (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid();
}

void writeTarget(const std::string& path, std::string_view contents, WriteRule rule, int depth)
{
    auto [folderPath, name] = splitPath(path);
    if (name.empty() || name == "." || name == "..")
        fail(path, "is not a file name");
    Folder folder;
    folder.path = folderPath;
    openFolder(folder, path, rule);
    // A service's and a program's own files have a mode of their own; a user's keeps its mode.
    const int ownMode = rule == WriteRule::ServiceFile ? 0644 : rule == WriteRule::PrivateFile ? 0600 : -1;
    const bool flushed = rule != WriteRule::PrivateFile;

    struct stat status {};
    if (::fstatat(folder.fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error != ENOENT)
            fail(path, "cannot be written: " + errnoText(error));
        replace(path, folder, name, contents, ownMode, flushed);
        return;
    }
    if (S_ISDIR(status.st_mode))
        fail(path, "is a folder, not a file");
    if (rule != WriteRule::UserFile) {
        // Whatever another user left at the name is replaced, never followed or written into.
        replace(path, folder, name, contents, ownMode, flushed);
        return;
    }
    if (S_ISREG(status.st_mode)) {
        replace(path, folder, name, contents, static_cast<int>(status.st_mode & 0777), flushed);
        return;
    }
    if (!S_ISLNK(status.st_mode)) {
        writeNodeInPlace(path, folder.fd.get(), name.c_str(), contents);
        return;
    }
    if (!mayFollowLink(status, folder.status))
        fail(path, "is a symbolic link of another user in a folder others may write to; it is not followed, nothing written");
    if (depth > 0)
        fail(path, "changed while it was being written; nothing written");
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        const int error = errno;
        // A link to nothing is neither followed into a new file nor replaced: the user meant one
        // of the two, and which is not known.
        if (error == ENOENT)
            fail(path, "is a symbolic link to a file that does not exist; nothing written");
        fail(path, "cannot be written: " + errnoText(error));
    }
    if (S_ISDIR(target.st_mode))
        fail(path, "is a folder, not a file");
    if (!S_ISREG(target.st_mode)) {
        // /dev/stdout and its kind: a link to a pipe or a terminal, written in place.
        writeNodeInPlace(path, -1, path.c_str(), contents);
        return;
    }
    // A symbolic link to a regular file: the file it names is replaced, so the link stays.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        fail(path, "cannot be written: " + errnoText(errno));
    const std::string real(resolved);
    std::free(resolved);
    try {
        writeTarget(real, contents, rule, depth + 1);
    } catch (const FileWriteError& error) {
        // The reason is about the file the link names; the message names what the user gave.
        const std::string what = error.what();
        fail(path, what.rfind(real + ": ", 0) == 0 ? what.substr(real.size() + 2) : what);
    }
}

} // namespace

void writeFileAtomically(const std::string& path, std::string_view contents, WriteRule rule)
{
    if (path.empty())
        fail(path, "no file name given");
    writeTarget(path, contents, rule, 0);
}

} // namespace platform
