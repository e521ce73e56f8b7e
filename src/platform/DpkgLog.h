#pragma once

#include "platform/DateTime.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace platform {

/**
 * When dpkg last put each package in place, from its log (`dpkg.log` in `root`, with the
 * rotated `dpkg.log.1` before it; tests pass a fixture folder). The log is read once, on the
 * first question, a line at a time; only a regular file is read (a FIFO is never waited on). A
 * missing or unreadable log, or a line that is not dpkg's, gives no time, never an error.
 */
class DpkgLog {
public:
    explicit DpkgLog(std::string root = "/var/log");

    /**
     * The local time of the last `install` or `upgrade` of `package` (name:arch, or a bare
     * name that then matches any architecture); none where the log does not say.
     */
    std::optional<TDateTime> upgradedAt(const std::string& package);

    /** The lines longer than 64 KiB the reading passed over (none before the first question). */
    std::size_t overlongLines() const { return overlongLines_; }

private:
    void read();
    void readFile(const std::string& path);

    std::string root_;
    bool read_ = false;
    std::size_t overlongLines_ = 0;
    std::unordered_map<std::string, TDateTime> byPackage_;
    std::unordered_map<std::string, TDateTime> byName_;
};

} // namespace platform
