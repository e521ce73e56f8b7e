/*
 * Checks what the ELF reader draws from an image: width, byte order, kind, interpreter, soname and
 * build id. The table's images are described as Image values, some of them damaged on purpose,
 * turned into bytes by elfwriter::build and handed to parseElfFacts in memory. Later tests go
 * through readElfFacts with files on disk: a written image, a library and a program fresh from the
 * compiler, and the system's libc compared with readelf. A damaged part should cost its own facts
 * and leave the rest standing, while a header that is cut or unknown gives no facts at all.
 */
#include "platform/ElfFile.h"

#include "ElfWriter.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace platform;
using elfwriter::Damage;
using elfwriter::Image;
using Kind = ElfFacts::Kind;

namespace {

using testing_support::TempFolder;

// Twenty bytes, and the string below spells the same bytes as 40 lower-case hex digits by hand, so
// the expectation does not lean on the conversion under test. Change the two together.
const std::vector<std::uint8_t> sampleId = {0x93, 0xac, 0x61, 0xec, 0x5a, 0x8e, 0xb1, 0x39, 0x6f, 0x9f,
                                            0xbd, 0x35, 0x0e, 0x31, 0x69, 0xa5, 0x58, 0x52, 0x8a, 0x40};
const std::string sampleIdHex = "93ac61ec5a8eb1396f9fbd350e3169a558528a40";

// The undamaged starting point of the table: a soname and a build id but no interpreter. Rows
// change just what they are about, so a change here moves the expectations of nearly the whole
// table.
Image library(bool is64, bool big)
{
    Image im;
    im.is64 = is64;
    im.bigEndian = big;
    im.soname = "libsample.so.1";
    im.buildId = sampleId;
    return im;
}

// Takes the image by value and returns the changed copy, which lets a table row describe its
// variation in one expression inside the array's initializer.
template <class Change>
Image with(Image im, Change change)
{
    change(im);
    return im;
}

// One image and the facts expected from it. An empty interpreter, soname or buildId means the
// reader should report none.
struct Case {
    const char* name;
    Image image;
    bool is64, big;
    Kind kind;
    std::string interpreter, soname, buildId;
};

// gtest prints a failing parameter through this; without it the message would be a dump of the
// struct's bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Stands above the table because the initializers there copy it: objects of one source file are
// initialized in the order of their definitions.
const std::string ld = "/lib64/ld-linux-x86-64.so.2";

// Kind does not follow from the type field alone. An interpreter without a soname makes an
// executable, with or without the PIE flag; with a soname the file stays a shared library, and so
// it does when the interpreter lacks its NUL and is dropped. The build ids cut to 13 bytes fit
// neither a 4 nor an 8 byte boundary, so padding must not leak into them: 13 bytes give 26 digits.
// When the program headers are out of reach, soname, interpreter and build id are empty, but the
// header's facts remain.
const Case cases[] = {
    {"library_64_little", library(true, false), true, false, Kind::SharedLibrary, "", "libsample.so.1", sampleIdHex},
    {"library_32_little", library(false, false), false, false, Kind::SharedLibrary, "", "libsample.so.1", sampleIdHex},
    {"library_64_big_endian", library(true, true), true, true, Kind::SharedLibrary, "", "libsample.so.1", sampleIdHex},
    {"library_32_big_endian", library(false, true), false, true, Kind::SharedLibrary, "", "libsample.so.1", sampleIdHex},
    {"no_soname", with(library(true, false), [](Image& i) { i.soname.clear(); }), true, false, Kind::SharedLibrary, "", "", sampleIdHex},
    {"no_build_id", with(library(true, false), [](Image& i) { i.buildId.clear(); }), true, false, Kind::SharedLibrary, "", "libsample.so.1", ""},
    {"notes_aligned_8", with(library(true, false), [](Image& i) { i.noteAlign = 8; i.buildId.resize(13); }), true, false,
     Kind::SharedLibrary, "", "libsample.so.1", sampleIdHex.substr(0, 26)},
    {"notes_aligned_4_odd_size", with(library(false, true), [](Image& i) { i.buildId.resize(13); }), false, true,
     Kind::SharedLibrary, "", "libsample.so.1", sampleIdHex.substr(0, 26)},
    {"position_independent_program", with(library(true, false), [](Image& i) { i.soname.clear(); i.interpreter = ld; i.pieFlag = true; }),
     true, false, Kind::Executable, ld, "", sampleIdHex},
    {"program_without_pie_flag", with(library(true, false), [](Image& i) { i.soname.clear(); i.interpreter = ld; }),
     true, false, Kind::Executable, ld, "", sampleIdHex},
    {"runnable_library_with_interpreter", with(library(true, false), [](Image& i) { i.interpreter = ld; }),
     true, false, Kind::SharedLibrary, ld, "libsample.so.1", sampleIdHex},
    {"fixed_address_executable", with(library(false, false), [](Image& i) { i.type = 2; i.soname.clear(); i.interpreter = "/lib/ld-linux.so.2"; }),
     false, false, Kind::Executable, "/lib/ld-linux.so.2", "", sampleIdHex},
    {"relocatable_object", with(library(true, false), [](Image& i) { i.type = 1; }), true, false, Kind::Other, "", "libsample.so.1", sampleIdHex},
    {"truncated_dynamic_section", with(library(true, false), [](Image& i) { i.damage = Damage::TruncatedDynamic; }),
     true, false, Kind::SharedLibrary, "", "", sampleIdHex},
    {"dynamic_offset_past_end", with(library(false, false), [](Image& i) { i.damage = Damage::DynamicPastEnd; }),
     false, false, Kind::SharedLibrary, "", "", sampleIdHex},
    {"strtab_in_no_load_segment", with(library(true, true), [](Image& i) { i.damage = Damage::StrtabUnmapped; }),
     true, true, Kind::SharedLibrary, "", "", sampleIdHex},
    {"soname_past_strsz", with(library(true, false), [](Image& i) { i.damage = Damage::SonamePastStrtab; }),
     true, false, Kind::SharedLibrary, "", "", sampleIdHex},
    {"soname_without_nul", with(library(true, false), [](Image& i) { i.damage = Damage::SonameUnterminated; }),
     true, false, Kind::SharedLibrary, "", "", sampleIdHex},
    {"note_descriptor_past_end", with(library(true, false), [](Image& i) { i.damage = Damage::NoteSizePastEnd; }),
     true, false, Kind::SharedLibrary, "", "libsample.so.1", ""},
    {"program_headers_past_end", with(library(true, false), [](Image& i) { i.damage = Damage::ProgramHeadersPastEnd; }),
     true, false, Kind::SharedLibrary, "", "", ""},
    {"program_header_count_too_large", with(library(false, false), [](Image& i) { i.damage = Damage::HugeProgramHeaderCount; }),
     false, false, Kind::SharedLibrary, "", "", ""},
    {"interpreter_without_nul", with(library(true, false), [](Image& i) { i.soname.clear(); i.interpreter = ld; i.damage = Damage::InterpreterUnterminated; }),
     true, false, Kind::SharedLibrary, "", "", sampleIdHex},
};

class ElfImages : public ::testing::TestWithParam<Case> {};

TEST_P(ElfImages, ReadsTheFactsTheImageHolds)
{
    const Case& c = GetParam();
    const std::vector<std::uint8_t> bytes = elfwriter::build(c.image);
    const auto facts = parseElfFacts(bytes.data(), bytes.size());
    // An assertion, not an expectation, since the lines below dereference the optional.
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->is64, c.is64);
    EXPECT_EQ(facts->bigEndian, c.big);
    EXPECT_EQ(facts->kind, c.kind);
    EXPECT_EQ(facts->interpreter, c.interpreter);
    EXPECT_EQ(facts->soname, c.soname);
    EXPECT_EQ(facts->buildId, c.buildId);
}

// The row names become parts of test names, so they must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ElfImages, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElfFile, EveryPrefixOfAnImageIsReadWithoutFault)
{
    // Each cut leaves a header, a segment or an entry half there; the reader must give
    // what lies wholly inside and nothing else, never read past the end.
    for (bool is64 : {false, true}) {
        // Pairs 32 bits with big-endian and 64 bits with little-endian, so two images cover both
        // widths and both byte orders.
        const std::vector<std::uint8_t> bytes = elfwriter::build(with(library(is64, !is64), [](Image& i) { i.interpreter = ld; }));
        // The bound is inclusive: the last round takes the whole image.
        for (std::size_t n = 0; n <= bytes.size(); ++n) {
            // A vector of exactly n bytes, not a shorter length over the full image: a read past
            // the cut then leaves the allocation, where a memory checker can notice it.
            std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
            const auto facts = parseElfFacts(cut.data(), cut.size());
            // The sizes of the ELF header, 64 bytes for 64-bit files and 52 for 32-bit ones. With
            // 51 bytes of the 32-bit image there is nothing to report; from 52 on there are facts,
            // even if all the segments are cut away.
            if (n < (is64 ? 64u : 52u)) {
                EXPECT_FALSE(facts.has_value()) << n;
            } else {
                ASSERT_TRUE(facts.has_value()) << n;
                if (n == bytes.size()) {
                    EXPECT_EQ(facts->soname, "libsample.so.1");
                }
            }
        }
    }
}

struct NotElf {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

TEST(ElfFile, WhatIsNotElfGivesNothing)
{
    std::vector<std::uint8_t> badClass = elfwriter::build(library(true, false));
    // Byte 4 of the identification is the class, where 1 means 32 bits and 2 means 64; 3 is
    // neither.
    badClass[4] = 3;
    std::vector<std::uint8_t> badOrder = elfwriter::build(library(true, false));
    // Byte 5 is the byte order, where 1 is little and 2 is big; 0 names none, so no later field
    // could be read.
    badOrder[5] = 0;
    const NotElf table[] = {
        {"empty", {}},
        {"pe_image", {'M', 'Z', 0, 0, 0, 0}},
        {"magic_only", {0x7F, 'E', 'L', 'F'}},
        {"unknown_class", badClass},
        {"unknown_byte_order", badOrder},
    };
    for (const NotElf& n : table)
        EXPECT_FALSE(parseElfFacts(n.bytes.data(), n.bytes.size()).has_value()) << n.name;
    // A null pointer has to be refused for itself, because the length given with it claims 100
    // bytes.
    EXPECT_FALSE(parseElfFacts(nullptr, 100).has_value());
}

// Returns what the command writes to standard output. A command that cannot be started gives an
// empty string and the exit status is dropped, so callers must check the text they get.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // A count of zero, at the end or on an error, ends the loop. Appending by count keeps a
        // short last piece exact.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

TEST(ElfFile, FileReadsAsTheImageInMemory)
{
    TempFolder dir{"elf"};
    const std::vector<std::uint8_t> bytes = elfwriter::build(library(false, true));
    const std::string path = dir.path() + "/libsample.so.1";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read back.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const auto facts = readElfFacts(path);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->soname, "libsample.so.1");
    EXPECT_EQ(facts->buildId, sampleIdHex);
    EXPECT_FALSE(readElfFacts(dir.path()).has_value()) << "a directory";
    EXPECT_FALSE(readElfFacts(dir.path() + "/missing.so").has_value());
    EXPECT_FALSE(readElfFacts("/dev/null").has_value()) << "a device is not opened";
}

// Holds the reader against real linker output. The build id is fixed on the command line to 8
// bytes, so 16 digits can be expected without asking another tool.
TEST(ElfFile, LibraryBuiltByTheCompiler)
{
    TempFolder dir{"elf"};
    const std::string source = dir.path() + "/probe.cpp";
    std::ofstream(source) << "int probe() { return 42; }\n";
    const std::string library = dir.path() + "/libprobe.so.3.1";
    const std::string command = std::string(TESSALY_TEST_CXX) + " -shared -fPIC -o '" + library + "' '" + source +
                                "' -Wl,-soname,libprobe.so.3 -Wl,--build-id=0x0123456789abcdef 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto facts = readElfFacts(library);
    ASSERT_TRUE(facts.has_value());
    EXPECT_TRUE(facts->is64);
    EXPECT_EQ(facts->kind, Kind::SharedLibrary);
    EXPECT_EQ(facts->soname, "libprobe.so.3");
    EXPECT_EQ(facts->buildId, "0123456789abcdef");
    EXPECT_EQ(facts->interpreter, "");

    const std::string program = dir.path() + "/probe";
    std::ofstream(dir.path() + "/main.cpp") << "int main() { return 0; }\n";
    // A position-independent program carries the same ELF type as a shared library, so this checks
    // that the two are told apart by something else.
    const std::string link = std::string(TESSALY_TEST_CXX) + " -fPIE -pie -o '" + program + "' '" + dir.path() + "/main.cpp' 2>&1";
    ASSERT_EQ(std::system(link.c_str()), 0) << link;
    const auto programFacts = readElfFacts(program);
    ASSERT_TRUE(programFacts.has_value());
    EXPECT_EQ(programFacts->kind, Kind::Executable);
    // The loader's path differs between systems, so its presence is enough here.
    EXPECT_FALSE(programFacts->interpreter.empty());
    EXPECT_EQ(programFacts->soname, "");
}

TEST(ElfFile, SystemCLibrary)
{
    const std::string path = "/usr/lib/x86_64-linux-gnu/libc.so.6";
    if (::access(path.c_str(), R_OK) != 0)
        GTEST_SKIP() << path << " is not on this system";
    const auto facts = readElfFacts(path);
    ASSERT_TRUE(facts.has_value());
    EXPECT_TRUE(facts->is64);
    EXPECT_FALSE(facts->bigEndian);
    EXPECT_EQ(facts->kind, Kind::SharedLibrary);
    EXPECT_EQ(facts->soname, "libc.so.6");
    // The note as binutils prints it: "    Build ID: 93ac61...".
    const std::string notes = run("readelf -n '" + path + "'");
    const std::size_t at = notes.find("Build ID: ");
    ASSERT_NE(at, std::string::npos) << notes;
    // "Build ID: " has 10 characters, so the digits start at at + 10 and run up to the line's end.
    // With the newline 50 places after at, the length is 50 - 10 = 40.
    const std::string expected = notes.substr(at + 10, notes.find('\n', at) - at - 10);
    EXPECT_EQ(facts->buildId, expected);
    EXPECT_EQ(facts->buildId.size(), 40u);
}

} // namespace
