/*
 * Converts between UTC seconds, calendar dates, text and TDateTime, the day count that holds local
 * wall-clock time. Date arithmetic is done on whole day numbers, while the zone's offset comes
 * from the local time helpers. A TDateTime carries no offset itself, so the way in from UTC drops
 * it and each way out to UTC or ISO text looks it up again for that wall time. Parsers consume a
 * string_view from the front and accept a text only when nothing is left over.
 */
#include "platform/DateTime.h"

#include "platform/LocalTime.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform {
namespace {

// Days between 1970-01-01 and 1899-12-30, the epoch of TDateTime.
constexpr long long kUnixEpochAsDateTime = 25569;

// Howard Hinnant's days-from-civil and its inverse, for the proleptic Gregorian calendar.
long long daysFromCivil(long long y, unsigned m, unsigned d) noexcept
{
    // The year is counted from March, so that the leap day falls at its end and the month formula
    // needs no leap case.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down, which
    // keeps `yoe` within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Undoes daysFromCivil() step by step: day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10,
// which is 1 January 1970. The year goes up by one for January and February, as they close a year
// counted from March.
void civilFromDays(long long z, int& y, int& m, int& d) noexcept
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

bool validDate(int y, int m, int d) noexcept
{
    // The month is checked before it indexes the table below. The year's range is what four digits
    // can hold, without year 0.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

/** A local broken-down time and the zone's offset from UTC then, in seconds. */
struct LocalTm {
    std::tm tm{};
    long offset = 0;
};

/** The local broken-down time of a TDateTime, to the nearest second. */
LocalTm toTm(TDateTime when)
{
    long long seconds = std::llround(when * 86400.0);
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // The remainder is negative for times before the TDateTime epoch. For -0.25 it is -21600,
    // which becomes 64800 on the day before: 18:00 on 29 December 1899.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int y, m, d;
    civilFromDays(days - kUnixEpochAsDateTime, y, m, d);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = static_cast<int>(rest / 3600);
    tm.tm_min = static_cast<int>(rest / 60 % 60);
    tm.tm_sec = static_cast<int>(rest % 60);
    // Daylight saving is marked as unknown, since a TDateTime does not say whether it applies.
    tm.tm_isdst = -1;
    LocalTm local{tm, 0};
    placeLocalTime(local.tm, local.offset);
    return local;
}

std::string formatTm(const char* format, const std::tm& tm)
{
    char buf[256];
    const auto n = std::strftime(buf, sizeof buf, format, &tm);
    // strftime returns 0 when the text does not fit, which gives an empty string here.
    return std::string(buf, n);
}

TDateTime fromUnixSeconds(double unixSeconds)
{
    // Rounds down and does not truncate, so the fraction stays in 0 to 1 before 1970 as well:
    // -0.25 is second -1 plus 0.75.
    const auto t = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm tm{};
    long offset = 0;
    localTimeOf(t, tm, offset);
    const double fraction = unixSeconds - std::floor(unixSeconds);
    const long long days = daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                         static_cast<unsigned>(tm.tm_mday));
    return static_cast<double>(days + kUnixEpochAsDateTime) +
           (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + fraction) / 86400.0;
}

// Takes exactly `digits` digits off the front of `s`. On failure both `s` and `out` are left as
// they were.
bool readInt(std::string_view& s, std::size_t digits, int& out)
{
    if (s.size() < digits)
        return false;
    // Each character is checked first because from_chars would accept a minus sign and stop early
    // at a letter.
    for (std::size_t i = 0; i < digits; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
    }
    std::from_chars(s.data(), s.data() + digits, out);
    s.remove_prefix(digits);
    return true;
}

// Consumes the character only on a match, so a caller can try another one after a failure.
bool expect(std::string_view& s, char c)
{
    if (s.empty() || s.front() != c)
        return false;
    s.remove_prefix(1);
    return true;
}

/** Reads a valid YYYY-MM-DD. */
bool readDate(std::string_view& s, LocalDate& date)
{
    // The order of the operands is the order of the text, and validDate() runs last, once all
    // three fields are set. After a failure `s` may be partly consumed, so callers give up then.
    return readInt(s, 4, date.year) && expect(s, '-') && readInt(s, 2, date.month) && expect(s, '-') &&
           readInt(s, 2, date.day) && validDate(date.year, date.month, date.day);
}

} // namespace

std::string formatShortDate(const LocalDate& date)
{
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return formatTm("%x", tm);
}

std::string isoDate(const LocalDate& date)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buf;
}

std::optional<LocalDate> parseIsoDate(std::string_view text)
{
    LocalDate date;
    // Text after the date makes it invalid, so a date-time is refused here.
    if (!readDate(text, date) || !text.empty())
        return std::nullopt;
    return date;
}

TDateTime now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(since).count();
    // Kept to whole milliseconds, so a written and re-read time compares equal.
    return fromUnixSeconds(std::floor(seconds * 1000.0) / 1000.0);
}

std::string formatDateTime(TDateTime when)
{
    const std::tm tm = toTm(when).tm;
    // The test runs on the time rounded to whole seconds: 23:59:59.7 has become midnight of the
    // next day and prints as that date alone.
    if (tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0)
        return formatTm("%x", tm);
    return formatTm("%x %X", tm);
}

std::string isoDateTime(TDateTime when)
{
    // Milliseconds are kept so that two snapshots of one second still order by time.
    long long ms = std::llround(when * 86400000.0);
    // Only whole seconds are handed to toTm(), which rounds to the nearest one. Given 12:00:00.700
    // it would answer 12:00:01, and the milliseconds would then be added to the wrong second.
    const LocalTm local = toTm(static_cast<double>(ms / 1000) / 86400.0);
    const std::tm& tm = local.tm;
    const int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
    const long off = local.offset;
    char buf[64];
    // The offset's sign is printed once and its parts from the absolute value: -5400 seconds gives
    // "-01:30".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis, off < 0 ? '-' : '+',
                  std::labs(off) / 3600, std::labs(off) / 60 % 60);
    return buf;
}

std::optional<TDateTime> parseIsoDateTime(std::string_view s)
{
    LocalDate date;
    int h, mi, sec;
    if (!readDate(s, date))
        return std::nullopt;
    // Second 60 is accepted for a leap second and runs over into the next minute in the sum below.
    // The short-circuit makes sure that h, mi and sec are compared only after they have been read.
    if (!expect(s, 'T') || !readInt(s, 2, h) || !expect(s, ':') || !readInt(s, 2, mi) || !expect(s, ':') ||
        !readInt(s, 2, sec) || h > 23 || mi > 59 || sec > 60)
        return std::nullopt;
    double fraction = 0;
    if (!s.empty() && s.front() == '.') {
        s.remove_prefix(1);
        double scale = 0.1;
        std::size_t n = 0;
        while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
            fraction += (s.front() - '0') * scale;
            scale /= 10;
            s.remove_prefix(1);
            ++n;
        }
        // A point without digits after it is invalid.
        if (n == 0)
            return std::nullopt;
    }
    long offset = 0;
    // 'Z' leaves the offset at 0. A text with neither 'Z' nor a signed offset is refused, because
    // its instant would be unknown.
    if (expect(s, 'Z')) {
    } else if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        const bool negative = s.front() == '-';
        s.remove_prefix(1);
        int oh, om;
        if (!readInt(s, 2, oh) || !expect(s, ':') || !readInt(s, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 3600L + om * 60L) * (negative ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (!s.empty())
        return std::nullopt;
    // The offset is subtracted to reach UTC, so 06:40:02+01:00 is 05:40:02 UTC. The result is then
    // expressed in this machine's zone, whatever offset the text had.
    const double unixSeconds = static_cast<double>(daysFromCivil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day))) * 86400.0 +
                               h * 3600.0 + mi * 60.0 + sec + fraction - static_cast<double>(offset);
    return fromUnixSeconds(unixSeconds);
}

std::optional<TDateTime> parseLocalDateTime(std::string_view s)
{
    LocalDate date;
    int h, mi, sec;
    if (!readDate(s, date) || !expect(s, ' ') || !readInt(s, 2, h) || !expect(s, ':') || !readInt(s, 2, mi) ||
        !expect(s, ':') || !readInt(s, 2, sec) || h > 23 || mi > 59 || sec > 60 || !s.empty())
        return std::nullopt;
    const long long days = daysFromCivil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
    // No zone is looked up, as both the text and a TDateTime are wall-clock time: "1970-01-02
    // 06:00:00" gives 25570.25.
    return static_cast<double>(days + kUnixEpochAsDateTime) + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
}

// Counts the wall-clock time as if it were UTC, then takes off the zone's offset at that time.
// 1970-01-02 06:00:00 at +01:00 is 108000 - 3600, which is 104400.
double unixSeconds(TDateTime when)
{
    long long ms = std::llround(when * 86400000.0);
    const LocalTm local = toTm(static_cast<double>(ms / 1000) / 86400.0);
    const std::tm& tm = local.tm;
    const double wall = static_cast<double>(daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                                          static_cast<unsigned>(tm.tm_mday))) * 86400.0 +
                        tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec;
    return wall - static_cast<double>(local.offset) + static_cast<double>(((ms % 1000) + 1000) % 1000) / 1000.0;
}

} // namespace platform
