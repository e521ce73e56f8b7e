#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

/** A calendar date in local time. */
struct LocalDate {
    int year = 0;
    int month = 0; ///< 1 to 12
    int day = 0;   ///< 1 to 31
    friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

/** The date of the last modification of the file at `path`, in local time; none if no file. */
std::optional<LocalDate> fileModificationDate(const std::string& path);

/** The user's short date format (strftime "%x" under the program's locale). */
std::string formatShortDate(const LocalDate& date);

/** YYYY-MM-DD. */
std::string isoDate(const LocalDate& date);
/** Reads YYYY-MM-DD; none when the text is not a valid date. */
std::optional<LocalDate> parseIsoDate(std::string_view text);

/** A date-time as days since 30 December 1899, the time of day as the fraction, local time. */
using TDateTime = double;

/** The current local date and time. */
TDateTime now();

/**
 * The default date-time text: the short date, a blank and the long time ("%x %X"); the time
 * is left out when it is exactly midnight.
 */
std::string formatDateTime(TDateTime when);

/** ISO 8601 with the local offset, e.g. 2026-12-22T06:40:02+01:00. */
std::string isoDateTime(TDateTime when);
/** Reads what isoDateTime() writes (any offset, fractions of seconds allowed); none if invalid. */
std::optional<TDateTime> parseIsoDateTime(std::string_view text);
/** Reads a local wall-clock time written "YYYY-MM-DD HH:MM:SS" (as dpkg logs it); none if invalid. */
std::optional<TDateTime> parseLocalDateTime(std::string_view text);

/** Seconds since 1970-01-01 00:00 UTC of a local date-time. */
double unixSeconds(TDateTime when);

} // namespace platform
