// Where the system's code facts (/proc, the dpkg database) do not exist, as on Windows, a
// process table has no suspicious-module facts; the windows do not offer the report there.
#include "snapshot/Suspicious.h"

SuspiciousFacts suspiciousFactsOf(const platform::ProcessTable&, platform::PackageDatabase&)
{
    return {};
}
