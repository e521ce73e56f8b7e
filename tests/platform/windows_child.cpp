// The program that the Windows tests of runProgram() start: what it does is its first argument.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "echo") {
        // Each further argument on a line of its own, in brackets, as the C runtime parsed it.
        for (int i = 2; i < argc; ++i)
            std::printf("[%s]\n", argv[i]);
        return 0;
    }
    if (mode == "exit") {
        std::fputs("to standard error\n", stderr);
        return argc > 2 ? std::atoi(argv[2]) : 0;
    }
    if (mode == "flood") {
        static char block[65536];
        std::memset(block, 'x', sizeof block);
        for (;;)
            if (std::fwrite(block, 1, sizeof block, stdout) != sizeof block)
                return 1;
    }
    if (mode == "errors") {
        // A megabyte on standard error before the one line on standard output.
        static char block[65536];
        std::memset(block, 'e', sizeof block);
        for (int i = 0; i < 16; ++i)
            std::fwrite(block, 1, sizeof block, stderr);
        std::fflush(stderr);
        std::puts("done");
        return 0;
    }
    if (mode == "stdin") {
        // Standard input is the NUL device: the read ends at once.
        return std::getchar() == EOF ? 0 : 1;
    }
    if (mode == "crash")
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    return 3;
}
