#include "platform/DateTime.h"
#include "platform/LocalTime.h"

#include <windows.h>

namespace platform {
namespace {

/** The offset from UTC of a local broken-down time that belongs to `t`. */
long offsetOf(const std::tm& local, std::time_t t)
{
    std::tm asUtc = local;
    const std::time_t wall = _mkgmtime(&asUtc);
    return wall == static_cast<std::time_t>(-1) ? 0 : static_cast<long>(wall - t);
}

} // namespace

bool localTimeOf(std::time_t t, std::tm& tm, long& utcOffset)
{
    if (localtime_s(&tm, &t) != 0)
        return false;
    utcOffset = offsetOf(tm, t);
    return true;
}

bool placeLocalTime(std::tm& tm, long& utcOffset)
{
    std::tm probe = tm;
    const std::time_t t = std::mktime(&probe);
    if (t == static_cast<std::time_t>(-1))
        return false;
    tm.tm_wday = probe.tm_wday;
    tm.tm_yday = probe.tm_yday;
    tm.tm_isdst = probe.tm_isdst;
    utcOffset = offsetOf(tm, t);
    return true;
}

std::optional<LocalDate> fileModificationDate(const std::string& path)
{
    // No Windows name holds a wildcard: a path with one would find some other file.
    if (path.empty() || path.find_first_of("*?") != std::string::npos)
        return std::nullopt;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return std::nullopt;
    FindClose(search);
    FILETIME local{};
    SYSTEMTIME date{};
    if (!FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &date))
        return std::nullopt;
    return LocalDate{date.wYear, date.wMonth, date.wDay};
}

} // namespace platform
