#include "snapshot/SnapshotFile.h"

#include "platform/ProcessTable.h"
#include "snapshot/Compare.h"
#include "snapshot/ModuleRow.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sys/stat.h>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kFormat = "tessaly-snapshot";
constexpr int kVersion = 1;

[[noreturn]] void fail(const std::string& source, const std::string& fault)
{
    throw SnapshotFileError(source + ": " + fault);
}

const json& member(const json& object, const char* name, const std::string& where, const std::string& source)
{
    const auto it = object.find(name);
    if (it == object.end())
        fail(source, where + ": \"" + name + "\" is missing");
    return *it;
}

std::string text(const json& object, const char* name, const std::string& where, const std::string& source)
{
    const json& value = member(object, name, where, source);
    if (!value.is_string())
        fail(source, where + "." + name + ": expected a string");
    return value.get<std::string>();
}

template <class Int>
Int integer(const json& object, const char* name, const std::string& where, const std::string& source)
{
    const json& value = member(object, name, where, source);
    if (!value.is_number_integer())
        fail(source, where + "." + name + ": expected an integer");
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            fail(source, where + "." + name + ": " + std::to_string(v) + " is out of range");
        return static_cast<Int>(v);
    }
    const auto v = value.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
        fail(source, where + "." + name + ": " + std::to_string(v) + " is out of range");
    return static_cast<Int>(v);
}

TModuleChange changeFromName(const std::string& name, const std::string& where, const std::string& source)
{
    for (auto change : {chAdded, chDeleted, chIncrease, chDecrease}) {
        if (name == changeName(change))
            return change;
    }
    fail(source, where + ".change: \"" + name + "\" is not one of added, deleted, increase, decrease");
}

} // namespace

std::optional<platform::LocalDate> SnapshotDocument::fileDate(const std::string& path) const
{
    const auto it = fileDates.find(path);
    return it == fileDates.end() ? std::nullopt : it->second;
}

std::string unreadableProcessesNote(std::int32_t count, const std::string& rootCommand)
{
    if (count <= 0)
        return {};
    const bool one = count == 1;
    const std::string processes = std::to_string(count) + (one ? " process" : " processes");
    // As root, what still cannot be read ended meanwhile or is shielded by the system.
    if (platform::readsEveryUsersProcesses())
        return processes + " could not be read: " + (one ? "it" : "they") +
               " ended while the snapshot was taken, or the system does not let even root read " +
               (one ? "it." : "them.");
    return processes + (one ? " of another user" : " of other users") + " could not be read; run Tessaly as root to see " +
           (one ? "it" : "them") + " (" + rootCommand + ").";
}

SnapshotDocument takeSnapshotDocument()
{
    SnapshotDocument document;
    document.unreadableProcesses = TakeModuleSnapshot(*document.modules).unreadableProcesses;
    document.modules->Sort();
    for (std::int32_t i = 0; i < document.modules->Count(); ++i) {
        const std::string& path = document.modules->Objects(i)->ModulePath;
        document.fileDates.try_emplace(path, platform::fileModificationDate(path));
    }
    document.createdAt = platform::now();
    return document;
}

SnapshotDocument compareSnapshotDocuments(const SnapshotDocument& older, const SnapshotDocument& newer)
{
    SnapshotDocument document;
    document.comparison = true;
    CompareSnapshots(*newer.modules, *older.modules, *document.modules);
    document.modules->Sort();
    document.fileDates = older.fileDates;
    for (const auto& [path, date] : newer.fileDates)
        document.fileDates[path] = date;
    document.createdAt = platform::now();
    return document;
}

std::string writeSnapshotJson(const SnapshotDocument& document)
{
    // Members stand in the order the document is described in, so that a reader of the text
    // meets the format and version first.
    ordered_json modules = ordered_json::array();
    const TModuleList& list = *document.modules;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TModuleData& m = *list.Objects(i);
        ordered_json processes = ordered_json::array();
        for (std::int32_t p = 0; p < m.Processes->Count(); ++p) {
            const TProcessData& process = *m.Processes->Objects(p);
            processes.push_back({{"processName", m.Processes->Strings(p)},
                                 {"processId", process.ProcessID},
                                 {"usageCount", process.UsageCount}});
        }
        ordered_json entry = {{"module", list.Strings(i)}, {"usage", m.Usage}, {"size", m.ModuleSize}, {"path", m.ModulePath}};
        const auto date = document.fileDate(m.ModulePath);
        entry["fileDate"] = date ? ordered_json(platform::isoDate(*date)) : ordered_json(nullptr);
        if (document.comparison)
            entry["change"] = std::string(changeName(m.Change));
        entry["processes"] = std::move(processes);
        modules.push_back(std::move(entry));
    }
    ordered_json root = {{"format", kFormat},
                         {"version", kVersion},
                         {"createdAt", platform::isoDateTime(document.createdAt)},
                         {"comparison", document.comparison},
                         {"unreadableProcesses", document.unreadableProcesses},
                         {"modules", std::move(modules)}};
    // Linux paths are bytes; a stray byte that is not UTF-8 is written as U+FFFD.
    return root.dump(1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

SnapshotDocument readSnapshotJson(const std::string& input, const std::string& source)
{
    json root;
    try {
        root = json::parse(input);
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        if (const auto pos = what.find("parse error"); pos != std::string::npos)
            what = what.substr(pos);
        fail(source, "not valid JSON (" + what + ")");
    }
    if (!root.is_object())
        fail(source, "not a Tessaly snapshot (the document is not a JSON object)");
    const auto format = root.find("format");
    if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormat)
        fail(source, std::string("not a Tessaly snapshot (\"format\" is not \"") + kFormat + "\")");
    const auto version = root.find("version");
    if (version == root.end() || !version->is_number_integer())
        fail(source, "\"version\" is missing or not an integer");
    if (version->get<std::int64_t>() != kVersion)
        fail(source, "snapshot version " + version->dump() + " is not supported (this Tessaly reads version " +
                         std::to_string(kVersion) + ")");

    SnapshotDocument document;
    const std::string createdAt = text(root, "createdAt", "document", source);
    const auto when = platform::parseIsoDateTime(createdAt);
    if (!when)
        fail(source, "createdAt: \"" + createdAt + "\" is not an ISO 8601 date and time with offset");
    document.createdAt = *when;
    const json& comparison = member(root, "comparison", "document", source);
    if (!comparison.is_boolean())
        fail(source, "document.comparison: expected true or false");
    document.comparison = comparison.get<bool>();
    document.unreadableProcesses = integer<std::int32_t>(root, "unreadableProcesses", "document", source);

    const json& modules = member(root, "modules", "document", source);
    if (!modules.is_array())
        fail(source, "document.modules: expected an array");
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const json& m = modules[i];
        const std::string where = "modules[" + std::to_string(i) + "]";
        if (!m.is_object())
            fail(source, where + ": expected an object");
        auto data = std::make_unique<TModuleData>(integer<std::int32_t>(m, "size", where, source),
                                                  text(m, "path", where, source),
                                                  integer<std::int32_t>(m, "usage", where, source));
        if (document.comparison)
            data->Change = changeFromName(text(m, "change", where, source), where, source);
        const json& date = member(m, "fileDate", where, source);
        if (date.is_string()) {
            const auto parsed = platform::parseIsoDate(date.get<std::string>());
            if (!parsed)
                fail(source, where + ".fileDate: \"" + date.get<std::string>() + "\" is not a date (YYYY-MM-DD)");
            document.fileDates[data->ModulePath] = parsed;
        } else if (date.is_null()) {
            document.fileDates.try_emplace(data->ModulePath, std::nullopt);
        } else {
            fail(source, where + ".fileDate: expected a date or null");
        }
        const json& processes = member(m, "processes", where, source);
        if (!processes.is_array())
            fail(source, where + ".processes: expected an array");
        for (std::size_t p = 0; p < processes.size(); ++p) {
            const json& process = processes[p];
            const std::string pwhere = where + ".processes[" + std::to_string(p) + "]";
            if (!process.is_object())
                fail(source, pwhere + ": expected an object");
            auto user = std::make_unique<TProcessData>(integer<std::int32_t>(process, "usageCount", pwhere, source),
                                                       integer<std::uint32_t>(process, "processId", pwhere, source));
            data->Processes->AddObject(text(process, "processName", pwhere, source), std::move(user));
        }
        document.modules->AddObject(text(m, "module", where, source), std::move(data));
    }
    return document;
}

SnapshotDocument loadSnapshotFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        fail(path, std::string("cannot open: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        fail(path, "cannot open: is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(path, std::string("cannot open: ") + std::strerror(errno));
    // A pipe or a device may never end: the read stops at the first byte that no JSON text
    // holds, and at a size far beyond any snapshot.
    constexpr std::size_t kMaxDocument = std::size_t{512} << 20;
    std::string text;
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        if (std::memchr(chunk, '\0', n))
            fail(path, "not valid JSON (it holds a NUL byte)");
        if (text.size() + n > kMaxDocument)
            fail(path, "larger than 512 MiB, not a snapshot document");
        text.append(chunk, n);
    }
    if (in.bad())
        fail(path, std::string("cannot read: ") + std::strerror(errno));
    return readSnapshotJson(text, path);
}

SnapshotDocument compareSnapshotFiles(const std::string& olderPath, const std::string& newerPath)
{
    const SnapshotDocument older = loadSnapshotFile(olderPath);
    const SnapshotDocument newer = loadSnapshotFile(newerPath);
    if (older.comparison)
        fail(olderPath, "is a comparison, not a snapshot");
    if (newer.comparison)
        fail(newerPath, "is a comparison, not a snapshot");
    return compareSnapshotDocuments(older, newer);
}
