// Paired timing of two commands: paired_run ROUNDS "COMMAND A" "COMMAND B". Runs A and B in
// turn ROUNDS times (A first in odd rounds, B first in even ones, so drift hits both alike),
// standard output to /dev/null, and prints each one's median wall and CPU time (user and
// system, which a busy machine disturbs less) and the ratios B / A. Commands are split at
// blanks and run without a shell.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

std::vector<std::string> words(const std::string& command)
{
    std::istringstream in(command);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

/** Seconds one run took, or a negative number where the command could not be started; its CPU seconds into `cpu`. */
double timeOnce(const std::vector<std::string>& command, int& status, double& cpu)
{
    std::vector<char*> argv;
    for (const auto& w : command)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -1;
    int raw = 0;
    rusage usage{};
    wait4(pid, &raw, 0, &usage);
    cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
          + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc == 4 ? std::atoi(argv[1]) : 0;
    if (rounds <= 0) {
        std::cerr << "usage: paired_run ROUNDS \"COMMAND A\" \"COMMAND B\"\n";
        return 2;
    }
    const std::vector<std::string> commands[2] = {words(argv[2]), words(argv[3])};
    if (commands[0].empty() || commands[1].empty()) {
        std::cerr << "paired_run: empty command\n";
        return 2;
    }
    std::vector<double> times[2], cpus[2];
    int statuses[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int which = round % 2 == 0 ? k : 1 - k;
            double cpu = 0;
            const double t = timeOnce(commands[which], statuses[which], cpu);
            if (t < 0) {
                std::cerr << "paired_run: cannot start " << commands[which][0] << '\n';
                return 2;
            }
            times[which].push_back(t);
            cpus[which].push_back(cpu);
        }
    }
    const double a = median(times[0]), b = median(times[1]);
    const double ca = median(cpus[0]), cb = median(cpus[1]);
    std::printf("A %-60s median %8.1f ms, CPU %8.1f ms (exit %d)\n", argv[2], a * 1000, ca * 1000, statuses[0]);
    std::printf("B %-60s median %8.1f ms, CPU %8.1f ms (exit %d)\n", argv[3], b * 1000, cb * 1000, statuses[1]);
    std::printf("B / A = %.3f, CPU %.3f over %d rounds\n", b / a, ca > 0 ? cb / ca : 0.0, rounds);
    return 0;
}
