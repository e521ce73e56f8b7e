#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

/**
 * The one way Tessaly writes JSON: RapidJSON's streaming writer (the reader's library), with no
 * tree in between. Every document comes out as documents always have: members in the order
 * they are written, an indent of one blank (or all on one line), `\u` escapes in lower case,
 * and text that is not UTF-8 (Linux paths are bytes) written with U+FFFD for each ill-formed
 * sequence, so the output is always valid JSON.
 *
 *     std::string text;
 *     JsonWriter out(text);
 *     out.beginObject();
 *     out.member("format", "tessaly-stale");
 *     out.member("version", 1);
 *     out.key("libraries").beginArray();
 *     ...
 *     out.endArray();
 *     out.endObject();
 *     out.finish();      // `text` holds the document, without a final newline
 *
 * The text is complete once finish() is called or the writer is gone: written into a string,
 * the string is grown ahead of the text; written to a std::ostream, the text goes out in
 * blocks as it grows.
 */
class JsonWriter {
public:
    enum class Layout {
        Indented,  ///< one member or element per line, indented by one blank a level
        OneLine,   ///< no blank and no line break, for one record per line
    };

    /** Writes into `text`, after what it holds. */
    explicit JsonWriter(std::string& text, Layout layout = Layout::Indented);
    /** Writes to `stream`, a block at a time. */
    explicit JsonWriter(std::ostream& stream, Layout layout = Layout::Indented);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view value);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& unsignedInteger(std::uint64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    /** A string, or null where there is none. */
    JsonWriter& optional(const std::optional<std::string>& value) { return value ? string(*value) : null(); }
    /** A string, or null where it is empty. */
    JsonWriter& stringOrNull(std::string_view value) { return value.empty() ? null() : string(value); }

    /** A member of an object: its name and its value. */
    JsonWriter& member(std::string_view name, std::string_view value) { return key(name).string(value); }
    JsonWriter& member(std::string_view name, const char* value) { return key(name).string(value); }
    JsonWriter& member(std::string_view name, const std::string& value) { return key(name).string(value); }
    JsonWriter& member(std::string_view name, bool value) { return key(name).boolean(value); }
    template <class Int, class = std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>>
    JsonWriter& member(std::string_view name, Int value)
    {
        if constexpr (std::is_unsigned_v<Int>)
            return key(name).unsignedInteger(value);
        else
            return key(name).integer(value);
    }

    /** Completes the text: cuts the string to it, or sends what is left to the stream. */
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace json {

/** `text` where it is UTF-8; otherwise its copy in `scratch`, each ill-formed sequence U+FFFD. */
std::string_view wellFormed(std::string_view text, std::string& scratch);

} // namespace json
