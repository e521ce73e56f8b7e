/*
 * Gathers facts about processes from a proc tree: environment, mount namespace, root and anonymous
 * executable memory. The constructor records this program's own namespace and root once, and read
 * compares each process with them, opening only what the caller's KnownCodeFacts leaves unknown.
 * The list form settles fully known processes on the calling thread and shares the others out
 * among threads. viewOf then turns the facts into the folder through which a process's files are
 * reached.
 */
#include "platform/CodeFacts.h"

#include "platform/LinuxFd.h"
#include "platform/LinuxProcmapQuery.h"
#include "platform/OwnProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Reads from the descriptor's current offset to the end. The buffer keeps its grown size for the
// next call, so only its first `length` bytes belong to this read.
bool readAll(int fd, std::vector<char>& buffer, std::size_t& length)
{
    length = 0;
    if (buffer.empty())
        buffer.resize(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        length += std::size_t(n);
        // A full buffer must grow before the next read: a read of zero bytes returns 0 and would
        // pass for the end of the file.
        if (length == buffer.size())
            buffer.resize(buffer.size() * 2);
    }
}

// On success `text` points into `buffer` and holds only until that buffer is filled again or
// resized.
bool readAt(int dir, const char* name, std::vector<char>& buffer, std::string_view& text)
{
    const Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    std::size_t length = 0;
    if (!fd.ok() || !readAll(fd.get(), buffer, length))
        return false;
    text = std::string_view(buffer.data(), length);
    return true;
}

std::string linkAt(int dir, const char* name)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(dir, name, target, sizeof target);
    // readlinkat writes no terminating null, so the string is built from the count. A failure
    // gives "", which the callers take as unknown.
    return n > 0 ? std::string(target, std::size_t(n)) : std::string();
}

} // namespace

CodeFactsReader::CodeFactsReader(std::string procRoot) : procRoot_(std::move(procRoot))
{
    const Fd root(::open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok())
        return;
    ownNamespace_ = linkAt(root.get(), "self/ns/mnt");
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW the link is followed: device and inode are those of the root
    // directory itself.
    if (::fstatat(root.get(), "self/root", &st, 0) == 0) {
        hasOwnRoot_ = true;
        ownRootDevice_ = st.st_dev;
        ownRootInode_ = st.st_ino;
    }
}

namespace {

/** Whether anything of a process is left to read beyond what `known` holds (its root aside). */
bool leftToRead(const KnownCodeFacts& known)
{
    return !known.environKnown || !known.mountNamespaceKnown || !known.anonymousKnown;
}

} // namespace

CodeFacts CodeFactsReader::read(std::uint32_t pid, const KnownCodeFacts& known) const
{
    // One buffer per thread, kept between calls: workers share nothing here, and a buffer grown
    // for a long maps file is not allocated again.
    thread_local std::vector<char> buffer_;
    CodeFacts facts;
    facts.environReadable = known.environKnown && known.environReadable;
    facts.preload = known.environKnown ? known.preload : std::nullopt;
    // Where this program's own namespace could not be read, no process is reported as being in
    // another one.
    if (known.mountNamespaceKnown)
        facts.otherMountNamespace = !ownNamespace_.empty() && known.mountNamespace != ownNamespace_;
    if (known.anonymousKnown) {
        facts.anonymousExecutableBytes = known.anonymous.bytes;
        facts.anonymousExecutableRegions = known.anonymous.regions;
    }
    // What the capture read is not read again: most processes need no visit at all.
    if (!leftToRead(known) && !(facts.otherMountNamespace && hasOwnRoot_))
        return facts;

    const std::string folder = procRoot_ + "/" + std::to_string(pid);
    // The files below are opened relative to this descriptor, so they belong to one process even
    // if its pid is reused meanwhile. A process already gone returns what was known.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok())
        return facts;
    std::string_view text;
    if (!known.environKnown && readAt(dir.get(), "environ", buffer_, text)) {
        facts.environReadable = true;
        facts.preload = environmentValue(text, "LD_PRELOAD");
    }
    if (!known.mountNamespaceKnown) {
        const std::string space = linkAt(dir.get(), "ns/mnt");
        facts.otherMountNamespace = !space.empty() && !ownNamespace_.empty() && space != ownNamespace_;
    }
    // In this program's mounts the kernel prints every mapped path from this program's root,
    // chroot or not; only a process with mounts of its own may have a tree of its own.
    struct stat st {};
    // Inode numbers repeat across file systems, so a difference in either device or inode means
    // another root.
    if (facts.otherMountNamespace && hasOwnRoot_ && ::fstatat(dir.get(), "root", &st, 0) == 0)
        facts.otherRoot = std::uint64_t(st.st_dev) != ownRootDevice_ || std::uint64_t(st.st_ino) != ownRootInode_;

    if (known.anonymousKnown)
        return facts;
    const Fd maps(::openat(dir.get(), "maps", O_RDONLY | O_CLOEXEC));
    if (maps.ok()) {
        AnonymousExecutable found;
        // When the query fails, whatever it counted is dropped and the text of maps is parsed
        // instead, from offset 0. If that cannot be read either, the counts stay at zero.
        if (!queryAnonymousExecutable(maps.get(), found.bytes, found.regions)) {
            found = {};
            std::size_t length = 0;
            if (::lseek(maps.get(), 0, SEEK_SET) == 0 && readAll(maps.get(), buffer_, length))
                found = anonymousExecutableInMaps(std::string_view(buffer_.data(), length));
        }
        facts.anonymousExecutableBytes = found.bytes;
        facts.anonymousExecutableRegions = found.regions;
    }
    return facts;
}

std::vector<CodeFacts> CodeFactsReader::read(const std::vector<std::uint32_t>& pids,
                                                   const std::vector<KnownCodeFacts>& known, unsigned threads) const
{
    std::vector<CodeFacts> facts(pids.size());
    // Entries are matched by index, so a `known` list of another length is ignored as a whole and
    // every process is read in full.
    const bool given = known.size() == pids.size();
    const KnownCodeFacts none;
    auto knownOf = [&](std::size_t i) -> const KnownCodeFacts& { return given ? known[i] : none; };
    // Only the processes with something left to read go to the threads.
    std::vector<std::size_t> visits;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const KnownCodeFacts& k = knownOf(i);
        // The same test as the early return in the single read: the two must stay in step, or
        // processes that need files opened are read one by one on this thread.
        const bool ownMounts = k.mountNamespaceKnown && !ownNamespace_.empty() && k.mountNamespace != ownNamespace_;
        if (leftToRead(k) || (ownMounts && hasOwnRoot_))
            visits.push_back(i);
        else
            facts[i] = read(pids[i], k);
    }
    // The count asked for, or the usable cores held to 1 to 8, is then capped at one thread per 32
    // visits: 100 visits allow 100 / 32 = 3 threads, 20 visits allow 1.
    if (threads == 0)
        threads = std::clamp(usableCores(), 1u, 8u);
    // A few dozen processes are read faster than threads start.
    threads = unsigned(std::min<std::size_t>(threads, std::max<std::size_t>(1, visits.size() / 32)));
    // Each worker claims the next index and writes only that process's element of `facts`, so no
    // lock is needed and the results keep the order of `pids`.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t v; (v = next.fetch_add(1)) < visits.size();)
            facts[visits[v]] = read(pids[visits[v]], knownOf(visits[v]));
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    // The calling thread works too, which is why the pool starts counting at 1.
    work();
    for (auto& thread : pool)
        thread.join();
    return facts;
}

// An empty result means the process's paths can be used as they stand; otherwise they are to be
// put behind its root link in proc.
std::string CodeFactsReader::viewOf(std::uint32_t pid, const CodeFacts& facts) const
{
    if (!facts.otherMountNamespace && !facts.otherRoot)
        return {};
    return procRoot_ + "/" + std::to_string(pid) + "/root";
}

std::string deviceFileSystem(const std::string& procRoot, std::uint32_t pid, std::uint64_t device)
{
    // mountinfo is read per process because each mount namespace has its own list of mounts.
    const Fd fd(::open((procRoot + "/" + std::to_string(pid) + "/mountinfo").c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<char> buffer;
    std::size_t length = 0;
    if (!fd.ok() || !readAll(fd.get(), buffer, length))
        return {};
    return fileSystemOfDevice(std::string_view(buffer.data(), length), device);
}

} // namespace platform
