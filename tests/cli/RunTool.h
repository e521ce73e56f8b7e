/*
 * Starts a program, waits for it to end and returns its exit status, both output streams and peak
 * memory; output goes to temporary files, so a child that prints a lot never blocks on a full pipe
 * during the wait.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

/** What a console tool printed and how it ended. */
struct ToolResult {
    int status = -1;
    std::string out, err;
    long maxRssKb = 0; ///< the program's peak resident memory
};

/** Runs a program with arguments (no shell), standard input from /dev/null. */
inline ToolResult runTool(const std::string& program, const std::vector<std::string>& args)
{
    // mkstemp overwrites the X's in place, so the names must be writable arrays.
    char outName[] = "/tmp/tessaly-tool-out-XXXXXX";
    char errName[] = "/tmp/tessaly-tool-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    // wait4 reports this child's usage, where getrusage would mix in children waited for earlier.
    wait4(pid, &status, 0, &usage);
    close(outFd);
    close(errFd);
    ToolResult r;
    // An exit with 2 gives 2; death by a signal gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKb = usage.ru_maxrss;
    // Opening by name starts at byte 0, whatever offset the child's writes left.
    auto slurp = [](const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        std::remove(name);
        return s.str();
    };
    r.out = slurp(outName);
    r.err = slurp(errName);
    return r;
}
