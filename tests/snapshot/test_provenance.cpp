/*
 * Checks what fillModuleProvenance writes into the modules of a list: soname and build id from the
 * file itself, package and version from the package database. The first test uses generated ELF
 * and PE files and a missing one, the second the C library and bash of the running system.
 */
#include "snapshot/Provenance.h"

#include "platform/PackageDatabase.h"

#include "../platform/ElfWriter.h"
#include "../version/PeWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct ModuleCase {
    const char* name;
    std::vector<std::uint8_t> bytes;  // the module file; empty for a missing one
    std::string soname, buildId;
};

elfwriter::Image library()
{
    elfwriter::Image im;
    im.soname = "libmod.so.1";
    im.buildId = {0x01, 0x02, 0x03};
    return im;
}

TEST(ModuleProvenance, FillsTheFactsEachFileHas)
{
    elfwriter::Image noSoname = library();
    noSoname.soname.clear();
    const ModuleCase cases[] = {
        {"elf_library", elfwriter::build(library()), "libmod.so.1", "010203"},
        {"elf_without_soname", elfwriter::build(noSoname), "", "010203"},
        {"pe_file", pewriter::withVersion({}), "", ""},
        {"missing_file", {}, "", ""},
    };
    // The temporary files are held here, beyond the loop that makes them, because
    // fillModuleProvenance opens them only after the list is complete.
    std::vector<std::unique_ptr<pewriter::TempFile>> files;
    TModuleList list(true);
    for (const ModuleCase& c : cases) {
        std::string path = "/nonexistent/tessaly/" + std::string(c.name);
        if (!c.bytes.empty()) {
            files.push_back(std::make_unique<pewriter::TempFile>(c.bytes));
            path = files.back()->path();
        }
        list.AddObject(c.name, new TModuleData(4096, path, 1));
    }
    platform::PackageDatabase packages;
    fillModuleProvenance(list, packages);
    // Case and module are paired by index, which relies on the list keeping the order of the
    // AddObject calls.
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const ModuleCase& c = cases[i];
        const TModuleData& m = *list.Objects(i);
        EXPECT_EQ(m.Soname, c.soname) << c.name;
        EXPECT_EQ(m.BuildId, c.buildId) << c.name;
        EXPECT_EQ(m.Package, "") << c.name << ": temporary files are in no package";
        EXPECT_EQ(m.PackageVersion, "") << c.name;
    }
}

TEST(ModuleProvenance, SystemCLibraryWithOnePassForTheList)
{
    const std::string libc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
    if (::access("/var/lib/dpkg/status", R_OK) != 0 || ::access(libc.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no Debian package database or no libc.so.6 here";
    platform::PackageDatabase packages;
    TModuleList list(true);
    list.AddObject("LIBC.SO.6", new TModuleData(4096, libc, 1));
    // A second module gives the pass count its meaning: two files looked up, yet one pass over the
    // database.
    list.AddObject("BASH", new TModuleData(4096, "/usr/bin/bash", 1));
    fillModuleProvenance(list, packages);
    const TModuleData& m = *list.Objects(0);
    EXPECT_EQ(m.Soname, "libc.so.6");
    // Forty hex digits are a build id of 20 bytes, the length of a SHA-1 hash.
    EXPECT_EQ(m.BuildId.size(), 40u);
    EXPECT_EQ(m.Package, "libc6:amd64");
    EXPECT_FALSE(m.PackageVersion.empty());
    EXPECT_EQ(list.Objects(1)->Package, "bash");
    EXPECT_EQ(packages.statistics().passes, 1u);
}

} // namespace
