#include "platform/KeyCompare.h"

#include "platform/Utf8.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

bool isAscii(std::string_view s) noexcept
{
    for (const char c : s) {
        if (static_cast<unsigned char>(c) & 0x80)
            return false;
    }
    return true;
}

/**
 * The key as UTF-16. A byte that is no part of valid UTF-8 (0x80 and above) stands for itself,
 * as a code point of the private use area (U+F700 and the byte), so that keys of other bytes
 * never compare equal.
 */
std::wstring wide(std::string_view s)
{
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = utf8SequenceLength(s, i);
        const auto lead = static_cast<unsigned char>(s[i]);
        if (length == 0) {
            out.push_back(static_cast<wchar_t>(0xF700 + lead));
            ++i;
            continue;
        }
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        i += length;
    }
    return out;
}

int fromCompareResult(int result) noexcept
{
    return result == CSTR_LESS_THAN ? -1 : (result == CSTR_GREATER_THAN ? 1 : 0);
}

/** The locale's sort key of a key, case ignored: two keys compare equal exactly when these are equal. */
std::string sortKey(std::string_view key)
{
    const std::wstring w = wide(key);
    if (w.empty())
        return {};
    const int n = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, w.data(),
                               static_cast<int>(w.size()), nullptr, 0);
    if (n <= 0)
        return std::string(key);
    std::string out(static_cast<std::size_t>(n), '\0');
    LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, w.data(), static_cast<int>(w.size()),
                 reinterpret_cast<LPWSTR>(out.data()), n);
    // The key ends in its NUL, which every key shares.
    if (!out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

} // namespace

// Tessaly's texts are UTF-8, and so is its process code page (its manifest says so). Keys of
// ASCII text, which every module and file name of Windows is, go to CompareStringA as they stand;
// for other keys CompareStringA would read the bytes in the locale's own code page rather than
// the process's, so they go through the wide form of the same comparison.
int compareKeys(std::string_view a, std::string_view b) noexcept
{
    if (isAscii(a) && isAscii(b))
        return fromCompareResult(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                                                static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())));
    try {
        const std::wstring wa = wide(a);
        const std::wstring wb = wide(b);
        return fromCompareResult(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.data(),
                                                static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size())));
    } catch (...) {
        // Out of memory: the bytes decide, which is still a consistent order.
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
}

std::size_t hashFoldedKey(std::string_view key) noexcept
{
    std::string folded;
    try {
        folded = sortKey(key);
    } catch (...) {
        return 0;
    }
    // FNV-1a over the sort key.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : folded)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

} // namespace platform
