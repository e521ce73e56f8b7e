/*
 * Turns one walk of the process table into a judgement of what must be restarted or whether the
 * machine must reboot, and renders that as text or JSON. needsRestart records interpreters while
 * findStaleLibraries walks, then judgeRestart gathers stale files per process, places each process
 * by its cgroup and adds the kernel, microcode and flag reasons. The renderers read only the
 * finished RestartVerdict, so they need no facts and can run in any order. They rely on the sort
 * order judgeRestart leaves behind. Facts arrive through optional callbacks, which are tested for
 * emptiness before a call.
 */
#include "snapshot/Verdict.h"

#include "platform/DebianVersion.h"
#include "snapshot/JsonWriter.h"


#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>
#include <unordered_map>

namespace {

using platform::CgroupPlacement;

/** Files there are a program's scratch, never a reason to restart it. */
bool isNoise(std::string_view path)
{
    // Each folder ends in a slash so that only its contents match: "/tmp/x" is noise,
    // "/tmpfiles/x" is not. The last two entries are prefixes the kernel gives to memory files and
    // System V shared memory, which have no file on disk to upgrade.
    for (std::string_view folder : {"/tmp/", "/run/", "/var/tmp/", "/dev/", "/home/", "/root/", "/memfd:", "/SYSV"})
        if (path.starts_with(folder))
            return true;
    return false;
}

// The process table names a gone executable without the kernel's note, as every path.
std::string baseName(std::string_view path)
{
    // A path without a slash comes back whole. One that ends in a slash gives an empty name.
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

/** The processes that must go because they run these files. */
struct Stale {
    VerdictProcess process;
    std::vector<VerdictFile> files;
};

// Two entries count as the same only if path, state and package all agree, so one path may stand
// twice with different states. The search is linear and keeps the order of arrival; sortFiles sets
// the final order.
void addFile(std::vector<VerdictFile>& files, VerdictFile file)
{
    if (std::find(files.begin(), files.end(), file) == files.end())
        files.push_back(std::move(file));
}

// Orders by path, then by state, so the output does not depend on the order in which libraries or
// processes were met.
void sortFiles(std::vector<VerdictFile>& files)
{
    std::sort(files.begin(), files.end(),
              [](const VerdictFile& a, const VerdictFile& b) { return std::tie(a.path, a.state) < std::tie(b.path, b.state); });
}

/** Options after which the next argument is their value, not the script. */
bool takesValue(std::string_view option)
{
    for (std::string_view o : {"-W", "-X", "-I", "-M", "-r", "-x", "-cp", "-classpath", "--class-path", "--module-path",
                               "-p", "--require", "--import", "--loader", "--env-file"})
        if (option == o)
            return true;
    return false;
}

/** Options that say the program is not a file: inline code, a module by name, standard input. */
bool endsScript(std::string_view option)
{
    for (std::string_view o : {"-c", "-e", "-E", "-m", "--eval", "-p", "--print", "-"})
        if (option == o)
            return true;
    return false;
}

/** The script argument of an interpreter's command line, if it names one. */
std::optional<std::string> scriptArgument(const std::vector<std::string>& arguments)
{
    // Starts at 1 because the first argument is the interpreter itself. For "python3 -W ignore
    // /srv/app.py", "-W" moves the index past "ignore" and the loop then returns "/srv/app.py".
    // For "python3 -m http.server" the search ends at "-m" with no script.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.empty())
            continue;
        // After "--" the next argument is the script even if it begins with a hyphen.
        if (a == "--")
            return i + 1 < arguments.size() ? std::optional<std::string>(arguments[i + 1]) : std::nullopt;
        if (a[0] == '-') {
            // This test must come before takesValue: an option in both lists, such as "-p", ends
            // the search instead of skipping a value.
            if (endsScript(a))
                return std::nullopt;
            if (takesValue(a))
                ++i;
            // An option in neither list is taken to stand alone. That also covers a value written
            // into the same argument, as in "-Wignore".
            continue;
        }
        return a;
    }
    return std::nullopt;
}

/** A script's stale file, where it was deleted, written or upgraded after the process started. */
std::optional<VerdictFile> staleScript(const StaleProcess& process, const platform::ProcessFacts& seen, const VerdictFacts& facts)
{
    // All three are needed: a script to look for, a way to look it up and a start time to compare
    // with. If one is absent the script is left out of the verdict, not guessed at.
    const auto argument = scriptArgument(seen.arguments);
    if (!argument || !facts.file || !seen.startedAt)
        return std::nullopt;
    // The lookup takes the process id as well as the path, since a relative path or another mount
    // namespace gives the same text a different meaning for each process.
    const auto file = facts.file(process.processId, *argument);
    if (!file) {
        // A bare word may be a command name the interpreter looks up; a path that is gone was the script.
        if (argument->find('/') == std::string::npos || (*argument)[0] != '/' || isNoise(*argument))
            return std::nullopt;
        // The package is looked up by the path as the command line gives it, as there is no file
        // left to take a resolved path from.
        return VerdictFile{*argument, "script",
                           facts.owner && !seen.otherMountNamespace ? facts.owner(*argument) : std::nullopt};
    }
    // A directory or device named on the command line is not a script whose change could matter.
    // The noise test is made on the path the lookup returned, which may differ from the argument.
    if (!file->regular || isNoise(file->path))
        return std::nullopt;
    // A container's files are its image's: this system's packages and their upgrades are not its.
    const auto package = facts.owner && !seen.otherMountNamespace ? facts.owner(file->path) : std::nullopt;
    // Times on disk count whole seconds on some file systems, the start whole ticks.
    bool stale = file->changedAt > *seen.startedAt + 1;
    // An upgrade of the owning package counts even if the file's own time does not show it. The
    // same second of slack applies, and a package with no known upgrade time leaves the result as
    // it was.
    if (!stale && package && facts.upgradedAt) {
        if (const auto upgraded = facts.upgradedAt(*package))
            stale = *upgraded > *seen.startedAt + 1;
    }
    if (!stale)
        return std::nullopt;
    return VerdictFile{file->path, "script", package};
}

// Units for which judgeRestart asks for a reboot and not for a unit restart. It asks this only for
// system units, so a unit of the same name under a user's manager is still listed as a user unit.
bool isSystemProcessUnit(std::string_view unit)
{
    return unit == "dbus.service" || unit == "dbus-broker.service" || unit == "systemd-logind.service";
}

template <class Group>
void addTo(Group& group, const Stale& stale)
{
    // The process is appended without a check because judgeRestart keys its stale processes by pid
    // and so adds each once. Files do repeat: a library mapped by ten workers of a unit is listed
    // once for that unit.
    group.processes.push_back(stale.process);
    for (const auto& f : stale.files)
        addFile(group.files, f);
}

// Keeps a reason on one short line: with five files and the default limit the text is "a, b, c and
// 2 more". With three or fewer, the paths are only joined by commas.
std::string joinFiles(const std::vector<VerdictFile>& files, std::size_t most = 3)
{
    std::string text;
    for (std::size_t i = 0; i < files.size() && i < most; ++i)
        text += (i ? ", " : "") + files[i].path;
    if (files.size() > most)
        text += " and " + std::to_string(files.size() - most) + " more";
    return text;
}

/** The flavour of a release: what follows its version and ABI number ("6.1.0-18-cloud-amd64" gives "cloud-amd64"). */
std::string flavourOf(std::string_view release)
{
    const auto hyphen = release.find('-');
    if (hyphen == std::string_view::npos)
        return {};
    std::string_view rest = release.substr(hyphen + 1);
    const auto next = rest.find('-');
    // The part after the first hyphen is dropped only if it is all digits. "6.1.0-18-amd64" gives
    // "amd64", "6.1.0-18" gives an empty flavour, and "6.12-amd64" keeps "amd64" because that part
    // is no number.
    const std::string_view abi = rest.substr(0, next);
    if (!abi.empty() && std::all_of(abi.begin(), abi.end(), [](char c) { return c >= '0' && c <= '9'; }))
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    return std::string(rest);
}

/** The package build in Debian's /proc/version: the last "Debian " followed by a version. */
std::optional<std::string> debianBuild(std::string_view version)
{
    // Searches from the end because the compiler's own "(Debian 12.2.0-14)" may stand earlier in
    // the line. Each further step looks strictly before the last hit, and a hit at position 0 ends
    // the loop, so the position never wraps below zero.
    for (auto at = version.rfind("Debian "); at != std::string_view::npos; at = at ? version.rfind("Debian ", at - 1) : std::string_view::npos) {
        std::string_view rest = version.substr(at + 7);
        // The version ends at a space or a closing bracket. If neither follows, the rest of the
        // line is taken.
        const auto end = rest.find_first_of(" )");
        rest = rest.substr(0, end);
        if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9')
            return std::string(rest);
        if (at == 0)
            break;
    }
    return std::nullopt;
}

std::string plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string microcodeRevisionText(std::uint32_t revision)
{
    // A 32-bit value has at most eight hexadecimal digits, so the buffer cannot overflow.
    // std::to_chars writes neither a prefix nor a terminating zero, hence the added "0x" and the
    // explicit end: 246 becomes "0xf6".
    char text[16];
    const auto [end, error] = std::to_chars(text, text + sizeof text, revision, 16);
    return "0x" + std::string(text, error == std::errc() ? end : text);
}

// These words go into the JSON document as they stand, so changing one changes the format for its
// readers. The return after the switch covers a value outside the enumeration.
const char* kernelStateName(KernelState state)
{
    switch (state) {
    case KernelState::Current: return "current";
    case KernelState::Upgraded: return "upgraded";
    case KernelState::AbiUpgraded: return "abi-upgraded";
    case KernelState::Unknown: return "unknown";
    }
    return "unknown";
}

// An uncaptured verdict has empty lists and so answers false as well; look at captured first to
// tell "nothing to do" from "nothing known".
bool RestartVerdict::actionNeeded() const
{
    return rebootNeeded() || !units.empty() || !sessions.empty() || !containers.empty() || !processes.empty();
}

std::int32_t RestartVerdict::systemUnits() const
{
    return static_cast<std::int32_t>(std::count_if(units.begin(), units.end(), [](const RestartUnit& u) { return !u.userManager; }));
}

// Every unit belongs to one of the two managers, so the rest after the system units are the user
// units.
std::int32_t RestartVerdict::userUnits() const
{
    return static_cast<std::int32_t>(units.size()) - systemUnits();
}

// Matches the file name by prefix, so "/usr/bin/python3.11" and "nodejs" count while "python2"
// does not. Java must match exactly, which keeps "javac" out.
bool isInterpreter(std::string_view executable)
{
    const std::string name = baseName(executable);
    return name.starts_with("python3") || name.starts_with("perl") || name.starts_with("ruby") ||
           name.starts_with("node") || name == "java";
}

KernelVerdict judgeKernel(const platform::KernelFacts& running, const std::vector<InstalledKernel>& installed)
{
    KernelVerdict kernel;
    kernel.running = running.release;
    kernel.runningVersion = debianBuild(running.version);
    kernel.livepatches = running.livepatches;
    // Points into the caller's list, as newest does below, so the list must not change while the
    // two are in use.
    const InstalledKernel* own = nullptr;
    for (const auto& k : installed)
        if (k.release == running.release)
            own = &k;
    // A kernel no installed package provides (a custom build, a container's host) is not ours to judge.
    if (running.release.empty() || !own) {
        kernel.state = KernelState::Unknown;
        return kernel;
    }
    const std::string flavour = flavourOf(running.release);
    // Starting from the running image and replacing it only on a strictly higher version means
    // equal versions keep the running one. Other flavours are passed over: a newer cloud image
    // says nothing about a machine that runs the plain one.
    const InstalledKernel* newest = own;
    for (const auto& k : installed)
        if (flavourOf(k.release) == flavour && platform::compareDebianVersions(k.version, newest->version) > 0)
            newest = &k;
    kernel.installed = newest->release;
    // A newer release means another image should be booted, such as 6.1.0-25 beside a running
    // 6.1.0-18. If the release is unchanged but its package went from 6.1.123-1 to 6.1.124-1, only
    // the build in /proc/version shows that the running kernel is older. Without that build the
    // state is Current.
    if (newest != own && newest->release != own->release)
        kernel.state = KernelState::Upgraded;
    else if (kernel.runningVersion && platform::compareDebianVersions(own->version, *kernel.runningVersion) > 0)
        kernel.state = KernelState::AbiUpgraded;
    else
        kernel.state = KernelState::Current;
    return kernel;
}

RestartVerdict judgeRestart(const StaleReport& report, const std::vector<StaleProcess>& interpreters, const VerdictFacts& facts)
{
    RestartVerdict verdict;
    verdict.captured = report.captured;
    verdict.host = report.host;
    verdict.takenAt = report.createdAt;
    verdict.unreadableProcesses = report.unreadableProcesses;
    // Leaves before any fact is asked for, so an unreadable process table gives no reasons and an
    // Unknown kernel state.
    if (!report.captured)
        return verdict;

    // Ordered by pid, which carries through to the result: PID 1 comes ahead of higher pids in the
    // reasons, and the processes in every group ascend.
    std::map<std::uint32_t, Stale> stale;
    for (const auto& library : report.libraries) {
        if (!platform::isStale(library.state) || isNoise(library.path))
            continue;
        const VerdictFile file{library.path, platform::moduleStateName(library.state), library.package};
        for (const auto& p : library.processes) {
            // The report lists processes under each library; this turns it round to list files
            // under each process, since placement is decided per process.
            auto& s = stale[p.processId];
            s.process = {p.processId, p.processName, p.user};
            addFile(s.files, file);
        }
    }

    // Keeps the facts of each interpreter that could be read, stale or not, so that the placement
    // below uses the same cgroup without asking again.
    std::unordered_map<std::uint32_t, platform::ProcessFacts> seen;
    if (facts.process) {
        for (const auto& p : interpreters) {
            if (!isInterpreter(p.processName))
                continue;
            auto facts_ = facts.process(p.processId, true);
            // A process whose facts could not be read adds no script or open file here. It may
            // still be in the verdict through a stale library, and its cgroup is then asked for
            // again below.
            if (!facts_.read)
                continue;
            std::vector<VerdictFile> files;
            if (auto script = staleScript(p, facts_, facts))
                files.push_back(std::move(*script));
            // An interpreter may hold a deleted source or archive open without mapping it, which
            // the library report would not show. The owner is not asked for across a mount
            // namespace, where the same path may be a different file.
            for (const auto& path : facts_.deletedOpenFiles)
                if (!isNoise(path))
                    files.push_back({path, "open-file",
                                     facts.owner && !facts_.otherMountNamespace ? facts.owner(path) : std::nullopt});
            // The entry is made only once there is a file to put in it, because indexing the map
            // creates it: touching it earlier would pull every interpreter into the verdict.
            if (!files.empty()) {
                auto& s = stale[p.processId];
                s.process = {p.processId, p.processName, p.user};
                for (auto& f : files)
                    addFile(s.files, std::move(f));
            }
            seen.emplace(p.processId, std::move(facts_));
        }
    }

    // Falls back step by step: no uid gives the process's own user, a uid without a name gives the
    // number as text. Uid 1000 with no known name becomes "1000", so the result can still serve as
    // a map key.
    auto userName = [&](std::optional<std::uint32_t> uid, const std::string& fallback) {
        if (!uid)
            return fallback;
        const std::string name = facts.userName ? facts.userName(*uid) : std::string();
        return name.empty() ? std::to_string(*uid) : name;
    };

    std::map<std::string, RestartUnit> systemUnits;
    std::map<std::pair<std::string, std::string>, RestartUnit> userUnits;
    std::map<std::pair<std::string, std::string>, RestartSession> sessions;
    std::map<std::pair<platform::ContainerEngine, std::string>, RestartContainer> containers;
    std::vector<std::string> systemProcesses;
    for (auto& [pid, s] : stale) {
        sortFiles(s.files);
        std::string cgroup;
        if (auto it = seen.find(pid); it != seen.end())
            cgroup = it->second.cgroup;
        else if (facts.process)
            cgroup = facts.process(pid, false).cgroup;
        const CgroupPlacement place = platform::placeCgroup(cgroup);
        // Decided before the ordinary placement, and the continue below keeps it out of
        // systemUnits. Otherwise dbus.service, for example, would land in the line that
        // systemctlRestartLine offers for pasting. Such a process gives both a reboot reason and
        // an entry in processes.
        if (pid == 1 || (place.kind == CgroupPlacement::Kind::SystemUnit && isSystemProcessUnit(place.unit))) {
            const std::string who = pid == 1 ? "PID 1 (" + s.process.executable + ")" : place.unit;
            systemProcesses.push_back(who + " runs " + joinFiles(s.files));
            verdict.processes.push_back({s.process, s.files,
                                         pid == 1 ? "the system manager: systemctl daemon-reexec may do instead of a reboot"
                                                  : "a system process (" + place.unit + "): reboot"});
            verdict.placeOf[pid] = pid == 1 ? "PID 1" : place.unit;
            continue;
        }
        switch (place.kind) {
        case CgroupPlacement::Kind::SystemUnit: {
            auto& unit = systemUnits[place.unit];
            unit.unit = place.unit;
            addTo(unit, s);
            verdict.placeOf[pid] = place.unit;
            break;
        }
        case CgroupPlacement::Kind::UserUnit: {
            const std::string user = userName(place.uid, s.process.user);
            // The key puts the user first, so two users who run the same unit get separate entries
            // and each user's units end up next to each other.
            auto& unit = userUnits[{user, place.unit}];
            unit.unit = place.unit;
            unit.userManager = true;
            unit.user = user;
            addTo(unit, s);
            verdict.placeOf[pid] = place.unit + " of " + user;
            break;
        }
        case CgroupPlacement::Kind::Session: {
            const std::string user = userName(place.uid, s.process.user);
            auto& session = sessions[{user, place.session}];
            session.user = user;
            session.session = place.session;
            addTo(session, s);
            verdict.placeOf[pid] = "session " + place.session + " of " + user;
            break;
        }
        case CgroupPlacement::Kind::Container: {
            // The name is looked up only when the container is first met; later processes of it
            // reuse the entry. The engine is part of the key because ids are only compared within
            // one engine.
            auto [it, added] = containers.try_emplace({place.engine, place.containerId});
            auto& container = it->second;
            if (added) {
                container.engine = place.engine;
                container.id = place.containerId;
                // For these two engines the id from the cgroup already serves as the name, so no
                // lookup is made.
                if (place.engine == platform::ContainerEngine::Lxc || place.engine == platform::ContainerEngine::Nspawn)
                    container.name = place.containerId;
                else if (facts.containerName)
                    container.name = facts.containerName(place.engine, place.containerId);
            }
            addTo(container, s);
            verdict.placeOf[pid] = std::string(platform::containerEngineName(place.engine)) + " " +
                                   container.name.value_or(place.containerId.substr(0, 12));
            break;
        }
        case CgroupPlacement::Kind::None:
            verdict.processes.push_back({s.process, s.files, "in no unit, session or container"});
            verdict.placeOf[pid] = "-";
            break;
        }
    }
    // Walking the maps in key order gives the promised sorting. System units must be moved before
    // user units, as the renderers show them in the order of this list.
    for (auto& [name, unit] : systemUnits)
        verdict.units.push_back(std::move(unit));
    for (auto& [key, unit] : userUnits)
        verdict.units.push_back(std::move(unit));
    for (auto& [key, session] : sessions)
        verdict.sessions.push_back(std::move(session));
    for (auto& [key, container] : containers)
        verdict.containers.push_back(std::move(container));
    // The files of each process were sorted already, but merging several processes into one group
    // breaks that order.
    for (auto& u : verdict.units)
        sortFiles(u.files);
    for (auto& u : verdict.sessions)
        sortFiles(u.files);
    for (auto& u : verdict.containers)
        sortFiles(u.files);

    // The order in which reasons are added is the order in which they are shown: system processes,
    // kernel, microcode, then the flag.
    for (const auto& text : systemProcesses)
        verdict.reasons.push_back({"system-process", text});
    // Without a list of installed kernels no image matches the running one, so the state is
    // Unknown and no kernel reason follows.
    verdict.kernel = judgeKernel(facts.kernel ? facts.kernel() : platform::KernelFacts{},
                                 facts.installedKernels ? facts.installedKernels() : std::vector<InstalledKernel>{});
    // The values dereferenced here are present by the way judgeKernel works: Upgraded is reached
    // only after installed is set, AbiUpgraded only if runningVersion is.
    if (verdict.kernel.state == KernelState::Upgraded)
        verdict.reasons.push_back({"kernel", "running " + verdict.kernel.running + ", newest installed " + *verdict.kernel.installed});
    else if (verdict.kernel.state == KernelState::AbiUpgraded)
        verdict.reasons.push_back({"kernel-abi", "running " + verdict.kernel.running + " built as " +
                                                     *verdict.kernel.runningVersion + ", a newer build of it is installed"});
    if (facts.microcode) {
        const auto microcode = facts.microcode();
        verdict.microcodeRunning = microcode.running;
        verdict.microcodeInstalled = microcode.installed;
        // Both revisions must be known, and only a strictly higher one on disk counts: an equal or
        // older file would gain nothing from a reboot.
        if (microcode.running && microcode.installed && *microcode.installed > *microcode.running)
            verdict.reasons.push_back({"microcode", "running revision " + microcodeRevisionText(*microcode.running) + ", " +
                                                        microcode.file + " carries " + microcodeRevisionText(*microcode.installed)});
    }
    if (facts.rebootFlag) {
        const auto flag = facts.rebootFlag();
        if (flag.present) {
            std::string detail = "/run/reboot-required";
            // Names the packages that asked for the reboot where they are known, as in
            // "/run/reboot-required (by libc6, dbus)". The flag alone is reason enough.
            if (!flag.packages.empty()) {
                detail += " (by ";
                for (std::size_t i = 0; i < flag.packages.size(); ++i)
                    detail += (i ? ", " : "") + flag.packages[i];
                detail += ")";
            }
            verdict.reasons.push_back({"flag", detail});
        }
    }
    return verdict;
}

namespace {

/** Passes a table through and keeps the interpreters it delivered. */
class InterpreterRecorder : public platform::ProcessTable {
public:
    // Holds references only, so the table and the list must outlive the recorder.
    InterpreterRecorder(platform::ProcessTable& table, std::vector<StaleProcess>& found) : table_(table), found_(found) {}

    bool open() override { return table_.open(); }
    bool nextProcess(platform::ProcessEntry& process) override
    {
        if (!table_.nextProcess(process))
            return false;
        // Records the entry as it passes, which spares a second walk and ties the interpreters to
        // the same moment as the stale libraries.
        if (isInterpreter(process.szExeFile))
            found_.push_back({process.th32ProcessID, process.szExeFile, process.unit, process.user});
        return true;
    }
    platform::TableError modules(std::uint32_t processId, std::vector<platform::ModuleEntry>& modules) override
    {
        return table_.modules(processId, modules);
    }

private:
    platform::ProcessTable& table_;
    std::vector<StaleProcess>& found_;
};

} // namespace

RestartVerdict needsRestart(platform::ProcessTable& table, const StaleFacts& staleFacts, const VerdictFacts& facts,
                            StaleReport* walked)
{
    std::vector<StaleProcess> interpreters;
    InterpreterRecorder recorder(table, interpreters);
    // The recorder fills interpreters during this call, so judgeRestart must come after it.
    StaleReport report = findStaleLibraries(recorder, staleFacts);
    RestartVerdict verdict = judgeRestart(report, interpreters, facts);
    // The report is given away only now, since judgeRestart reads it by reference.
    if (walked)
        *walked = std::move(report);
    return verdict;
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

// Writes one line per file, such as "    /usr/lib/libssl.so.3 (deleted, libssl3)". The state is
// one of this program's own words and so is not passed through quote.
void fileLines(std::string& out, const std::vector<VerdictFile>& files, const std::string& indent,
               const std::function<std::string(std::string_view)>& quote)
{
    for (const auto& f : files) {
        out += indent + quote(f.path) + " (" + f.state;
        if (f.package)
            out += ", " + quote(*f.package);
        out += ")\n";
    }
}

// Gives pid and file name without the folder, as in "812 nginx, 813 nginx".
std::string processList(const std::vector<VerdictProcess>& processes, const std::function<std::string(std::string_view)>& quote)
{
    std::string text;
    for (std::size_t i = 0; i < processes.size(); ++i)
        text += (i ? ", " : "") + std::to_string(processes[i].pid) + " " + quote(baseName(processes[i].executable));
    return text;
}

} // namespace

std::string shellWord(std::string_view word)
{
    // An empty word is not plain: it must become a pair of quotes or the shell would drop the
    // argument. Any character not listed, a slash included, also leads to quoting.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
               c == '_' || c == ':' || c == '-' || c == '+';
    });
    if (plain)
        return std::string(word);
    // systemd escapes odd bytes as \xNN, which a shell would eat: the line is pasted, so it is quoted.
    std::string quoted = "'";
    // A shell allows no escape inside single quotes, so a quote in the word closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Puts all system units into one command, with the command itself written only before the first.
// User units are left out because they need systemctl --user under their own user.
std::string systemctlRestartLine(const RestartVerdict& verdict)
{
    std::string line;
    for (const auto& unit : verdict.units)
        if (!unit.userManager)
            line += (line.empty() ? "systemctl restart " : " ") + shellWord(unit.unit);
    return line;
}

std::string verdictSummary(const RestartVerdict& verdict)
{
    if (!verdict.actionNeeded())
        return "Nothing to restart, no reboot needed.";
    std::vector<std::string> parts;
    if (!verdict.units.empty())
        parts.push_back(plural(verdict.units.size(), "unit", "units"));
    if (!verdict.sessions.empty())
        parts.push_back(plural(verdict.sessions.size(), "session", "sessions"));
    if (!verdict.containers.empty())
        parts.push_back(plural(verdict.containers.size(), "container", "containers"));
    if (!verdict.processes.empty())
        parts.push_back(plural(verdict.processes.size(), "process", "processes"));
    std::string text;
    // The last part is joined by "and", the others by commas: three units, one session and two
    // processes give "3 units, 1 session and 2 processes to restart".
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    if (!text.empty())
        text += " to restart";
    if (verdict.rebootNeeded()) {
        std::string reasons;
        // Several system processes give the same reason word, which is named once here. The set
        // only detects repeats; the words keep the order of the reasons.
        std::set<std::string> named;
        for (const auto& r : verdict.reasons)
            if (named.insert(r.reason).second)
                reasons += (reasons.empty() ? "" : ", ") + r.reason;
        text += (text.empty() ? "A reboot is needed (" : "; a reboot is needed (") + reasons + ")";
    }
    return text + ".";
}

// Each block is written only if it has entries and ends with an empty line, so the summing line
// follows directly whichever blocks are present.
std::string formatVerdictText(const RestartVerdict& verdict, const std::function<std::string(std::string_view)>& quote)
{
    std::string out;
    if (verdict.rebootNeeded()) {
        out += "Reboot needed:\n";
        for (const auto& r : verdict.reasons)
            out += "  " + r.reason + ": " + quote(r.detail) + "\n";
        out += "\n";
    }
    if (verdict.systemUnits() > 0) {
        // The two kinds of quoting serve different ends: shellWord has made each unit fit for a
        // shell, and quote then treats the whole line for display.
        out += "Restart units:\n  " + quote(systemctlRestartLine(verdict)) + "\n";
        for (const auto& unit : verdict.units) {
            if (unit.userManager)
                continue;
            out += "  " + quote(unit.unit) + ": " + processList(unit.processes, quote) + "\n";
            fileLines(out, unit.files, "    ", quote);
        }
        out += "\n";
    }
    if (verdict.userUnits() > 0) {
        out += "Restart user units:\n";
        std::string user;
        for (const auto& unit : verdict.units) {
            // The first unit of a user prints the whole block for that user, and the following
            // ones are skipped. This needs the units of a user to be adjacent, as judgeRestart
            // leaves them; otherwise a block would be printed twice.
            if (!unit.userManager || unit.user == user)
                continue;
            user = unit.user;
            std::string line;
            for (const auto& u : verdict.units)
                if (u.userManager && u.user == user)
                    line += " " + shellWord(u.unit);
            // The line already begins with a space before its first unit, so none is written after
            // "restart".
            out += "  " + quote(user) + ": systemctl --user restart" + quote(line) + "\n";
            for (const auto& u : verdict.units) {
                if (!u.userManager || u.user != user)
                    continue;
                out += "    " + quote(u.unit) + ": " + processList(u.processes, quote) + "\n";
                fileLines(out, u.files, "      ", quote);
            }
        }
        out += "\n";
    }
    if (!verdict.sessions.empty()) {
        out += "Log out and in:\n";
        for (const auto& s : verdict.sessions) {
            out += "  " + quote(s.user) + ", session " + quote(s.session) + ": " + processList(s.processes, quote) + "\n";
            fileLines(out, s.files, "    ", quote);
        }
        out += "\n";
    }
    if (!verdict.containers.empty()) {
        out += "Restart containers:\n";
        for (const auto& c : verdict.containers) {
            out += std::string("  ") + platform::containerEngineName(c.engine) + " " + quote(c.name.value_or(c.id));
            // The short id is added only where it tells more than the name. Where judgeRestart
            // used the id as the name, it is not repeated.
            if (c.name && *c.name != c.id)
                out += " (" + quote(c.id.substr(0, 12)) + ")";
            out += ": " + processList(c.processes, quote) + "\n";
            fileLines(out, c.files, "    ", quote);
        }
        out += "\n";
    }
    if (!verdict.processes.empty()) {
        out += "Restart processes:\n";
        for (const auto& p : verdict.processes) {
            out += "  " + std::to_string(p.process.pid) + " " + quote(p.process.executable) + " (" + quote(p.process.user) +
                   "): " + p.why + "\n";
            fileLines(out, p.files, "    ", quote);
        }
        out += "\n";
    }
    // Live patches are for information and do not count as something to do, so this block may
    // stand above "Nothing to restart, no reboot needed."
    if (!verdict.kernel.livepatches.empty()) {
        out += "Live patches:";
        for (const auto& l : verdict.kernel.livepatches)
            out += " " + quote(l);
        out += "\n\n";
    }
    return out + verdictSummary(verdict) + "\n";
}

// Reboot reasons come first so that they are the last to go when formatShortVerdict cuts the list.
// All system units share one line, while each user unit has its own, unlike the blocks per user in
// formatVerdictText.
std::vector<std::string> verdictHeadlines(const RestartVerdict& verdict, const std::function<std::string(std::string_view)>& quote)
{
    std::vector<std::string> out;
    for (const auto& r : verdict.reasons)
        out.push_back("Reboot needed: " + r.reason + ": " + quote(r.detail));
    if (verdict.systemUnits() > 0)
        out.push_back("Restart units: " + quote(systemctlRestartLine(verdict)));
    for (const auto& u : verdict.units)
        if (u.userManager)
            out.push_back("Restart user unit of " + quote(u.user) + ": systemctl --user restart " + quote(shellWord(u.unit)));
    for (const auto& s : verdict.sessions)
        out.push_back("Log out and in: " + quote(s.user) + ", session " + quote(s.session));
    for (const auto& c : verdict.containers)
        out.push_back(std::string("Restart container: ") + platform::containerEngineName(c.engine) + " " +
                      quote(c.name.value_or(c.id.substr(0, 12))));
    for (const auto& p : verdict.processes)
        out.push_back("Restart process: " + std::to_string(p.process.pid) + " " + quote(p.process.executable));
    return out;
}

std::string formatShortVerdict(const RestartVerdict& verdict, std::size_t lines,
                               const std::function<std::string(std::string_view)>& quote)
{
    const std::vector<std::string> out = verdictHeadlines(verdict, quote);
    const std::string summary = "Tessaly: " + verdictSummary(verdict);
    std::string text;
    if (lines == 0)
        return text;
    // The summing line always stands last; a cut list says so and how to see the rest.
    const bool cut = out.size() + 1 > lines;
    // A cut list gives up two lines, for the note and the summary. Five headlines with a limit of
    // 4 keep 2, then say "3 more" and sum up, four lines in all. With a limit of 1 only the
    // summary is printed.
    const std::size_t keep = cut ? (lines >= 2 ? lines - 2 : 0) : out.size();
    for (std::size_t i = 0; i < keep; ++i)
        text += out[i] + "\n";
    if (cut && lines >= 2)
        text += "... and " + std::to_string(out.size() - keep) + " more: run 'tessaly-cli needs-restart'\n";
    return text + summary + "\n";
}

// ---------------------------------------------------------------------------------------------
// Document

namespace {

void process(JsonWriter& w, const VerdictProcess& p)
{
    w.beginObject();
    w.key("pid");
    w.unsignedInteger(p.pid);
    w.key("executable");
    w.string(p.executable);
    w.key("user");
    w.string(p.user);
    w.endObject();
}

// Writes its own key as well as the array, so it must be called inside an open object, as must
// group below.
void files(JsonWriter& w, const std::vector<VerdictFile>& list)
{
    w.key("files");
    w.beginArray();
    for (const auto& f : list) {
        w.beginObject();
        w.key("path");
        w.string(f.path);
        w.key("state");
        w.string(f.state);
        w.key("package");
        w.optional(f.package);
        w.endObject();
    }
    w.endArray();
}

// Takes the common base, so units, sessions and containers share one layout. The caller writes the
// fields that identify the entry first and closes the object afterwards.
void group(JsonWriter& w, const VerdictGroup& g)
{
    w.key("processes");
    w.beginArray();
    for (const auto& p : g.processes)
        process(w, p);
    w.endArray();
    files(w, g.files);
}

} // namespace

std::string writeVerdictJson(const RestartVerdict& verdict)
{
    std::string text;
    // The writer is given text to fill, and finish is called before text is read at the end. Every
    // beginObject and beginArray below needs its matching end at the same level.
    JsonWriter w(text);
    w.beginObject();
    w.key("format");
    w.string("tessaly-needs-restart");
    w.key("version");
    // Readers tell the layout by this number and the format name, so an incompatible change to the
    // keys calls for a new number.
    w.integer(1);
    w.key("host");
    w.string(verdict.host);
    w.key("takenAt");
    w.string(platform::isoDateTime(verdict.takenAt));
    w.key("reboot");
    w.beginObject();
    w.key("needed");
    w.boolean(verdict.rebootNeeded());
    w.key("reasons");
    w.beginArray();
    for (const auto& r : verdict.reasons) {
        w.beginObject();
        w.key("reason");
        w.string(r.reason);
        w.key("detail");
        w.string(r.detail);
        w.endObject();
    }
    w.endArray();
    w.endObject();
    w.key("kernel");
    w.beginObject();
    w.key("running");
    w.string(verdict.kernel.running);
    w.key("runningVersion");
    w.optional(verdict.kernel.runningVersion);
    w.key("installed");
    w.optional(verdict.kernel.installed);
    w.key("state");
    w.string(kernelStateName(verdict.kernel.state));
    w.key("livepatches");
    w.beginArray();
    for (const auto& l : verdict.kernel.livepatches)
        w.string(l);
    w.endArray();
    w.endObject();
    w.key("units");
    w.beginArray();
    for (const auto& u : verdict.units) {
        w.beginObject();
        w.key("unit");
        w.string(u.unit);
        w.key("manager");
        w.string(u.userManager ? "user" : "system");
        // The user key is present only for units of a user's manager, so readers must not expect
        // it on system units.
        if (u.userManager) {
            w.key("user");
            w.string(u.user);
        }
        group(w, u);
        w.endObject();
    }
    w.endArray();
    w.key("sessions");
    w.beginArray();
    for (const auto& s : verdict.sessions) {
        w.beginObject();
        w.key("user");
        w.string(s.user);
        w.key("session");
        w.string(s.session);
        group(w, s);
        w.endObject();
    }
    w.endArray();
    w.key("containers");
    w.beginArray();
    for (const auto& c : verdict.containers) {
        w.beginObject();
        w.key("engine");
        w.string(platform::containerEngineName(c.engine));
        w.key("id");
        w.string(c.id);
        w.key("name");
        w.optional(c.name);
        group(w, c);
        w.endObject();
    }
    w.endArray();
    // Here pid, executable and user stand directly in the entry beside its files, not in a nested
    // list as for the groups. The explanation in why appears only in the text form.
    w.key("processes");
    w.beginArray();
    for (const auto& p : verdict.processes) {
        w.beginObject();
        w.key("pid");
        w.unsignedInteger(p.process.pid);
        w.key("executable");
        w.string(p.process.executable);
        w.key("user");
        w.string(p.process.user);
        files(w, p.files);
        w.endObject();
    }
    w.endArray();
    w.endObject();
    w.finish();
    return text + "\n";
}
