/*
 * Writes two small `.md5sums` files into a temporary dpkg-like folder and asks `PackageChecksums`
 * for sums by package and absolute path. One table holds both the hits and the misses, and a
 * single object answers it all, so earlier lookups must not disturb later ones.
 */
#include "platform/PackageChecksums.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

class PackageSums : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tessaly-sums-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PackageSums, MatchedThroughMergedUsr)
{
    fs::create_directories(dir_ / "info");
    // The middle line has no valid digest: it must yield no sum, yet the line after it must still
    // be read.
    std::ofstream(dir_ / "info" / "zlib1g:amd64.md5sums") << "c7c774d91213e966a04b2e51c787be23  lib/x86_64-linux-gnu/libz.so.1.2.13\n"
                                                              "nothex  usr/share/doc/zlib1g/x\n"
                                                              "b46797e4e48336c9dbfe95eb2454fe57  usr/share/doc/zlib1g/changelog.gz\n";
    std::ofstream(dir_ / "info" / "bash.md5sums") << "0123456789abcdef0123456789abcdef  bin/bash";
    platform::PackageChecksums sums(dir_.string());
    // The files list paths without the leading slash. `/usr/lib` and `/lib` name the same file
    // here, but `/share` does not stand for `/usr/share`. `bash:amd64` falls back to the file
    // named plain `bash`.
    const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
        {"zlib1g:amd64", "/usr/lib/x86_64-linux-gnu/libz.so.1.2.13", "c7c774d91213e966a04b2e51c787be23"},
        {"zlib1g:amd64", "/lib/x86_64-linux-gnu/libz.so.1.2.13", "c7c774d91213e966a04b2e51c787be23"},
        {"zlib1g:amd64", "/usr/share/doc/zlib1g/changelog.gz", "b46797e4e48336c9dbfe95eb2454fe57"},
        {"zlib1g:amd64", "/share/doc/zlib1g/changelog.gz", std::nullopt},
        {"zlib1g:amd64", "/usr/share/doc/zlib1g/x", std::nullopt},
        {"bash:amd64", "/usr/bin/bash", "0123456789abcdef0123456789abcdef"},
        {"coreutils", "/usr/bin/sleep", std::nullopt},
        {"../../etc/passwd", "/x", std::nullopt},
    };
    for (const auto& [package, path, sum] : cases)
        EXPECT_EQ(sums.md5(package, path), sum) << package << " " << path;
}

} // namespace
