/*
 * Finds a version tree in a PE or ELF file, parses it into a list of nodes and writes them as one
 * flat block of little-endian words and strings. An ELF file that yields no tree gets a block made
 * from its provenance, built from the same kind of nodes and written by the same serialise().
 * queryParsedVersionBlock() later walks such a block by path and needs nothing but its bytes. The
 * writer and the query share one layout and one rule of order, parents before children and
 * siblings in sequence, so a change to either side must be made on both.
 */
#include "platform/VersionBlock.h"
#include "platform/ParsedVersionBlock.h"

#include "platform/ElfImage.h"
#include "platform/FileRanges.h"
#include "platform/KeyCompare.h"
#include "platform/Provenance.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace platform {

namespace {

using fileranges::FileSource;
using fileranges::MemorySource;
using fileranges::Source;

// Bounds of what a version block may hold. A VS_VERSIONINFO tree is at most 65535 bytes
// (its wLength is 16 bits) and is four levels deep; anything beyond these is hostile.
constexpr std::size_t maxTreeBytes = 0xFFFF;
// A child beyond the depth limit cuts the tree at that place; its parent and the nodes already
// parsed are kept.
constexpr int maxTreeDepth = 8;
constexpr std::size_t maxTreeNodes = 16384;
// This and the next bound keep buffers sized from counts in the file small: 96 section headers of
// 40 bytes take 3840 bytes, 4096 directory entries of 8 bytes take 32 KiB.
constexpr std::uint32_t maxPeSections = 96;
constexpr std::uint32_t maxResourceEntries = 4096;

// The numeric names looked for on the three levels of the resource directory: type, then name,
// then language.
constexpr std::uint16_t rtVersion = 16;
constexpr std::uint16_t versionResourceName = 1;
constexpr std::uint16_t usEnglish = 0x0409;

constexpr std::uint32_t blockMagic = 0x31425654;  // "TVB1"
// Ends a chain of children or siblings. Zero could not do so without being confused with the index
// of the root.
constexpr std::uint32_t noNode = 0xFFFFFFFF;
// The header holds the magic, the node count and the total size. Each node then has seven words:
// first child, next sibling, key offset, key length, value offset, value length and type. Offsets
// count from the start of the block, so with two nodes the strings begin at 12 + 2 * 28 = 68.
constexpr std::size_t blockHeaderBytes = 12;
constexpr std::size_t nodeFields = 7;
constexpr std::size_t nodeBytes = nodeFields * 4;
constexpr std::uint32_t textValue = 1;

// Putting numbers together from single bytes needs no alignment and gives the same result on a
// host of either byte order.
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t(le16(p)) | (std::uint32_t(le16(p + 2)) << 16); }


// ---- PE images ------------------------------------------------------------------------

class PeImage {
public:
    explicit PeImage(const Source& source) : source_(source) {}

    // Walks type, name and language down to a data entry and copies its bytes to `raw`. The type
    // must match exactly, while name and language fall back to the first entry of the right kind,
    // so a resource in another language is still found.
    bool findVersionResource(std::vector<std::uint8_t>& raw)
    {
        if (!readHeaders())
            return false;
        std::uint32_t typeDir = 0;
        if (!findEntry(0, true, [](std::uint32_t name) { return name == rtVersion; }, false, typeDir))
            return false;
        std::uint32_t nameDir = 0;
        if (!findEntry(typeDir, true, [](std::uint32_t name) { return name == versionResourceName; }, true, nameDir))
            return false;
        std::uint32_t dataEntry = 0;
        if (!findEntry(nameDir, false, [](std::uint32_t name) { return name == usEnglish; }, true, dataEntry))
            return false;
        std::uint8_t entry[16];
        if (!readRva(std::uint64_t(resourceRva_) + dataEntry, entry, sizeof entry))
            return false;
        // The directory offsets count from the start of the resources, but this word is an address
        // in the whole image, so it is mapped by itself without adding resourceRva_.
        const std::uint32_t dataRva = le32(entry);
        const std::uint32_t dataSize = le32(entry + 4);
        std::uint64_t offset = 0;
        if (dataSize == 0 || !mapRva(dataRva, offset))
            return false;
        // Data that runs past the end of the file is no resource at all, not a short one.
        if (offset > source_.size() || dataSize > source_.size() - offset)
            return false;
        // Longer data is cut rather than refused, since a tree's 16-bit length cannot reach beyond
        // this bound.
        raw.resize(std::min<std::size_t>(dataSize, maxTreeBytes));
        return source_.read(offset, raw.data(), raw.size());
    }

private:
    bool readHeaders()
    {
        std::uint8_t dos[64];
        if (!source_.read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
            return false;
        // The DOS header stores the offset of the PE signature at 0x3C. The 24 bytes read there
        // are the 4-byte signature and the 20-byte file header, and the optional header follows
        // them.
        const std::uint64_t ntOffset = le32(dos + 0x3C);
        std::uint8_t nt[24];
        if (!source_.read(ntOffset, nt, sizeof nt) || std::memcmp(nt, "PE\0\0", 4) != 0)
            return false;
        const std::uint32_t sectionCount = le16(nt + 6);
        const std::uint32_t optionalSize = le16(nt + 20);
        // 240 bytes hold a PE32+ optional header with all 16 directories. A longer one is read in
        // part, and a shorter one leaves zeros behind it.
        std::uint8_t optional[240] = {};
        const std::size_t optionalRead = std::min<std::size_t>(optionalSize, sizeof optional);
        if (optionalRead < 2 || !source_.read(ntOffset + 24, optional, optionalRead))
            return false;
        std::size_t countOffset = 0;
        switch (le16(optional)) {
        case 0x10B: countOffset = 92; break;   // PE32
        case 0x20B: countOffset = 108; break;  // PE32+
        default: return false;
        }
        // The directories follow their count, 8 bytes each, and the resources are the third: at 92
        // + 4 + 16 = 112 in PE32 and 108 + 4 + 16 = 128 in PE32+. The count must therefore be
        // above 2.
        const std::size_t directories = countOffset + 4;
        const std::size_t resourceDirectory = directories + 2 * 8;
        if (optionalRead < resourceDirectory + 8 || le32(optional + countOffset) <= 2)
            return false;
        resourceRva_ = le32(optional + resourceDirectory);
        if (resourceRva_ == 0 || sectionCount == 0 || sectionCount > maxPeSections)
            return false;
        sections_.resize(std::size_t(sectionCount) * 40);
        // The section table begins after the optional header's stated size, not after the part of
        // it that was read.
        return source_.read(ntOffset + 24 + optionalSize, sections_.data(), sections_.size());
    }

    // Turns an image address into a file offset through the first section whose stored bytes hold
    // it. With a section at 0x3000 stored at 0x1200, address 0x3050 gives 0x1250.
    bool mapRva(std::uint64_t rva, std::uint64_t& offset) const
    {
        for (std::size_t s = 0; s + 40 <= sections_.size(); s += 40) {
            const std::uint8_t* section = sections_.data() + s;
            const std::uint64_t address = le32(section + 12);
            const std::uint64_t rawSize = le32(section + 16);
            // The size in the file counts here, not the size in memory: what a section has beyond
            // its stored bytes is zero-filled on loading and has no file offset.
            if (rva >= address && rva - address < rawSize) {
                offset = std::uint64_t(le32(section + 20)) + (rva - address);
                return true;
            }
        }
        return false;
    }

    bool readRva(std::uint64_t rva, void* buffer, std::size_t length) const
    {
        std::uint64_t offset = 0;
        return mapRva(rva, offset) && source_.read(offset, buffer, length);
    }

    /**
     * Looks through one resource directory (at `directory`, relative to the resource section)
     * for an entry with a numeric name that `wanted` accepts, else when `orFirst` the first one,
     * whose target is a subdirectory (`wantDirectory`) or a data entry. Sets `target` to it.
     */
    template <class Wanted>
    bool findEntry(std::uint32_t directory, bool wantDirectory, Wanted wanted, bool orFirst,
                   std::uint32_t& target) const
    {
        std::uint8_t header[16];
        if (!readRva(std::uint64_t(resourceRva_) + directory, header, sizeof header))
            return false;
        // Entries named by strings and entries named by numbers are counted apart but stored in
        // one array. The sum is taken in 32 bits, so two 16-bit counts cannot wrap.
        const std::uint32_t count = std::uint32_t(le16(header + 12)) + le16(header + 14);
        if (count == 0 || count > maxResourceEntries)
            return false;
        std::vector<std::uint8_t> entries(std::size_t(count) * 8);
        if (!readRva(std::uint64_t(resourceRva_) + directory + 16, entries.data(), entries.size()))
            return false;
        bool haveFirst = false;
        std::uint32_t first = 0;
        for (std::size_t i = 0; i < entries.size(); i += 8) {
            const std::uint32_t name = le32(entries.data() + i);
            const std::uint32_t data = le32(entries.data() + i + 4);
            // The high bit of the second word marks a subdirectory, and the other 31 bits are its
            // offset. Entries of the wrong kind are passed over, even as a fallback.
            const bool isDirectory = (data & 0x80000000u) != 0;
            if (isDirectory != wantDirectory)
                continue;
            const std::uint32_t offset = data & 0x7FFFFFFFu;
            // A high bit in the name word means a string name. Such an entry is not compared with
            // the wanted number, but it can still be the first one.
            if ((name & 0x80000000u) == 0 && wanted(name)) {
                target = offset;
                return true;
            }
            if (!haveFirst) {
                haveFirst = true;
                first = offset;
            }
        }
        if (orFirst && haveFirst) {
            target = first;
            return true;
        }
        return false;
    }

    // Held by reference, so the source must outlive this object.
    const Source& source_;
    std::uint32_t resourceRva_ = 0;
    std::vector<std::uint8_t> sections_;
};

// ---- ELF files ------------------------------------------------------------------------

bool findVersionSection(const Source& source, std::vector<std::uint8_t>& raw)
{
    elf::Image image(source);
    elf::Section s;
    if (!image.readHeader() || !image.findSection(elfVersionSectionName, s))
        return false;
    // A section without bits takes no space in the file, so its offset and size describe no bytes
    // to read.
    if (s.type == elf::shtNoBits || s.size == 0 || !source.contains(s.offset, s.size))
        return false;
    raw.resize(std::size_t(std::min<std::uint64_t>(s.size, maxTreeBytes)));
    return source.read(s.offset, raw.data(), raw.size());
}

bool findRawTree(const Source& source, std::vector<std::uint8_t>& raw)
{
    std::uint8_t magic[4];
    if (!source.read(0, magic, sizeof magic))
        return false;
    if (magic[0] == 'M' && magic[1] == 'Z')
        return PeImage(source).findVersionResource(raw);
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the "E"
    // would become part of the escape.
    if (std::memcmp(magic, "\x7F" "ELF", 4) == 0)
        return findVersionSection(source, raw);
    return false;
}

// ---- The VS_VERSIONINFO tree ----------------------------------------------------------

/** UTF-16LE units up to the first NUL or `units`, as UTF-8; a lone surrogate becomes U+FFFD. */
std::string utf16ToUtf8(const std::uint8_t* p, std::size_t units)
{
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = le16(p + 2 * i);
        if (c == 0)
            break;
        // A high and a low surrogate make one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. Where no low surrogate follows, only this unit is replaced and the next
        // one is decoded in its own right.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = le16(p + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        unsigned char bytes[4];
        out.append(reinterpret_cast<const char*>(bytes), encodeUtf8(c, bytes));
    }
    return out;
}

// A node of the tree, linked to others by their index in the vector, which stays valid when the
// vector grows.
struct TreeNode {
    std::string key;
    std::uint32_t type = 0;
    std::string value;
    std::uint32_t firstChild = noNode;
    std::uint32_t nextSibling = noNode;
};

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Parses recursively and appends each node before its children, so `nodes` is in the order that
// serialise() and the query rely on. The bytes at `raw` must reach up to the limit given to
// parse() and outlive the parser.
class TreeParser {
public:
    explicit TreeParser(const std::uint8_t* raw) : raw_(raw) {}

    /** Parses the node at `at` inside [at, limit); sets `end` to where it claims to end. */
    bool parse(std::size_t at, std::size_t limit, int depth, std::size_t& end)
    {
        if (depth > maxTreeDepth || nodes.size() >= maxTreeNodes || at > limit || limit - at < 8)
            return false;
        const std::size_t length = le16(raw_ + at);
        const std::size_t valueLength = le16(raw_ + at + 2);
        const std::uint32_t type = le16(raw_ + at + 4);
        if (length < 8)
            return false;
        // The claimed end may lie past the limit. The caller gets it unchanged to find the next
        // sibling, while this node's own contents are read only up to the clipped nodeEnd.
        end = at + length;
        const std::size_t nodeEnd = std::min(end, limit);
        std::size_t keyEnd = at + 6;
        while (keyEnd + 2 <= nodeEnd && le16(raw_ + keyEnd) != 0)
            keyEnd += 2;
        // A key must have its NUL inside the node. Every failure return comes before the node is
        // appended, so a rejected child leaves nothing behind in `nodes`.
        if (keyEnd + 2 > nodeEnd)
            return false;
        // Kept as an index, not a reference, because parsing children appends to the vector and
        // may move its elements.
        const std::uint32_t index = std::uint32_t(nodes.size());
        nodes.push_back({utf16ToUtf8(raw_ + at + 6, (keyEnd - at - 6) / 2), type == textValue ? textValue : 0, {}, noNode, noNode});

        // Padding is counted from the start of the tree, not of the node. For a root with the key
        // VS_VERSION_INFO, the 15 characters end at 6 + 30 = 36, the NUL at 38, and the value
        // starts at 40.
        const std::size_t valueStart = std::min(align4(keyEnd + 2), nodeEnd);
        // Some writers count a text's length in bytes rather than in characters: the text
        // ends at its NUL in either case, and never past its node.
        const std::size_t valueBytes = type == textValue ? 2 * valueLength : valueLength;
        const std::size_t valueEnd = std::min(valueStart + valueBytes, nodeEnd);
        if (type == textValue)
            nodes[index].value = utf16ToUtf8(raw_ + valueStart, (valueEnd - valueStart) / 2);
        else
            nodes[index].value.assign(reinterpret_cast<const char*>(raw_ + valueStart), valueEnd - valueStart);

        std::uint32_t previous = noNode;
        // Children fill the rest of the node after its value. A child that fails to parse ends the
        // loop, yet this node still counts as parsed with the children found so far.
        for (std::size_t child = align4(valueEnd); child + 8 <= nodeEnd;) {
            if (le16(raw_ + child) == 0)
                break;  // padding
            // The child is appended at this position, before its own descendants, so its index is
            // known ahead of the call.
            const std::uint32_t childIndex = std::uint32_t(nodes.size());
            std::size_t childEnd = 0;
            if (!parse(child, nodeEnd, depth + 1, childEnd))
                break;
            if (previous == noNode)
                nodes[index].firstChild = childIndex;
            else
                nodes[previous].nextSibling = childIndex;
            previous = childIndex;
            // A parsed child claims at least 8 bytes, so each round moves forward and the loop
            // ends.
            child = align4(childEnd);
        }
        return true;
    }

    std::vector<TreeNode> nodes;

private:
    const std::uint8_t* raw_;
};

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
    out[at + 2] = std::uint8_t(v >> 16);
    out[at + 3] = std::uint8_t(v >> 24);
}

// Writes header, node table and strings in that order. The first pass must round sizes just as
// store() does, or the copies would run past the block.
void serialise(const std::vector<TreeNode>& nodes, std::vector<std::uint8_t>& block)
{
    std::size_t total = blockHeaderBytes + nodes.size() * nodeBytes;
    for (const auto& n : nodes)
        total += align4(n.key.size() + 1) + align4(n.value.size() + 1);
    // The zero fill supplies the NUL after each string and its padding, since store() copies only
    // the string's own bytes.
    block.assign(total, 0);
    put32(block, 0, blockMagic);
    put32(block, 4, std::uint32_t(nodes.size()));
    put32(block, 8, std::uint32_t(total));
    std::size_t data = blockHeaderBytes + nodes.size() * nodeBytes;
    // Copies one string to the next free place and returns its offset. Each string starts on a
    // multiple of four, which the query demands of the fixed part.
    auto store = [&](const std::string& s) {
        const std::size_t at = data;
        std::memcpy(block.data() + at, s.data(), s.size());
        data += align4(s.size() + 1);
        return std::uint32_t(at);
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TreeNode& n = nodes[i];
        const std::size_t at = blockHeaderBytes + i * nodeBytes;
        put32(block, at, n.firstChild);
        put32(block, at + 4, n.nextSibling);
        put32(block, at + 8, store(n.key));
        put32(block, at + 12, std::uint32_t(n.key.size()));
        put32(block, at + 16, store(n.value));
        put32(block, at + 20, std::uint32_t(n.value.size()));
        put32(block, at + 24, n.type);
    }
}

bool parseSource(const Source& source, std::vector<std::uint8_t>& block)
{
    block.clear();
    std::vector<std::uint8_t> raw;
    return findRawTree(source, raw) && parseVersionTree(raw.data(), raw.size(), block);
}

struct BlockNode {
    std::uint32_t field[nodeFields];
};

// ---- Blocks built from a file's provenance ----------------------------------------------

constexpr std::uint32_t fixedStructVersion = 0x00010000;
constexpr std::uint32_t fileTypeApplication = 1;
constexpr std::uint32_t fileTypeDll = 2;

// Writes each 32-bit word low byte first, as a tree read from a file has it, whatever the host's
// byte order.
std::string fixedPartBytes(const VsFixedFileInfo& fixed)
{
    std::string bytes(sizeof fixed, '\0');
    const std::uint32_t* words = &fixed.dwSignature;
    for (std::size_t i = 0; i < sizeof fixed / 4; ++i) {
        for (std::size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = char(std::uint8_t(words[i] >> (8 * b)));
    }
    return bytes;
}

// Packs four numbers into two words, the first of each pair in the high half: 1, 2, 13, 0 becomes
// 0x00010002 and 0x000D0000.
void setVersion(std::uint32_t& ms, std::uint32_t& ls, const std::array<std::uint16_t, 4>& n)
{
    ms = (std::uint32_t(n[0]) << 16) | n[1];
    ls = (std::uint32_t(n[2]) << 16) | n[3];
}

/**
 * The numbers after ".so." in a file's real name, where it holds at least two: libz.so.1.2.13
 * names its version, libc.so.6 only its SONAME's major number, which is no file version.
 */
std::optional<std::array<std::uint16_t, 4>> sonameNumbers(std::string_view name)
{
    const std::size_t so = name.find(".so.");
    if (so == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = name.substr(so + 4);
    std::size_t runs = 0;
    // Counts the digits that have no digit before them, which is the number of separate numbers:
    // "12.3" has two.
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (rest[i] >= '0' && rest[i] <= '9' && (i == 0 || rest[i - 1] < '0' || rest[i - 1] > '9'))
            ++runs;
    if (runs < 2)
        return std::nullopt;
    return versionNumbers(rest);
}

/** Whether the file has a block of its own; else, for an ELF file, the block its provenance gives. */
bool fileBlock(const Source& source, const std::string& fileName, PackageDatabase* packages, std::vector<std::uint8_t>& block)
{
    // A tree in the file itself wins over provenance. An ELF file whose tree is present but
    // malformed goes on to the fallback below, while a PE file without a usable tree fails.
    if (parseSource(source, block))
        return true;
    std::uint8_t magic[4];
    if (!source.read(0, magic, sizeof magic) || std::memcmp(magic, "\x7F" "ELF", 4) != 0)
        return false;
    const auto provenance = fileProvenance(fileName, packages);
    if (!provenance)
        return false;
    provenanceVersionBlock(*provenance, block);
    return true;
}

} // namespace

// Takes the first four runs of digits, whatever stands between them, and leaves missing ones at
// zero: "1.2.13-4" gives 1, 2, 13, 4 and "7" gives 7, 0, 0, 0.
std::array<std::uint16_t, 4> versionNumbers(std::string_view text)
{
    std::array<std::uint16_t, 4> numbers{};
    std::size_t found = 0;
    std::size_t at = 0;
    while (found < numbers.size() && at < text.size()) {
        if (text[at] < '0' || text[at] > '9') {
            ++at;
            continue;
        }
        std::uint32_t value = 0;
        // Capping at every digit keeps the product within 32 bits however long the run is: 70000
        // becomes 65535, and so does any longer number from there on.
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            value = std::min<std::uint32_t>(value * 10 + std::uint32_t(text[at] - '0'), 0xFFFF);
        numbers[found++] = std::uint16_t(value);
    }
    return numbers;
}

// Builds the tree by hand: a root with the fixed part, a string table under StringFileInfo, and
// VarFileInfo with its Translation. Facts that need a package, a SONAME or a build ID are left out
// where there is none.
void provenanceVersionBlock(const FileProvenance& provenance, std::vector<std::uint8_t>& block)
{
    const std::string& path = provenance.realPath;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::optional<PackageInfo>& package = provenance.package;
    const std::string upstream = package ? upstreamVersion(package->version) : std::string();

    VsFixedFileInfo fixed{};
    fixed.dwSignature = fixedFileInfoSignature;
    fixed.dwStrucVersion = fixedStructVersion;
    // The numbers in the file's own name come first, then those of the package. The product
    // version below uses the package alone, so the two can differ for one library.
    setVersion(fixed.dwFileVersionMS, fixed.dwFileVersionLS, sonameNumbers(name).value_or(versionNumbers(upstream)));
    setVersion(fixed.dwProductVersionMS, fixed.dwProductVersionLS, versionNumbers(upstream));
    fixed.dwFileOS = 0;
    switch (provenance.elf.kind) {
    case ElfFacts::Kind::Executable: fixed.dwFileType = fileTypeApplication; break;
    case ElfFacts::Kind::SharedLibrary: fixed.dwFileType = fileTypeDll; break;
    case ElfFacts::Kind::Other: fixed.dwFileType = 0; break;
    }

    std::vector<std::pair<const char*, std::string>> strings;
    if (package) {
        strings.emplace_back("CompanyName", package->maintainer);
        strings.emplace_back("FileDescription", package->description);
    }
    if (!provenance.elf.soname.empty())
        strings.emplace_back("InternalName", provenance.elf.soname);
    // This string and the next are added in every case, so the string table has at least one child
    // to link.
    strings.emplace_back("LegalCopyright", "");
    strings.emplace_back("OriginalFilename", name);
    if (package) {
        strings.emplace_back("ProductName", package->name);
        strings.emplace_back("ProductVersion", package->version);
    }
    if (!provenance.elf.buildId.empty()) {
        std::string comment = "Build ID " + provenance.elf.buildId;
        if (provenance.debugSymbols)
            comment += ", debug symbols installed";
        strings.emplace_back("Comments", std::move(comment));
    }

    std::vector<TreeNode> nodes;
    // The links of these first nodes are written as fixed indices, 1 and 2, so their order must
    // not change and nothing may be put between them.
    nodes.push_back({"VS_VERSION_INFO", 0, fixedPartBytes(fixed), 1, noNode});
    nodes.push_back({"StringFileInfo", textValue, {}, 2, noNode});
    nodes.push_back({"040904E4", textValue, {}, noNode, noNode});
    for (auto& [key, value] : strings) {
        const auto index = std::uint32_t(nodes.size());
        // The first string follows the table node and becomes its first child. Each later one
        // follows another string and becomes that one's sibling.
        if (nodes.back().key == "040904E4")
            nodes.back().firstChild = index;
        else
            nodes.back().nextSibling = index;
        nodes.push_back({key, textValue, std::move(value), noNode, noNode});
    }
    // Read before the append, the size is the index VarFileInfo is about to get, and one more is
    // that of Translation. With only the two fixed strings, at 3 and 4, these are 5 and 6.
    nodes[1].nextSibling = std::uint32_t(nodes.size());
    nodes.push_back({"VarFileInfo", textValue, {}, std::uint32_t(nodes.size() + 1), noNode});
    // Two little-endian words, 0x0409 and 0x04E4, which must agree with the string table's key so
    // that a reader can form that key from them.
    nodes.push_back({"Translation", 0, std::string("\x09\x04\xE4\x04", 4), noNode, noNode});
    serialise(nodes, block);
}

bool parseVersionTree(const std::uint8_t* raw, std::size_t size, std::vector<std::uint8_t>& block)
{
    block.clear();
    if (raw == nullptr)
        return false;
    TreeParser parser(raw);
    std::size_t end = 0;
    // Bytes past the longest possible tree are ignored, and a root that claims more than there is
    // gets clipped to this limit.
    const std::size_t limit = std::min(size, maxTreeBytes);
    if (!parser.parse(0, limit, 0, end))
        return false;
    serialise(parser.nodes, block);
    return true;
}

// Works on a file image in memory. Having no path, it cannot fall back on provenance, so an ELF
// image without a version tree fails here. A null pointer is taken as an empty image.
bool parseVersionBlockFromImage(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& block)
{
    if (data == nullptr)
        size = 0;
    return parseSource(MemorySource(data, size), block);
}

// The block is cleared first, so a file that cannot be opened leaves no earlier result in it.
bool parseVersionFile(const std::string& fileName, PackageDatabase* packages, std::vector<std::uint8_t>& block)
{
    block.clear();
    FileSource source(fileName);
    return source.isOpen() && fileBlock(source, fileName, packages, block);
}

// Follows a path such as \StringFileInfo\040904E4\ProductName from the root and returns that
// node's value. The result points into `block` and is valid only as long as those bytes are;
// `length` is in bytes and leaves out the closing NUL.
bool queryParsedVersionBlock(const void* block, std::uint32_t blockSize, std::string_view subBlock,
                             const void*& value, std::uint32_t& length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    if (bytes == nullptr || blockSize < blockHeaderBytes || le32(bytes) != blockMagic)
        return false;
    const std::uint32_t count = le32(bytes + 4);
    // Dividing the room left by the node size, rather than multiplying the count, avoids overflow
    // and ensures that every node index below `count` lies inside the block.
    if (count == 0 || count > (blockSize - blockHeaderBytes) / nodeBytes)
        return false;
    auto node = [&](std::uint32_t i) {
        BlockNode n;
        for (std::size_t f = 0; f < nodeFields; ++f)
            n.field[f] = le32(bytes + blockHeaderBytes + i * nodeBytes + 4 * f);
        return n;
    };
    // A stored text has its NUL after it; anything that would reach past the block is invalid.
    auto text = [&](std::uint32_t offset, std::uint32_t size, std::string_view& out) {
        // The size must be smaller than the room left, not equal to it, because the NUL after the
        // text has to fit as well.
        if (offset >= blockSize || size >= blockSize - offset || bytes[offset + size] != 0)
            return false;
        out = std::string_view(reinterpret_cast<const char*>(bytes + offset), size);
        return true;
    };

    std::uint32_t current = 0;
    std::size_t parts = 0;
    std::size_t at = 0;
    while (at < subBlock.size()) {
        // Empty parts are skipped, so leading, doubled and trailing backslashes make no
        // difference, and both "" and "\" name the root.
        const std::size_t next = std::min(subBlock.find('\\', at), subBlock.size());
        const std::string_view part = subBlock.substr(at, next - at);
        at = next + 1;
        if (part.empty())
            continue;
        ++parts;
        // Children follow their parent in the block and siblings follow each other, so
        // requiring each step to move forward bounds the walk even in a forged block.
        std::uint32_t child = node(current).field[0];
        // The first child must come after its parent, and each sibling after the one before it.
        std::uint32_t after = current;
        bool found = false;
        while (child != noNode) {
            if (child <= after || child >= count)
                return false;
            const BlockNode n = node(child);
            std::string_view key;
            if (!text(n.field[2], n.field[3], key))
                return false;
            if (compareKeys(key, part) == 0) {
                found = true;
                break;
            }
            after = child;
            child = n.field[1];
        }
        if (!found)
            return false;
        current = child;
    }
    const BlockNode n = node(current);
    std::string_view data;
    if (!text(n.field[4], n.field[5], data))
        return false;
    // Only the root's value is handed out as a fixed structure, so it must be large enough for one
    // and start at a multiple of four within the block. Other values are returned at whatever
    // length they have.
    if (parts == 0) {
        // The signature word is not checked: the platform's own reader decodes a fixed part
        // whatever its signature says, and so does this one.
        if (data.size() < sizeof(VsFixedFileInfo) || (n.field[4] & 3) != 0)
            return false;
    }
    value = data.data();
    length = std::uint32_t(data.size());
    return true;
}

} // namespace platform
