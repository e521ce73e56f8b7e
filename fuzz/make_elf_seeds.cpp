// make_elf_seeds DIRECTORY: writes the ELF fuzzer's seed corpus, small images in both classes
// and byte orders with an interpreter, a SONAME and a build-id note aligned 4 or 8.
#include "ElfWriter.h"

#include <fstream>
#include <iostream>
#include <string>

// Writes one image for each combination of the four loops, 2 x 2 x 2 x 2 = 16 files, elf-0 to
// elf-15. The innermost loop turns fastest, so a number tells its choices: elf-13 is 8 + 4 + 0 +
// 1, a 64-bit big-endian program with its note aligned 4.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_elf_seeds DIRECTORY\n";
        return 2;
    }
    int n = 0;
    for (bool is64 : {false, true})
        for (bool big : {false, true})
            for (unsigned align : {4u, 8u})
                for (bool program : {false, true}) {
                    elfwriter::Image im;
                    im.is64 = is64;
                    im.bigEndian = big;
                    im.noteAlign = align;
                    // Ten bytes is a multiple of neither 4 nor 8, so the build-id does not end on
                    // the note's alignment by itself.
                    im.buildId = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x10, 0x32};
                    if (program) {
                        im.interpreter = "/lib64/ld-linux-x86-64.so.2";
                        im.pieFlag = true;
                    } else {
                        im.soname = "libseed.so.1";
                    }
                    const std::vector<std::uint8_t> bytes = elfwriter::build(im);
                    std::ofstream out(std::string(argv[1]) + "/elf-" + std::to_string(n++), std::ios::binary | std::ios::trunc);
                    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
                    // A file that could not be opened shows here too: the stream stays failed
                    // through the write.
                    if (!out) {
                        std::cerr << "make_elf_seeds: cannot write to " << argv[1] << "\n";
                        return 1;
                    }
                }
    return 0;
}
