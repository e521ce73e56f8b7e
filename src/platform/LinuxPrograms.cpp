/*
 * Finds the path of a program and runs one to its end, capturing what it prints. runProgram starts
 * argv[0] as a path, without a search, so a bare name has to go through findProgram first. The
 * child's output and errors arrive through two pipes that are drained together until both are at
 * their end, and only then is the child waited for. A set `failure` means that it did not start or
 * was broken off; otherwise the exit status or the signal says how it ended.
 */
#include "platform/Programs.h"

#include "platform/LinuxFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

std::optional<std::string> findProgram(const std::string& name)
{
    const auto runnable = [](const std::string& path) {
        struct stat st {};
        // The file type is checked because a folder passes X_OK as well.
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return runnable(name) ? std::optional<std::string>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // "/usr/bin::/bin" gives the entries 0-8, 9-9 (empty, skipped) and 10-14; start is then 15,
    // past the size of 14, and the loop ends.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry is the current folder, which a program that may ask for a password
        // must never be taken from.
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + name;
            if (runnable(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

ProgramResult runProgram(const std::vector<std::string>& argv, std::size_t outputLimit)
{
    ProgramResult result;
    if (argv.empty()) {
        result.failure = "no program to run";
        return result;
    }
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not carry close-on-exec, so the child keeps these while the
    // original pipe ends close at its exec.
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    // The pointers refer to the strings of `argv`, and the list must end in a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end open, the reads below would never see the end of the
    // stream.
    outWrite.reset();
    errWrite.reset();
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        result.failure = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return result;
    }

    constexpr std::size_t kErrorLimit = 64 * 1024;
    char buffer[64 * 1024];
    // Both pipes are watched at once: a child blocked on a full error pipe would never finish its
    // output.
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    bool killed = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            result.failure = std::string("cannot read the program's output: ") + std::strerror(errno);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // poll skips negative descriptors, so -1 marks a stream as finished, and two of
                // them end the loop.
                fds[i].fd = -1;
                continue;
            }
            const auto bytes = static_cast<std::size_t>(n);
            if (i == 0) {
                // Checked before appending, so `output` never exceeds the limit: with a limit of
                // 1048576 and 1000000 bytes held, a chunk of 65536 is refused.
                if (result.output.size() + bytes > outputLimit) {
                    result.failure = "its output is larger than " + std::to_string(outputLimit >> 20) + " MiB";
                    fds[0].fd = fds[1].fd = -1;
                    break;
                }
                result.output.append(buffer, bytes);
            } else if (result.errors.size() < kErrorLimit) {
                // Errors past the limit are cut, not refused: with 60000 bytes held, a chunk of
                // 10000 adds 5536. Later chunks are still read and dropped, which keeps the child
                // from blocking.
                result.errors.append(buffer, std::min(bytes, kErrorLimit - result.errors.size()));
            }
        }
    }
    // A program whose output is refused is killed; closed read ends then make one that may
    // not be killed (a setuid pkexec) fail on its next write.
    if (!result.failure.empty()) {
        ::kill(pid, SIGKILL);
        killed = true;
        result.output.clear();
    }
    outRead.reset();
    errRead.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed)
        return result; // how it ended is ours, not its own
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace platform
