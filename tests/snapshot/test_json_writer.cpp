// The project's JSON writer against an independent library's dump: the same bytes in both
// layouts, into a string and streamed in blocks, for every kind of value and text.
#include "snapshot/JsonWriter.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;

const std::vector<std::string> kTexts = {
    "", "plain", "quote \" and backslash \\", "a backslash before u: \\u0041", std::string("controls \x01\x0b\x1f\t\n\b\f\r\x7f", 17),
    "caf\xC3\xA9 \xF0\x9F\x98\x80", "lone \x80 and \xFF", "cut at the end \xE2\x82", "cut \xE2\x82" "A in the middle",
    "overlong \xC0\xAF", "surrogate \xED\xA0\x80", "past the last \xF4\x90\x80\x80", std::string("nul \0 inside", 13),
    "twelve bytes", "sixteen bytes!!!", "/usr/lib/x86_64-linux-gnu/libssl.so.3 (deleted)",
};

/** Writes the same document with the writer and builds it as the library's tree. */
template <class Out>
void writeBoth(Out& out, ordered_json& tree, int copies)
{
    out.beginObject();
    tree = ordered_json::object();
    out.member("count", copies);
    tree["count"] = copies;
    out.member("most", std::numeric_limits<std::int64_t>::max());
    tree["most"] = std::numeric_limits<std::int64_t>::max();
    out.member("least", std::numeric_limits<std::int64_t>::min());
    tree["least"] = std::numeric_limits<std::int64_t>::min();
    out.member("pid", std::uint32_t{4000000000u});
    tree["pid"] = std::uint32_t{4000000000u};
    out.member("bytes", std::numeric_limits<std::uint64_t>::max());
    tree["bytes"] = std::numeric_limits<std::uint64_t>::max();
    out.member("yes", true).member("no", false);
    tree["yes"] = true;
    tree["no"] = false;
    out.key("nothing").null();
    tree["nothing"] = nullptr;
    out.key("emptyArray").beginArray().endArray();
    tree["emptyArray"] = ordered_json::array();
    out.key("emptyObject").beginObject().endObject();
    tree["emptyObject"] = ordered_json::object();
    out.key("texts").beginArray();
    ordered_json texts = ordered_json::array();
    for (int copy = 0; copy < copies; ++copy) {
        for (const std::string& text : kTexts) {
            out.beginObject().member(text, text).key("nested").beginArray().string(text).integer(-copy).endArray().endObject();
            texts.push_back({{text, text}, {"nested", {text, -copy}}});
        }
    }
    tree["texts"] = std::move(texts);
    out.endArray();
    out.endObject();
}

TEST(JsonWriter, WritesTheBytesOfTheLibrarysDumpInBothLayouts)
{
    // One copy of the texts, and enough copies that the streamed text goes out in many blocks.
    for (int copies : {1, 600}) {
        for (const auto layout : {JsonWriter::Layout::Indented, JsonWriter::Layout::OneLine}) {
            const int indent = layout == JsonWriter::Layout::Indented ? 1 : -1;
            ordered_json tree;
            std::string text = "kept: ";
            {
                JsonWriter out(text, layout);
                writeBoth(out, tree, copies);
            }
            const std::string expected = tree.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
            EXPECT_EQ(text, "kept: " + expected) << copies << " copies, indent " << indent;

            std::ostringstream stream;
            {
                JsonWriter out(stream, layout);
                writeBoth(out, tree, copies);
            }
            EXPECT_EQ(stream.str(), expected) << copies << " copies, indent " << indent;
            if (copies > 1) {
                EXPECT_GT(expected.size(), 4u * 64 * 1024) << "the stream case must span several blocks";
            }
        }
    }
}

TEST(JsonWriter, WhatItWritesIsValidJsonThatReadsBackAsWellFormedText)
{
    for (const std::string& text : kTexts) {
        std::string out;
        JsonWriter(out, JsonWriter::Layout::OneLine).beginArray().string(text).endArray();
        const auto back = nlohmann::json::parse(out);  // throws on anything that is not valid JSON or UTF-8
        std::string scratch;
        EXPECT_EQ(back[0].get<std::string>(), std::string(json::wellFormed(text, scratch))) << text;
    }
}

TEST(JsonWriter, WellFormedKeepsUtf8AndReplacesEachIllFormedSequenceOnce)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\xE2\x82", "a\xEF\xBF\xBD"},              // cut at the end: one replacement
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},        // the byte that broke the sequence is kept
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // no overlong forms
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // no surrogates
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string scratch;
        EXPECT_EQ(std::string(json::wellFormed(c.in, scratch)), c.out) << c.in;
    }
}

} // namespace
