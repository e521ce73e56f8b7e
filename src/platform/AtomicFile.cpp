#include "platform/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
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

/** Closes a descriptor once, whatever path leaves the scope. */
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { if (fd_ >= 0) ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { const int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_;
};

/** Writes every byte, resuming after signals and short writes; returns 0 or the errno. */
int writeAll(int fd, std::string_view contents)
{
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

void writeInPlace(const std::string& path, std::string_view contents)
{
    // O_NONBLOCK makes the open of a FIFO without a reader fail with ENXIO instead of waiting;
    // the descriptor blocks again before writing, so a slow reader gets every byte.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENXIO)
            fail(path, "no process reads from it, so it cannot be written");
        fail(path, "cannot be opened for writing: " + errnoText(error));
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        fail(path, "cannot be written in place: " + errnoText(errno));
    if (const int error = writeAll(fd.get(), contents))
        fail(path, "write failed: " + errnoText(error));
    if (::close(fd.release()) != 0 && errno != EINTR)
        fail(path, "write failed: " + errnoText(errno));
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

void writeReplacing(const std::string& path, std::string_view contents, const struct stat* old)
{
    const auto [folder, name] = splitPath(path);
    if (name.empty() || name == "." || name == "..")
        fail(path, "is not a file name");
    // Room for the dot and ".tmp-XXXXXX" within one name's limit.
    const std::string stem = name.substr(0, std::min<std::size_t>(name.size(), NAME_MAX - 12));

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = (folder == "/" ? "/" : folder + "/") + "." + stem + ".tmp-" + randomSuffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            fail(path, "cannot create a file in " + folder + ": " + errnoText(errno));
    }
    if (fd < 0)
        fail(path, "cannot create a temporary file in " + folder);

    Descriptor guard(fd);
    auto discard = [&](const std::string& reason) {
        ::close(guard.release());
        ::unlink(temporary.c_str());
        fail(path, reason);
    };
    if (old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0)
        discard("cannot keep the file's permissions: " + errnoText(errno));
    if (const int error = writeAll(fd, contents))
        discard("write failed: " + errnoText(error));
    if (::fsync(fd) != 0)
        discard("write failed: " + errnoText(errno));
    if (::close(guard.release()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(path, "write failed: " + errnoText(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(path, "cannot replace the file: " + errnoText(error));
    }
    // The rename is durable once the folder is flushed; a folder that refuses fsync (some
    // network file systems) still holds the complete file.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

void writeFileAtomically(const std::string& path, std::string_view contents)
{
    if (path.empty())
        fail(path, "no file name given");
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        if (error != ENOENT)
            fail(path, "cannot be written: " + errnoText(error));
        writeReplacing(path, contents, nullptr);
        return;
    }
    if (S_ISDIR(status.st_mode))
        fail(path, "is a folder, not a file");
    if (!S_ISREG(status.st_mode)) {
        writeInPlace(path, contents);
        return;
    }
    // A symbolic link to a regular file: replace the file it names, so the link stays.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr)
            fail(path, "cannot be written: " + errnoText(errno));
        const std::string target(resolved);
        std::free(resolved);
        writeReplacing(target, contents, &status);
        return;
    }
    writeReplacing(path, contents, &status);
}

} // namespace platform
