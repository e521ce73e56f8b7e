#pragma once

#include <ctime>

namespace platform {

/**
 * The C library's local time, as this platform gives it. Used by the date texts of this
 * folder only.
 */

/** The local broken-down time of `t`, and the zone's offset from UTC then in seconds. */
bool localTimeOf(std::time_t t, std::tm& tm, long& utcOffset);

/**
 * Completes a wall-clock local time (tm_isdst -1): its weekday, day of the year and daylight
 * saving flag, and the zone's offset from UTC then, without moving the wall-clock time.
 * False, and `tm` unchanged, when the time cannot be placed.
 */
bool placeLocalTime(std::tm& tm, long& utcOffset);

} // namespace platform
