// The snapshot document as the programs take it: a live capture, a saved file, a comparison.
#include "snapshot/SnapshotFile.h"

#include "platform/HostName.h"
#include "platform/ProcessTable.h"
#include "snapshot/Compare.h"
#include "snapshot/ConsoleText.h"

std::optional<platform::LocalDate> SnapshotDocument::fileDate(const std::string& path) const
{
    const auto it = fileDates.find(path);
    return it == fileDates.end() ? std::nullopt : it->second;
}

std::string unreadableProcessesNoteOfDocument(std::int32_t count)
{
    if (count <= 0)
        return {};
    // No rights of today bring back what was passed over then.
    return std::to_string(count) + (count == 1 ? " process" : " processes") + " could not be read when the list was taken.";
}

std::string listCaption(bool comparison, std::int32_t count, platform::TDateTime createdAt)
{
    return std::string(comparison ? "Comparison: " : "") + std::to_string(count) + " modules at " +
           platform::formatDateTime(createdAt);
}

SnapshotDocument takeSnapshotDocument(std::size_t modulesPerProcess)
{
    SnapshotDocument document;
    const SnapshotCounts counts = TakeModuleSnapshot(*document.modules, modulesPerProcess);
    document.unreadableProcesses = counts.unreadableProcesses;
    document.captureNote = cappedProcessesNote(counts.cappedProcesses, modulesPerProcess);
    document.modules->Sort();
    for (std::int32_t i = 0; i < document.modules->Count(); ++i) {
        const std::string& path = document.modules->Objects(i)->ModulePath;
        document.fileDates.try_emplace(path, platform::fileModificationDate(path));
    }
    document.host = platform::hostName();
    document.createdAt = platform::now();
    return document;
}

namespace {

/** A comparison of `older` and `newer` as `compare` fills its list, with the rest of its document. */
template <class Document, class Compare>
SnapshotDocument comparisonOf(Document& older, Document& newer, Compare compare)
{
    SnapshotDocument document;
    document.comparison = true;
    compare(*newer.modules, *older.modules, *document.modules);
    document.modules->Sort();
    // A comparison of two hosts belongs to neither.
    if (older.host == newer.host)
        document.host = newer.host;
    document.createdAt = platform::now();
    return document;
}

} // namespace

SnapshotDocument compareSnapshotDocuments(const SnapshotDocument& older, const SnapshotDocument& newer)
{
    SnapshotDocument document = comparisonOf(older, newer, [](const TModuleList& n, const TModuleList& o, TModuleList& c) {
        CompareSnapshots(n, o, c);
    });
    document.fileDates = older.fileDates;
    for (const auto& [path, date] : newer.fileDates)
        document.fileDates[path] = date;
    return document;
}

SnapshotDocument compareSnapshotDocuments(SnapshotDocument&& older, SnapshotDocument&& newer)
{
    SnapshotDocument document = comparisonOf(older, newer, [](TModuleList& n, TModuleList& o, TModuleList& c) {
        CompareSnapshotsTakingUsers(n, o, c);
    });
    document.fileDates = std::move(older.fileDates);
    for (auto& [path, date] : newer.fileDates)
        document.fileDates[path] = date;
    return document;
}

SnapshotDocument compareSnapshotFiles(const std::string& olderPath, const std::string& newerPath, ComparedSources* sources,
                                      DocumentParts parts)
{
    // Only the users of what the comparison holds are kept: those of the newer modules whose
    // usage changed or that are new, then, read again, those of the older modules that went.
    SnapshotDocument older = loadSnapshotFile(olderPath, DocumentParts::ModulesOnly);
    SnapshotDocument newer = parts == DocumentParts::ModulesOnly
                                 ? loadSnapshotFile(newerPath, parts)
                                 : loadSnapshotFile(newerPath, [&older](const std::string& module, std::int32_t usage) {
                                       std::int32_t at;
                                       return !older.modules->Find(module, at) || older.modules->Objects(at)->Usage != usage;
                                   });
    if (older.comparison)
        throw SnapshotFileError(consoleText(olderPath) + ": is a comparison, not a snapshot");
    if (newer.comparison)
        throw SnapshotFileError(consoleText(newerPath) + ": is a comparison, not a snapshot");
    if (parts == DocumentParts::Everything) {
        SnapshotDocument again = loadSnapshotFile(olderPath, [&newer](const std::string& module, std::int32_t) {
            std::int32_t at;
            return !newer.modules->Find(module, at);
        });
        // A file replaced between the two readings would mix two snapshots.
        bool same = again.modules->Count() == older.modules->Count() && !again.comparison;
        for (std::int32_t i = 0; same && i < older.modules->Count(); ++i)
            same = again.modules->Strings(i) == older.modules->Strings(i) &&
                   again.modules->Objects(i)->Usage == older.modules->Objects(i)->Usage;
        if (!same)
            throw SnapshotFileError(consoleText(olderPath) + ": changed while it was read; compare again");
        older = std::move(again);
    }
    if (sources != nullptr)
        *sources = {older.host, older.createdAt, newer.host, newer.createdAt};
    // Each snapshot named as its window would caption it, with the file it came from.
    const auto named = [](const SnapshotDocument& document, const std::string& path) {
        const std::size_t slash = path.find_last_of("/\\");
        return listCaption(false, document.modules->Count(), document.createdAt) + " \xE2\x80\x94 " +
               (slash == std::string::npos ? path : path.substr(slash + 1));
    };
    std::string newerName = named(newer, newerPath), olderName = named(older, olderPath);
    SnapshotDocument comparison = compareSnapshotDocuments(std::move(older), std::move(newer));
    comparison.newer = std::move(newerName);
    comparison.older = std::move(olderName);
    return comparison;
}
