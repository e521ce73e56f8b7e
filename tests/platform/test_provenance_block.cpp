/*
 * Checks how facts about an ELF file (its path, SONAME, build ID and owning package) become a
 * version block with the fields of a Windows version resource. Table rows hand made-up facts to
 * the block builder, then query the fixed part and the strings of the result. Further tests go
 * through TVersionResource with written ELF images, with system files and their package database,
 * and with a replaced file that this process still has mapped. The tests that need the Debian
 * database or the right to read mappings skip themselves where these are lacking.
 */
#include "platform/Provenance.h"
#include "platform/VersionBlock.h"

#include "ElfWriter.h"
#include "version/Version.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

using namespace platform;
using Kind = ElfFacts::Kind;

namespace {

using testing_support::TempFolder;

// Has to stay above blockCases, which copies it while static objects are initialised: within one
// source file that happens in the order of definition.
const std::string id = "93ac61ec5a8eb1396f9fbd350e3169a558528a40";

PackageInfo package(const char* name, const char* version)
{
    return {name, version, "Some Maintainers", "A short description", "https://example.org"};
}

// Fills the facts by hand, so the block builder can be tested with paths that need not exist on
// this machine.
FileProvenance provenance(std::string path, Kind kind, std::string soname, std::string buildId,
                          std::optional<PackageInfo> owner, bool debug = false)
{
    FileProvenance p;
    p.realPath = std::move(path);
    p.elf.is64 = true;
    p.elf.kind = kind;
    p.elf.soname = std::move(soname);
    p.elf.buildId = std::move(buildId);
    p.package = std::move(owner);
    p.debugSymbols = debug;
    return p;
}

struct BlockCase {
    const char* name;
    FileProvenance provenance;
    const char* fileVersion;
    const char* productVersion;  // of the fixed part
    std::uint32_t fileType;
    std::map<std::string, std::string> strings;  // every entry under 040904E4; absent ones must be missing
};

// GoogleTest prints a failing parameter through this operator; without it the message would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const BlockCase& c) { return os << c.name; }

// The file version comes from the numbers after ".so." when there are at least two, otherwise from
// the package; the product version comes from the package alone. For "1:2.3-rc1-4" the epoch "1:"
// and the revision after the last hyphen fall away, and "2.3-rc1" gives 2.3.1.0. In
// libbig.so.70000.1.2.3.4 the first number is held to 65535 and the fifth is dropped, which leaves
// 65535.1.2.3.
const BlockCase blockCases[] = {
    {"c_library",
     provenance("/usr/lib/x86_64-linux-gnu/libc.so.6", Kind::SharedLibrary, "libc.so.6", id, package("libc6:amd64", "2.36-9+deb12u4")),
     // One number after .so. is the SONAME's major number, not a version: the package's stands.
     "2.36.0.0", "2.36.0.0", 2,
     {{"CompanyName", "Some Maintainers"}, {"FileDescription", "A short description"}, {"ProductName", "libc6:amd64"},
      {"ProductVersion", "2.36-9+deb12u4"}, {"InternalName", "libc.so.6"}, {"OriginalFilename", "libc.so.6"},
      {"LegalCopyright", ""}, {"Comments", "Build ID " + id}}},
    {"one_number_after_so_and_no_package_gives_none",
     provenance("/opt/x/libone.so.5", Kind::SharedLibrary, "libone.so.5", "", std::nullopt), "0.0.0.0", "0.0.0.0", 2,
     {{"InternalName", "libone.so.5"}, {"OriginalFilename", "libone.so.5"}, {"LegalCopyright", ""}}},
    {"two_numbers_after_so_are_a_version",
     provenance("/opt/x/libtwo.so.5.4", Kind::SharedLibrary, "libtwo.so.5", "", package("two", "9.1-1")), "5.4.0.0", "9.1.0.0", 2,
     {{"CompanyName", "Some Maintainers"}, {"FileDescription", "A short description"}, {"ProductName", "two"},
      {"ProductVersion", "9.1-1"}, {"InternalName", "libtwo.so.5"}, {"OriginalFilename", "libtwo.so.5.4"}, {"LegalCopyright", ""}}},
    {"numbers_after_so_in_the_real_name",
     provenance("/usr/lib/x86_64-linux-gnu/libz.so.1.2.13", Kind::SharedLibrary, "libz.so.1", id, package("zlib1g:amd64", "1:1.2.13.dfsg-1"), true),
     "1.2.13.0", "1.2.13.0", 2,
     {{"CompanyName", "Some Maintainers"}, {"FileDescription", "A short description"}, {"ProductName", "zlib1g:amd64"},
      {"ProductVersion", "1:1.2.13.dfsg-1"}, {"InternalName", "libz.so.1"}, {"OriginalFilename", "libz.so.1.2.13"},
      {"LegalCopyright", ""}, {"Comments", "Build ID " + id + ", debug symbols installed"}}},
    {"program_takes_the_upstream_version",
     provenance("/usr/bin/bash", Kind::Executable, "", id, package("bash", "5.2.15-2+b2")), "5.2.15.0", "5.2.15.0", 1,
     {{"CompanyName", "Some Maintainers"}, {"FileDescription", "A short description"}, {"ProductName", "bash"},
      {"ProductVersion", "5.2.15-2+b2"}, {"OriginalFilename", "bash"}, {"LegalCopyright", ""}, {"Comments", "Build ID " + id}}},
    {"epoch_and_hyphens_in_the_revision",
     provenance("/usr/lib/libnew.so", Kind::SharedLibrary, "libnew.so", "", package("libnew2", "1:2.3-rc1-4")), "2.3.1.0", "2.3.1.0", 2,
     {{"CompanyName", "Some Maintainers"}, {"FileDescription", "A short description"}, {"ProductName", "libnew2"},
      {"ProductVersion", "1:2.3-rc1-4"}, {"InternalName", "libnew.so"}, {"OriginalFilename", "libnew.so"}, {"LegalCopyright", ""}}},
    {"in_no_package", provenance("/opt/x/libplain.so.3.1", Kind::SharedLibrary, "libplain.so.3", id, std::nullopt), "3.1.0.0", "0.0.0.0", 2,
     {{"InternalName", "libplain.so.3"}, {"OriginalFilename", "libplain.so.3.1"}, {"LegalCopyright", ""}, {"Comments", "Build ID " + id}}},
    {"nothing_known", provenance("/opt/x/plain", Kind::Other, "", "", std::nullopt), "0.0.0.0", "0.0.0.0", 0,
     {{"OriginalFilename", "plain"}, {"LegalCopyright", ""}}},
    {"numbers_held_to_65535", provenance("/opt/libbig.so.70000.1.2.3.4", Kind::SharedLibrary, "", "", package("big", "99999.0-1")),
     "65535.1.2.3", "65535.0.0.0", 2,
     {{"CompanyName", "Some Maintainers"}, {"FileDescription", "A short description"}, {"ProductName", "big"},
      {"ProductVersion", "99999.0-1"}, {"OriginalFilename", "libbig.so.70000.1.2.3.4"}, {"LegalCopyright", ""}}},
    {"so_without_numbers", provenance("/opt/libodd.so.x", Kind::SharedLibrary, "", "", package("odd", "4.5-1")), "4.5.0.0", "4.5.0.0", 2,
     {{"CompanyName", "Some Maintainers"}, {"FileDescription", "A short description"}, {"ProductName", "odd"},
      {"ProductVersion", "4.5-1"}, {"OriginalFilename", "libodd.so.x"}, {"LegalCopyright", ""}}},
};

std::string dotted(std::uint32_t ms, std::uint32_t ls)
{
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

// Keeps a missing entry (nullopt) apart from one that is present but empty. The table relies on
// this: LegalCopyright is expected as an empty string in each row, while other fields must be
// absent when nothing is known.
std::optional<std::string> text(const std::vector<std::uint8_t>& block, const std::string& entry)
{
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!queryVersionValue(block.data(), std::uint32_t(block.size()), "\\StringFileInfo\\040904E4\\" + entry, value, length))
        return std::nullopt;
    return std::string(static_cast<const char*>(value), length);
}

class ProvenanceBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ProvenanceBlocks, FillTheTableOfFields)
{
    const BlockCase& c = GetParam();
    std::vector<std::uint8_t> block;
    provenanceVersionBlock(c.provenance, block);

    const void* value = nullptr;
    std::uint32_t length = 0;
    // Has to be an ASSERT: value stays null when the query fails, and the copy below would read
    // through it.
    ASSERT_TRUE(queryVersionValue(block.data(), std::uint32_t(block.size()), "\\", value, length));
    VsFixedFileInfo fixed;
    // The value points into a vector of bytes, so it is copied out rather than read through a cast
    // that would assume alignment.
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(dotted(fixed.dwFileVersionMS, fixed.dwFileVersionLS), c.fileVersion);
    EXPECT_EQ(dotted(fixed.dwProductVersionMS, fixed.dwProductVersionLS), c.productVersion);
    EXPECT_EQ(fixed.dwFileOS, 0u);
    EXPECT_EQ(fixed.dwFileType, c.fileType);

    // No row lists FileVersion, so for that name the loop demands that the string is missing in
    // every case; the file version is checked in the fixed part only.
    for (const char* entry : {"CompanyName", "FileDescription", "ProductName", "ProductVersion", "InternalName",
                              "OriginalFilename", "LegalCopyright", "Comments", "FileVersion"}) {
        const auto found = c.strings.find(entry);
        if (found == c.strings.end())
            EXPECT_EQ(text(block, entry), std::nullopt) << entry;
        else
            EXPECT_EQ(text(block, entry), found->second) << entry;
    }
    ASSERT_TRUE(queryVersionValue(block.data(), std::uint32_t(block.size()), "\\VarFileInfo\\Translation", value, length));
    ASSERT_EQ(length, 4u);
    // The bytes are two little-endian 16-bit numbers, 0x0409 for the language and 0x04E4 for the
    // code page. Together they spell the key 040904E4 under which the strings are looked up.
    EXPECT_EQ(std::memcmp(value, "\x09\x04\xE4\x04", 4), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ProvenanceBlocks, ::testing::ValuesIn(blockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProvenanceBlock, VersionNumbers)
{
    using N = std::array<std::uint16_t, 4>;
    // Text between the digits only separates them, so "2.3-rc1" gives 2, 3, 1 and "a.b" gives
    // zeros. Leading zeros do not mean octal: "0100" is 100. The run of twenty nines does not fit
    // in 64 bits, so it has to be held at 65535 while it is read, not after it has wrapped.
    const std::pair<const char*, N> table[] = {
        {"1.2.13", {1, 2, 13, 0}},  {"2.36", {2, 36, 0, 0}},     {"2.3-rc1", {2, 3, 1, 0}}, {"", {0, 0, 0, 0}},
        {"a.b", {0, 0, 0, 0}},      {"1.2.3.4.5", {1, 2, 3, 4}}, {"007.0100", {7, 100, 0, 0}},
        {"99999999999999999999.1", {65535, 1, 0, 0}},
    };
    for (const auto& [textValue, numbers] : table)
        EXPECT_EQ(versionNumbers(textValue), numbers) << textValue;
}

TEST(ProvenanceBlock, ElfFileWithoutABlockOfItsOwnGetsOneThroughTheVersionReader)
{
    TempFolder dir{"prov"};
    elfwriter::Image image;
    image.soname = "libfixture.so.4";
    image.buildId = {0xde, 0xad, 0xbe, 0xef, 0x01};
    const auto bytes = elfwriter::build(image);
    const std::string real = dir.path() + "/libfixture.so.4.2.1";
    // The stream is a temporary that closes at the end of this statement, so the whole image is on
    // disk before the reader opens it.
    std::ofstream(real, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string link = dir.path() + "/libfixture.so.4";
    // A relative target is resolved against the folder of the link, not against the current
    // folder, so the bare file name is enough.
    ASSERT_EQ(::symlink("libfixture.so.4.2.1", link.c_str()), 0);

    TVersionResource reader;
    reader.SetFileName(link);
    const TVersionInfo& v = *reader.VersionInfo();
    EXPECT_EQ(v.FileVersion, "4.2.1.0") << "from the real name, the link resolved";
    // The reader was given no package database, so the product version stays at zeros and the
    // company and product names below are empty.
    EXPECT_EQ(v.ProductVersion, "0.0.0.0");
    EXPECT_EQ(v.InternalName, "libfixture.so.4");
    EXPECT_EQ(v.OriginalFileName, "libfixture.so.4.2.1");
    EXPECT_EQ(v.Comment, "Build ID deadbeef01");
    EXPECT_EQ(v.CompanyName, "");
    EXPECT_EQ(v.ProductName, "");
    EXPECT_EQ(v.FileOS, "Unknown");
    EXPECT_EQ(v.FileType, "Dynamic-Link Library");

    // An image only in memory has no path and no package: it gets no built block.
    std::vector<std::uint8_t> block;
    EXPECT_FALSE(parseVersionBlockFromImage(bytes.data(), bytes.size(), block));
}

TEST(ProvenanceBlock, SystemFilesShowTheirPackages)
{
    if (::access("/var/lib/dpkg/status", R_OK) != 0)
        GTEST_SKIP() << "no Debian package database here";
    // Declared before the reader that receives its address, so it is destroyed after the reader.
    PackageDatabase packages;
    TVersionResource reader;
    reader.SetPackageDatabase(&packages);
    reader.SetFileName("/bin/true");
    EXPECT_EQ(reader.VersionInfo()->ProductName, "coreutils");
    EXPECT_EQ(reader.VersionInfo()->FileType, "Application");
    EXPECT_EQ(reader.VersionInfo()->OriginalFileName, "true");

    const auto libc = fileProvenance("/lib/x86_64-linux-gnu/libc.so.6", &packages);
    ASSERT_TRUE(libc.has_value());
    // On a system with merged folders /lib is a link to /usr/lib, and the real path has to show
    // the place behind the link.
    EXPECT_EQ(libc->realPath, "/usr/lib/x86_64-linux-gnu/libc.so.6");
    ASSERT_TRUE(libc->package.has_value());
    EXPECT_EQ(libc->package->name, "libc6:amd64");
    EXPECT_EQ(libc->package->maintainer, "GNU Libc Maintainers");
    // Whether debug symbols are installed differs between machines, so the flag is compared with a
    // direct lookup by build ID instead of a fixed value.
    EXPECT_EQ(libc->debugSymbols, debugSymbolsInstalled(libc->elf.buildId));
}

TEST(ProvenanceBlock, NotElfOrUnreadableGivesNoProvenance)
{
    PackageDatabase packages;
    // In turn a shell script, a missing file, a folder and a device that delivers zeros without
    // end; each must give no provenance, and the last must not keep the reader busy forever.
    for (const char* path : {"/usr/bin/ldd", "/nonexistent/file", "/tmp", "/dev/zero"})
        EXPECT_FALSE(fileProvenance(path, &packages).has_value()) << path;
}

} // namespace

// A process runs a build whose file was replaced: the build it runs is read through its
// mapping, named as the path it was mapped at, and its facts are that build's, not the new one's.
TEST(ProvenanceBlock, ARunningBuildIsReadThroughItsMapping)
{
    TempFolder dir{"running"};
    const std::string path = dir.path() + "/librun.so.2.7.1";
    // Writes beside the target and renames over it, so the path gets a new file while the old one
    // lives on through its mapping. Writing in place would change the very file that is mapped.
    // The ASSERT leaves only the lambda, not the test.
    const auto write = [&path](std::vector<std::uint8_t> id) {
        elfwriter::Image image;
        image.soname = "librun.so.2";
        image.buildId = std::move(id);
        const auto bytes = elfwriter::build(image);
        const std::string temporary = path + ".new";
        std::ofstream(temporary, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_EQ(::rename(temporary.c_str(), path.c_str()), 0);
    };
    write({0x01, 0x02, 0x03, 0x04});
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The mapping alone keeps the first build alive, so the descriptor can be closed at once and
    // the file may lose its name afterwards.
    void* mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    // From here on the mapped build has no name left in the folder, and path leads to the second
    // build.
    write({0x0a, 0x0b, 0x0c, 0x0d});

    // A path that is no mapping is none; the file at the path now is the new build.
    EXPECT_EQ(mappedFileTarget(path), std::nullopt);
    EXPECT_EQ(mappedFileTarget("/proc/self/maps"), std::nullopt);
    EXPECT_EQ(mappedFilePath(std::uint32_t(::getpid()), dir.path() + "/libother.so.1"), "") << "no mapping of that path";
    // The module table names the file without the kernel's note; the note as an older document
    // spells it finds the same mapping.
    const std::string running = mappedFilePath(std::uint32_t(::getpid()), path);
    EXPECT_EQ(mappedFilePath(std::uint32_t(::getpid()), path + " (deleted)"), running);
    // An empty answer means that the mapping could not be read. That is accepted for an ordinary
    // user, but root has the rights, so for root it is a failure.
    if (running.empty()) {
        ::munmap(mapped, 4096);
        if (::geteuid() == 0)
            FAIL() << "root reads every mapping";
        GTEST_SKIP() << "mappings are read with administrator rights only";
    }
    EXPECT_EQ(mappedFileTarget(running), path);
    const auto provenance = fileProvenance(running, nullptr);
    ASSERT_TRUE(provenance);
    // The build ID of the first write; 0a0b0c0d here would mean that the file now at the path was
    // read instead of the mapping.
    EXPECT_EQ(provenance->elf.buildId, "01020304");
    EXPECT_EQ(provenance->realPath, path);
    TVersionResource reader;
    reader.SetFileName(running);
    EXPECT_EQ(reader.VersionInfo()->OriginalFileName, "librun.so.2.7.1");
    EXPECT_EQ(reader.VersionInfo()->FileVersion, "2.7.1.0");
    EXPECT_EQ(reader.VersionInfo()->Comment, "Build ID 01020304");
    ::munmap(mapped, 4096);
    // A process that ended has no mappings to read.
    EXPECT_EQ(mappedFilePath(4194304u + 7u, path + " (deleted)"), "");
}
