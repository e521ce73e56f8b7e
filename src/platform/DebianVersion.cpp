/*
 * Orders two version strings by cutting each into epoch, upstream and revision and comparing these
 * in turn, the first difference deciding. Digit runs of the upstream and revision are compared in
 * place, not converted, so no length of run can overflow. The parts are views into the caller's
 * text and must not outlive it.
 */
#include "platform/DebianVersion.h"

#include <cstdint>

namespace platform {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/** A character's weight in a non-digit run: `~` lowest, then the end, letters, then the rest. */
int order(char c)
{
    if (isLetter(c))
        return static_cast<unsigned char>(c);
    if (c == '~')
        return -1;
    if (c == 0)
        return 0;
    return static_cast<unsigned char>(c) + 256;
}

int comparePart(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        int firstDifference = 0;
        // A side that stands at a digit or at its end weighs 0 here, so "1.0~rc1" sorts before
        // "1.0" (-1 against 0) and "1.0a" after it (97 against 0).
        while ((i < a.size() && !isDigit(a[i])) || (j < b.size() && !isDigit(b[j]))) {
            const int ac = order(i < a.size() && !isDigit(a[i]) ? a[i] : 0);
            const int bc = order(j < b.size() && !isDigit(b[j]) ? b[j] : 0);
            if (ac != bc)
                return ac - bc;
            if (i < a.size() && !isDigit(a[i]))
                ++i;
            if (j < b.size() && !isDigit(b[j]))
                ++j;
        }
        while (i < a.size() && a[i] == '0')
            ++i;
        while (j < b.size() && b[j] == '0')
            ++j;
        while (i < a.size() && isDigit(a[i]) && j < b.size() && isDigit(b[j])) {
            if (!firstDifference)
                firstDifference = a[i] - b[j];
            ++i;
            ++j;
        }
        // With leading zeros gone, the longer run is the larger number, whatever firstDifference
        // holds: for "10" against "9" it is -8, yet the digit left over gives 1.
        if (i < a.size() && isDigit(a[i]))
            return 1;
        if (j < b.size() && isDigit(b[j]))
            return -1;
        if (firstDifference)
            return firstDifference;
    }
    return 0;
}

struct Parts {
    std::uint64_t epoch = 0;
    std::string_view upstream;
    std::string_view revision;
};

Parts split(std::string_view v)
{
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    Parts p;
    if (const auto colon = v.find(':'); colon != std::string_view::npos) {
        // Non-digits before the colon are skipped. Digits stop counting once the value reaches
        // UINT32_MAX, so the 64-bit epoch cannot wrap.
        for (char c : v.substr(0, colon))
            if (isDigit(c) && p.epoch < UINT32_MAX)
                p.epoch = p.epoch * 10 + static_cast<unsigned>(c - '0');
        v.remove_prefix(colon + 1);
    }
    // Cutting at the last hyphen turns "1.2-3-4" into upstream "1.2-3" and revision "4".
    if (const auto hyphen = v.rfind('-'); hyphen != std::string_view::npos) {
        p.upstream = v.substr(0, hyphen);
        p.revision = v.substr(hyphen + 1);
    } else {
        p.upstream = v;
    }
    return p;
}

} // namespace

int compareDebianVersions(std::string_view a, std::string_view b)
{
    const Parts x = split(a), y = split(b);
    if (x.epoch != y.epoch)
        return x.epoch < y.epoch ? -1 : 1;
    if (const int c = comparePart(x.upstream, y.upstream))
        return c < 0 ? -1 : 1;
    const int c = comparePart(x.revision.empty() ? "0" : x.revision, y.revision.empty() ? "0" : y.revision);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace platform
