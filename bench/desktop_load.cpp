// A desktop-like load for the live capture benchmarks: desktop_load [processes [libraries]].
// Forks that many sleeping processes, each mapping a different run of the shared libraries of
// /usr/lib/x86_64-linux-gnu the way the loader does (a read-only head, an executable middle).
// The files are only mapped, never loaded, so no library code runs. SIGTERM or SIGINT ends
// the children and then the program.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopping = 0;

void mapLibraries(const std::vector<std::string>& files, std::size_t first, std::size_t count)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    for (std::size_t i = 0; i < count && !files.empty(); ++i) {
        const int fd = ::open(files[(first + i) % files.size()].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size >= 4 * page) {
            const auto size = static_cast<std::size_t>(st.st_size);
            void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (base != MAP_FAILED) {
                const std::size_t text = (size / 2) / static_cast<std::size_t>(page) * static_cast<std::size_t>(page);
                ::mprotect(static_cast<char*>(base) + page, text, PROT_READ | PROT_EXEC);
            }
        }
        ::close(fd);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int processes = argc > 1 ? std::atoi(argv[1]) : 300;
    const int libraries = argc > 2 ? std::atoi(argv[2]) : 80;
    if (processes <= 0 || libraries <= 0) {
        std::cerr << "desktop_load: want a positive number of processes and of libraries\n";
        return 2;
    }
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(".so") != std::string::npos && e.is_regular_file(ec))
            files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());

    struct sigaction action {};
    action.sa_handler = [](int) { stopping = 1; };
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    std::vector<pid_t> children;
    for (int p = 0; p < processes && !stopping; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGTERM, SIG_DFL);
            mapLibraries(files, static_cast<std::size_t>(p) * 7, static_cast<std::size_t>(libraries));
            for (;;)
                ::pause();
        }
        if (pid > 0)
            children.push_back(pid);
    }
    std::cout << children.size() << " processes mapping " << libraries << " libraries each\n" << std::flush;
    while (!stopping)
        ::pause();
    for (pid_t pid : children)
        ::kill(pid, SIGKILL);
    for (pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    return 0;
}
