/*
 * Writer lays the image out front to back in one byte vector, so that the vector's size at any
 * step is the file offset of what comes next. Room for the header and the program headers is
 * reserved first, then the interpreter, note, string table and dynamic section are appended and
 * their offsets remembered. The headers are filled in last, when the offsets and sizes are known.
 * Each kind of damage changes a single value or cut in this sequence and leaves the rest well
 * formed.
 */
#pragma once

// A small writer of ELF images for tests: a header, program headers, an interpreter, a GNU
// build-id note and a dynamic section with its string table, in either class and byte order,
// with the damage a test asks for.

#include <cstdint>
#include <string>
#include <vector>

namespace elfwriter {

// One image carries one kind of damage, so a reader's refusal can be put down to a single cause.
enum class Damage {
    None,
    TruncatedDynamic,    ///< the file ends inside the dynamic section
    DynamicPastEnd,      ///< the dynamic segment's offset lies past the end of the file
    StrtabUnmapped,      ///< DT_STRTAB names an address that no load segment holds
    SonamePastStrtab,    ///< DT_SONAME points past DT_STRSZ
    SonameUnterminated,  ///< the SONAME runs to the end of the string table without a NUL
    NoteSizePastEnd,     ///< the build-id note claims a descriptor longer than its segment
    ProgramHeadersPastEnd,
    HugeProgramHeaderCount,
    InterpreterUnterminated,
};

// The defaults describe a 64-bit little-endian image of type 3. An empty interpreter, soname or
// buildId means that the image lacks that part.
struct Image {
    bool is64 = true;
    bool bigEndian = false;
    std::uint16_t type = 3;  // ET_DYN
    std::string interpreter;
    std::string soname;
    std::vector<std::uint8_t> buildId;
    unsigned noteAlign = 4;
    bool pieFlag = false;
    Damage damage = Damage::None;
};

// Keeps a reference to the Image, not a copy, so the Image has to outlive the Writer.
class Writer {
public:
    explicit Writer(const Image& image) : im_(image) {}

    std::vector<std::uint8_t> build()
    {
        const std::size_t headerSize = im_.is64 ? 64 : 52;
        const std::size_t phEntry = im_.is64 ? 56 : 32;
        const std::size_t phCount = 4;  // LOAD, INTERP, NOTE, DYNAMIC
        const std::uint64_t base = 0x400000;
        // Zero-filled room for the headers. The put functions write into bytes that exist already,
        // so this has to come before them, and fields that are not set later stay zero.
        out_.assign(headerSize + phCount * phEntry, 0);

        // With no interpreter this still appends a NUL, which is harmless because the segment is
        // then given the filler type.
        const std::uint64_t interpAt = append(im_.interpreter, im_.damage != Damage::InterpreterUnterminated);
        align(8);
        const std::uint64_t noteAt = out_.size();
        // A note is three 32-bit words (name size, descriptor size, type), then the name and the
        // descriptor, each padded to the alignment. A 20-byte id takes 12 + 4 + 20 = 36 bytes with
        // noteAlign 4, and 40 with noteAlign 8.
        if (!im_.buildId.empty()) {
            out_.resize(noteAt + 12);
            put32(noteAt, 4);
            // The false size of 4096 changes this field alone; the bytes that follow are still the
            // real id.
            put32(noteAt + 4, im_.damage == Damage::NoteSizePastEnd ? 4096 : std::uint32_t(im_.buildId.size()));
            put32(noteAt + 8, 3);
            out_.insert(out_.end(), {'G', 'N', 'U', 0});
            align(im_.noteAlign);
            out_.insert(out_.end(), im_.buildId.begin(), im_.buildId.end());
            align(im_.noteAlign);
        }
        const std::uint64_t noteSize = out_.size() - noteAt;

        const std::uint64_t strtabAt = out_.size();
        // An ELF string table starts with a NUL so that index 0 is the empty string. The soname
        // therefore gets index 1.
        out_.push_back(0);
        const std::uint64_t sonameIndex = out_.size() - strtabAt;
        append(im_.soname, im_.damage != Damage::SonameUnterminated);
        // Taken before the padding, so the zeros added by align() do not count as part of the
        // table. A 9-character soname gives 11, or 10 when its NUL is left out.
        const std::uint64_t strtabSize = out_.size() - strtabAt;
        align(8);

        const std::uint64_t dynamicAt = out_.size();
        const std::size_t word = im_.is64 ? 8 : 4;
        // Appends one tag and value pair, 16 bytes in a 64-bit image and 8 in a 32-bit one.
        auto entry = [&](std::uint64_t tag, std::uint64_t value) {
            const std::size_t at = out_.size();
            out_.resize(at + 2 * word);
            putWord(at, tag);
            putWord(at + word, value);
        };
        // The string table is given by address, not by file offset, so a reader must map it back
        // through the load segment. The damaged value lies about 108 MiB above base, far outside a
        // small image.
        entry(5, im_.damage == Damage::StrtabUnmapped ? 0x7000000 : base + strtabAt);
        entry(10, strtabSize);
        // An image without a soname has no such entry at all, rather than one with an empty
        // string. The damaged index is two bytes past the table's stated size.
        if (!im_.soname.empty())
            entry(14, im_.damage == Damage::SonamePastStrtab ? strtabSize + 2 : sonameIndex);
        if (im_.pieFlag)
            entry(0x6FFFFFFB, 0x08000000);
        entry(0, 0);
        const std::uint64_t dynamicSize = out_.size() - dynamicAt;
        // The full size, taken before the damage that cuts the file, so the headers go on
        // describing the whole image.
        const std::uint64_t fileSize = out_.size();

        // The header.
        out_[0] = 0x7F, out_[1] = 'E', out_[2] = 'L', out_[3] = 'F';
        out_[4] = im_.is64 ? 2 : 1;
        out_[5] = im_.bigEndian ? 2 : 1;
        out_[6] = 1;
        put16(0x10, im_.type);
        put16(0x12, im_.is64 ? 62 : 3);
        put32(0x14, 1);
        const std::uint64_t phOffset = im_.damage == Damage::ProgramHeadersPastEnd ? fileSize + 64 : headerSize;
        // 0xFFF0 is 65520 entries. At 56 bytes each they would need 3669120 bytes, far more than
        // the file holds.
        const std::uint16_t phNumber = im_.damage == Damage::HugeProgramHeaderCount ? 0xFFF0 : phCount;
        // The two classes keep the same fields at different offsets, because the address-sized
        // fields before them are 8 or 4 bytes wide.
        if (im_.is64) {
            put64(0x20, phOffset);
            put16(0x34, std::uint16_t(headerSize));
            put16(0x36, std::uint16_t(phEntry));
            put16(0x38, phNumber);
        } else {
            put32(0x1C, std::uint32_t(phOffset));
            put16(0x28, std::uint16_t(headerSize));
            put16(0x2A, std::uint16_t(phEntry));
            put16(0x2C, phNumber);
        }

        std::size_t ph = headerSize;
        // Writes the next program header and moves ph on. It has to be called exactly phCount
        // times: a fifth call would run over the interpreter that follows the table. The flags are
        // the second field in the 64-bit layout and the last but one in the 32-bit layout.
        auto segment = [&](std::uint32_t type, std::uint64_t offset, std::uint64_t size, std::uint64_t alignment) {
            put32(ph, type);
            if (im_.is64) {
                put32(ph + 4, 4);
                put64(ph + 8, offset);
                put64(ph + 16, base + offset);
                put64(ph + 24, base + offset);
                put64(ph + 32, size);
                put64(ph + 40, size);
                put64(ph + 48, alignment);
            } else {
                put32(ph + 4, std::uint32_t(offset));
                put32(ph + 8, std::uint32_t(base + offset));
                put32(ph + 12, std::uint32_t(base + offset));
                put32(ph + 16, std::uint32_t(size));
                put32(ph + 20, std::uint32_t(size));
                put32(ph + 24, 4);
                put32(ph + 28, std::uint32_t(alignment));
            }
            ph += phEntry;
        };
        // The load segment maps the whole file from offset 0, so the address of a byte is base
        // plus its offset.
        segment(1, 0, fileSize, 0x1000);
        const bool terminated = im_.damage != Damage::InterpreterUnterminated;
        // An absent part still takes its slot under the filler type, which keeps the count at
        // four. Without its NUL the interpreter's segment ends right at its last character.
        segment(im_.interpreter.empty() ? 6 : 3, interpAt, im_.interpreter.size() + (terminated ? 1 : 0), 1);  // PT_PHDR as a filler
        segment(im_.buildId.empty() ? 6 : 4, noteAt, noteSize, im_.noteAlign);
        segment(2, im_.damage == Damage::DynamicPastEnd ? fileSize + 4096 : dynamicAt, dynamicSize, 8);

        // Cut last, since the headers must still state the full size. With a soname and no pieFlag
        // a 64-bit dynamic section has 4 entries in 64 bytes; 32 remain, so the soname and the
        // closing entry are lost.
        if (im_.damage == Damage::TruncatedDynamic)
            out_.resize(dynamicAt + dynamicSize / 2);
        return out_;
    }

private:
    // Returns the offset at which the text starts, which is what the headers and the soname index
    // are made from.
    std::uint64_t append(const std::string& s, bool terminate)
    {
        const std::uint64_t at = out_.size();
        out_.insert(out_.end(), s.begin(), s.end());
        if (terminate)
            out_.push_back(0);
        return at;
    }
    // Pads to a multiple of n, counted from the start of the file. n must not be 0.
    void align(unsigned n)
    {
        while (out_.size() % n)
            out_.push_back(0);
    }
    // Overwrites n bytes at an offset that must already exist. The value 0x0102 with n = 2 becomes
    // 01 02 in big-endian order and 02 01 in little-endian order.
    void putBytes(std::size_t at, std::uint64_t v, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t shift = im_.bigEndian ? 8 * (n - 1 - i) : 8 * i;
            out_[at + i] = std::uint8_t(v >> shift);
        }
    }
    void put16(std::size_t at, std::uint64_t v) { putBytes(at, v, 2); }
    void put32(std::size_t at, std::uint64_t v) { putBytes(at, v, 4); }
    void put64(std::size_t at, std::uint64_t v) { putBytes(at, v, 8); }
    void putWord(std::size_t at, std::uint64_t v) { putBytes(at, v, im_.is64 ? 8 : 4); }

    const Image& im_;
    std::vector<std::uint8_t> out_;
};

// The temporary Writer is gone when this returns; the bytes are returned by value and do not
// depend on it.
inline std::vector<std::uint8_t> build(const Image& image) { return Writer(image).build(); }

} // namespace elfwriter
