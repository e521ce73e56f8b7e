#pragma once

#include "platform/DateTime.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace platform {

/**
 * When dpkg last put each package in place, from its log (`dpkg.log` in `root`, with the
 * rotated `dpkg.log.1` before it; tests pass a fixture folder). The log is read once, on the
 * first question. A missing or unreadable log, or a line that is not dpkg's, gives no time,
 * never an error.
 */
class DpkgLog {
public:
    explicit DpkgLog(std::string root = "/var/log");

    /**
     * The local time of the last `install` or `upgrade` of `package` (name:arch, or a bare
     * name that then matches any architecture); none where the log does not say.
     */
    std::optional<TDateTime> upgradedAt(const std::string& package);

private:
    void read();
    void readFile(const std::string& path);

    std::string root_;
    bool read_ = false;
    std::unordered_map<std::string, TDateTime> byPackage_;
    std::unordered_map<std::string, TDateTime> byName_;
};

} // namespace platform
