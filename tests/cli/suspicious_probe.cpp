// A process for the suspicious-module scene: maps a library from a path or from a memfd copy of
// it, then waits until it is ended.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "map") != 0 && std::strcmp(argv[1], "memfd") != 0)) {
        std::fprintf(stderr, "usage: suspicious_probe map|memfd LIBRARY\n");
        return 2;
    }
    std::string path = argv[2];
    if (std::strcmp(argv[1], "memfd") == 0) {
        const int in = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        struct stat st {};
        const int fd = ::memfd_create("tessaly-probe", 0);
        if (in < 0 || fd < 0 || ::fstat(in, &st) != 0 || ::sendfile(fd, in, nullptr, std::size_t(st.st_size)) != st.st_size) {
            std::perror("memfd");
            return 1;
        }
        ::close(in);
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    if (!::dlopen(path.c_str(), RTLD_NOW)) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    for (;;)
        ::pause();
}
