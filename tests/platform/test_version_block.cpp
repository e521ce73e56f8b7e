/*
 * Checks the reading of version blocks by building small PE images and looking at what comes back.
 * A tree from versiontree is wrapped into an image by pewriter and stored in a temporary file;
 * readBlock turns that file into a block, and queryText and queryFixed look up values in the block
 * by path. The later tests skip the disk and hand damaged or forged bytes straight to the parsing
 * and query functions. These keep two layouts apart: the raw resource tree that goes in, and the
 * parsed block with its own node count and links that the queries walk.
 */
#include "platform/VersionBlock.h"

#include "../version/PeWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

using namespace platform;
using versiontree::Fixed;
using versiontree::StringTable;

namespace {

// The two halves of fileVersionLS differ (0x0565 and 0x0004), so a reader that swapped the words
// of a field would fail the checks against 0x05650004.
Fixed sampleFixed()
{
    Fixed f;
    f.fileVersionMS = 0x00040000;
    f.fileVersionLS = 0x05650004;
    f.productVersionMS = 0x00010002;
    f.productVersionLS = 0x00030004;
    f.fileOS = 4;
    f.fileType = 2;
    return f;
}

std::vector<std::uint8_t> sampleTree()
{
    const Fixed f = sampleFixed();
    return versiontree::versionInfo(&f, {{"040904E4", {{"CompanyName", "Example Ltd"}, {"Comments", ""},
                                                       {"LegalCopyright", "Copyright \xC2\xA9 2026 \xF0\x9F\x98\x80"}}}},
                                    {{0x0409, 0x04E4}});
}

/** The whole version block of a file as the reader gets it: size query, then read. */
std::optional<std::vector<std::uint8_t>> readBlock(const std::string& path)
{
    // Size 0 is how the reader says that there is no block, so the second call is made only with a
    // size it reported itself.
    const std::uint32_t size = fileVersionInfoSize(path);
    if (size == 0)
        return std::nullopt;
    std::vector<std::uint8_t> block(size);
    if (!fileVersionInfo(path, size, block.data()))
        return std::nullopt;
    return block;
}

// Gives nullopt when the path is not found and an empty string when it is found with empty text;
// the tests rely on that difference.
std::optional<std::string> queryText(const std::vector<std::uint8_t>& block, std::string_view path)
{
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!queryVersionValue(block.data(), std::uint32_t(block.size()), path, value, length))
        return std::nullopt;
    // The length leaves out the terminating NUL, yet the NUL must be there, as strlen runs up to
    // it. EXPECT is used since ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(std::strlen(static_cast<const char*>(value)), length);
    return std::string(static_cast<const char*>(value), length);
}

// A path of one backslash names the root, whose value is the fixed part; nullopt means that the
// tree has none or that the block was refused.
std::optional<VsFixedFileInfo> queryFixed(const std::vector<std::uint8_t>& block)
{
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!queryVersionValue(block.data(), std::uint32_t(block.size()), "\\", value, length))
        return std::nullopt;
    EXPECT_GE(length, sizeof(VsFixedFileInfo));
    VsFixedFileInfo f;
    // The value points into a byte buffer, so it is copied out instead of being read through a
    // cast pointer that might not be aligned for the structure.
    std::memcpy(&f, value, sizeof f);
    return f;
}

} // namespace

// The parameter chooses the image format: false for PE32, true for PE32+.
class PeFormats : public ::testing::TestWithParam<bool> {};

TEST_P(PeFormats, FindsFixedPartAndStrings)
{
    pewriter::TempFile file(pewriter::withVersion(sampleTree(), GetParam()));
    const auto block = readBlock(file.path());
    ASSERT_TRUE(block);
    const auto fixed = queryFixed(*block);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->dwSignature, fixedFileInfoSignature);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x05650004u);
    EXPECT_EQ(fixed->dwFileType, 2u);
    // An optional without a value is unequal to any text, so a string that is not found fails here
    // too.
    EXPECT_EQ(queryText(*block, "\\StringFileInfo\\040904E4\\CompanyName"), "Example Ltd");
}

INSTANTIATE_TEST_SUITE_P(VersionBlock, PeFormats, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "pe32plus" : "pe32"; });

// In expected, nullopt stands for a query that must fail, while "" stands for one that must
// succeed with empty text.
struct QueryCase {
    const char* name;
    const char* path;
    std::optional<std::string> expected;
};

class Queries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(Queries, MatchNamesInFullWithoutCase)
{
    pewriter::TempFile file(pewriter::withVersion(sampleTree()));
    const auto block = readBlock(file.path());
    ASSERT_TRUE(block);
    EXPECT_EQ(queryText(*block, GetParam().path), GetParam().expected);
}

// Names must match over their whole length: neither Company nor CompanyNames may find CompanyName.
// The code page case asks for a table the tree does not have, and must not fall back to the one it
// does have.
INSTANTIATE_TEST_SUITE_P(
    VersionBlock, Queries,
    ::testing::Values(QueryCase{"exact", "\\StringFileInfo\\040904E4\\CompanyName", "Example Ltd"},
                      QueryCase{"other_letter_case", "\\stringfileinfo\\040904e4\\COMPANYNAME", "Example Ltd"},
                      QueryCase{"without_leading_backslash", "StringFileInfo\\040904E4\\CompanyName", "Example Ltd"},
                      QueryCase{"prefix_of_a_name", "\\StringFileInfo\\040904E4\\Company", std::nullopt},
                      QueryCase{"name_with_more_letters", "\\StringFileInfo\\040904E4\\CompanyNames", std::nullopt},
                      QueryCase{"empty_text_is_found", "\\StringFileInfo\\040904E4\\Comments", ""},
                      QueryCase{"other_code_page", "\\StringFileInfo\\040904B0\\CompanyName", std::nullopt},
                      QueryCase{"utf16_to_utf8", "\\StringFileInfo\\040904E4\\LegalCopyright",
                                "Copyright \xC2\xA9 2026 \xF0\x9F\x98\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the length counts bytes, not characters. The pair {0x0409, 0x04E4} is stored as two
// little-endian words, 09 04 E4 04, and reaches the caller without any conversion.
TEST(VersionBlock, TranslationIsRawBytes)
{
    pewriter::TempFile file(pewriter::withVersion(sampleTree()));
    const auto block = readBlock(file.path());
    ASSERT_TRUE(block);
    const void* value = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(queryVersionValue(block->data(), std::uint32_t(block->size()), "\\VarFileInfo\\Translation", value, length));
    ASSERT_EQ(length, 4u);
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 0x0409);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 0x04E4);
}

// The signature is passed on as stored and is not used to decide whether there is a fixed part. A
// null pointer leaves that part out of the tree; the strings must be found in all three cases.
TEST(VersionBlock, FixedPartIsFoundWhereThereIsOneWhateverItsSignature)
{
    Fixed zero = sampleFixed(), other = sampleFixed();
    zero.signature = 0;
    other.signature = 0xFEEF04BE;
    for (const Fixed* fixed : std::initializer_list<const Fixed*>{nullptr, &zero, &other}) {
        const auto tree = versiontree::versionInfo(fixed, {{"040904E4", {{"ProductName", "P"}}}});
        pewriter::TempFile file(pewriter::withVersion(tree));
        const auto block = readBlock(file.path());
        ASSERT_TRUE(block);
        const auto decoded = queryFixed(*block);
        EXPECT_EQ(decoded.has_value(), fixed != nullptr);
        if (decoded) {
            EXPECT_EQ(decoded->dwSignature, fixed->signature);
            EXPECT_EQ(decoded->dwFileVersionLS, 0x05650004u);
        }
        EXPECT_EQ(queryText(*block, "\\StringFileInfo\\040904E4\\ProductName"), "P");
    }
}

// The expected text is the id of the language whose resource must be chosen, as four hexadecimal
// digits.
struct LanguageCase {
    const char* name;
    std::vector<std::uint16_t> languages;
    std::string expected;
};

class Languages : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(Languages, TakeUSEnglishElseTheFirst)
{
    pewriter::Image image;
    // Each language gets a tree that differs in its ProductName, which is the language's own id.
    // The string table is named 040904E4 in all of them, so one query path fits whichever was
    // taken: with 0x0407, 0x0409 and 0x040C the answer must be "0409", although it comes second.
    for (std::uint16_t id : GetParam().languages) {
        char name[8];
        std::snprintf(name, sizeof name, "%04X", id);
        const Fixed f = sampleFixed();
        image.languages.push_back({id, versiontree::versionInfo(&f, {{"040904E4", {{"ProductName", name}}}})});
    }
    pewriter::TempFile file(pewriter::write(image));
    const auto block = readBlock(file.path());
    ASSERT_TRUE(block);
    EXPECT_EQ(queryText(*block, "\\StringFileInfo\\040904E4\\ProductName"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(VersionBlock, Languages,
                         ::testing::Values(LanguageCase{"us_english_second", {0x0407, 0x0409, 0x040C}, "0409"},
                                           LanguageCase{"no_us_english", {0x0407, 0x040C}, "0407"},
                                           LanguageCase{"only_one", {0x0411}, "0411"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoBlockCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

// Keeps the first bytes of a valid image. The minimum stops resize from padding the image with
// zeros when keep is larger than it.
std::vector<std::uint8_t> truncated(std::size_t keep)
{
    auto bytes = pewriter::withVersion(sampleTree());
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

// Holds a valid tree, but under resource type 14, so a search that ignored the type would wrongly
// find it.
std::vector<std::uint8_t> hiddenType()
{
    pewriter::Image image;
    image.type = 14;
    image.languages.push_back({0x0409, sampleTree()});
    return pewriter::write(image);
}

// The tree is whole, but the size claimed for it is 0x100000 bytes, 1 MiB, which runs beyond the
// end of the small file.
std::vector<std::uint8_t> dataPastTheEnd()
{
    pewriter::Image image;
    image.languages.push_back({0x0409, sampleTree()});
    image.claimedSize = 0x100000;
    return pewriter::write(image);
}

std::vector<std::uint8_t> resourceCut()
{
    // The resource's data ends beyond the end of the file, but its start and its tree's
    // headers are still there.
    auto bytes = pewriter::withVersion(sampleTree());
    // Building the tree again gives the same bytes, which are then searched for in the image to
    // learn where the resource starts. This needs pewriter to store the tree unchanged and in one
    // piece; otherwise the search gives the end and the resize would lengthen the file.
    const auto tree = sampleTree();
    const auto at = std::search(bytes.begin(), bytes.end(), tree.begin(), tree.end());
    bytes.resize(std::size_t(at - bytes.begin()) + tree.size() / 2);
    return bytes;
}

// Leaves out the terminating NUL, so the file holds just the characters of the text.
std::vector<std::uint8_t> bytesOf(const char* text) { return {text, text + std::strlen(text)}; }

class NoBlock : public ::testing::TestWithParam<NoBlockCase> {};

// The read is tried as well as the size query, because a caller may pass a buffer without asking
// for the size first; both must refuse the file.
TEST_P(NoBlock, GivesSizeZero)
{
    pewriter::TempFile file(GetParam().bytes);
    EXPECT_EQ(fileVersionInfoSize(file.path()), 0u);
    std::vector<std::uint8_t> block(64);
    EXPECT_FALSE(fileVersionInfo(file.path(), std::uint32_t(block.size()), block.data()));
}

// The lengths kept by truncated follow the layout that pewriter writes and have to change with it.
// The ELF text is split in two because the E would otherwise be read as a further digit of the \x
// escape.
INSTANTIATE_TEST_SUITE_P(VersionBlock, NoBlock,
                         ::testing::Values(NoBlockCase{"empty_file", {}},
                                           NoBlockCase{"text_file", bytesOf("MZ is not enough\n")},
                                           NoBlockCase{"elf_magic_only", bytesOf("\x7F" "ELF")},
                                           NoBlockCase{"cut_in_dos_header", truncated(40)},
                                           NoBlockCase{"cut_in_nt_headers", truncated(0x50)},
                                           NoBlockCase{"cut_in_section_table", truncated(0x150)},
                                           NoBlockCase{"cut_before_resources", truncated(0x400)},
                                           NoBlockCase{"no_version_resource", hiddenType()},
                                           NoBlockCase{"resource_data_past_end_of_file", dataPastTheEnd()},
                                           NoBlockCase{"resource_cut_by_end_of_file", resourceCut()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VersionBlock, NoBlockInOtherFiles)
{
    // Reading /dev/zero up to its end would never finish, so the query must also return for a file
    // without an end.
    for (const char* path : {"/usr/bin/ldd", "/nonexistent/file", "/tmp", "/dev/null", "/dev/zero"})
        EXPECT_EQ(fileVersionInfoSize(path), 0u) << path;
    // A writable array, since mkdtemp puts the name it chose in place of the X characters.
    char dir[] = "/tmp/tessaly-fifo-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string fifo = std::string(dir) + "/fifo";
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(fileVersionInfoSize(fifo), 0u);  // and returns: no writer is waited for
    // The FIFO goes first, because rmdir removes only an empty folder.
    std::remove(fifo.c_str());
    rmdir(dir);
}

TEST(VersionBlock, BufferTooSmallFails)
{
    pewriter::TempFile file(pewriter::withVersion(sampleTree()));
    const std::uint32_t size = fileVersionInfoSize(file.path());
    ASSERT_GT(size, 0u);
    // The buffer really is one byte short, so a reader that wrote the whole block would run past
    // the vector.
    std::vector<std::uint8_t> block(size - 1);
    EXPECT_FALSE(fileVersionInfo(file.path(), size - 1, block.data()));
}

TEST(VersionBlock, EveryDamagedByteIsSafe)
{
    // Each byte of the image in turn set to 0xFF and then to 0x00: the search and the queries
    // must stay inside their buffers, whatever they conclude.
    const auto image = pewriter::withVersion(sampleTree());
    for (std::size_t i = 0; i < image.size(); ++i) {
        for (std::uint8_t forged : {std::uint8_t(0xFF), std::uint8_t(0x00)}) {
            // A fresh copy for each value, so that exactly one byte is forged at a time.
            auto bytes = image;
            bytes[i] = forged;
            std::vector<std::uint8_t> block;
            // Refusing the image is a valid outcome; what matters is where the results of an
            // accepted one point.
            if (!parseVersionBlockFromImage(bytes.data(), bytes.size(), block))
                continue;
            const void* value = nullptr;
            std::uint32_t length = 0;
            for (const char* path : {"\\", "\\StringFileInfo\\040904E4\\CompanyName", "\\VarFileInfo\\Translation"}) {
                if (queryVersionValue(block.data(), std::uint32_t(block.size()), path, value, length)) {
                    const auto* p = static_cast<const std::uint8_t*>(value);
                    // Start and end are both checked: a value may begin inside the block and still
                    // have a length that leads out of it.
                    ASSERT_GE(p, block.data());
                    ASSERT_LE(p + length, block.data() + block.size());
                }
            }
        }
    }
}

struct ForgedTreeCase {
    const char* name;
    std::vector<std::uint8_t> tree;
    bool parses;
};

// Writes each unit low byte first, as the tree stores it: 0x0409 becomes 09 04.
std::vector<std::uint8_t> words(std::initializer_list<std::uint16_t> units)
{
    std::vector<std::uint8_t> out;
    for (auto u : units) {
        out.push_back(std::uint8_t(u));
        out.push_back(std::uint8_t(u >> 8));
    }
    return out;
}

class ForgedTrees : public ::testing::TestWithParam<ForgedTreeCase> {};

// A refused tree must also leave a block that the query refuses. For an accepted one the result of
// parsing is all that is checked.
TEST_P(ForgedTrees, ParseSafely)
{
    std::vector<std::uint8_t> block;
    EXPECT_EQ(parseVersionTree(GetParam().tree.data(), GetParam().tree.size(), block), GetParam().parses);
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!GetParam().parses) {
        EXPECT_FALSE(queryVersionValue(block.data(), std::uint32_t(block.size()), "\\", value, length));
    }
}

// Each tree starts with three words, the node's length, its value's length and its type, followed
// by the key and its NUL. In the last case the parent claims 16 bytes and its child starts at byte
// 12 (10 bytes of header and key, padded to a multiple of 4), so just 4 bytes of the child lie
// within the parent, though it claims 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    VersionBlock, ForgedTrees,
    ::testing::Values(ForgedTreeCase{"empty", {}, false}, ForgedTreeCase{"length_zero", words({0, 0, 0, 'A', 0}), false},
                      ForgedTreeCase{"key_without_nul", words({10, 0, 0, 'A', 'B'}), false},
                      ForgedTreeCase{"length_beyond_data", words({0xFFFF, 0, 0, 'A', 0, 0}), true},
                      ForgedTreeCase{"value_beyond_node", words({12, 0xFFFF, 1, 'A', 0, 'x'}), true},
                      ForgedTreeCase{"child_longer_than_parent", words({16, 0, 0, 'A', 0, 0, 0xFFFF, 0, 0, 'B', 0}), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionBlock, ForgedBlocksAreRejected)
{
    std::vector<std::uint8_t> block;
    // Data and size come from two temporaries with equal contents; both live until the call has
    // returned.
    ASSERT_TRUE(parseVersionTree(sampleTree().data(), sampleTree().size(), block));
    const void* value = nullptr;
    std::uint32_t length = 0;
    // The query has to go by the size it is given, here 11 bytes, although the vector behind the
    // pointer is longer.
    EXPECT_FALSE(queryVersionValue(block.data(), 11, "\\", value, length));
    EXPECT_FALSE(queryVersionValue(nullptr, 0, "\\", value, length));
    auto forged = block;
    forged[4] = 0xFF;  // node count far beyond the block
    forged[5] = 0xFF;
    EXPECT_FALSE(queryVersionValue(forged.data(), std::uint32_t(forged.size()), "\\", value, length));
    std::vector<std::uint8_t> zeros(block.size(), 0);
    EXPECT_FALSE(queryVersionValue(zeros.data(), std::uint32_t(zeros.size()), "\\", value, length));
    // A child link that points backwards would make the walk go round for ever.
    forged = block;
    // Bytes 12 to 15 become a link to 0, the start. The query names a child of the root so that
    // the walk has to follow it.
    forged[12] = 0;
    forged[13] = forged[14] = forged[15] = 0;
    EXPECT_FALSE(queryVersionValue(forged.data(), std::uint32_t(forged.size()), "\\StringFileInfo", value, length));
}

TEST(VersionBlock, OwnExecutablePathIsThisProgram)
{
    const std::string path = ownExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // An empty text means that the file can be read; otherwise the text is the system's reason,
    // without the path.
    EXPECT_EQ(fileReadError(path), "");
    EXPECT_EQ(fileReadError("/nonexistent/file"), "No such file or directory");
    EXPECT_EQ(fileReadError("/tmp"), "Is a directory");
}
