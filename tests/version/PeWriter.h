#pragma once

// Small PE images (PE32 and PE32+) around test-given version trees, and temporary files
// that hold them. Shared by the tests of the version-block layer and of the version reader.

#include "version/mkversion/VersionTreeWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace pewriter {

/** One language of the version resource and the bytes stored under it. */
struct Language {
    std::uint16_t langId;
    std::vector<std::uint8_t> data;
};

struct Image {
    bool pe32plus = false;
    /** The resource type the languages are stored under: 16 is RT_VERSION, anything else hides them. */
    std::uint16_t type = 16;
    std::vector<Language> languages;
    /** When nonzero, the size the first language's data entry claims instead of its real size. */
    std::uint32_t claimedSize = 0;
};

inline void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v)
{
    out.at(at) = std::uint8_t(v);
    out.at(at + 1) = std::uint8_t(v >> 8);
}

inline void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    put16(out, at, std::uint16_t(v));
    put16(out, at + 2, std::uint16_t(v >> 16));
}

inline std::size_t alignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

/** The resource section: root → type → name 1 → the languages → their data, at `rva`. */
inline std::vector<std::uint8_t> resourceSection(const Image& image, std::uint32_t rva)
{
    const std::size_t n = image.languages.size();
    const std::size_t nameDir = 16 + 8;
    const std::size_t languageDir = nameDir + 16 + 8;
    const std::size_t dataEntries = languageDir + 16 + 8 * n;
    std::size_t data = dataEntries + 16 * n;
    std::vector<std::uint8_t> out(data);
    auto directory = [&](std::size_t at, std::size_t ids) { put16(out, at + 14, std::uint16_t(ids)); };
    directory(0, 1);
    put32(out, 16, image.type);
    put32(out, 20, 0x80000000u | std::uint32_t(nameDir));
    directory(nameDir, 1);
    put32(out, nameDir + 16, 1);
    put32(out, nameDir + 20, 0x80000000u | std::uint32_t(languageDir));
    directory(languageDir, n);
    for (std::size_t i = 0; i < n; ++i) {
        put32(out, languageDir + 16 + 8 * i, image.languages[i].langId);
        put32(out, languageDir + 20 + 8 * i, std::uint32_t(dataEntries + 16 * i));
        data = alignUp(out.size(), 4);
        out.resize(data);
        const auto& bytes = image.languages[i].data;
        out.insert(out.end(), bytes.begin(), bytes.end());
        const std::uint32_t size = i == 0 && image.claimedSize ? image.claimedSize : std::uint32_t(bytes.size());
        put32(out, dataEntries + 16 * i, rva + std::uint32_t(data));
        put32(out, dataEntries + 16 * i + 4, size);
        put32(out, dataEntries + 16 * i + 8, 1252);
    }
    return out;
}

/** A whole PE image: DOS header, NT headers, a .text and a .rsrc section. */
inline std::vector<std::uint8_t> write(const Image& image)
{
    const std::size_t ntOffset = 0x40;
    const std::size_t optionalSize = image.pe32plus ? 240 : 224;
    const std::size_t sectionTable = ntOffset + 24 + optionalSize;
    const std::uint32_t fileAlign = 0x200, textRva = 0x1000, rsrcRva = 0x2000;
    const std::size_t textOffset = alignUp(sectionTable + 2 * 40, fileAlign);
    const std::size_t rsrcOffset = textOffset + fileAlign;
    const std::vector<std::uint8_t> rsrc = resourceSection(image, rsrcRva);
    const std::size_t rsrcRaw = alignUp(rsrc.size(), fileAlign);

    std::vector<std::uint8_t> out(rsrcOffset + rsrcRaw, 0);
    out[0] = 'M';
    out[1] = 'Z';
    put32(out, 0x3C, std::uint32_t(ntOffset));
    out[ntOffset] = 'P';
    out[ntOffset + 1] = 'E';
    put16(out, ntOffset + 4, image.pe32plus ? 0x8664 : 0x014C);
    put16(out, ntOffset + 6, 2);
    put16(out, ntOffset + 20, std::uint16_t(optionalSize));
    put16(out, ntOffset + 22, 0x2102);  // executable image, DLL
    const std::size_t opt = ntOffset + 24;
    put16(out, opt, image.pe32plus ? 0x20B : 0x10B);
    const std::size_t countAt = opt + (image.pe32plus ? 108 : 92);
    put32(out, countAt, 16);
    put32(out, countAt + 4 + 2 * 8, rsrcRva);
    put32(out, countAt + 4 + 2 * 8 + 4, std::uint32_t(rsrc.size()));
    auto section = [&](std::size_t index, const char* name, std::uint32_t rva, std::size_t size, std::size_t offset) {
        const std::size_t at = sectionTable + 40 * index;
        for (std::size_t i = 0; name[i] && i < 8; ++i)
            out[at + i] = std::uint8_t(name[i]);
        put32(out, at + 8, std::uint32_t(size));
        put32(out, at + 12, rva);
        put32(out, at + 16, std::uint32_t(alignUp(size, fileAlign)));
        put32(out, at + 20, std::uint32_t(offset));
    };
    section(0, ".text", textRva, fileAlign, textOffset);
    section(1, ".rsrc", rsrcRva, rsrc.size(), rsrcOffset);
    std::copy(rsrc.begin(), rsrc.end(), out.begin() + std::ptrdiff_t(rsrcOffset));
    return out;
}

/** A PE image with one version resource under language 0409. */
inline std::vector<std::uint8_t> withVersion(const std::vector<std::uint8_t>& tree, bool pe32plus = false)
{
    Image image;
    image.pe32plus = pe32plus;
    image.languages.push_back({0x0409, tree});
    return write(image);
}

/** A file under /tmp holding given bytes, removed again when the object goes. */
class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes)
    {
        char name[] = "/tmp/tessaly-version-test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("cannot create a temporary file");
        path_ = name;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::close(fd);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace pewriter
