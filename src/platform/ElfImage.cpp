/*
 * Decodes the ELF file header, the program headers and the section table from a byte source.
 * readHeader() must succeed first: it fills the header bytes and sets the word size and byte order
 * by which the other methods pick their offsets and decode numbers. Tables are then read from the
 * source anew on each call, and their claimed counts and sizes are checked before memory is
 * allocated for them.
 */
#include "platform/ElfImage.h"

#include <cstring>

namespace platform::elf {

namespace {

// Bounds of the tables read from a file. Real files stay far below them; a header that
// claims more is malformed.
constexpr std::uint32_t maxProgramHeaders = 4096;
constexpr std::uint32_t maxSections = 4096;
constexpr std::uint32_t maxSectionNames = 1 << 20;
constexpr std::uint32_t maxEntrySize = 256;

constexpr std::uint16_t pnXnum = 0xFFFF;
constexpr std::uint32_t shnXindex = 0xFFFF;

} // namespace

bool Image::readHeader()
{
    // 52 bytes are the whole 32-bit header and enough to identify either class. The literal is
    // split because "\x7FELF" would take the E as a further hex digit.
    if (!source_.read(0, header_, 52) || std::memcmp(header_, "\x7F" "ELF", 4) != 0)
        return false;
    if ((header_[4] != 1 && header_[4] != 2) || (header_[5] != 1 && header_[5] != 2))
        return false;
    wide_ = header_[4] == 2;
    big_ = header_[5] == 2;
    // The 64-bit header is 12 bytes longer, and its section fields at 0x3A to 0x3F lie in that
    // tail.
    return !wide_ || source_.read(0, header_, 64);
}

// Decodes one section entry; `p` must point at 64 readable bytes in a 64-bit file, 40 otherwise.
Section Image::section(const unsigned char* p) const
{
    Section s;
    s.name = u32(p);
    s.type = u32(p + 4);
    if (wide_) {
        s.offset = u64(p + 0x18);
        s.size = u64(p + 0x20);
        s.link = u32(p + 0x28);
        s.info = u32(p + 0x2C);
    } else {
        s.offset = u32(p + 0x10);
        s.size = u32(p + 0x14);
        s.link = u32(p + 0x18);
        s.info = u32(p + 0x1C);
    }
    return s;
}

bool Image::sectionZero(Section& zero) const
{
    const std::uint64_t tableOffset = wide_ ? u64(header_ + 0x28) : u32(header_ + 0x20);
    unsigned char entry[64];
    if (tableOffset == 0 || !source_.read(tableOffset, entry, wide_ ? 64 : 40))
        return false;
    zero = section(entry);
    return true;
}

std::vector<Segment> Image::segments() const
{
    const std::uint64_t tableOffset = wide_ ? u64(header_ + 0x20) : u32(header_ + 0x1C);
    const std::uint32_t entrySize = u16(header_ + (wide_ ? 0x36 : 0x2A));
    std::uint32_t count = u16(header_ + (wide_ ? 0x38 : 0x2C));
    const std::uint32_t minEntrySize = wide_ ? 56 : 32;
    if (tableOffset == 0 || entrySize < minEntrySize || entrySize > maxEntrySize)
        return {};
    // The header field has only 16 bits, so a larger count is held elsewhere; it still has to pass
    // the bound below.
    if (count == pnXnum) {
        Section zero;
        if (!sectionZero(zero))
            return {};
        count = zero.info;
    }
    if (count == 0 || count > maxProgramHeaders)
        return {};
    std::vector<unsigned char> table(std::size_t(count) * entrySize);
    if (!source_.read(tableOffset, table.data(), table.size()))
        return {};
    std::vector<Segment> segments;
    segments.reserve(count);
    // Steps by the file's own entry size, which may exceed the fields read here; the minimum
    // checked above keeps those fields inside each entry.
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = table.data() + i * entrySize;
        Segment s;
        s.type = u32(p);
        if (wide_) {
            s.offset = u64(p + 8);
            s.vaddr = u64(p + 16);
            s.fileSize = u64(p + 32);
            s.align = u64(p + 48);
        } else {
            s.offset = u32(p + 4);
            s.vaddr = u32(p + 8);
            s.fileSize = u32(p + 16);
            s.align = u32(p + 28);
        }
        segments.push_back(s);
    }
    return segments;
}

bool Image::findSection(std::string_view name, Section& found) const
{
    const std::uint64_t tableOffset = wide_ ? u64(header_ + 0x28) : u32(header_ + 0x20);
    const std::uint32_t entrySize = u16(header_ + (wide_ ? 0x3A : 0x2E));
    std::uint32_t count = u16(header_ + (wide_ ? 0x3C : 0x30));
    std::uint32_t namesIndex = u16(header_ + (wide_ ? 0x3E : 0x32));
    const std::uint32_t minEntrySize = wide_ ? 64 : 40;
    if (tableOffset == 0 || entrySize < minEntrySize || entrySize > maxEntrySize)
        return false;
    if (count == 0 || namesIndex == shnXindex) {
        // Extended numbering: section 0 holds the real count and the names' index.
        Section zero;
        if (!sectionZero(zero))
            return false;
        // Clamped before narrowing: a 64-bit size of 0x100000001 would otherwise become a count of
        // 1. As 4097 it fails the check below.
        if (count == 0)
            count = zero.size > maxSections ? maxSections + 1 : std::uint32_t(zero.size);
        if (namesIndex == shnXindex)
            namesIndex = zero.link;
    }
    // namesIndex has to be below count, as it indexes the table when the names section is decoded.
    if (count == 0 || count > maxSections || namesIndex >= count)
        return false;
    std::vector<unsigned char> table(std::size_t(count) * entrySize);
    if (!source_.read(tableOffset, table.data(), table.size()))
        return false;
    const Section names = section(table.data() + std::size_t(namesIndex) * entrySize);
    if (names.type == shtNoBits || names.size == 0 || names.size > maxSectionNames)
        return false;
    std::vector<char> nameTable(std::size_t(names.size));
    if (!source_.read(names.offset, nameTable.data(), nameTable.size()))
        return false;
    for (std::uint32_t i = 1; i < count; ++i) {
        const Section s = section(table.data() + std::size_t(i) * entrySize);
        // Testing the offset first keeps the subtraction from wrapping. The extra byte is for the
        // terminator: ".data" needs 6, so in a 20-byte table it fits at offset 14 but not at 15.
        if (s.name >= nameTable.size() || nameTable.size() - s.name < name.size() + 1)
            continue;
        // Requiring the terminator keeps ".data" from matching the start of ".data.rel".
        if (std::string_view(nameTable.data() + s.name, name.size()) == name && nameTable[s.name + name.size()] == '\0') {
            found = s;
            return true;
        }
    }
    return false;
}

} // namespace platform::elf
