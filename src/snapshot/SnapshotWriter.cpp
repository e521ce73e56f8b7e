// Writing the snapshot document, as it goes, with the project's one JSON writer.
#include "snapshot/SnapshotFile.h"

#include "snapshot/JsonWriter.h"
#include "snapshot/ModuleRow.h"

#include <utility>

namespace {

// Both overloads of writeSnapshotJson end up here, so the text and the stream form hold the same
// document. `document.modules` is dereferenced without a test and must point to a list.
void writeDocument(JsonWriter& out, const SnapshotDocument& document)
{
    const TModuleList& list = *document.modules;
    // Members stand in the order the document is described in, so that a reader of the text
    // meets the format and version first.
    out.beginObject();
    out.member("format", kSnapshotFormat);
    out.member("version", kSnapshotVersion);
    out.member("createdAt", platform::isoDateTime(document.createdAt));
    out.member("host", document.host);
    out.member("comparison", document.comparison);
    // The two labels go together: if only one is set, both are written and the other is an empty
    // string. Outside a comparison they are left out even when set.
    if (document.comparison && !(document.newer.empty() && document.older.empty())) {
        out.member("newer", document.newer);
        out.member("older", document.older);
    }
    out.member("unreadableProcesses", document.unreadableProcesses);
    if (!document.captureNote.empty())
        out.member("captureNote", document.captureNote);
    out.key("modules").beginArray();
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TModuleData& m = *list.Objects(i);
        out.beginObject();
        out.member("module", list.Strings(i));
        out.member("usage", m.Usage);
        out.member("size", m.ModuleSize);
        out.member("path", m.ModulePath);
        // The key is written before the date is looked up, so each branch must write exactly one
        // value; a file without a date gets null, not a missing key.
        out.key("fileDate");
        if (const auto date = document.fileDate(m.ModulePath))
            out.string(platform::isoDate(*date));
        else
            out.null();
        if (document.comparison)
            out.member("change", changeName(m.Change));
        // Only the first pair spells out its type; the braced ones after it take theirs from it.
        // Pointers keep the strings from being copied for each module.
        for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"soname", &m.Soname},
                                          {"buildId", &m.BuildId}, {"package", &m.Package},
                                          {"packageVersion", &m.PackageVersion}}) {
            if (!value->empty())
                out.member(name, *value);
        }
        out.key("processes").beginArray();
        for (std::int32_t p = 0; p < m.Processes->Count(); ++p) {
            const TProcessData& process = *m.Processes->Objects(p);
            out.beginObject();
            out.member("processName", m.Processes->Strings(p));
            out.member("processId", process.ProcessID);
            out.member("usageCount", process.UsageCount);
            // A process without a "state" key is in the Current state, so readers must take the
            // missing key as that.
            if (process.State != platform::ModuleState::Current)
                out.member("state", platform::moduleStateName(process.State));
            if (!process.Unit.empty())
                out.member("unit", process.Unit);
            if (!process.RunningBuildId.empty())
                out.member("runningBuildId", process.RunningBuildId);
            out.endObject();
        }
        out.endArray();
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

} // namespace

std::string writeSnapshotJson(const SnapshotDocument& document)
{
    const TModuleList& list = *document.modules;
    std::string text;
    // The estimate only spares reallocations, and a low guess does no harm. One module with a
    // 40-character path and 3 processes gives 256 + 256 + 80 + 384 = 976 bytes.
    std::size_t estimate = 256;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        estimate += 256 + 2 * list.Objects(i)->ModulePath.size() + 128 * static_cast<std::size_t>(list.Objects(i)->Processes->Count());
    text.reserve(estimate);
    {
        // The block ends the writer's life before the newline is added, so nothing it does on
        // destruction can land after the end of the text.
        JsonWriter out(text);
        writeDocument(out, document);
    }
    text += '\n';
    return text;
}

// Writes the same document and closing newline to a stream. The stream's state is not looked at
// here; a caller that needs to know of a failed write has to check it afterwards.
void writeSnapshotJson(const SnapshotDocument& document, std::ostream& stream)
{
    {
        JsonWriter out(stream);
        writeDocument(out, document);
    }
    stream << '\n';
}
