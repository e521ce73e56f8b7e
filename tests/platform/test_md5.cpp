/*
 * Checks the MD5 code in three steps that lean on each other. Fixed digests pin down `md5Hex`,
 * which then serves as the reference for the incremental `update`/`finishHex` pair and for
 * `md5OfFile`. The file test works in a folder of its own, made before it and removed with its
 * contents afterwards.
 */
#include "platform/Md5.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <tuple>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// MD5 appends one marker byte and an 8-byte length: 55 + 1 + 8 fills a 64-byte block exactly,
// while 56 bytes spill into a second.
TEST(Md5, KnownVectors)
{
    // RFC 1321, appendix A.5, and the lengths around the 56-byte padding edge.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(platform::md5Hex(text), digest) << text.size() << " bytes";
}

TEST(Md5, PiecesGiveTheSameDigestAsTheWhole)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += char('a' + i % 26);
    // Sizes just below, at and above 64 shift the block edge within a piece. The last piece is cut
    // to what is left: with 999, a single byte.
    for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 999u}) {
        platform::Md5 md5;
        for (std::size_t at = 0; at < text.size(); at += piece)
            md5.update(text.data() + at, std::min(piece, text.size() - at));
        EXPECT_EQ(md5.finishHex(), platform::md5Hex(text)) << piece;
    }
}

class Md5File : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tessaly-md5-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(Md5File, FileOfSeveralPiecesAndWhatIsNoFile)
{
    std::string text(200000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char(i * 7);
    // The temporary stream closes at the end of the statement, so the bytes are on file before
    // they are hashed.
    std::ofstream(dir_ / "big", std::ios::binary) << text;
    EXPECT_EQ(platform::md5OfFile((dir_ / "big").string()), platform::md5Hex(text));
    std::ofstream(dir_ / "empty", std::ios::binary).flush();
    EXPECT_EQ(platform::md5OfFile((dir_ / "empty").string()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(platform::md5OfFile((dir_ / "missing").string()));
    EXPECT_FALSE(platform::md5OfFile(dir_.string())) << "a folder";
#ifndef _WIN32
    // A plain open for reading would block here until a writer came.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(platform::md5OfFile((dir_ / "fifo").string())) << "a FIFO nobody writes must not hang";
#endif
}

} // namespace
