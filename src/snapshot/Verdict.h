#pragma once

#include "platform/CgroupPlacement.h"
#include "platform/DateTime.h"
#include "platform/ProcessTable.h"
#include "platform/RestartFacts.h"
#include "snapshot/Stale.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** One file that puts a process in the verdict. */
struct VerdictFile {
    std::string path;
    /** "deleted", "replaced", "modified" (a mapped file), "script" or "open-file". */
    std::string state;
    std::optional<std::string> package;

    friend bool operator==(const VerdictFile&, const VerdictFile&) = default;
};

struct VerdictProcess {
    std::uint32_t pid = 0;
    std::string executable;
    std::string user;
};

/** Processes that are restarted together, and the files that put them in the verdict, each once. */
struct VerdictGroup {
    std::vector<VerdictProcess> processes;
    std::vector<VerdictFile> files;
};

struct RestartUnit : VerdictGroup {
    std::string unit;
    /** A unit of a user's own manager (`systemctl --user`), not of the system's. */
    bool userManager = false;
    /** The user whose manager runs it (user units only). */
    std::string user;
};

struct RestartSession : VerdictGroup {
    std::string user;
    std::string session;
};

struct RestartContainer : VerdictGroup {
    platform::ContainerEngine engine = platform::ContainerEngine::Other;
    std::string id;
    std::optional<std::string> name;
};

/** A process in no unit, session or container: restarted by itself. */
struct RestartProcess {
    VerdictProcess process;
    std::vector<VerdictFile> files;
    /** Why it stands here and not in a unit: "in no unit", or that it is a system process. */
    std::string why;
};

/** One reason why only a reboot clears everything. */
struct RebootReason {
    /** "system-process", "kernel", "kernel-abi", "microcode" or "flag". */
    std::string reason;
    std::string detail;
};

enum class KernelState : std::uint8_t { Current, Upgraded, AbiUpgraded, Unknown };

/** The state's name as the document spells it: "current", "upgraded", "abi-upgraded", "unknown". */
const char* kernelStateName(KernelState state);

struct KernelVerdict {
    std::string running;
    /** The package build the running kernel was made from (`Debian 6.1.123-1` of /proc/version). */
    std::optional<std::string> runningVersion;
    /** The release of the newest installed image of the running kernel's flavour. */
    std::optional<std::string> installed;
    KernelState state = KernelState::Unknown;
    std::vector<std::string> livepatches;
};

/** A microcode revision as /proc/cpuinfo writes it: "0xf6". */
std::string microcodeRevisionText(std::uint32_t revision);

/** An installed kernel image: its release (`6.1.0-18-amd64`) and its package's version. */
struct InstalledKernel {
    std::string release;
    std::string version;
};

/** What must be restarted after an upgrade, or whether only a reboot will do. */
struct RestartVerdict {
    /** False when the process table could not be read: nothing below is known. */
    bool captured = false;
    std::string host;
    platform::TDateTime takenAt = 0;
    std::int32_t unreadableProcesses = 0;
    std::vector<RebootReason> reasons;
    KernelVerdict kernel;
    /** The processor's microcode revisions, where they could be read. */
    std::optional<std::uint32_t> microcodeRunning;
    std::optional<std::uint32_t> microcodeInstalled;
    /** System units first, then user units by user; each sorted by name. */
    std::vector<RestartUnit> units;
    std::vector<RestartSession> sessions;
    std::vector<RestartContainer> containers;
    std::vector<RestartProcess> processes;
    /** Where each process of the verdict stands, as one short text ("ssh.service", "session 3 of alice"). */
    std::map<std::uint32_t, std::string> placeOf;

    bool rebootNeeded() const { return !reasons.empty(); }
    /** Whether anything is to be restarted or rebooted. */
    bool actionNeeded() const;
    std::int32_t systemUnits() const;
    std::int32_t userUnits() const;
};

/**
 * Where the verdict takes the facts that the capture does not hold. Tests give their own; an
 * empty function leaves its fact unknown (no reason, no placement).
 */
struct VerdictFacts {
    std::function<platform::KernelFacts()> kernel;
    std::function<std::vector<InstalledKernel>()> installedKernels;
    std::function<platform::MicrocodeFacts()> microcode;
    std::function<platform::RebootFlag()> rebootFlag;
    std::function<platform::ProcessFacts(std::uint32_t pid, bool openFiles)> process;
    std::function<std::optional<platform::FileFacts>(std::uint32_t pid, const std::string& path)> file;
    std::function<std::optional<std::string>(platform::ContainerEngine, const std::string& id)> containerName;
    /** The package that owns a path, as "name" or "name:arch". */
    std::function<std::optional<std::string>(const std::string& path)> owner;
    /** When dpkg last put a package in place, in seconds since 1970 UTC. */
    std::function<std::optional<double>(const std::string& package)> upgradedAt;
    std::function<std::string(std::uint32_t uid)> userName;
};

/**
 * The facts of this system: /proc, /sys, /run, the firmware, the package database `packages`
 * (which must outlive the facts) and dpkg's log.
 */
VerdictFacts systemVerdictFacts(platform::PackageDatabase& packages, const platform::RestartRoots& roots = {});

/** Whether a process of this executable runs scripts: python3*, perl*, ruby*, node*, java. */
bool isInterpreter(std::string_view executable);

/**
 * The verdict over one stale-library report. `interpreters` are the processes of the same walk
 * whose executable is an interpreter (isInterpreter): their scripts and open files are looked
 * at, never run. Each process stands in exactly one place: its system unit, else its user unit,
 * else its login session, else its container, else `processes`. Files under /tmp, /run,
 * /var/tmp, /dev or a home folder never put a process in the verdict.
 */
RestartVerdict judgeRestart(const StaleReport& report, const std::vector<StaleProcess>& interpreters,
                            const VerdictFacts& facts);

/**
 * Walks `table` once (as findStaleLibraries does) and judges what it found, keeping the
 * interpreters the walk met. `walked`, when given, receives the report the verdict stands on.
 */
RestartVerdict needsRestart(platform::ProcessTable& table, const StaleFacts& staleFacts, const VerdictFacts& facts,
                            StaleReport* walked = nullptr);

/** The same over the system's own process table and facts over `packages`, on this host. */
RestartVerdict needsRestart(platform::PackageDatabase& packages, StaleReport* walked = nullptr);

/** The kernel part of the verdict from what the kernel says of itself and the installed images. */
KernelVerdict judgeKernel(const platform::KernelFacts& running, const std::vector<InstalledKernel>& installed);

/**
 * The verdict as text, block by block ("Reboot needed:", "Restart units:", ...), each entry
 * with the files that put it there, and a last summing line. `quote` is applied to every text
 * that comes from outside (paths, names).
 */
std::string formatVerdictText(const RestartVerdict& verdict, const std::function<std::string(std::string_view)>& quote);

/** One line per thing to do: each reboot reason, the systemctl line, each user unit, session, container and process. */
std::vector<std::string> verdictHeadlines(const RestartVerdict& verdict, const std::function<std::string(std::string_view)>& quote);

/** At most `lines` lines of the verdict (as the apt hook prints it), with how to see the rest. */
std::string formatShortVerdict(const RestartVerdict& verdict, std::size_t lines,
                               const std::function<std::string(std::string_view)>& quote);

/** The last line of the text: what is to be done, or that nothing is. */
std::string verdictSummary(const RestartVerdict& verdict);

/** A word as a shell reads it back: as it stands when it is plain, else in single quotes. */
std::string shellWord(std::string_view word);

/** The `systemctl restart ...` line of the system units (odd names quoted), empty where there is none. */
std::string systemctlRestartLine(const RestartVerdict& verdict);

/** The verdict as the document of format "tessaly-needs-restart", version 1 (UTF-8 JSON). */
std::string writeVerdictJson(const RestartVerdict& verdict);
