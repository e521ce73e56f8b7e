/*
 * Fills in local time by the C library's time zone rules, from an instant, from calendar fields or
 * from a file's modification time.
 */
#include "platform/DateTime.h"
#include "platform/LocalTime.h"

#include <sys/stat.h>

namespace platform {

bool localTimeOf(std::time_t t, std::tm& tm, long& utcOffset)
{
    if (!localtime_r(&t, &tm))
        return false;
    utcOffset = tm.tm_gmtoff;
    return true;
}

bool placeLocalTime(std::tm& tm, long& utcOffset)
{
    // mktime normalises its argument, so it gets a copy: 31 April becomes 1 May in `probe`, while
    // `tm` keeps its date and clock fields.
    std::tm probe = tm;
    if (std::mktime(&probe) == static_cast<std::time_t>(-1))
        return false;
    tm.tm_wday = probe.tm_wday;
    tm.tm_yday = probe.tm_yday;
    tm.tm_isdst = probe.tm_isdst;
    tm.tm_gmtoff = probe.tm_gmtoff;
    tm.tm_zone = probe.tm_zone;
    utcOffset = probe.tm_gmtoff;
    return true;
}

std::optional<LocalDate> fileModificationDate(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    std::tm tm{};
    long offset = 0;
    if (!localTimeOf(st.st_mtime, tm, offset))
        return std::nullopt;
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give January 2024.
    return LocalDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

} // namespace platform
