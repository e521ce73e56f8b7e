// The bounds of the snapshot document reader, at their edges: nesting, string length and the
// UTF-8 a string may hold. The documents the console tools refuse are in tests/cli/BadDocuments.h.
#include "snapshot/SnapshotFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

/** A document with `extra` as one more member of the document, after its modules. */
std::string documentWithExtra(const std::string& extra)
{
    return R"({"format":"tessaly-snapshot","version":2,"createdAt":"2026-12-22T06:40:02.000+01:00",)"
           R"("comparison":false,"unreadableProcesses":0,"modules":[],"extra":)" + extra + "}";
}

/** Arrays nested so that the deepest stands `depth` levels down, counting the document's own. */
std::string arraysDown(int depth)
{
    const auto inner = static_cast<std::size_t>(depth - 1);
    return documentWithExtra(std::string(inner, '[') + std::string(inner, ']'));
}

std::string documentWithPath(const std::string& path)
{
    return R"({"format":"tessaly-snapshot","version":2,"createdAt":"2026-12-22T06:40:02.000+01:00",)"
           R"("comparison":false,"unreadableProcesses":0,"modules":[{"module":"A","usage":1,"size":1,"path":")" + path +
           R"(","fileDate":null,"processes":[]}]})";
}

std::string faultOf(const std::string& text)
{
    try {
        readSnapshotJson(text, "doc.json");
    } catch (const SnapshotFileError& e) {
        return e.what();
    }
    return {};
}

TEST(SnapshotLimits, SixtyFourLevelsAreReadAndTheSixtyFifthIsRefused)
{
    EXPECT_EQ(faultOf(arraysDown(64)), "");
    EXPECT_EQ(faultOf(arraysDown(65)).rfind("doc.json: document: nested more than 64 levels deep at offset ", 0), 0u)
        << faultOf(arraysDown(65));
}

TEST(SnapshotLimits, AStringOf64KibIsReadAndOneByteMoreIsRefused)
{
    const std::string longest(64 * 1024 - 1, 'a');
    const SnapshotDocument document = readSnapshotJson(documentWithPath("/" + longest), "doc.json");
    EXPECT_EQ(document.modules->Objects(0)->ModulePath.size(), 64u * 1024);
    EXPECT_NE(faultOf(documentWithPath("/a" + longest)).find("modules[0].path: a string longer than 64 KiB"), std::string::npos);
    // Escapes count as the bytes they stand for: 64 KiB of "\u00e9" is 128 KiB of text.
    std::string escaped;
    for (int i = 0; i < 32 * 1024; ++i)
        escaped += "\\u00e9";
    EXPECT_EQ(faultOf(documentWithPath(escaped)), "");
    EXPECT_NE(faultOf(documentWithPath(escaped + "x")).find("a string longer than 64 KiB"), std::string::npos);
}

TEST(SnapshotLimits, WellFormedUtf8IsReadAndEveryIllFormedSequenceIsRefusedWithItsOffset)
{
    struct Case {
        const char* name;
        std::string path;
        bool valid;
    };
    const Case cases[] = {
        {"two, three and four bytes", "/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"a pair of surrogates escaped", "/\\ud83d\\ude00", true},
        {"last code point", "/\xf4\x8f\xbf\xbf", true},
        {"ff fe", "/\xff\xfe", false},
        {"overlong slash", "/\xc0\xaf", false},
        {"overlong three bytes", "/\xe0\x80\xaf", false},
        {"surrogate as bytes", "/\xed\xa0\x80", false},
        {"past U+10FFFF", "/\xf4\x90\x80\x80", false},
        {"lone continuation", "/\x80", false},
        {"cut before the quote", "/\xe2\x82", false},
        {"lead then ASCII", "/\xe2x", false},
        {"escaped low half alone", "/\\udc00", false},
    };
    for (const Case& c : cases) {
        const std::string fault = faultOf(documentWithPath(c.path));
        if (c.valid) {
            EXPECT_EQ(fault, "") << c.name;
            continue;
        }
        EXPECT_EQ(fault.rfind("doc.json: modules[0].path: not valid JSON (", 0), 0u) << c.name << ": " << fault;
        EXPECT_NE(fault.find(" at offset "), std::string::npos) << c.name << ": " << fault;
    }
}

TEST(SnapshotLimits, TheFuzzersSeedsAreReadOrRefusedInOneLine)
{
    // The seeds hold the input the fuzzer once found to run the reader out of stack, as found
    // and with its stray bytes made ASCII, so that the depth is what stops it.
    const std::filesystem::path seeds = TESSALY_FUZZ_SEEDS;
    ASSERT_TRUE(std::filesystem::exists(seeds / "found-nesting-crash.json"));
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        try {
            loadSnapshotFile(entry.path().string());
        } catch (const SnapshotFileError& e) {
            const std::string fault = e.what();
            EXPECT_EQ(fault.find('\n'), std::string::npos) << fault;
            if (entry.path().filename() == "found-nesting-crash-utf8.json") {
                EXPECT_NE(fault.find("nested more than 64 levels deep"), std::string::npos) << fault;
            }
        }
    }
}

} // namespace
