#pragma once

#include "platform/DateTime.h"
#include "platform/FilePlace.h"
#include "platform/PackageDatabase.h"
#include "platform/CodeFacts.h"
#include "platform/ProcessTable.h"
#include "snapshot/ModuleTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** Why a module, a preload or a piece of memory of a process is worth a look. */
enum class SuspiciousReason : std::uint8_t {
    WritablePath,        ///< executable code from a place that others can change
    Memfd,               ///< executable code from memory that has no file on disk
    Preload,             ///< a library loaded before every other by LD_PRELOAD or /etc/ld.so.preload
    Unpackaged,          ///< executable code under the system folders that no package installed
    ModifiedPackageFile, ///< a packaged file whose bytes are not what its package shipped
    AnonymousExecutable, ///< memory that is both writable and executable
};

/** Every reason, in the order reports list them. */
inline constexpr std::array<SuspiciousReason, 6> kSuspiciousReasons = {
    SuspiciousReason::WritablePath, SuspiciousReason::Memfd,   SuspiciousReason::Preload,
    SuspiciousReason::Unpackaged,   SuspiciousReason::ModifiedPackageFile, SuspiciousReason::AnonymousExecutable,
};

/** The reason's name as documents, metrics and the console spell it: "writable-path", ... */
const char* suspiciousReasonName(SuspiciousReason reason);

/** The reason of that name; nothing for a name that is none. */
std::optional<SuspiciousReason> suspiciousReasonNamed(std::string_view name);

/** One line: what the reason means ("Executable code from a place other users can change"). */
const char* suspiciousReasonTitle(SuspiciousReason reason);

/** What the reason means and what to do about a finding, a few sentences for help texts. */
const char* suspiciousReasonHelp(SuspiciousReason reason);

/** One finding: a process, the file or region it concerns, and why. */
struct SuspiciousFinding {
    std::uint32_t processId = 0;
    /** The process's executable, as the process table names it. */
    std::string executable;
    std::string user;
    /** The file concerned; nothing for a region of memory. */
    std::optional<std::string> path;
    SuspiciousReason reason = SuspiciousReason::WritablePath;
    /** What was found, in words: "on tmpfs", "LD_PRELOAD in its environment", "64 KiB in 2 regions". */
    std::string detail;
};

/** What one walk of the process table found. */
struct SuspiciousReport {
    /** False when the process table could not be read at all: nothing below is known. */
    bool captured = false;
    platform::TDateTime createdAt = 0;
    std::string host;
    double captureSeconds = 0;
    /** Whether packaged files were hashed (`--verify`). */
    bool verified = false;
    /** Whether known JIT runtimes' writable and executable memory is listed too (`--all`). */
    bool all = false;
    std::int32_t processes = 0;           ///< processes whose modules were read
    std::int32_t unreadableProcesses = 0; ///< processes passed over
    std::int32_t hashedFiles = 0;         ///< distinct packaged files hashed
    std::int32_t unhashedFiles = 0;       ///< packaged files that could not be read to be hashed
    /** Sorted by reason, process id and path; one per (process, file or region, reason). */
    std::vector<SuspiciousFinding> findings;

    std::int32_t count(SuspiciousReason reason) const;
    /** Distinct processes with at least one finding. */
    std::int32_t suspiciousProcesses() const;
};

/** How to look. */
struct SuspiciousOptions {
    /** Hash each distinct packaged file and compare it with the package's MD5 sum. */
    bool verify = false;
    /** List the writable and executable memory of known JIT runtimes too. */
    bool all = false;
};

/**
 * Where the facts beyond the process table come from. Tests give their own; an empty function
 * leaves its fact unknown, and an unknown fact never makes a finding.
 */
struct SuspiciousFacts {
    /** The facts of each process, in the order of `pids`. */
    std::function<std::vector<platform::CodeFacts>(const std::vector<std::uint32_t>& pids)> processes;
    /** The folder through which a process sees its files: "" for this program's own view. */
    std::function<std::string(std::uint32_t pid, const platform::CodeFacts&)> view;
    /** The entries of /etc/ld.so.preload. */
    std::function<std::vector<std::string>()> preloadFile;
    /** The place of a file as a process of `user` sees it below `view`. */
    std::function<platform::FilePlace(const std::string& view, const std::string& path, const std::string& user)> place;
    /** The file system type of a device as the process sees its mounts ("tmpfs"). */
    std::function<std::string(std::uint32_t pid, std::uint64_t device)> deviceFileSystem;
    /**
     * Called once with the paths of the captured modules, sorted, before the process facts are
     * read and before the first owner() or place() question: the package pass over the system
     * paths and the look at the files and their folders may run meanwhile.
     */
    std::function<void(const std::vector<std::string>& paths)> prepare;
    /**
     * The paths of the captured modules, asked right after the capture so that prepare() (the
     * package pass) runs while the modules are taken; without it, the paths come from the
     * modules. Extra paths do no harm: owner() answers for any path.
     */
    std::function<std::vector<std::string>()> modulePaths;
    std::function<std::optional<platform::PackageInfo>(const std::string& path)> owner;
    /** The MD5 the package shipped for the path. */
    std::function<std::optional<std::string>(const std::string& package, const std::string& path)> packagedMd5;
    /** The MD5 of the file at `view` + `path`; nothing where it cannot be read. */
    std::function<std::optional<std::string>(const std::string& view, const std::string& path)> fileMd5;
    /** The same of many (view, path) files at once, in their order; where given, fileMd5 is not asked. */
    std::function<std::vector<std::optional<std::string>>(const std::vector<std::pair<std::string, std::string>>& files)>
        fileMd5s;
    /** Device (major << 32 | minor) and inode of the file at the path in this program's own view. */
    std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>(const std::string& path)> diskFile;
    /** The GNU build-id of the file at `view` + `path`; empty where it has none. */
    std::function<std::string(const std::string& view, const std::string& path)> buildId;
};

/**
 * The system's facts for the system's own table; a table of other processes (a test's, a
 * replayed walk) has processes this system does not, so it gets none and only the names of its
 * files are judged.
 */
SuspiciousFacts suspiciousFactsOf(const platform::ProcessTable& table, platform::PackageDatabase& packages);

/**
 * The facts of this system: /proc, the package database `packages` (which must outlive the
 * facts), the files and their folders. Where `capture` is the table the walk reads, what it
 * already read of each process is not read again.
 */
SuspiciousFacts systemSuspiciousFacts(platform::PackageDatabase& packages, const std::string& procRoot = "/proc",
                                      const platform::ProcessTable* capture = nullptr);

/**
 * Whether an executable is a runtime that compiles code into writable and executable memory
 * as its normal work, judged by its file's name: the Java VM (`java`), node (`node`,
 * `nodejs`), browsers' content processes (`firefox`, `firefox-esr`, `firefox-bin`, `chromium`,
 * `chrome`) and Python (`python3`, `python3.11`...: ctypes builds its callbacks' trampolines so).
 */
bool isJitRuntime(std::string_view executable);

/** Whether `path` lies under the system's own folders (/usr, /lib*, /bin, /sbin), /usr/local apart. */
bool isSystemPath(std::string_view path);

/** Whether `path` lies in a folder meant for passing files (/tmp, /var/tmp, /dev/shm, /run/user). */
bool isScratchPath(std::string_view path);

/** Walks `table` once and judges what each process maps, what it preloads and what memory it holds. */
SuspiciousReport findSuspiciousModules(platform::ProcessTable& table, const SuspiciousFacts& facts,
                                       const SuspiciousOptions& options);

/** The same, of the system's own process table with the system's facts over `packages`, on this host. */
SuspiciousReport findSuspiciousModules(const SuspiciousOptions& options, platform::PackageDatabase& packages);

/** The last line of a report: "4 findings in 3 processes", or that there is none. */
std::string suspiciousSummary(const SuspiciousReport& report);

/** The report as the suspicious-module document (format "tessaly-suspicious", version 1), UTF-8 JSON. */
std::string writeSuspiciousJson(const SuspiciousReport& report);

/**
 * The findings as a table with a header line: one line per finding in the report's order,
 * Reason (its name), Process ID, Executable, User, Path (empty for memory) and Detail, each
 * field spelled as appendTableRow() spells it.
 */
std::string suspiciousTable(const SuspiciousReport& report, ModuleTableFormat format);
