/*
 * Checks the `suspicious` command, above all against a scene of real processes. The scene plants a
 * library in four ways (from shared memory, from a memfd, by preloading, and bound over a
 * package's file) and adds one plain process as a control. Once the expected mappings show up in
 * /proc, the tool runs and its findings are compared by process id. The live test needs root and
 * skips itself where the machine cannot stage the scene.
 */
#include "RunTool.h"

#include "platform/ElfFile.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
const std::string kCli = TESSALY_CLI;
const std::string kProbe = TESSALY_SUSPICIOUS_PROBE;

// A file that cannot be read gives an empty string. `waitForMapping` relies on this: a process
// that has already gone simply does not match.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CliSuspicious, BadUsageIsStatusTwoWithNothingOnStandardOutput)
{
    // The vector type is spelled out because a range-for cannot deduce an element type from nested
    // braces.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"suspicious", "--bogus"},
                                                 std::vector<std::string>{"suspicious", "extra"}}) {
        const auto r = runTool(kCli, args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
}

TEST(CliSuspicious, HelpExplainsEveryReason)
{
    const auto r = runTool(kCli, {"suspicious", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* reason : {"writable-path:", "memfd:", "preload:", "unpackaged:", "modified-package-file:",
                               "anonymous-executable:", "--verify", "--all", "Exit status"})
        EXPECT_NE(r.out.find(reason), std::string::npos) << reason;
}

/** Processes the test started, killed and reaped by their ids whatever happens. */
class Scene {
public:
    ~Scene()
    {
        // No other method here reaps these children, so an id still belongs to its child when the
        // signal is sent, even if that child has exited already. Waiting afterwards leaves no
        // zombie behind.
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts a program and records it for the destructor. `args[0]` must be a path, since
    // `posix_spawn` does not search PATH. `extraEnv` is added to a copy of the test's own
    // environment.
    pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
    {
        std::vector<std::string> env;
        // A preload set for the test itself would reach each child and give the plain process a
        // finding too. Only an entry in `extraEnv` may set one.
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("LD_PRELOAD=", 0) != 0)
                env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        // These arrays point into the strings of `args` and `env`. They are filled after `env` has
        // its final size, because a growing vector would move its strings and leave the pointers
        // dangling.
        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // `posix_spawn` returns the error code itself. The id is stored only after success: a
        // leftover -1 in the list would make the destructor's `kill` signal all processes it may
        // reach.
        if (rc != 0)
            throw std::runtime_error("cannot start " + args[0]);
        pids_.push_back(pid);
        return pid;
    }

    /** Waits until the process maps something whose path holds `text`; false after ten seconds. */
    static bool waitForMapping(pid_t pid, const std::string& text)
    {
        // A started process has not necessarily loaded its libraries yet, so its maps are read
        // anew each time: 200 tries, 50 ms apart, make the ten seconds.
        for (int i = 0; i < 200; ++i) {
            if (slurp("/proc/" + std::to_string(pid) + "/maps").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::vector<pid_t> pids_;
};

/** The reasons found for each process of the document. */
std::map<std::uint32_t, std::set<std::string>> reasonsByProcess(const std::string& json)
{
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    std::map<std::uint32_t, std::set<std::string>> found;
    // Output that is no proper document gives an empty map, which then fails the caller's
    // comparison.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("findings"))
        return found;
    // Findings are gathered into a set, so a reason reported several times for one process counts
    // once.
    for (const auto& f : doc["findings"].GetArray())
        found[f["pid"].GetUint()].insert(f["reason"].GetString());
    return found;
}

/** A copy of `from` whose GNU build-id differs in its first byte: another build to the loader's eye. */
bool writeOtherBuild(const fs::path& from, const fs::path& to)
{
    const auto facts = platform::readElfFacts(from.string());
    // The id is hex text, so 8 digits are 4 bytes. A shorter id could match unrelated bytes in the
    // search below.
    if (!facts || facts->buildId.size() < 8)
        return false;
    std::string bytes = slurp(from);
    std::string id;
    // Turns each pair of digits into one byte, as the file stores it: "ab12" becomes 0xab, 0x12.
    for (std::size_t i = 0; i + 1 < facts->buildId.size(); i += 2)
        id += char(std::stoi(facts->buildId.substr(i, 2), nullptr, 16));
    const auto at = bytes.find(id);
    if (at == std::string::npos)
        return false;
    // XOR with a value other than zero is sure to change the byte, for example 0x00 to 0x5a. The
    // file keeps its length and layout, so it can still be loaded.
    bytes[at] = char(bytes[at] ^ 0x5a);
    std::ofstream(to, std::ios::binary) << bytes;
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    return true;
}

TEST(CliSuspicious, LiveSceneFindsEachPlantedModuleAndNotThePlainSleep)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the scene needs root: mount namespaces, bind mounts and every process's environment";
    std::error_code ec;
    // The link is resolved because /proc shows the real file's path, and the same path serves as
    // the mount target and as text to wait for.
    const fs::path library = fs::canonical("/usr/lib/x86_64-linux-gnu/libz.so.1", ec);
    if (ec)
        GTEST_SKIP() << "no packaged libz to plant";
    // Tries the namespace with a harmless command first, so that a machine which forbids it skips
    // the test instead of failing it.
    if (runTool("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/true"}).status != 0)
        GTEST_SKIP() << "this machine gives no mount namespace";

    // The changed copy lies beside the test, on a disk only root writes; the other in /dev/shm.
    const std::string tag = "tessaly-scene-" + std::to_string(::getpid());
    const fs::path mine = fs::path(kProbe).parent_path() / tag;
    const fs::path shm = fs::path("/dev/shm") / tag;
    // Declared before `Scene` so that it is destroyed after it: the processes are gone before the
    // files they map are removed.
    struct Cleanup {
        std::vector<fs::path> paths;
        ~Cleanup()
        {
            for (const auto& p : paths)
                fs::remove_all(p);
        }
    } cleanup{{mine, shm}};
    fs::create_directories(mine);
    fs::create_directories(shm);
    // Mode 0755 lets only the owner write here, whatever the umask. The bound process should be
    // reported for its changed file, not for a writable place.
    fs::permissions(mine, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // A name that would drive the terminal: the text shows it escaped as `list` does.
    const std::string shmName = "libz\x1b[31m.so.1";
    // This copy keeps its content; only its place and name differ from the packaged file.
    fs::copy_file(library, shm / shmName);
    ASSERT_TRUE(writeOtherBuild(library, mine / "libz.so.1"));

    Scene scene;
    const pid_t fromShm = scene.start({kProbe, "map", (shm / shmName).string()});
    const pid_t fromMemfd = scene.start({kProbe, "memfd", library.string()});
    const pid_t preloaded = scene.start({"/usr/bin/sleep", "300"}, {"LD_PRELOAD=" + library.string()});
    // The private namespace keeps the bind mount out of the test's own view of the files.
    // `unshare` and then `exec` replace the program without a new process, so the id returned here
    // ends up being the probe's.
    const pid_t bound = scene.start({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                                     "mount --bind '" + (mine / "libz.so.1").string() + "' '" + library.string() +
                                         "' && exec '" + kProbe + "' map '" + library.string() + "'"});
    const pid_t plain = scene.start({"/usr/bin/sleep", "300"});
    ASSERT_TRUE(Scene::waitForMapping(fromShm, shm.string()));
    ASSERT_TRUE(Scene::waitForMapping(fromMemfd, "/memfd:tessaly-probe"));
    ASSERT_TRUE(Scene::waitForMapping(preloaded, library.filename().string()));
    ASSERT_TRUE(Scene::waitForMapping(bound, library.filename().string()));
    // The probe's own path in the maps shows that the shell has given way to it.
    ASSERT_TRUE(Scene::waitForMapping(bound, kProbe));
    ASSERT_TRUE(Scene::waitForMapping(plain, "/usr/lib/x86_64-linux-gnu/libc.so.6"));

    // Each planted process must have exactly this one reason. A second reason fails the comparison
    // as much as a missing one.
    const std::map<std::uint32_t, std::set<std::string>> expected = {
        {std::uint32_t(fromShm), {"writable-path"}},
        {std::uint32_t(fromMemfd), {"memfd"}},
        {std::uint32_t(preloaded), {"preload"}},
        {std::uint32_t(bound), {"modified-package-file"}},
    };
    for (const std::vector<std::string>& args : {std::vector<std::string>{"suspicious", "--json"},
                                                 std::vector<std::string>{"suspicious", "--json", "--verify"}}) {
        const auto r = runTool(kCli, args);
        EXPECT_EQ(r.status, 1) << args.back() << r.err;
        auto found = reasonsByProcess(r.out);
        // Other processes of the machine may have findings of their own, so only the scene's are
        // kept. The plain process is let through on purpose: as it is not in `expected`, a finding
        // for it breaks the equality.
        std::map<std::uint32_t, std::set<std::string>> scenes;
        for (const auto& [pid, reasons] : found)
            if (expected.count(pid) || pid == std::uint32_t(plain))
                scenes[pid] = reasons;
        EXPECT_EQ(scenes, expected) << args.back() << "\n" << r.out;
    }

    const auto text = runTool(kCli, {"suspicious"});
    EXPECT_EQ(text.status, 1);
    // The newline put before the text lets a block on the very first line match like one further
    // down.
    for (const char* block : {"writable-path: ", "memfd: ", "preload: ", "modified-package-file: "})
        EXPECT_NE(("\n" + text.out).find(std::string("\n") + block), std::string::npos) << block << "\n" << text.out;
    // The spaces on both sides keep an id such as 123 from matching inside 1234.
    EXPECT_EQ(text.out.find(" " + std::to_string(plain) + "  "), std::string::npos) << text.out;
    // The escape byte must appear as the four visible characters \x1b, and the next check makes
    // sure that no raw one is left.
    EXPECT_NE(text.out.find("libz\\x1b[31m.so.1"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
}

} // namespace
