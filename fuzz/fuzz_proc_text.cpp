// The /proc text parsers on hostile input: the input is read as stat, status, /proc/stat, maps
// and cgroup text at once. Whatever they give must lie inside the input (views), move forward
// (maps lines) and keep the forms they promise (a unit ends in .service or .scope).
#include "platform/ProcText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool inside(std::string_view part, std::string_view whole)
{
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void checkMaps(std::string_view text)
{
    std::string_view rest = text;
    platform::MapsLine line;
    std::string decoded;
    while (platform::nextMapsLine(rest, line)) {
        check(rest.size() < text.size());
        check(line.end >= line.start);
        check(inside(line.path, text));
        check(line.path.find('\n') == std::string_view::npos);
        platform::decodeMapsPath(line.path, decoded);
        check(decoded.size() <= line.path.size());
        check(platform::isAmbiguousMapsPath(line.path) == (decoded.size() != line.path.size()));
        text = rest;
    }
}

void checkUnit(std::string_view cgroup)
{
    const std::string unit = platform::unitOf(cgroup);
    if (unit.empty())
        return;
    check(unit.ends_with(".service") || unit.ends_with(".scope"));
    check(unit.find('\n') == std::string::npos);
    const auto slash = unit.find('/');
    if (slash != std::string::npos)
        check(unit.starts_with("user@") && unit.find('/', slash + 1) == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    platform::StatFields stat;
    if (platform::parseStat(text, stat)) {
        check(inside(stat.comm, text));
        check(stat.threads >= 0);
    }
    std::uint32_t uid = 0;
    platform::parseRealUid(text, uid);
    std::uint64_t boot = 0;
    platform::parseBootTime(text, boot);
    checkMaps(text);
    checkUnit(text);
    platform::isSpecialPath(text);
    platform::hasDeletedNote(text);
    return 0;
}
