#pragma once

#include "platform/DateTime.h"
#include "snapshot/ModuleData.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

/** The snapshot document's format name and the version written. */
inline constexpr const char* kSnapshotFormat = "tessaly-snapshot";
inline constexpr int kSnapshotVersion = 2;

/** What a reader of a document keeps: everything, or the modules without their users. */
enum class DocumentParts { Everything, ModulesOnly };
/**
 * Whether a reader keeps the users of a module, asked with its name (the list's key) and usage;
 * an empty function keeps every module's users.
 */
using KeepUsers = std::function<bool(const std::string& module, std::int32_t usage)>;

/**
 * A snapshot or a comparison with what its window shows beside the list: the time it was
 * taken, the count of unreadable processes and each module file's date.
 */
struct SnapshotDocument {
    platform::TDateTime createdAt = 0;
    bool comparison = false;
    std::int32_t unreadableProcesses = 0;
    /** The host the snapshot was taken on; empty where the document does not say. */
    std::string host;
    /** A comparison's two snapshots, as their windows were captioned; empty where not known. */
    std::string newer, older;
    /** What the capture left out, for the user (the processes cut at its limit); empty for nothing. */
    std::string captureNote;
    std::unique_ptr<TModuleList> modules = std::make_unique<TModuleList>(true);
    /** The file date of each module path; a path missing here or mapped to none has no date. */
    std::unordered_map<std::string, std::optional<platform::LocalDate>> fileDates;

    std::optional<platform::LocalDate> fileDate(const std::string& path) const;
};

/** The note on the processes a saved list's capture passed over, empty for none: no advice. */
std::string unreadableProcessesNoteOfDocument(std::int32_t count);

/** The caption of a list: "Comparison: " for a comparison, the count, " modules at ", the time. */
std::string listCaption(bool comparison, std::int32_t count, platform::TDateTime createdAt);

/** A snapshot document that cannot be read: what() is "FILE: fault". */
class SnapshotFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/**
 * A live snapshot, sorted, with the file date of each module read from the file system; of each
 * process at most `modulesPerProcess` modules, the processes cut named in the capture note.
 */
SnapshotDocument takeSnapshotDocument(std::size_t modulesPerProcess = kAllModules);

/** The sorted comparison of two documents; file dates come from both, the newer winning. */
SnapshotDocument compareSnapshotDocuments(const SnapshotDocument& older, const SnapshotDocument& newer);
/** The same, taking what it keeps out of the two documents instead of copying it. */
SnapshotDocument compareSnapshotDocuments(SnapshotDocument&& older, SnapshotDocument&& newer);

/**
 * The snapshot document (format "tessaly-snapshot", version 2) as UTF-8 JSON text, written as
 * it goes. Module provenance and a process's state, unit and running build-id are written only
 * where they say something (not empty, not current).
 */
std::string writeSnapshotJson(const SnapshotDocument& document);
/** The same, written to `stream` a block at a time, never held whole. */
void writeSnapshotJson(const SnapshotDocument& document, std::ostream& stream);

/**
 * Reads a snapshot document (version 1 or 2) from JSON text, streaming it into the model;
 * throws SnapshotFileError naming `sourceName`. Members it does not know are passed over; a
 * member that stands twice, a number out of range or a negative count is refused, and so is
 * what no document holds: nesting deeper than 64 levels, a string longer than 64 KiB, bytes
 * that are not UTF-8. With `parts` ModulesOnly the process entries are checked, not kept.
 */
SnapshotDocument readSnapshotJson(const std::string& text, const std::string& sourceName,
                                  DocumentParts parts = DocumentParts::Everything);

/**
 * Reads a snapshot document from a regular file; anything else (a FIFO, a device, a folder)
 * is refused without waiting on it. Throws SnapshotFileError "FILE: fault".
 */
SnapshotDocument loadSnapshotFile(const std::string& path, DocumentParts parts = DocumentParts::Everything);
/** The same, keeping the users only of the modules `keepUsers` names. */
SnapshotDocument loadSnapshotFile(const std::string& path, const KeepUsers& keepUsers);

/**
 * The sorted comparison of two saved snapshots. A saved comparison is refused: it holds
 * differences, not usages, and comparing it again would report nonsense. `sources`, where
 * given, receives the host and time of each snapshot. With `parts` ModulesOnly the comparison's
 * modules carry no users, and the documents' process entries are never held.
 */
struct ComparedSources {
    std::string olderHost;
    platform::TDateTime olderCreatedAt = 0;
    std::string newerHost;
    platform::TDateTime newerCreatedAt = 0;
};
SnapshotDocument compareSnapshotFiles(const std::string& olderPath, const std::string& newerPath,
                                      ComparedSources* sources = nullptr,
                                      DocumentParts parts = DocumentParts::Everything);
