/*
 * Checks needs-restart in its text, JSON, reboot, apt hook, Nagios and batch forms: on wrong
 * arguments, on the system as it stands, and on a scene of known processes. LiveScene starts
 * sleepers that map a private copy of a library, moves them into cgroups named like services,
 * containers and sessions, and deletes the copy once they have mapped it. The tool must then
 * report each of them once, in the right place. batchLines splits the batch form of the tool and
 * of needrestart, where that is installed, so the two can be compared. The scene needs root and a
 * writable unified cgroup hierarchy and is skipped without them.
 */
#include "RunTool.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
const std::string kCli = TESSALY_CLI;

struct BadUsage {
    const char* name;
    std::vector<std::string> args;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const BadUsage& c, std::ostream* os) { *os << c.name; }

class NeedsRestartBadUsage : public ::testing::TestWithParam<BadUsage> {};

TEST_P(NeedsRestartBadUsage, StatusTwoAndNothingOnStandardOutput)
{
    const auto r = runTool(kCli, GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, NeedsRestartBadUsage,
    ::testing::Values(BadUsage{"UnknownOption", {"needs-restart", "--bogus"}},
                      BadUsage{"StrayArgument", {"needs-restart", "now"}},
                      BadUsage{"HookWithJson", {"needs-restart", "--apt-hook", "--json"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A class apart from NeedsRestartBadUsage because the same kind of row has another outcome here: a
// Nagios plugin reports a fault of its own as UNKNOWN, status 3, on standard output, where the
// monitor reads it.
class NagiosBadUsage : public ::testing::TestWithParam<BadUsage> {};

TEST_P(NagiosBadUsage, UnknownWithStatusThreeOnOneLine)
{
    const auto r = runTool(kCli, GetParam().args);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("TESSALY UNKNOWN - ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Options, NagiosBadUsage,
    ::testing::Values(BadUsage{"UnknownOption", {"needs-restart", "--nagios", "--bogus"}},
                      BadUsage{"NotARange", {"needs-restart", "--nagios", "--warning-units", "x"}},
                      BadUsage{"RangeTheWrongWayRound", {"needs-restart", "--nagios", "--critical-units", "5:1"}},
                      BadUsage{"WithJson", {"needs-restart", "--nagios", "--json"}}),
    [](const auto& info) { return std::string(info.param.name); });

/** The values of the KEY: value batch lines, each key with all its values in order. */
std::map<std::string, std::vector<std::string>> batchLines(const std::string& out)
{
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first ": " only, so a value may hold another. "NEEDRESTART-SESS: nobody @
        // session #t5" gives the key NEEDRESTART-SESS and the value "nobody @ session #t5"; a line
        // without the separator is a key with an empty value. Lines without the prefix are
        // dropped.
        const auto colon = line.find(": ");
        if (line.rfind("NEEDRESTART-", 0) == 0)
            lines[line.substr(0, colon == std::string::npos ? line.size() : colon)].push_back(
                colon == std::string::npos ? std::string() : line.substr(colon + 2));
    }
    return lines;
}

TEST(NeedsRestart, TextJsonAndRebootAgreeOnTheLiveSystem)
{
    const auto text = runTool(kCli, {"needs-restart"});
    const auto json = runTool(kCli, {"needs-restart", "--json"});
    const auto reboot = runTool(kCli, {"needs-restart", "--reboot"});
    // The host's state is not known beforehand, so both 0 and 1 are good answers; what is checked
    // is that the forms agree with one another.
    ASSERT_TRUE(json.status == 0 || json.status == 1) << json.err;
    rapidjson::Document doc;
    doc.Parse(json.out.c_str());
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_STREQ(doc["format"].GetString(), "tessaly-needs-restart");
    const bool needed = doc["reboot"]["needed"].GetBool();
    EXPECT_EQ(reboot.status, needed ? 1 : 0);
    // Only the answer without a reboot has a fixed text. With one due, the output is compared with
    // itself and this line asks nothing.
    EXPECT_EQ(reboot.out, needed ? reboot.out : "No reboot needed.\n");
    if (text.status == 0) {
        EXPECT_EQ(text.out, "Nothing to restart, no reboot needed.\n");
    }
    const auto hook = runTool(kCli, {"needs-restart", "--apt-hook"});
    // The hook form ends with 0 even where the other forms return 1 for something to restart.
    EXPECT_EQ(hook.status, 0);
    EXPECT_LE(std::count(hook.out.begin(), hook.out.end(), '\n'), 10);
}

/** The root of the unified cgroup hierarchy, writable; empty where there is none. */
std::string unifiedRoot()
{
    // The unified hierarchy is mounted at the first path, or at the second beside version 1
    // controllers. cgroup.subtree_control exists in version 2 only, so it tells the two apart.
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        if (fs::exists(std::string(root) + "/cgroup.procs") && fs::exists(std::string(root) + "/cgroup.subtree_control") &&
            ::access(root, W_OK) == 0)
            return root;
    }
    return {};
}

/**
 * Processes placed in cgroups named as systemd, docker and podman name them, each mapping a
 * copy of a library that is then deleted. Everything it made goes when it goes: the processes
 * by their ids, the groups, the library's folder.
 */
class LiveScene {
public:
    // Call start for each process first, then deleteLibrary once: a process started later would
    // find no copy to preload. The process id in the names keeps test programs that run at once
    // apart.
    explicit LiveScene(std::string cgroupRoot) : root_(std::move(cgroupRoot))
    {
        const std::string tag = "tessaly-test-" + std::to_string(::getpid());
        slice_ = root_ + "/" + tag + ".slice";
        folder_ = "/opt/" + tag;
        ::mkdir(slice_.c_str(), 0755);
        fs::create_directories(folder_);
        library = folder_ + "/libz-copy.so.1";
        fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", library);
    }
    ~LiveScene()
    {
        for (pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        // The kernel refuses to remove a group with live processes in it, so their end is awaited
        // before the rmdir calls.
        for (pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
        // Deepest first: a group with groups below it cannot be removed.
        for (auto it = groups_.rbegin(); it != groups_.rend(); ++it)
            ::rmdir(it->c_str());
        ::rmdir(slice_.c_str());
        // With an error_code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    /** Starts a process that maps the copy, in the group `path` below the scene's slice. */
    pid_t start(const std::string& path)
    {
        std::string group = slice_;
        std::vector<std::string> made;
        // Makes one group for each part of the path. For "a/bc" the first round takes characters 0
        // to 1 and sets at to 2, the second takes "bc" and sets at to 5, which is past the size 4
        // and ends the loop. group is then the deepest one.
        for (std::size_t at = 0; at <= path.size();) {
            auto end = path.find('/', at);
            if (end == std::string::npos)
                end = path.size();
            group += "/" + path.substr(at, end - at);
            at = end + 1;
            // An existing group is fine, since two processes share the web service and two paths
            // share the user slice. Each is noted once, parents before children, and the
            // destructor relies on that order.
            if (::mkdir(group.c_str(), 0755) == 0 || errno == EEXIST)
                if (std::find(groups_.begin(), groups_.end(), group) == groups_.end())
                    groups_.push_back(group);
        }
        // The variable is set in the child alone, so the loader maps the copy into sleep and not
        // into the test. If exec fails, _exit ends the child without running the parent's
        // clean-up; the copy then never shows in its maps and deleteLibrary returns false.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("LD_PRELOAD", library.c_str(), 1);
            ::execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pids_.push_back(pid);
        // Writing an id to cgroup.procs moves that process. The flush forces the write now,
        // because a refusal by the kernel shows only then and good() would otherwise see just the
        // buffer. One failure keeps placed false for good.
        std::ofstream procs(group + "/cgroup.procs");
        procs << pid << std::flush;
        placed = placed && procs.good();
        return pid;
    }

    /** Waits until every process maps the copy, then deletes it. */
    bool deleteLibrary()
    {
        // Up to 200 rounds with 10 ms between them, about 2 seconds. Right after fork a child has
        // not yet loaded the copy, and deleting it that early would leave nothing stale to find.
        for (int i = 0; i < 200; ++i) {
            bool all = true;
            for (pid_t pid : pids_) {
                std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
                const std::string text((std::istreambuf_iterator<char>(maps)), {});
                all = all && text.find(library) != std::string::npos;
            }
            if (all) {
                // The mappings outlive the name: the kernel keeps the file's contents and marks
                // the path as deleted in maps.
                fs::remove(library);
                return true;
            }
            ::usleep(10000);
        }
        return false;
    }

    std::string slice() const { return slice_; }
    std::string library;
    /** Whether every process went into its group. */
    bool placed = true;

private:
    std::string root_;
    std::string slice_;
    std::string folder_;
    std::vector<std::string> groups_;
    std::vector<pid_t> pids_;
};

std::string cgroupOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(NeedsRestart, LiveProcessesInRealCgroupsHoldingADeletedLibrary)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "placing processes in cgroups needs root";
    const std::string root = unifiedRoot();
    if (root.empty())
        GTEST_SKIP() << "no writable unified cgroup hierarchy";
    const std::string tag = std::to_string(::getpid());
    // Padded to the 64 characters of a container id: with process id 12345 that is 59 letters d
    // and the 5 digits. Both d and e are hex digits, and they keep the two ids different.
    const std::string dockerId = std::string(64 - tag.size(), 'd') + tag;
    const std::string podmanId = std::string(64 - tag.size(), 'e') + tag;
    LiveScene scene(root);
    const pid_t web = scene.start("tessaly-test-" + tag + "-web.service");
    const pid_t web2 = scene.start("tessaly-test-" + tag + "-web.service");
    const pid_t docker = scene.start("docker-" + dockerId + ".scope");
    // The process sits one group below the scope, so the tool has to find the container from a
    // parent in the path.
    const pid_t podman = scene.start("libpod-" + podmanId + ".scope/container");
    const pid_t session = scene.start("user-65534.slice/session-t" + tag + ".scope");
    const pid_t userUnit = scene.start("user-65534.slice/user@65534.service/app.slice/tessaly-test-" + tag + "-player.service");
    ASSERT_TRUE(scene.placed) << "the processes could not be moved into " << scene.slice();
    ASSERT_TRUE(scene.deleteLibrary());
    ASSERT_NE(cgroupOf(docker).find("docker-" + dockerId), std::string::npos) << cgroupOf(docker);

    const auto r = runTool(kCli, {"needs-restart", "--json"});
    ASSERT_EQ(r.status, 1) << r.err;
    rapidjson::Document doc;
    doc.Parse(r.out.c_str());
    ASSERT_FALSE(doc.HasParseError()) << r.out;

    // Where each of the scene's processes stands, and with which files.
    std::map<pid_t, std::string> place;
    std::map<pid_t, int> times;
    const std::set<pid_t> ours = {web, web2, docker, podman, session, userUnit};
    // Records where a process of the scene is listed and how often, and asks that its group names
    // the copy as deleted. Other processes of the host are passed over.
    auto note = [&](const rapidjson::Value& group, const std::string& where) {
        bool holdsCopy = false;
        for (const auto& f : group["files"].GetArray())
            holdsCopy = holdsCopy || (f["path"].GetString() == scene.library && std::string(f["state"].GetString()) == "deleted");
        for (const auto& p : group["processes"].GetArray()) {
            const pid_t pid = static_cast<pid_t>(p["pid"].GetUint());
            if (!ours.contains(pid))
                continue;
            ++times[pid];
            place[pid] = where;
            EXPECT_TRUE(holdsCopy) << where;
        }
    };
    for (const auto& u : doc["units"].GetArray())
        note(u, std::string(u["manager"].GetString()) + " " + u["unit"].GetString() +
                    (u.HasMember("user") ? std::string(" ") + u["user"].GetString() : ""));
    for (const auto& s : doc["sessions"].GetArray())
        note(s, std::string("session ") + s["user"].GetString() + " " + s["session"].GetString());
    for (const auto& c : doc["containers"].GetArray())
        note(c, std::string("container ") + c["engine"].GetString() + " " + c["id"].GetString() + " " +
                    (c["name"].IsNull() ? "null" : c["name"].GetString()));
    // The list for processes without a unit, session or container. One of the scene's landing here
    // gets the place "process" and fails the comparisons below.
    for (const auto& p : doc["processes"].GetArray()) {
        const pid_t pid = static_cast<pid_t>(p["pid"].GetUint());
        if (ours.contains(pid)) {
            ++times[pid];
            place[pid] = "process";
        }
    }
    // The sleepers run as root like the test, so this name can come only from the 65534 in the
    // cgroup path, which is nobody's user id on Debian.
    const std::string nobody = "nobody";
    EXPECT_EQ(place[web], "system tessaly-test-" + tag + "-web.service");
    EXPECT_EQ(place[web2], place[web]);
    // No engine knows this id, so the container is reported with a null name.
    EXPECT_EQ(place[docker], "container docker " + dockerId + " null");
    EXPECT_EQ(place[podman], "container podman " + podmanId + " null");
    EXPECT_EQ(place[session], "session " + nobody + " t" + tag);
    EXPECT_EQ(place[userUnit], "user tessaly-test-" + tag + "-player.service " + nobody);
    for (pid_t pid : ours)
        EXPECT_EQ(times[pid], 1) << pid;

    const auto text = runTool(kCli, {"needs-restart"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("Restart units:\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("tessaly-test-" + tag + "-web.service"), std::string::npos);
    // Other stale processes of this host may stand beside the scene's in each block.
    EXPECT_GT(text.out.find("  nobody, session t" + tag + ": "), text.out.find("Log out and in:\n")) << text.out;
    EXPECT_NE(text.out.find("Restart containers:\n"), std::string::npos);
    const auto userUnits = text.out.find("Restart user units:\n  nobody: systemctl --user restart ");
    ASSERT_NE(userUnits, std::string::npos) << text.out;
    // The heading has a capital R, so the inner search for "restart " stops at the systemctl
    // command and the newline after it ends that line. The unit must stand before it, on the
    // command's own line; if it is missing, npos fails the comparison.
    EXPECT_LT(text.out.find(" tessaly-test-" + tag + "-player.service", userUnits), text.out.find('\n', text.out.find("restart ", userUnits)))
        << text.out;

    const auto nagios = runTool(kCli, {"needs-restart", "--nagios"});
    // A reboot due makes the result critical; otherwise the scene's stale processes alone make it
    // a warning, so 0 is not possible here.
    EXPECT_EQ(nagios.status, doc["reboot"]["needed"].GetBool() ? 2 : 1) << nagios.out;
    EXPECT_EQ(nagios.out.rfind(nagios.status == 2 ? "TESSALY CRITICAL - " : "TESSALY WARNING - ", 0), 0u) << nagios.out;
    EXPECT_NE(nagios.out.find(" | processes="), std::string::npos) << nagios.out;
    EXPECT_NE(nagios.out.find("\nUnit: tessaly-test-" + tag + "-web.service\n"), std::string::npos) << nagios.out;

    const auto batch = runTool(kCli, {"needs-restart", "--batch"});
    const auto mine = batchLines(batch.out);
    auto has = [&](const std::string& key, const std::string& value) {
        const auto it = mine.find(key);
        return it != mine.end() && std::find(it->second.begin(), it->second.end(), value) != it->second.end();
    };
    EXPECT_TRUE(has("NEEDRESTART-SVC", "tessaly-test-" + tag + "-web.service")) << batch.out;
    // The batch form writes the engine with a capital, unlike the JSON, as the comparison with
    // needrestart below needs the same spelling.
    EXPECT_TRUE(has("NEEDRESTART-CONT", "Docker " + dockerId)) << batch.out;
    EXPECT_TRUE(has("NEEDRESTART-CONT", "Podman " + podmanId)) << batch.out;
    EXPECT_TRUE(has("NEEDRESTART-SESS", "nobody @ session #t" + tag)) << batch.out;
    EXPECT_TRUE(has("NEEDRESTART-SESS", "nobody @ user manager service")) << batch.out;
    // An ASSERT because the comparison further down reads this key with at(), which throws where
    // it is missing.
    ASSERT_EQ(mine.count("NEEDRESTART-KSTA"), 1u) << batch.out;

    // Debian's own checker on the same scene: what both can see, both must say alike.
    if (::access("/usr/sbin/needrestart", X_OK) != 0)
        return;
    // Batch output in list-only mode, so the peer reports and restarts nothing on the host.
    const auto peer = runTool("/usr/sbin/needrestart", {"-b", "-r", "l"});
    const auto theirs = batchLines(peer.out);
    for (const char* key : {"NEEDRESTART-KCUR", "NEEDRESTART-UCCUR"}) {
        if (theirs.count(key) && mine.count(key)) {
            EXPECT_EQ(theirs.at(key), mine.at(key)) << key << "\n" << peer.out << "\n" << batch.out;
        }
    }
    // needrestart knows a kernel it can place; where it cannot (no image it recognises), it says 0, as we do.
    if (theirs.count("NEEDRESTART-KSTA") && theirs.at("NEEDRESTART-KSTA").front() != "0") {
        EXPECT_EQ(theirs.at("NEEDRESTART-KSTA"), mine.at("NEEDRESTART-KSTA")) << peer.out << batch.out;
    }
    for (const char* key : {"NEEDRESTART-SVC", "NEEDRESTART-CONT", "NEEDRESTART-SESS"}) {
        if (!theirs.count(key))
            continue;
        for (const auto& value : theirs.at(key)) {
            // Only values with this run's process id are compared, and in one direction: what
            // needrestart reports of the scene, the tool must report in the same words.
            if (value.find(tag) != std::string::npos) {
                EXPECT_TRUE(has(key, value)) << key << ": " << value << "\n" << batch.out;
            }
        }
    }
}

} // namespace
