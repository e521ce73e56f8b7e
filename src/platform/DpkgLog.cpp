/*
 * Turns dpkg log lines into two tables of times, one keyed by the package as logged and one by the
 * name before its colon, and answers queries from them. The first query triggers the reading;
 * later ones only look up. Each matching line overwrites the entry before it, so the answer relies
 * on lines arriving oldest first.
 */
#include "platform/DpkgLog.h"

#include "platform/FileLines.h"

#include <string_view>
#include <utility>

namespace platform {
namespace {

/** The next blank-separated field of `line`, taken off its front. */
std::string_view nextField(std::string_view& line)
{
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

} // namespace

DpkgLog::DpkgLog(std::string root) : root_(std::move(root)) {}

std::optional<TDateTime> DpkgLog::upgradedAt(const std::string& package)
{
    if (!read_)
        read();
    const auto& table = package.find(':') == std::string::npos ? byName_ : byPackage_;
    const auto it = table.find(package);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

void DpkgLog::read()
{
    // Set before the files are opened, so a missing log is not tried again on each query.
    read_ = true;
    // The rotated log is older: reading it first lets the current one's lines win.
    readFile(root_ + "/dpkg.log.1");
    readFile(root_ + "/dpkg.log");
}

void DpkgLog::readFile(const std::string& path)
{
    std::string buffer;
    // "2025-06-24 14:36:25 upgrade libssl3:amd64 3.0.15-1~deb12u1 3.0.16-1~deb12u1"
    overlongLines_ += forEachLineOfFile(path, buffer, [&](std::string_view line) {
        // Guarantees the 19 characters of date and time and the blank tested at index 19.
        if (line.size() < 20)
            return;
        const auto when = parseLocalDateTime(line.substr(0, 19));
        if (!when || line[19] != ' ')
            return;
        std::string_view rest = line.substr(20);
        const std::string_view action = nextField(rest);
        if (action != "install" && action != "upgrade")
            return;
        const std::string_view package = nextField(rest);
        if (package.empty())
            return;
        byPackage_[std::string(package)] = *when;
        // After lines for libssl3:amd64 and then libssl3:i386, the bare libssl3 holds the later
        // time.
        byName_[std::string(package.substr(0, package.find(':')))] = *when;
    }).overlong;
}

} // namespace platform
