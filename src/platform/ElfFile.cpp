#include "platform/ElfFile.h"

#include "platform/ElfImage.h"
#include "platform/FileRanges.h"
#include "platform/Hex.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

using fileranges::FileSource;
using fileranges::MemorySource;
using fileranges::Source;

// Bounds of what the reader takes from a file. Real files stay far below them; a header
// that claims more is malformed, and the fact it guards stays empty.
constexpr std::uint64_t maxInterpreterBytes = 4096;
constexpr std::uint64_t maxNoteBytes = 64 * 1024;
constexpr std::uint64_t maxDynamicBytes = 256 * 1024;
constexpr std::uint64_t maxSonameBytes = 4096;
constexpr std::uint32_t maxBuildIdBytes = 256;

constexpr std::uint16_t etExec = 2;
constexpr std::uint16_t etDyn = 3;
constexpr std::uint32_t ptLoad = 1;
constexpr std::uint32_t ptDynamic = 2;
constexpr std::uint32_t ptInterp = 3;
constexpr std::uint32_t ptNote = 4;
constexpr std::uint64_t dtNull = 0;
constexpr std::uint64_t dtStrtab = 5;
constexpr std::uint64_t dtStrsz = 10;
constexpr std::uint64_t dtSoname = 14;
constexpr std::uint64_t dtFlags1 = 0x6FFFFFFB;
constexpr std::uint64_t df1Pie = 0x08000000;
constexpr std::uint32_t ntGnuBuildId = 3;

using elf::Segment;

class ElfReader {
public:
    explicit ElfReader(const Source& source) : image_(source), source_(source) {}

    std::optional<ElfFacts> read()
    {
        if (!image_.readHeader())
            return std::nullopt;
        facts_.is64 = image_.is64();
        facts_.bigEndian = image_.bigEndian();

        segments_ = image_.segments();
        for (const Segment& s : segments_) {
            if (s.type == ptInterp && facts_.interpreter.empty())
                facts_.interpreter = readInterpreter(s);
            else if (s.type == ptNote && facts_.buildId.empty())
                facts_.buildId = readBuildId(s);
        }
        bool pie = false;
        for (const Segment& s : segments_) {
            if (s.type == ptDynamic) {
                readDynamic(s, pie);
                break;
            }
        }

        const std::uint16_t type = image_.fileType();
        if (type == etExec)
            facts_.kind = ElfFacts::Kind::Executable;
        else if (type == etDyn)
            facts_.kind = dynIsProgram(pie) ? ElfFacts::Kind::Executable : ElfFacts::Kind::SharedLibrary;
        return facts_;
    }

private:
    /** A position-independent program says so in DT_FLAGS_1; older links do not, and then an
     *  interpreter without a SONAME makes a program. libc.so.6 has an interpreter (it runs and
     *  prints its version) and a SONAME: it stays a library. */
    bool dynIsProgram(bool pie) const
    {
        if (pie)
            return true;
        return !facts_.interpreter.empty() && facts_.soname.empty();
    }

    /** The segment's bytes, or nothing where it reaches past the file or beyond `limit`. */
    bool readSegment(const Segment& s, std::uint64_t limit, std::vector<unsigned char>& out) const
    {
        if (s.fileSize == 0 || s.fileSize > limit || !source_.contains(s.offset, s.fileSize))
            return false;
        out.resize(std::size_t(s.fileSize));
        return source_.read(s.offset, out.data(), out.size());
    }

    std::string readInterpreter(const Segment& s) const
    {
        std::vector<unsigned char> bytes;
        if (!readSegment(s, maxInterpreterBytes, bytes))
            return {};
        const auto nul = std::find(bytes.begin(), bytes.end(), 0);
        if (nul == bytes.end())
            return {};
        return std::string(bytes.begin(), nul);
    }

    std::string readBuildId(const Segment& s) const
    {
        std::vector<unsigned char> notes;
        if (!readSegment(s, maxNoteBytes, notes))
            return {};
        // Notes are padded to 4 bytes, or to 8 in a segment aligned so (as linkers emit the
        // property notes of 64-bit files); the descriptor and the next note start at the next
        // such boundary of the segment.
        const std::size_t align = s.align == 8 ? 8 : 4;
        auto padded = [align](std::uint64_t n) { return (n + align - 1) / align * align; };
        std::size_t at = 0;
        while (notes.size() - at >= 12) {
            const std::uint64_t nameSize = u32(notes.data() + at);
            const std::uint64_t descSize = u32(notes.data() + at + 4);
            const std::uint32_t type = u32(notes.data() + at + 8);
            const std::uint64_t nameAt = at + 12;
            const std::uint64_t descAt = padded(nameAt + nameSize);
            const std::uint64_t next = padded(descAt + descSize);
            if (descAt + descSize > notes.size())
                return {};
            if (type == ntGnuBuildId && nameSize == 4 && std::memcmp(notes.data() + nameAt, "GNU", 4) == 0) {
                if (descSize == 0 || descSize > maxBuildIdBytes)
                    return {};
                return lowerHex(notes.data() + descAt, std::size_t(descSize));
            }
            if (next >= notes.size())
                break;
            at = std::size_t(next);
        }
        return {};
    }

    void readDynamic(const Segment& s, bool& pie)
    {
        std::vector<unsigned char> entries;
        if (!readSegment(s, maxDynamicBytes, entries))
            return;
        const std::size_t entrySize = facts_.is64 ? 16 : 8;
        std::optional<std::uint64_t> strtab, strsz, soname;
        for (std::size_t at = 0; at + entrySize <= entries.size(); at += entrySize) {
            const unsigned char* p = entries.data() + at;
            const std::uint64_t tag = word(p);
            const std::uint64_t value = word(p + entrySize / 2);
            if (tag == dtNull)
                break;
            if (tag == dtStrtab)
                strtab = value;
            else if (tag == dtStrsz)
                strsz = value;
            else if (tag == dtSoname)
                soname = value;
            else if (tag == dtFlags1)
                pie = (value & df1Pie) != 0;
        }
        if (!strtab || !soname)
            return;
        std::uint64_t tableOffset = 0, tableLimit = 0;
        if (!mapAddress(*strtab, tableOffset, tableLimit))
            return;
        if (strsz)
            tableLimit = std::min(tableLimit, *strsz);
        if (*soname >= tableLimit)
            return;
        const std::uint64_t at = tableOffset + *soname;
        const std::uint64_t length = std::min({tableLimit - *soname, maxSonameBytes, source_.size() - std::min(source_.size(), at)});
        std::vector<char> name(static_cast<std::size_t>(length));
        if (length == 0 || !source_.read(at, name.data(), name.size()))
            return;
        const auto nul = std::find(name.begin(), name.end(), '\0');
        if (nul != name.end())
            facts_.soname.assign(name.begin(), nul);
    }

    /** The file offset of a virtual address, through the load segment that holds it, and how
     *  many of the segment's bytes in the file follow it. */
    bool mapAddress(std::uint64_t address, std::uint64_t& offset, std::uint64_t& limit) const
    {
        for (const Segment& s : segments_) {
            if (s.type != ptLoad || address < s.vaddr || address - s.vaddr >= s.fileSize)
                continue;
            const std::uint64_t into = address - s.vaddr;
            if (s.offset > source_.size() || into > source_.size() - s.offset)
                return false;
            offset = s.offset + into;
            limit = s.fileSize - into;
            return true;
        }
        return false;
    }

    std::uint32_t u32(const unsigned char* p) const { return image_.u32(p); }
    std::uint64_t word(const unsigned char* p) const { return image_.word(p); }

    elf::Image image_;
    const Source& source_;
    ElfFacts facts_;
    std::vector<Segment> segments_;
};

} // namespace

std::optional<ElfFacts> readElfFacts(const std::string& path)
{
    FileSource source(path);
    if (!source.isOpen())
        return std::nullopt;
    return ElfReader(source).read();
}

std::optional<ElfFacts> parseElfFacts(const unsigned char* data, std::size_t size)
{
    const MemorySource source(data, size);
    return ElfReader(source).read();
}

} // namespace platform
