// The version-block layer's cost: a file without a block must cost little more than opening
// it and reading its headers; files with a block are measured by size query and full load.
#include "platform/VersionBlock.h"
#include "version/Version.h"

#include "PeWriter.h"

#include <benchmark/benchmark.h>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The directory is scanned once, on the first call. The benchmarks make that call before their
// timed loop, so the scan is never measured and they all see the same list in the same order.
const std::vector<std::string>& libraryFiles()
{
    // With the error code passed in, a directory that cannot be opened gives an empty list instead
    // of an exception.
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu", ec)) {
            // is_regular_file follows links, so links need their own test: a library reached
            // through several link names counts once, under its real file.
            if (entry.is_regular_file(ec) && !entry.is_symlink(ec))
                out.push_back(entry.path().string());
        }
        return out;
    }();
    return files;
}

/** Generated PE files in a temporary directory, removed when the program ends. */
class PeFiles {
public:
    PeFiles()
    {
        versiontree::Fixed fixed;
        fixed.fileVersionMS = 0x00010002;
        fixed.fileOS = 4;
        fixed.fileType = 2;
        for (int i = 0; i < 64; ++i) {
            std::vector<std::pair<std::string, std::string>> entries{
                {"CompanyName", "Example Ltd"}, {"FileDescription", "Library number " + std::to_string(i)},
                {"ProductName", "Example"},     {"ProductVersion", "1.2"},
                {"LegalCopyright", "Copyright (C) 2026 Example Ltd"}};
            // The string table's key spells the translation pair in hex: 040904E4 is 0x0409
            // followed by 0x04E4. Change both together.
            const auto tree = versiontree::versionInfo(&fixed, {{"040904E4", entries}}, {{0x0409, 0x04E4}});
            // The flag alternates, so 32 of the 64 files are written each way.
            files_.push_back(std::make_unique<pewriter::TempFile>(pewriter::withVersion(tree, i % 2 == 1)));
        }
    }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const auto& f : files_)
            out.push_back(f->path());
        return out;
    }

private:
    // Owns the files on disk: the strings from paths() name existing files only while this object
    // lives.
    std::vector<std::unique_ptr<pewriter::TempFile>> files_;
};

const std::vector<std::string>& peFiles()
{
    // Must be static and come first: a plain local would remove the files on return, leaving paths
    // to nothing.
    static const PeFiles files;
    static const std::vector<std::string> paths = files.paths();
    return paths;
}

// The floor for the other library benchmarks: one open, one short read and one close per file.
void BM_BareOpenRead64(benchmark::State& state)
{
    const auto& files = libraryFiles();
    unsigned char head[64];
    for (auto _ : state) {
        for (const auto& f : files) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                benchmark::DoNotOptimize(::read(fd, head, sizeof head));
                ::close(fd);
            }
        }
    }
    // Items are files, so rates compare between lists of different length: 10 iterations over 64
    // files make 640 items.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}
BENCHMARK(BM_BareOpenRead64)->Unit(benchmark::kMillisecond);

// What any reader must do to learn that an ELF file has no such section: its header, its
// section table and the table's names, nothing parsed.
void BM_OpenReadElfSectionTable(benchmark::State& state)
{
    const auto& files = libraryFiles();
    // Kept outside the loop so that its memory is reused; it allocates again only for a larger
    // table than any before.
    std::vector<unsigned char> table;
    for (auto _ : state) {
        for (const auto& f : files) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            Elf64_Ehdr header{};
            // A short read, another ELF class or another entry size skips the table but still
            // reaches the close below.
            if (::read(fd, &header, sizeof header) == ssize_t(sizeof header) && header.e_ident[EI_CLASS] == ELFCLASS64 &&
                header.e_shnum > 0 && header.e_shentsize == sizeof(Elf64_Shdr)) {
                table.resize(std::size_t(header.e_shnum) * sizeof(Elf64_Shdr));
                // The table must arrive whole and the name index lie inside it, or the copy below
                // would read past the buffer. With 30 sections the table is 1920 bytes and the
                // last valid index is 29.
                if (::pread(fd, table.data(), table.size(), off_t(header.e_shoff)) == ssize_t(table.size()) &&
                    header.e_shstrndx < header.e_shnum) {
                    Elf64_Shdr names{};
                    std::memcpy(&names, table.data() + header.e_shstrndx * sizeof(Elf64_Shdr), sizeof names);
                    // The size comes from the file, so it is capped at 65536 bytes: 300 bytes of
                    // names are read whole, a larger section only up to the cap.
                    std::vector<char> text(std::min<std::size_t>(names.sh_size, 1 << 16));
                    benchmark::DoNotOptimize(::pread(fd, text.data(), text.size(), off_t(names.sh_offset)));
                }
            }
            ::close(fd);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}
BENCHMARK(BM_OpenReadElfSectionTable)->Unit(benchmark::kMillisecond);

void BM_FileVersionInfoSize_Libraries(benchmark::State& state)
{
    const auto& files = libraryFiles();
    std::size_t withBlock = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports files with a block in one pass, not that
        // number times the iterations.
        withBlock = 0;
        for (const auto& f : files)
            withBlock += platform::fileVersionInfoSize(f) != 0;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
    state.counters["files"] = double(files.size());
    state.counters["withBlock"] = double(withBlock);
}
BENCHMARK(BM_FileVersionInfoSize_Libraries)->Unit(benchmark::kMillisecond);

void BM_FileVersionInfoSize_Pe(benchmark::State& state)
{
    const auto& files = peFiles();
    for (auto _ : state) {
        for (const auto& f : files)
            benchmark::DoNotOptimize(platform::fileVersionInfoSize(f));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}
BENCHMARK(BM_FileVersionInfoSize_Pe)->Unit(benchmark::kMicrosecond);

void BM_TVersionResourceLoad_Pe(benchmark::State& state)
{
    const auto& files = peFiles();
    // One object serves all the files, so its construction is not timed, while switching it to
    // each file is.
    TVersionResource vr;
    for (auto _ : state) {
        for (const auto& f : files) {
            vr.SetFileName(f);
            benchmark::DoNotOptimize(vr.VersionInfo()->CompanyName.data());
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}
BENCHMARK(BM_TVersionResourceLoad_Pe)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
