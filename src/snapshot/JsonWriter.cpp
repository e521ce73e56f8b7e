#include "snapshot/JsonWriter.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Eight bytes at a time: whether any byte of a word is below n (n at most 0x80), or is b.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
inline std::uint64_t below(std::uint64_t w, unsigned n) { return (w - kOnes * n) & ~w & kHighs; }
inline std::uint64_t equal(std::uint64_t w, unsigned b) { return below(w ^ (kOnes * b), 1); }

inline std::uint64_t word(const char* at)
{
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

/** The length of the start of `text` whose bytes satisfy none of `stop`, a word and a byte test. */
template <class WordStop, class ByteStop>
std::size_t runWithout(const char* text, std::size_t length, WordStop wordStop, ByteStop byteStop)
{
    std::size_t i = 0;
    while (i + 8 <= length && !wordStop(word(text + i)))
        i += 8;
    while (i < length && !byteStop(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

} // namespace

namespace json {
namespace {

/** The bytes that may follow `lead` as its first continuation byte, or none for a byte that leads nothing. */
bool continues(unsigned char lead, unsigned char next, std::size_t position)
{
    if (next < 0x80 || next > 0xBF)
        return false;
    if (position > 1)
        return true;
    // The first continuation byte rules out overlong forms, surrogates and what lies past U+10FFFF.
    switch (lead) {
    case 0xE0: return next >= 0xA0;
    case 0xED: return next <= 0x9F;
    case 0xF0: return next >= 0x90;
    case 0xF4: return next <= 0x8F;
    default: return true;
    }
}

std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

std::string_view wellFormed(std::string_view text, std::string& scratch)
{
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    if (i == text.size())
        return text;
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    bool replaced = false;
    scratch.assign(text.substr(0, i));
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = sequenceLength(lead);
        std::size_t k = 1;
        while (length > 1 && k < length && i + k < text.size() && continues(lead, static_cast<unsigned char>(text[i + k]), k))
            ++k;
        if (length != 0 && k == length) {
            scratch.append(text.substr(i, length));
            i += length;
            continue;
        }
        // The longest start of a sequence that could have gone on is one U+FFFD; the byte that
        // broke it is read again, as the start of what follows.
        replaced = true;
        scratch.append(replacement);
        i += k;
    }
    return replaced ? std::string_view(scratch) : text;
}

} // namespace json

namespace {

/**
 * RapidJSON's output stream: appends to a string. The string is grown ahead and written
 * through a pointer, as RapidJSON reserves room for each value before it writes it; settle()
 * cuts it to what was written.
 */
class Sink {
public:
    using Ch = char;
    explicit Sink(std::string& text) : text_(&text), used_(text.size()) {}

    void reserve(std::size_t count)
    {
        if (text_->size() - used_ < count)
            text_->resize(std::max(used_ + count, 2 * text_->size() + 256));
    }
    void putUnsafe(char c) { (*text_)[used_++] = c; }
    /** Bytes RapidJSON has reserved room for. */
    void appendUnsafe(const char* bytes, std::size_t count)
    {
        std::memcpy(text_->data() + used_, bytes, count);
        used_ += count;
    }
    void Put(char c)
    {
        reserve(1);
        putUnsafe(c);
    }
    void Flush() {}

    /** The text as written so far, without the room grown ahead. */
    std::string& settle()
    {
        text_->resize(used_);
        return *text_;
    }
    std::size_t size() const { return used_; }

private:
    std::string* text_;
    std::size_t used_;
};

// RapidJSON reserves room before it writes a value; found by argument lookup, these take its
// reservation and write without a check of their own.
inline void PutReserve(Sink& sink, std::size_t count) { sink.reserve(count); }
inline void PutUnsafe(Sink& sink, char c) { sink.putUnsafe(c); }

} // namespace

namespace rapidjson {

// As RapidJSON does for its own string buffer: the run of a string that needs no escape is
// copied at once, not a byte at a time. Bytes from 0x80 up are UTF-8 already.
template <>
inline bool Writer<Sink>::ScanWriteUnescapedString(StringStream& is, size_t length)
{
    const char* const start = is.src_;
    const char* const end = is.head_ + length;
    const std::size_t run = runWithout(
        start, static_cast<std::size_t>(end - start),
        [](std::uint64_t w) { return (below(w, 0x20) | equal(w, '"') | equal(w, '\\')) != 0; },
        [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; });
    os_->appendUnsafe(start, run);
    is.src_ = start + run;
    return is.src_ < end;
}

} // namespace rapidjson

namespace {

/** Writes the hex digits of the \u escapes in `text` from `from` on in lower case, as documents always had them. */
void lowerEscapes(std::string& text, std::size_t from)
{
    for (std::size_t i = from; i + 1 < text.size(); ++i) {
        if (text[i] != '\\')
            continue;
        if (text[i + 1] == 'u')
            for (std::size_t k = i + 2; k < i + 6 && k < text.size(); ++k)
                if (text[k] >= 'A' && text[k] <= 'F')
                    text[k] = static_cast<char>(text[k] - 'A' + 'a');
        ++i;  // the escaped character is not the start of another escape
    }
}

constexpr std::size_t kBlock = 64 * 1024;

} // namespace

struct JsonWriter::Impl {
    Impl(std::string& text, Layout layout) : sink(text) { setUp(layout); }
    Impl(std::ostream& out, Layout layout) : stream(&out), sink(buffer) { setUp(layout); }

    void setUp(Layout layout)
    {
        if (layout == Layout::Indented) {
            indented.emplace(sink);
            indented->SetIndent(' ', 1);
        } else {
            oneLine.emplace(sink);
        }
    }

    template <class F>
    void write(F&& f)
    {
        if (indented)
            f(*indented);
        else
            f(*oneLine);
    }

    /** A string or a key. */
    void text(std::string_view value, bool isKey);

    void flushSometimes()
    {
        if (stream != nullptr && sink.size() >= kBlock)
            flush();
    }

    /** Settles the text; sends it to the stream, where there is one. */
    void flush()
    {
        sink.settle();
        if (stream != nullptr && !buffer.empty()) {
            stream->write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
            sink = Sink(buffer);
        }
    }

    std::ostream* stream = nullptr;
    std::string buffer;   // what is not yet sent to the stream
    std::string scratch;  // a text made well-formed
    Sink sink;
    std::optional<rapidjson::PrettyWriter<Sink>> indented;
    std::optional<rapidjson::Writer<Sink>> oneLine;
};

JsonWriter::JsonWriter(std::string& text, Layout layout) : impl_(std::make_unique<Impl>(text, layout)) {}

JsonWriter::JsonWriter(std::ostream& stream, Layout layout) : impl_(std::make_unique<Impl>(stream, layout)) {}

JsonWriter::~JsonWriter() { finish(); }

JsonWriter& JsonWriter::beginObject()
{
    impl_->write([](auto& w) { w.StartObject(); });
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    impl_->write([](auto& w) { w.EndObject(); });
    impl_->flushSometimes();
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    impl_->write([](auto& w) { w.StartArray(); });
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    impl_->write([](auto& w) { w.EndArray(); });
    impl_->flushSometimes();
    return *this;
}

void JsonWriter::Impl::text(std::string_view value, bool isKey)
{
    // One look at every byte tells whether the text needs more: a check of its UTF-8, or
    // escapes put in lower case afterwards.
    bool control = false, wide = false;
    const std::size_t plain = runWithout(
        value.data(), value.size(), [](std::uint64_t w) { return ((w & kHighs) | below(w, 0x20)) != 0; },
        [](unsigned char c) { return c < 0x20 || c >= 0x80; });
    for (std::size_t i = plain; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        control |= c < 0x20;
        wide |= c >= 0x80;
    }
    const std::string_view text = wide ? json::wellFormed(value, scratch) : value;
    const auto length = static_cast<rapidjson::SizeType>(text.size());
    const std::size_t from = sink.size();
    write([&](auto& w) { isKey ? w.Key(text.data(), length) : w.String(text.data(), length); });
    if (control)
        lowerEscapes(sink.settle(), from);
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    impl_->text(name, true);
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view value)
{
    impl_->text(value, false);
    impl_->flushSometimes();
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value)
{
    impl_->write([&](auto& w) { w.Int64(value); });
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value)
{
    impl_->write([&](auto& w) { w.Bool(value); });
    return *this;
}

JsonWriter& JsonWriter::null()
{
    impl_->write([](auto& w) { w.Null(); });
    return *this;
}

void JsonWriter::finish() { impl_->flush(); }
