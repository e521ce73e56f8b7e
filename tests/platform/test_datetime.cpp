/*
 * Checks parsing, formatting and zone handling of dates, where an instant is a floating-point
 * count of days and a calendar date is a LocalDate. Tests whose results depend on the local zone
 * create a TimeZone first, since local time follows the process-wide TZ variable.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/time.h>

namespace {

/** Runs a test body under a given POSIX time zone, restoring the former one afterwards. */
class TimeZone {
public:
    // POSIX offsets count west of Greenwich as positive, so "CET-1" is one hour ahead of UTC.
    // tzset makes the C library take up the changed variable.
    explicit TimeZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    std::string old_;
};

TEST(DateTime, IsoDatesAreValidatedWhole)
{
    EXPECT_EQ(platform::parseIsoDate("2024-02-29"), (platform::LocalDate{2024, 2, 29}));
    // Besides malformed text, the list has days that do not exist, such as 29 February of a common
    // year and 31 April.
    for (const char* bad : {"2023-02-29", "2026-13-01", "2026-1-01", "2026-01-01x", "", "yesterday", "2026-04-31"})
        EXPECT_EQ(platform::parseIsoDate(bad), std::nullopt) << bad;
    EXPECT_EQ(platform::isoDate({7, 3, 9}), "0007-03-09");
}

TEST(DateTime, IsoDateTimeKeepsTheInstantAcrossZones)
{
    TimeZone tz("CET-1");
    const auto t = platform::parseIsoDateTime("2026-12-22T05:40:02.250Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(platform::isoDateTime(*t), "2026-12-22T06:40:02.250+01:00");
    // 00:40:02.25 at five hours behind UTC is 05:40:02.25 UTC, the same instant written with a
    // shorter fraction.
    const auto same = platform::parseIsoDateTime("2026-12-22T00:40:02.25-05:00");
    ASSERT_TRUE(same);
    EXPECT_NEAR(*same, *t, 1e-9);
    // Days since 30 December 1899, local time.
    EXPECT_NEAR(*platform::parseIsoDateTime("1899-12-30T00:00:00+01:00"), 0.0, 1e-9);
    // Two days after 30 December, plus 18 of 24 hours, which is 0.75.
    EXPECT_NEAR(*platform::parseIsoDateTime("1900-01-01T18:00:00+01:00"), 2.75, 1e-9);
    // Refused in turn for a missing zone, a space in place of the T, hour 25, and a point without
    // digits.
    for (const char* bad : {"2026-12-22T05:40:02", "2026-12-22 05:40:02Z", "2026-12-22T25:00:00Z", "2026-12-22T05:40:02.Z"})
        EXPECT_EQ(platform::parseIsoDateTime(bad), std::nullopt) << bad;
}

TEST(DateTime, LocalWallClockTimesReadAsTheyStand)
{
    TimeZone tz("CET-1");
    const auto t = platform::parseLocalDateTime("2025-06-24 14:36:25");
    ASSERT_TRUE(t);
    EXPECT_EQ(platform::isoDateTime(*t), "2025-06-24T14:36:25.000+01:00");
    EXPECT_NEAR(platform::unixSeconds(*t), 1750772185.0, 1e-3); // 13:36:25 UTC
    for (const char* bad : {"2025-06-24T14:36:25", "2025-06-24 14:36", "2025-06-24 24:00:00", "2025-02-30 10:00:00",
                            "2025-06-24 14:36:25 ", ""})
        EXPECT_EQ(platform::parseLocalDateTime(bad), std::nullopt) << bad;
}

TEST(DateTime, MidnightLeavesTheTimeOut)
{
    TimeZone tz("UTC0");
    const auto midnight = *platform::parseIsoDateTime("2026-12-22T00:00:00Z");
    const auto later = *platform::parseIsoDateTime("2026-12-22T13:05:09Z");
    EXPECT_EQ(platform::formatDateTime(midnight), platform::formatShortDate({2026, 12, 22}));
    EXPECT_EQ(platform::formatDateTime(later), platform::formatShortDate({2026, 12, 22}) + " 13:05:09");
    const auto n = platform::now();
    // The text stops at milliseconds, so the round trip needs a tolerance: 1e-8 days is about 0.86
    // milliseconds.
    EXPECT_NEAR(*platform::parseIsoDateTime(platform::isoDateTime(n)), n, 1e-8);
}

TEST(DateTime, FileDateIsTheLocalModificationDate)
{
    TimeZone tz("UTC0");
    EXPECT_EQ(platform::fileModificationDate("/nonexistent/libnothing.so"), std::nullopt);
    const auto path = std::filesystem::temp_directory_path() / "tessaly-date-test";
    std::ofstream(path) << "x";
    // utimes takes the access time first and the modification time second.
    const struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}}; // 2023-11-14 22:13:20 UTC
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    EXPECT_EQ(platform::fileModificationDate(path), (platform::LocalDate{2023, 11, 14}));
    {
        // Nested inside UTC0, which comes back at the closing brace. Nine hours on, 22:13:20
        // becomes 07:13:20 of the next day, so the unchanged file now has the date 15 November.
        TimeZone east("JST-9");
        EXPECT_EQ(platform::fileModificationDate(path), (platform::LocalDate{2023, 11, 15}));
    }
    std::filesystem::remove(path);
}

} // namespace
