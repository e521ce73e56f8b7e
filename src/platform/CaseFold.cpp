/*
 * Compares, hashes and folds UTF-8 keys without regard to case, one code point at a time.
 * FoldedBytes decodes, folds and encodes again, and all three functions read from it; comparing
 * and hashing first run through the ASCII prefix by a shorter way that yields the same bytes. Keys
 * that compare equal therefore have the same fold and the same hash. Bytes that are not valid
 * UTF-8 pass through unchanged.
 */
#include "platform/CaseFold.h"
#include "platform/KeyCompare.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace platform {
namespace {

// A code point folds to exactly one other, so an encoded fold fits the four bytes of FoldedBytes.
struct FoldPair {
    char32_t code;
    char32_t fold;
};

// Rows must ascend by code, since foldCodePoint searches by halves and could miss a row out of
// order.
constexpr FoldPair kFolds[] = {
#include "platform/CaseFoldTable.inc"
};

constexpr unsigned char asciiFold(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

char32_t foldCodePoint(char32_t c) noexcept
{
    const auto it = std::lower_bound(std::begin(kFolds), std::end(kFolds), c,
                                     [](const FoldPair& p, char32_t v) { return p.code < v; });
    // The search stops at the first row not below c, which may belong to a greater code point;
    // without its own row, c folds to itself.
    return (it != std::end(kFolds) && it->code == c) ? it->fold : c;
}

/**
 * Decodes one UTF-8 sequence at `s[i]`. Returns its length, or 0 when the bytes there are not
 * valid UTF-8 (overlong, surrogate, beyond U+10FFFF or cut short): such a byte stands for itself.
 */
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& out) noexcept
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        // Continuation bytes, C0 and C1 (overlong forms only) and F5 to FF (beyond U+10FFFF)
        // cannot start a sequence.
        return 0;
    }
    // Callers keep i below s.size(), so the subtraction cannot wrap.
    if (s.size() - i < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out = cp;
    return len;
}

/** Hands out the bytes of a key's fold one at a time, without building the fold. */
class FoldedBytes {
public:
    // `from` must be the start of a sequence, and the key's bytes must outlive this object, which
    // holds only a view.
    FoldedBytes(std::string_view key, std::size_t from) : key_(key), pos_(from) {}

    /** The next byte of the fold, or -1 at its end. */
    int next() noexcept
    {
        if (bufPos_ == bufLen_) {
            if (pos_ >= key_.size())
                return -1;
            char32_t cp;
            const auto len = decodeUtf8(key_, pos_, cp);
            if (len == 0) {
                buf_[0] = static_cast<unsigned char>(key_[pos_]);
                bufLen_ = 1;
                // Steps over one byte only, so a valid sequence right after a bad byte is still
                // decoded.
                ++pos_;
            } else {
                bufLen_ = encodeUtf8(len == 1 ? asciiFold(static_cast<unsigned char>(cp)) : foldCodePoint(cp), buf_);
                pos_ += len;
            }
            bufPos_ = 0;
        }
        return buf_[bufPos_++];
    }

private:
    std::string_view key_;
    std::size_t pos_;
    unsigned char buf_[4] = {};
    std::size_t bufLen_ = 0;
    std::size_t bufPos_ = 0;
};

} // namespace

int compareFoldedKeys(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        // From here a fold may differ in length from its source, so equal positions no longer
        // correspond.
        if ((ca | cb) & 0x80)
            break;
        const auto fa = asciiFold(ca);
        const auto fb = asciiFold(cb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    // The shorter key matches the start of the longer and sorts first: "ab" comes before "ABC".
    if (i == n)
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);

    // Beyond the ASCII prefix both folds are compared byte by byte; the prefix folded equal.
    FoldedBytes fa(a, i);
    FoldedBytes fb(b, i);
    for (;;) {
        const int x = fa.next();
        const int y = fb.next();
        // The -1 of an ended key is below every byte, so the key whose fold ends first sorts
        // first.
        if (x != y)
            return x < y ? -1 : 1;
        if (x < 0)
            return 0;
    }
}

std::size_t hashFold(std::string_view key) noexcept
{
    // FNV-1a over the bytes of the fold.
    std::uint64_t h = 14695981039346656037ull;
    std::size_t i = 0;
    for (; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (c & 0x80)
            break;
        // Must hash the same bytes FoldedBytes would give, or equal keys could hash differently.
        h = (h ^ asciiFold(c)) * 1099511628211ull;
    }
    if (i < key.size()) {
        FoldedBytes rest(key, i);
        for (int b = rest.next(); b >= 0; b = rest.next())
            h = (h ^ static_cast<unsigned>(b)) * 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

std::string foldKey(std::string_view key)
{
    std::string out;
    // Only a first estimate, as the fold can be longer or shorter than the key.
    out.reserve(key.size());
    FoldedBytes folded(key, 0);
    for (int b = folded.next(); b >= 0; b = folded.next())
        out.push_back(static_cast<char>(b));
    return out;
}

} // namespace platform
