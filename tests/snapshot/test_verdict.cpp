/*
 * Checks how stale libraries, interpreter processes and system facts turn into a restart verdict,
 * and how that verdict is rendered as text, a shell line and JSON. Each test that judges builds a
 * Scene, which lays out fake proc, run, firmware and container files in a directory of its own,
 * then passes its facts() with a hand-made report to judgeRestart. Kernels, package owners,
 * upgrade times and user names come from the Scene's fields and lambdas, so they must be set
 * before facts() is called. The parameterised suites flatten the verdict into short strings, so a
 * table row can state the whole expected outcome.
 */
#include "snapshot/Verdict.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The DockerNamedByItsConfig case spells the same 64 digits in its cgroup path; the two must stay
// equal, or the container's config.v2.json is not found and its name becomes null.
constexpr const char* kDockerId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The package version is the one near the end, 6.1.76-1. The compiler's "Debian 12.2.0-14" comes
// earlier in the same text, so the first "Debian" is not the one that counts.
const char* kDebianVersion18 = "Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org) (gcc-12 (Debian 12.2.0-14) "
                               "12.2.0, GNU ld (GNU Binutils for Debian) 2.40) #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)";
const char* kDebianVersion17 = "Linux version 6.1.0-17-amd64 (debian-kernel@lists.debian.org) (gcc-12 (Debian 12.2.0-14) "
                               "12.2.0, GNU ld (GNU Binutils for Debian) 2.40) #1 SMP PREEMPT_DYNAMIC Debian 6.1.69-1 (2023-12-30)";

// Uses the wall clock because btime in proc/stat and file modification times count from the epoch
// too; a steady clock could not be compared with them.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/** A fixture proc tree (with /sys, /run and the firmware beside it) of the test's own. */
class Scene {
public:
    // Not below /tmp: files there are scratch the verdict passes over.
    Scene() : root_(fs::current_path() / ("tessaly-verdict-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)))
    {
        // A process id can come round again, so a directory left by a killed run may carry this
        // very name. Its old files would leak into the facts, and its old links would make link()
        // throw.
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Every process of the scene started 100 seconds ago, unless a case says otherwise.
        setBoot(nowSeconds() - 200);
        // By default the running kernel is exactly the installed one, so a kernel reason appears
        // only when a test changes the release, the version text or the installed list.
        write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
        write("proc/version", std::string(kDebianVersion18) + "\n");
        installed = {{"6.1.0-18-amd64", "6.1.76-1"}};
    }
    ~Scene() { fs::remove_all(root_); }

    // Replaces a file that already exists, which lets a test override what the constructor wrote.
    // The temporary stream closes at the end of its statement, so the text is on disk when the
    // call returns.
    void write(const std::string& path, const std::string& text) const
    {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path, std::ios::binary) << text;
    }
    // The target need not exist, so an fd link can carry a text such as "/usr/share/java/app.jar
    // (deleted)". A second link at the same path throws, which also means process() can be called
    // once per pid in a scene.
    void link(const std::string& path, const std::string& target) const
    {
        fs::create_directories((root_ / path).parent_path());
        fs::create_symlink(target, root_ / path);
    }
    std::string at(const std::string& path) const { return (root_ / path).string(); }
    // The cast drops the fraction of a second, so a computed start time can lie up to one second
    // early. Cases that compare times need a wider margin than that; the closest pair in the
    // script table is ten seconds apart.
    void setBoot(double seconds) { write("proc/stat", "cpu 0 0 0\nbtime " + std::to_string(std::int64_t(seconds)) + "\n"); }

    /** A process started `ticksAfterBoot` clock ticks after boot, in `cgroup`, with `arguments`. */
    void process(std::uint32_t pid, const std::string& cgroup, const std::vector<std::string>& arguments = {"/usr/sbin/app"},
                 std::uint64_t ticksAfterBoot = 100 * std::uint64_t(::sysconf(_SC_CLK_TCK))) const
    {
        const std::string dir = "proc/" + std::to_string(pid);
        // The tick count must stay the 22nd field, where proc's stat format keeps the start time.
        // With the default, boot is 200 seconds ago and the start 100 seconds after it, so the
        // process started 100 seconds ago.
        write(dir + "/stat", std::to_string(pid) + " (app) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                 std::to_string(ticksAfterBoot) + " 1000 1\n");
        write(dir + "/cgroup", cgroup + "\n");
        // Each argument ends in a NUL, as in the real cmdline. The terminator is appended as a
        // char; a "\0" string literal would count as empty and run the arguments together.
        std::string cmdline;
        for (const auto& a : arguments)
            cmdline += a + '\0';
        write(dir + "/cmdline", cmdline);
        // Created even when no descriptor is added, so the process has an empty list of open files
        // and not a missing one.
        fs::create_directories(root_ / dir / "fd");
        link(dir + "/root", "/");
    }

    VerdictFacts facts() const
    {
        // The paths are matched by position: proc, sys, run, firmware, docker, podman. Tests write
        // below these same names, so a renamed directory must change here and in the tests.
        VerdictFacts f = systemVerdictFacts(packages_, {at("proc"), at("sys"), at("run"), at("firmware"), at("docker"), at("podman")});
        // This lambda and the next two capture copies, so a change to installed, owners or
        // upgrades after this call does not reach facts already handed out.
        f.installedKernels = [k = installed] { return k; };
        // Matches the full path exactly; a path that was not registered has no owner, which is
        // told apart from an owner with an empty name.
        f.owner = [o = owners](const std::string& path) -> std::optional<std::string> {
            const auto it = o.find(path);
            return it == o.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        f.upgradedAt = [u = upgrades](const std::string& package) -> std::optional<double> {
            const auto it = u.find(package);
            return it == u.end() ? std::nullopt : std::optional<double>(it->second);
        };
        // Turns the 1000 in "user-1000.slice" into alice without asking the machine's accounts;
        // another uid comes back as its digits.
        f.userName = [](std::uint32_t uid) { return uid == 1000 ? std::string("alice") : std::to_string(uid); };
        return f;
    }

    std::vector<InstalledKernel> installed;
    std::map<std::string, std::string> owners;
    std::map<std::string, double> upgrades;

private:
    // Keeps apart the directories of several scenes made in one test process, where the pid alone
    // would be the same.
    static inline int counter_ = 0;
    fs::path root_;
    // The facts' owners and kernels are the scene's own: the database is never read.
    mutable platform::PackageDatabase packages_{"/nonexistent/tessaly/dpkg"};
};

/** A report in which `pids` map one library in `state`. */
StaleReport reportOf(const std::vector<std::uint32_t>& pids, platform::ModuleState state = platform::ModuleState::Deleted,
                     const std::string& path = "/usr/lib/x86_64-linux-gnu/libssl.so.3")
{
    StaleReport report;
    // A default report is not captured and yields no verdict, so this has to be set for the
    // libraries to count.
    report.captured = true;
    report.host = "box";
    StaleLibrary library;
    library.path = path;
    library.state = state;
    library.package = "libssl3:amd64";
    // An empty pid list still leaves one library in the report, but with no process mapping it,
    // which gives nothing to restart.
    for (auto pid : pids)
        library.processes.push_back({pid, "/usr/sbin/app", "", pid == 1 ? "root" : "alice"});
    report.libraries.push_back(std::move(library));
    return report;
}

/** Where a process stands in the verdict, as one text: "unit ssh.service", "process 5" ... */
std::vector<std::string> places(const RestartVerdict& v)
{
    // Entries follow a fixed order: units, sessions, containers, then lone processes. A process
    // that landed in two places would show up twice and fail the comparison.
    std::vector<std::string> out;
    for (const auto& u : v.units)
        for (const auto& p : u.processes)
            out.push_back((u.userManager ? "user unit " + u.user + " " : std::string("unit ")) + u.unit + " " + std::to_string(p.pid));
    for (const auto& s : v.sessions)
        for (const auto& p : s.processes)
            out.push_back("session " + s.user + " " + s.session + " " + std::to_string(p.pid));
    for (const auto& c : v.containers)
        for (const auto& p : c.processes)
            out.push_back(std::string("container ") + platform::containerEngineName(c.engine) + " " + c.name.value_or("null") +
                          " " + std::to_string(p.pid));
    for (const auto& p : v.processes)
        out.push_back("process " + std::to_string(p.process.pid));
    return out;
}

std::vector<std::string> reasons(const RestartVerdict& v)
{
    // Keeps the verdict's own order, so comparing the result also checks the order of the reasons;
    // their detail texts are left out.
    std::vector<std::string> out;
    for (const auto& r : v.reasons)
        out.push_back(r.reason);
    return out;
}

struct PlaceCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique within the table and
    // free of spaces and punctuation.
    const char* name;
    std::uint32_t pid;
    // One line of /proc/PID/cgroup in the unified form: hierarchy 0, no controllers, then the
    // path.
    const char* cgroup;
    std::vector<std::string> places;
    std::vector<std::string> reasons;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlaceCase; without it a failure would print the struct's raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class VerdictPlacing : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(VerdictPlacing, EachProcessStandsInOnePlace)
{
    const auto& c = GetParam();
    Scene scene;
    // Both engines' name files exist in every case, so a row also shows that a name is not given
    // to the wrong container: id fedcba has no config here and stays null. The slash in "/web" is
    // dropped in the expected name.
    scene.write(std::string("docker/containers/") + kDockerId + "/config.v2.json", R"({"Name":"/web"})");
    scene.write("podman/overlay-containers/containers.json", R"([{"id":"feed01","names":["db"]}])");
    scene.process(c.pid, c.cgroup);
    // The second argument, the interpreter processes, is empty, so the stale library alone brings
    // the process into the verdict.
    const auto v = judgeRestart(reportOf({c.pid}), {}, scene.facts());
    EXPECT_EQ(places(v), c.places);
    EXPECT_EQ(reasons(v), c.reasons);
    EXPECT_EQ(v.placeOf.size(), 1u);
}

// The user of a user unit or session comes from the uid in the path. A deeper group, as in
// "libpod-feed01.scope/container", still belongs to the scope above it. The last four rows end up
// as lone processes with the reason "system-process", although three of them run in a service
// unit: they call for a reboot, so they must not appear among the units to restart.
INSTANTIATE_TEST_SUITE_P(
    Cgroups, VerdictPlacing,
    ::testing::Values(
        PlaceCase{"SystemUnit", 500, "0::/system.slice/ssh.service", {"unit ssh.service 500"}, {}},
        PlaceCase{"UserUnitOfItsManagersUser", 501, "0::/user.slice/user-1000.slice/user@1000.service/app.slice/pipewire.service",
                  {"user unit alice pipewire.service 501"}, {}},
        PlaceCase{"LoginSession", 502, "0::/user.slice/user-1000.slice/session-3.scope", {"session alice 3 502"}, {}},
        PlaceCase{"DockerNamedByItsConfig", 503,
                  "0::/system.slice/docker-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.scope",
                  {"container docker web 503"}, {}},
        PlaceCase{"DockerWithoutConfig", 504, "0::/docker/fedcba", {"container docker null 504"}, {}},
        PlaceCase{"PodmanNamedByItsStorage", 505, "0::/machine.slice/libpod-feed01.scope/container", {"container podman db 505"}, {}},
        PlaceCase{"LxcNamedByItsGroup", 506, "0::/lxc.payload.mail", {"container lxc mail 506"}, {}},
        PlaceCase{"NspawnMachine", 507, "0::/machine.slice/machine-build.scope/payload", {"container nspawn build 507"}, {}},
        PlaceCase{"InNoUnit", 508, "0::/", {"process 508"}, {}},
        PlaceCase{"PidOneIsAReboot", 1, "0::/init.scope", {"process 1"}, {"system-process"}},
        PlaceCase{"DbusIsAReboot", 509, "0::/system.slice/dbus.service", {"process 509"}, {"system-process"}},
        PlaceCase{"DbusBrokerIsAReboot", 510, "0::/system.slice/dbus-broker.service", {"process 510"}, {"system-process"}},
        PlaceCase{"LogindIsAReboot", 511, "0::/system.slice/systemd-logind.service", {"process 511"}, {"system-process"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Verdict, ProcessesOfOneUnitAreOneRestartWithTheirFilesOnce)
{
    Scene scene;
    scene.process(10, "0::/system.slice/nginx.service");
    scene.process(11, "0::/system.slice/nginx.service");
    scene.process(12, "0::/system.slice/cron.service");
    StaleReport report = reportOf({10, 11, 12});
    // Only pid 10 maps this second library, while pids 10 and 11 share the first. The nginx unit
    // must therefore list two files, not three.
    StaleLibrary other;
    other.path = "/usr/lib/x86_64-linux-gnu/libz.so.1";
    other.state = platform::ModuleState::Replaced;
    other.processes = {{10, "/usr/sbin/nginx", "", "root"}};
    report.libraries.push_back(other);
    const auto v = judgeRestart(report, {}, scene.facts());
    // ASSERT stops the test here, since the lines below index into the vector and would read past
    // its end if a unit were missing.
    ASSERT_EQ(v.units.size(), 2u);
    // Units come sorted by name: cron has the highest pid, 12, and was reported last, yet stands
    // first.
    EXPECT_EQ(v.units[0].unit, "cron.service");
    EXPECT_EQ(v.units[1].unit, "nginx.service");
    EXPECT_EQ(v.units[1].processes.size(), 2u);
    ASSERT_EQ(v.units[1].files.size(), 2u);
    EXPECT_EQ(v.units[1].files[0].path, "/usr/lib/x86_64-linux-gnu/libssl.so.3");
    EXPECT_EQ(v.units[1].files[1].state, "replaced");
    EXPECT_EQ(systemctlRestartLine(v), "systemctl restart cron.service nginx.service");
    // The quoting callback returns its input unchanged, so the expected text can be compared
    // literally.
    const std::string text = formatVerdictText(v, [](std::string_view s) { return std::string(s); });
    EXPECT_NE(text.find("Restart units:\n  systemctl restart cron.service nginx.service\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n2 units to restart.\n")) << text;
}

// None writes neither cpuinfo nor an update file. The others run revision 0xf0: Newer offers 0xf6,
// Same offers 0xf0, and Unreadable puts a directory where the file should be.
enum class Microcode { None, Newer, Same, Unreadable };

struct RebootCase {
    const char* name;
    std::string release;
    std::string version;  // of /proc/version
    std::vector<InstalledKernel> installed;
    Microcode microcode;
    bool flag;
    KernelState state;
    std::vector<std::string> reasons;
};

void PrintTo(const RebootCase& c, std::ostream* os) { *os << c.name; }

class VerdictReboot : public ::testing::TestWithParam<RebootCase> {};

// Lowest byte first: 0x806ea becomes ea 06 08 00. The braces build the string from four chars, so
// zero bytes are kept and the length is four for each value.
std::string le32(std::uint32_t v)
{
    return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}

TEST_P(VerdictReboot, ReasonsOfTheKernelMicrocodeAndFlag)
{
    const auto& c = GetParam();
    Scene scene;
    scene.write("proc/sys/kernel/osrelease", c.release + "\n");
    scene.write("proc/version", c.version + "\n");
    scene.installed = c.installed;
    if (c.microcode != Microcode::None) {
        // These values choose the file name used below, in two hex digits each: family 6, model
        // 142 and stepping 10 give 06-8e-0a. Changing one of them means changing the path and the
        // signature in the update as well.
        scene.write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 142\n"
                                    "stepping\t: 10\nmicrocode\t: 0xf0\n\n");
        const std::uint32_t revision = c.microcode == Microcode::Newer ? 0xf6 : 0xf0;
        // An Intel update header: the second word is the revision, the fourth the CPU signature,
        // and the ninth the total size. Nine words of four bytes plus twelve reserved bytes make
        // the 48 stated there. Signature 0x806ea stands for family 6, model 0x8e, stepping 0xa,
        // the same CPU as in cpuinfo.
        const std::string update = le32(1) + le32(revision) + le32(0) + le32(0x806ea) + le32(0) + le32(1) + le32(0) +
                                   le32(0) + le32(48) + std::string(12, '\0');
        // A directory cannot be read as a file even by root, whereas taking away permission bits
        // would not stop a test run as root. The expected result is no reason, not a failure.
        if (c.microcode == Microcode::Unreadable)
            fs::create_directories(scene.at("firmware/intel-ucode/06-8e-0a"));
        else
            scene.write("firmware/intel-ucode/06-8e-0a", update);
    }
    if (c.flag) {
        scene.write("run/reboot-required", "");
        scene.write("run/reboot-required.pkgs", "libc6\n");
    }
    // With no stale library and no interpreter, each reason has to come from the system facts, and
    // an action is needed exactly when there is a reason.
    StaleReport nothing;
    nothing.captured = true;
    const auto v = judgeRestart(nothing, {}, scene.facts());
    EXPECT_EQ(v.kernel.state, c.state);
    EXPECT_EQ(reasons(v), c.reasons);
    EXPECT_EQ(v.actionNeeded(), !c.reasons.empty());
}

// Release and package version both agree with kDebianVersion18, so that running kernel is judged
// Current, while a release not in this list is judged Unknown.
const std::vector<InstalledKernel> kJust18 = {{"6.1.0-18-amd64", "6.1.76-1"}};

// Upgraded needs a newer image of the same flavour: 6.1.0-18-amd64 counts against a running
// 6.1.0-17-amd64, but 6.1.0-18-cloud-amd64 does not. AbiUpgraded is the same release with a newer
// package, here 6.1.85-1 installed while 6.1.76-1 runs. A kernel that no installed package
// matches, such as a custom build or a container host's, is Unknown and gives no reason to reboot.
// Reasons come in the order kernel, microcode, flag.
INSTANTIATE_TEST_SUITE_P(
    Facts, VerdictReboot,
    ::testing::Values(
        RebootCase{"DebianCurrent", "6.1.0-18-amd64", kDebianVersion18, kJust18, Microcode::None, false, KernelState::Current, {}},
        RebootCase{"DebianNewerImageInstalled", "6.1.0-17-amd64", kDebianVersion17,
                   {{"6.1.0-17-amd64", "6.1.69-1"}, {"6.1.0-18-amd64", "6.1.76-1"}}, Microcode::None, false,
                   KernelState::Upgraded, {"kernel"}},
        RebootCase{"OlderImageInstalledBeside", "6.1.0-18-amd64", kDebianVersion18,
                   {{"6.1.0-17-amd64", "6.1.69-1"}, {"6.1.0-18-amd64", "6.1.76-1"}}, Microcode::None, false,
                   KernelState::Current, {}},
        RebootCase{"NewerImageOfAnotherFlavour", "6.1.0-17-amd64", kDebianVersion17,
                   {{"6.1.0-17-amd64", "6.1.69-1"}, {"6.1.0-18-cloud-amd64", "6.1.76-1"}}, Microcode::None, false,
                   KernelState::Current, {}},
        RebootCase{"DebianNewerBuildOfTheSameAbi", "6.1.0-18-amd64", kDebianVersion18, {{"6.1.0-18-amd64", "6.1.85-1"}},
                   Microcode::None, false, KernelState::AbiUpgraded, {"kernel-abi"}},
        RebootCase{"CustomBuild", "6.8.0-custom", "Linux version 6.8.0-custom (me@box) (gcc (GCC) 13.2.0) #3 SMP Fri",
                   kJust18, Microcode::None, false, KernelState::Unknown, {}},
        RebootCase{"ContainersHostKernel", "5.15.0-91-generic",
                   "Linux version 5.15.0-91-generic (buildd@lcy02-amd64-045) (gcc (Ubuntu 11.4.0-1ubuntu1~22.04) 11.4.0) "
                   "#101-Ubuntu SMP Tue Nov 14 13:30:08 UTC 2023",
                   kJust18, Microcode::None, false, KernelState::Unknown, {}},
        RebootCase{"NoKernelPackagesAtAll", "6.1.0-18-amd64", kDebianVersion18, {}, Microcode::None, false,
                   KernelState::Unknown, {}},
        RebootCase{"MicrocodeNewer", "6.1.0-18-amd64", kDebianVersion18, kJust18, Microcode::Newer, false,
                   KernelState::Current, {"microcode"}},
        RebootCase{"MicrocodeSame", "6.1.0-18-amd64", kDebianVersion18, kJust18, Microcode::Same, false,
                   KernelState::Current, {}},
        RebootCase{"MicrocodeUnreadable", "6.1.0-18-amd64", kDebianVersion18, kJust18, Microcode::Unreadable, false,
                   KernelState::Current, {}},
        RebootCase{"FlagPresent", "6.1.0-18-amd64", kDebianVersion18, kJust18, Microcode::None, true,
                   KernelState::Current, {"flag"}},
        RebootCase{"EveryReasonInItsOrder", "6.1.0-17-amd64", kDebianVersion17,
                   {{"6.1.0-17-amd64", "6.1.69-1"}, {"6.1.0-18-amd64", "6.1.76-1"}}, Microcode::Newer, true,
                   KernelState::Upgraded, {"kernel", "microcode", "flag"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Verdict, FlagDetailNamesThePackages)
{
    Scene scene;
    scene.write("run/reboot-required", "");
    scene.write("run/reboot-required.pkgs", "libc6\nlinux-image-6.1.0-18-amd64\n");
    StaleReport nothing;
    nothing.captured = true;
    const auto v = judgeRestart(nothing, {}, scene.facts());
    ASSERT_EQ(v.reasons.size(), 1u);
    // The detail shows the system's path, not the scene's directory, and joins the lines of the
    // .pkgs file with commas.
    EXPECT_EQ(v.reasons[0].detail, "/run/reboot-required (by libc6, linux-image-6.1.0-18-amd64)");
}

/** What a case does to the scene's one interpreter process (pid 40). */
struct ScriptCase {
    const char* name;
    std::string executable;
    // The word SCRIPT stands for the script's full path, which depends on the scene's directory
    // and is not known when the table is built.
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> openFiles;  // fd -> link target
    bool scriptOnDisk;          // srv/app.py exists (written now)
    bool inContainer;           // the process sees another mount namespace
    // The script is written during the test, so its modification time is about now. A process that
    // started after it must therefore start in the future, hence the positive values.
    double startedIn;           // seconds from now at which the process started (after the script: > 0)
    double upgradedIn;          // seconds from now at which dpkg put its package in place; NaN: never
    std::vector<std::string> files;  // "path state"
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// NaN is not equal even to itself, so this has to be tested with std::isnan; a comparison with ==
// would never match.
constexpr double kNever = std::numeric_limits<double>::quiet_NaN();

class VerdictInterpreters : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(VerdictInterpreters, JudgedByTheirScriptAndOpenFilesWithoutRunningThem)
{
    const auto& c = GetParam();
    Scene scene;
    // The process starts 100 seconds after boot by default, so taking 100 off here puts its start
    // at now + startedIn. For 50, boot is 50 seconds ago and the start 50 seconds ahead.
    scene.setBoot(nowSeconds() + c.startedIn - 100);
    const std::string script = scene.at("srv/app.py");
    std::vector<std::string> arguments;
    for (auto a : c.arguments)
        arguments.push_back(a == "SCRIPT" ? script : a);
    scene.process(40, "0::/system.slice/app.service", arguments);
    if (c.scriptOnDisk)
        scene.write("srv/app.py", "print(1)\n");
    for (const auto& [fd, target] : c.openFiles)
        scene.link("proc/40/fd/" + fd, target);
    // Followed through the link, both ns/mnt names reach one file and so one inode, meaning a
    // shared mount namespace. For a container each name is a file of its own, and the two differ.
    scene.write("proc/self/ns/mnt", "");
    if (c.inContainer)
        scene.write("proc/40/ns/mnt", "");
    else
        scene.link("proc/40/ns/mnt", scene.at("proc/self/ns/mnt"));
    scene.owners[script] = "app-code";
    // The script has an owner in each case; without an entry here its package simply has no known
    // upgrade time, and the file's own time is what remains.
    if (!std::isnan(c.upgradedIn))
        scene.upgrades["app-code"] = nowSeconds() + c.upgradedIn;
    StaleReport nothing;
    nothing.captured = true;
    // The report is empty and pid 40 is passed as an interpreter, so whatever files the verdict
    // lists come from its script or its open descriptors.
    const auto v = judgeRestart(nothing, {{40, c.executable, "", "root"}}, scene.facts());
    std::vector<std::string> files;
    for (const auto& u : v.units)
        for (const auto& f : u.files)
            files.push_back((f.path == script ? std::string("SCRIPT") : f.path) + " " + f.state);
    EXPECT_EQ(files, c.files);
}

// In UpgradedAfterStart the process starts at +50 and the package arrives at +60: the script is
// stale although its file time, now, is older than the start. WrittenAfterStart is the reverse,
// caught by the file time alone. The same upgrade on the host says nothing about a container's
// script. After perl's -e, the argument is code and not a path. A script that is gone counts as
// changed. A deleted jar is listed without its " (deleted)" suffix, while files under /tmp,
// /var/tmp, /home and /run are passed over.
INSTANTIATE_TEST_SUITE_P(
    Scripts, VerdictInterpreters,
    ::testing::Values(
        ScriptCase{"UpgradedAfterStart", "/usr/bin/python3.11", {"python3", "-u", "SCRIPT"}, {}, true, false, 50, 60, {"SCRIPT script"}},
        ScriptCase{"ContainersScriptUpgradedOnTheHost", "/usr/bin/python3.11", {"python3", "SCRIPT"}, {}, true, true, 50, 60, {}},
        ScriptCase{"UpgradedBeforeStart", "/usr/bin/python3.11", {"python3", "SCRIPT"}, {}, true, false, 50, -100, {}},
        ScriptCase{"WrittenAfterStart", "/usr/bin/python3.11", {"python3", "SCRIPT"}, {}, true, false, -100, kNever, {"SCRIPT script"}},
        ScriptCase{"InlineCodeHasNoScript", "/usr/bin/perl", {"perl", "-e", "SCRIPT"}, {}, true, false, -100, 60, {}},
        ScriptCase{"ModuleByNameHasNoScript", "/usr/bin/python3.11", {"python3", "-m", "http.server"}, {}, false, false, -100, kNever, {}},
        ScriptCase{"ScriptDeletedSinceStart", "/usr/bin/ruby3.1", {"ruby", "/usr/share/app/gone.rb"}, {}, false, false, -100, kNever,
                   {"/usr/share/app/gone.rb script"}},
        ScriptCase{"DeletedJarHeldOpen", "/usr/lib/jvm/java-17-openjdk-amd64/bin/java", {"java", "-cp", "/x", "Main"},
                   {{"3", "/usr/share/java/app.jar (deleted)"}, {"4", "/tmp/hsperfdata_root/40 (deleted)"}}, false, false, -100, kNever,
                   {"/usr/share/java/app.jar open-file"}},
        ScriptCase{"ScratchFilesAreNoise", "/usr/bin/node", {"node", "SCRIPT"},
                   {{"5", "/var/tmp/cache (deleted)"}, {"6", "/home/alice/.cache/x (deleted)"}, {"7", "/run/app.sock (deleted)"}},
                   true, false, 50, kNever, {}},
        ScriptCase{"NotAnInterpreter", "/usr/sbin/app", {"app", "SCRIPT"}, {{"3", "/usr/share/app/data (deleted)"}}, true, false, -100,
                   60, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Verdict, RestartLineQuotesWhatAShellWouldRead)
{
    // Built by hand, without judgeRestart, so the names keep the order given here; the line itself
    // does not sort them.
    RestartVerdict v;
    for (const char* name : {"ssh.service", "getty@tty1.service", "dev-disk-by\\x2dlabel.service", "it's.service"}) {
        RestartUnit u;
        u.unit = name;
        v.units.push_back(u);
    }
    // Dots, dashes and @ stay bare. A backslash or quote puts the name in single quotes, where the
    // shell keeps a backslash as it is; a single quote inside is written by closing the quotes,
    // adding \' and opening them again.
    EXPECT_EQ(systemctlRestartLine(v),
              "systemctl restart ssh.service getty@tty1.service 'dev-disk-by\\x2dlabel.service' 'it'\\''s.service'");
}

TEST(Verdict, NoiseAndIdenticalReinstallsAreNoReason)
{
    Scene scene;
    scene.process(60, "0::/system.slice/a.service");
    // Each path is judged alone, so one that did count could not hide behind another. The first
    // five are deleted files in scratch, home or runtime directories; the last is a system
    // library, passed over because its replacement has the same content.
    for (const auto& [state, path] : std::vector<std::pair<platform::ModuleState, std::string>>{
             {platform::ModuleState::Deleted, "/tmp/jit-60.so"},
             {platform::ModuleState::Deleted, "/dev/shm/wayland"},
             {platform::ModuleState::Deleted, "/home/alice/.local/lib/plugin.so"},
             {platform::ModuleState::Deleted, "/run/user/1000/a.so"},
             {platform::ModuleState::Deleted, "/var/tmp/x.so"},
             {platform::ModuleState::ReplacedIdentical, "/usr/lib/x86_64-linux-gnu/libc.so.6"}}) {
        const auto v = judgeRestart(reportOf({60}, state, path), {}, scene.facts());
        EXPECT_FALSE(v.actionNeeded()) << path;
        EXPECT_EQ(verdictSummary(v), "Nothing to restart, no reboot needed.");
    }
}

TEST(Verdict, DocumentHoldsEveryPartAndWritesBadBytesAsReplacement)
{
    Scene scene;
    scene.process(70, "0::/system.slice/ssh.service");
    scene.process(71, "0::/user.slice/user-1000.slice/session-2.scope");
    scene.process(72, "0::/");
    scene.write("run/reboot-required", "");
    // Byte 0xff cannot occur in valid UTF-8. The hex escape ends at the dot; if a hex digit such
    // as "a" followed, it would be taken into the escape. The three pids fill a unit, a session
    // and a lone process, and none is in a container.
    const auto v = judgeRestart(reportOf({70, 71, 72}, platform::ModuleState::Deleted, "/usr/lib/lib\xff.so"), {}, scene.facts());
    const std::string json = writeVerdictJson(v);
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    // Parsing must have succeeded before the document is indexed, as RapidJSON asserts on access
    // to a member that is not there.
    ASSERT_FALSE(doc.HasParseError()) << json;
    EXPECT_STREQ(doc["format"].GetString(), "tessaly-needs-restart");
    EXPECT_EQ(doc["version"].GetInt(), 1);
    EXPECT_STREQ(doc["host"].GetString(), "box");
    EXPECT_TRUE(doc["reboot"]["needed"].GetBool());
    EXPECT_STREQ(doc["reboot"]["reasons"][0]["reason"].GetString(), "flag");
    EXPECT_STREQ(doc["kernel"]["running"].GetString(), "6.1.0-18-amd64");
    EXPECT_STREQ(doc["kernel"]["runningVersion"].GetString(), "6.1.76-1");
    EXPECT_STREQ(doc["kernel"]["state"].GetString(), "current");
    const auto& unit = doc["units"][0];
    EXPECT_STREQ(unit["unit"].GetString(), "ssh.service");
    EXPECT_STREQ(unit["manager"].GetString(), "system");
    // A system unit leaves the key out altogether and does not write an empty user.
    EXPECT_FALSE(unit.HasMember("user"));
    EXPECT_EQ(unit["processes"][0]["pid"].GetUint(), 70u);
    // EF BF BD is U+FFFD in UTF-8, so the single bad byte becomes one replacement character and
    // the rest of the path is kept.
    EXPECT_STREQ(unit["files"][0]["path"].GetString(), "/usr/lib/lib\xEF\xBF\xBD.so");
    EXPECT_STREQ(unit["files"][0]["state"].GetString(), "deleted");
    EXPECT_STREQ(unit["files"][0]["package"].GetString(), "libssl3:amd64");
    EXPECT_STREQ(doc["sessions"][0]["user"].GetString(), "alice");
    EXPECT_STREQ(doc["sessions"][0]["session"].GetString(), "2");
    // The array is written even when it is empty, so a reader of the document can loop over it
    // without checking for it first.
    EXPECT_EQ(doc["containers"].Size(), 0u);
    EXPECT_EQ(doc["processes"][0]["pid"].GetUint(), 72u);
    EXPECT_TRUE(doc["processes"][0]["files"].IsArray());
}

TEST(Verdict, ShortFormKeepsToItsLinesAndSaysHowToSeeTheRest)
{
    Scene scene;
    std::vector<std::uint32_t> pids;
    for (std::uint32_t pid = 100; pid < 120; ++pid) {
        // Each pid gets a unit of its own, so twenty processes make twenty separate restarts and
        // overflow the ten lines allowed below.
        scene.process(pid, "0::/user.slice/user-1000.slice/user@1000.service/app.slice/u" + std::to_string(pid) + ".service");
        pids.push_back(pid);
    }
    const auto v = judgeRestart(reportOf(pids), {}, scene.facts());
    const auto quote = [](std::string_view s) { return std::string(s); };
    const std::string text = formatShortVerdict(v, 10, quote);
    // The limit covers the whole output: eight units, the "... and 12 more" line and the closing
    // summary make ten lines, and 8 + 12 gives the twenty units.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << text;
    EXPECT_NE(text.find("... and 12 more: run 'tessaly-cli needs-restart'\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("Tessaly: 20 units to restart.\n")) << text;
    // With nothing to do the limit plays no part, and the summary is the only line.
    EXPECT_EQ(formatShortVerdict(judgeRestart(reportOf({}), {}, scene.facts()), 10, quote),
              "Tessaly: Nothing to restart, no reboot needed.\n");
}

TEST(Verdict, UncapturedTableIsNoVerdict)
{
    Scene scene;
    // Left as constructed, so captured is false. The verdict then also reports no action needed,
    // just as a clean system does, so a caller has to look at captured to tell "not known" from
    // "nothing to do".
    StaleReport failed;
    const auto v = judgeRestart(failed, {}, scene.facts());
    EXPECT_FALSE(v.captured);
    EXPECT_FALSE(v.actionNeeded());
}

} // namespace
