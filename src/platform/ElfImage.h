#pragma once

// The headers of an ELF file, read through a byte-range source: the file header, the program
// headers (segments) and the section table, in either word size and byte order. Shared by the
// readers of ELF facts and of version sections. Private to the platform layer.

#include "platform/FileRanges.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::elf {

/** sh_type of a section that takes no room in the file. */
inline constexpr std::uint32_t shtNoBits = 8;

/** One entry of the program header table. */
struct Segment {
    std::uint32_t type = 0;
    std::uint64_t offset = 0, vaddr = 0, fileSize = 0, align = 0;
};

/** One entry of the section table. */
struct Section {
    std::uint32_t name = 0, type = 0, link = 0, info = 0;
    std::uint64_t offset = 0, size = 0;
};

class Image {
public:
    explicit Image(const fileranges::Source& source) : source_(source) {}

    /** Reads the file header: false where the source is not ELF of a known class and byte order. */
    bool readHeader();

    bool is64() const { return wide_; }
    bool bigEndian() const { return big_; }
    /** e_type. */
    std::uint16_t fileType() const { return u16(header_ + 0x10); }
    const fileranges::Source& source() const { return source_; }

    /**
     * The program header table; empty where its offset, entry size or count is malformed or
     * it reaches past the file. A count of PN_XNUM is taken from section 0's sh_info.
     */
    std::vector<Segment> segments() const;

    /**
     * The first section after section 0 whose name is `name`. False where there is none, or
     * the section table or its names are malformed (counts and sizes over the bounds of real
     * files, a names section without bytes in the file, a read past the end). A count of 0 and a
     * names index of SHN_XINDEX are taken from section 0.
     */
    bool findSection(std::string_view name, Section& found) const;

    std::uint16_t u16(const unsigned char* p) const
    {
        return big_ ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t(p[0] | (p[1] << 8));
    }
    std::uint32_t u32(const unsigned char* p) const
    {
        const std::uint32_t a = u16(p), b = u16(p + 2);
        return big_ ? (a << 16) | b : a | (b << 16);
    }
    std::uint64_t u64(const unsigned char* p) const
    {
        const std::uint64_t a = u32(p), b = u32(p + 4);
        return big_ ? (a << 32) | b : a | (b << 32);
    }
    /** A word of the file's own size: 64 bits in a 64-bit file, else 32. */
    std::uint64_t word(const unsigned char* p) const { return wide_ ? u64(p) : u32(p); }

private:
    Section section(const unsigned char* p) const;
    /** Section 0, read at e_shoff; false where there is no section table or it cannot be read. */
    bool sectionZero(Section& zero) const;

    const fileranges::Source& source_;
    unsigned char header_[64] = {};
    bool wide_ = false;
    bool big_ = false;
};

} // namespace platform::elf
