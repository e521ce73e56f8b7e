// make_version_seeds DIRECTORY: writes the fuzzer's seed corpus, small PE32, PE32+ and ELF
// images around version trees, and a bare tree.
#include "PeWriter.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

void save(const std::string& directory, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stores the low `bytes` bytes of v, lowest first, whatever the host's byte order: put(out, 18,
// 62, 2) writes 3E 00. at() throws if the field would pass the end of the image.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.at(at + std::size_t(i)) = std::uint8_t(v >> (8 * i));
}

/** A little-endian ELF64 file with sections: null, .tessaly_version, .shstrtab. */
std::vector<std::uint8_t> elfWith(const std::vector<std::uint8_t>& tree)
{
    // The length is given because the names hold NULs: without it the string would end at the
    // first one. 1 + 16 + 1 + 9 + 1 = 28.
    const std::string names = std::string("\0.tessaly_version\0.shstrtab\0", 28);
    // Header, tree, names, then the section table rounded up to 8: a tree of 101 bytes puts the
    // names at 165, their end at 193 and the table at 200.
    const std::size_t treeAt = 64, namesAt = treeAt + tree.size(), tableAt = (namesAt + names.size() + 7) / 8 * 8;
    std::vector<std::uint8_t> out(tableAt + 3 * 64, 0);
    // The literal is split after \x7F because the E that follows is a hex digit and would join the
    // escape.
    const char ident[] = "\x7F" "ELF\x02\x01\x01";
    std::copy(ident, ident + 7, out.begin());
    put(out, 16, 3, 2);       // shared object
    put(out, 18, 62, 2);      // x86-64
    put(out, 20, 1, 4);
    put(out, 0x28, tableAt, 8);
    put(out, 0x34, 64, 2);
    put(out, 0x3A, 64, 2);
    put(out, 0x3C, 3, 2);
    put(out, 0x3E, 2, 2);
    std::copy(tree.begin(), tree.end(), out.begin() + std::ptrdiff_t(treeAt));
    std::copy(names.begin(), names.end(), out.begin() + std::ptrdiff_t(namesAt));
    // Fills one 64-byte entry of the table. Entry 0 is never filled and stays zero, as the null
    // section must.
    auto section = [&](int index, std::uint32_t name, std::uint32_t type, std::size_t offset, std::size_t size) {
        const std::size_t at = tableAt + 64 * std::size_t(index);
        put(out, at, name, 4);
        put(out, at + 4, type, 4);
        put(out, at + 0x18, offset, 8);
        put(out, at + 0x20, size, 8);
    };
    // The second argument is the name's offset in the names: 1 skips the leading NUL, 18 also
    // skips the 16 letters of the first name and its NUL.
    section(1, 1, 1, treeAt, tree.size());
    section(2, 18, 3, namesAt, names.size());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_version_seeds DIRECTORY\n";
        return 2;
    }
    const std::string dir = argv[1];
    versiontree::Fixed fixed;
    fixed.fileVersionMS = 0x00040000;
    fixed.fileVersionLS = 0x05650004;
    fixed.fileOS = 0x40004;
    fixed.fileType = 3;
    fixed.fileSubtype = 4;
    // The tree holds an empty value, a non-ASCII one and two languages. Each translation pair
    // matches a table's name: 0x0409, 0x04E4 goes with 040904E4.
    const auto tree = versiontree::versionInfo(
        &fixed,
        {{"040904E4", {{"CompanyName", "Example Ltd"}, {"ProductVersion", "4.0"}, {"Comments", ""}}},
         {"040704B0", {{"LegalTrademarks", "Marke \xC2\xAE"}}}},
        {{0x0409, 0x04E4}, {0x0407, 0x04B0}});
    save(dir, "tree.bin", tree);
    save(dir, "pe32.exe", pewriter::withVersion(tree, false));
    save(dir, "pe32plus.dll", pewriter::withVersion(tree, true));
    pewriter::Image languages;
    languages.languages = {{0x0407, tree}, {0x0409, tree}};
    save(dir, "languages.dll", pewriter::write(languages));
    save(dir, "elf64.so", elfWith(tree));
    return 0;
}
