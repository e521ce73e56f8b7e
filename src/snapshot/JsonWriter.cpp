#include "snapshot/JsonWriter.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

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

/** The bytes at a byte from 0x80 up: a whole UTF-8 sequence, or the start of one that breaks off. */
struct Sequence {
    std::size_t length;  ///< bytes taken: the sequence, or as much of it as was well formed
    bool valid;
};

/** The first continuation byte rules out overlong forms, surrogates and what lies past U+10FFFF. */
bool firstContinues(unsigned char lead, unsigned char next)
{
    switch (lead) {
    case 0xE0: return next >= 0xA0;
    case 0xED: return next <= 0x9F;
    case 0xF0: return next >= 0x90;
    case 0xF4: return next <= 0x8F;
    default: return true;
    }
}

Sequence sequenceAt(const char* at, std::size_t left)
{
    const auto lead = static_cast<unsigned char>(at[0]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0)
        return {1, false};
    std::size_t k = 1;
    while (k < length && k < left) {
        const auto next = static_cast<unsigned char>(at[k]);
        if (next < 0x80 || next > 0xBF || (k == 1 && !firstContinues(lead, next)))
            break;
        ++k;
    }
    // Broken off, the well-formed start is one U+FFFD; the byte that broke it starts what follows.
    return {k, k == length};
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

} // namespace

namespace json {

std::string_view wellFormed(std::string_view text, std::string& scratch)
{
    std::size_t i = 0;
    bool replaced = false;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            if (replaced)
                scratch += text[i];
            ++i;
            continue;
        }
        const Sequence sequence = sequenceAt(text.data() + i, text.size() - i);
        if (!sequence.valid && !replaced) {
            scratch.assign(text.substr(0, i));
            replaced = true;
        }
        if (replaced)
            scratch.append(sequence.valid ? text.substr(i, sequence.length) : kReplacement);
        i += sequence.length;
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

    /** Notes that a control character was met, which RapidJSON writes as a \\u escape. */
    void noteControl() { control_ = true; }
    /** Whether one was met since the last question. */
    bool takeControl() { return std::exchange(control_, false); }

private:
    std::string* text_;
    std::size_t used_;
    bool control_ = false;
};

// RapidJSON reserves room before it writes a value; found by argument lookup, these take its
// reservation and write without a check of their own.
inline void PutReserve(Sink& sink, std::size_t count) { sink.reserve(count); }
inline void PutUnsafe(Sink& sink, char c) { sink.putUnsafe(c); }

} // namespace

namespace rapidjson {

// As RapidJSON does for its own string buffer: the run of a string that needs no escape is
// copied at once, not a byte at a time, and its bytes from 0x80 up are checked as UTF-8 on the
// way (an ill-formed sequence is written as U+FFFD; RapidJSON has reserved six bytes a byte).
template <>
inline bool Writer<Sink>::ScanWriteUnescapedString(StringStream& is, size_t length)
{
    const char* at = is.src_;
    const char* const end = is.head_ + length;
    for (;;) {
        const std::size_t run = runWithout(
            at, static_cast<std::size_t>(end - at),
            [](std::uint64_t w) { return ((w & kHighs) | below(w, 0x20) | equal(w, '"') | equal(w, '\\')) != 0; },
            [](unsigned char c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; });
        os_->appendUnsafe(at, run);
        at += run;
        if (at == end || static_cast<unsigned char>(*at) < 0x80)
            break;
        const Sequence sequence = sequenceAt(at, static_cast<std::size_t>(end - at));
        if (sequence.valid)
            os_->appendUnsafe(at, sequence.length);
        else
            os_->appendUnsafe(kReplacement.data(), kReplacement.size());
        at += sequence.length;
    }
    if (at < end && static_cast<unsigned char>(*at) < 0x20)
        os_->noteControl();
    is.src_ = at;
    return at < end;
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
    std::string buffer;  // what is not yet sent to the stream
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
    const auto length = static_cast<rapidjson::SizeType>(value.size());
    const std::size_t from = sink.size();
    write([&](auto& w) { isKey ? w.Key(value.data(), length) : w.String(value.data(), length); });
    if (sink.takeControl())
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

JsonWriter& JsonWriter::unsignedInteger(std::uint64_t value)
{
    impl_->write([&](auto& w) { w.Uint64(value); });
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
