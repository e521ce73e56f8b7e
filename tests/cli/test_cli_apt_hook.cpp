// apt's hook, run by a real apt-get through a private configuration folder (Dir::Etc::Parts)
// that holds only the hook, installing and reinstalling a small package the test builds itself (no download).
#include "RunTool.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
const std::string kCli = TESSALY_CLI;
const std::string kHookTemplate = TESSALY_APT_HOOK_TEMPLATE;
// Each test process its own probe package: tests that run at once (and two builds' tests)
// share the system's dpkg, so one must never find the other's probe installed.
const std::string kProbePrefix = "tessaly-apt-hook-probe-";
const std::string kProbe = kProbePrefix + std::to_string(::getpid());

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/** A folder of the test's own with the probe package and an apt configuration; all removed afterwards. */
class AptScene {
public:
    AptScene()
    {
        // The probes of test processes that were killed before they could purge theirs.
        runTool("/bin/sh", {"-c", "for p in $(dpkg-query -W -f '${Package}\\n' '" + kProbePrefix +
                                      "*' 2>/dev/null); do kill -0 \"${p##*-}\" 2>/dev/null || dpkg --purge \"$p\"; done"});
        fs::create_directories(root_ / "parts");
        const fs::path package = root_ / "package";
        fs::create_directories(package / "DEBIAN");
        fs::create_directories(package / "usr/share/doc" / kProbe);
        std::ofstream(package / "DEBIAN/control") << "Package: " << kProbe
                                                 << "\nVersion: 1.0\nArchitecture: all\nMaintainer: Tessaly tests <tests@tessaly.invalid>\n"
                                                    "Description: probe of Tessaly's apt hook\n";
        std::ofstream(package / "usr/share/doc" / kProbe / "README") << "probe\n";
        built_ = runTool("/usr/bin/dpkg-deb", {"--root-owner-group", "--build", package.string(), deb()}).status == 0;
    }
    ~AptScene()
    {
        runTool("/usr/bin/dpkg", {"--purge", kProbe});
    }

    bool built() const { return built_; }
    std::string deb() const { return (root_ / (kProbe + ".deb")).string(); }

    /** The hook as installed, pointing at `cli`, with `enabled` as its switch says. */
    void installHook(const std::string& cli, int enabled = 1) const
    {
        std::string text = std::regex_replace(slurp(kHookTemplate), std::regex("@TESSALY_CLI_PATH@"), cli);
        text = std::regex_replace(text, std::regex("enabled=1"), "enabled=" + std::to_string(enabled));
        std::ofstream(root_ / "parts/60tessaly-needs-restart") << text;
    }

    /**
     * apt-get with the hook folder in place of /etc/apt/apt.conf.d; `environment` before it. apt
     * reads its parts before it reads the command line, so the folder is named in the file of
     * APT_CONFIG, which it reads first.
     */
    ToolResult aptGet(const std::vector<std::string>& args, const std::string& environment = {}) const
    {
        std::ofstream(root_ / "apt.conf") << "Dir::Etc::Parts \"" << (root_ / "parts").string() << "\";\n";
        std::string command = environment + " APT_CONFIG=" + (root_ / "apt.conf").string() +
                              " apt-get -q -y -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0";
        for (const auto& a : args)
            command += " " + a;
        return runTool("/bin/sh", {"-c", command});
    }

    fs::path root() const { return root_; }

private:
    testing_support::TempFolder folder_{"apt-hook"};
    fs::path root_ = folder_.path();
    bool built_ = false;
};

std::vector<std::string> hookLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Tessaly: ", 0) == 0 || line.rfind("Restart ", 0) == 0 || line.rfind("Reboot needed: ", 0) == 0 ||
            line.rfind("Log out and in: ", 0) == 0 || line.rfind("... and ", 0) == 0 || line.rfind("tessaly: ", 0) == 0)
            lines.push_back(line);
    return lines;
}

class AptHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "apt-get installs packages as root only";
        if (::access("/usr/bin/apt-get", X_OK) != 0 || ::access("/usr/bin/dpkg-deb", X_OK) != 0)
            GTEST_SKIP() << "no apt-get here";
        ASSERT_TRUE(scene.built());
    }
    AptScene scene;
};

TEST_F(AptHook, InstallAndReinstallPrintTheShortVerdictAfterDpkg)
{
    scene.installHook(kCli);
    for (const char* step : {"install", "install --reinstall"}) {
        const auto r = scene.aptGet({step, scene.deb()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto lines = hookLines(r.out);
        ASSERT_FALSE(lines.empty()) << r.out;
        EXPECT_LE(lines.size(), 10u);
        EXPECT_EQ(lines.back().rfind("Tessaly: ", 0), 0u) << lines.back();
        // After dpkg: the hook's lines follow dpkg's own.
        EXPECT_GT(r.out.find(lines.front()), r.out.find("Setting up " + kProbe)) << r.out;
    }
}

TEST_F(AptHook, SilentWhenTheEnvironmentOrTheConffileSaysSo)
{
    scene.installHook(kCli);
    const auto quiet = scene.aptGet({"install", "--reinstall", scene.deb()}, "TESSALY_APT_HOOK=0");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(hookLines(quiet.out).empty()) << quiet.out;
    scene.installHook(kCli, 0);
    const auto off = scene.aptGet({"install", "--reinstall", scene.deb()});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_TRUE(hookLines(off.out).empty()) << off.out;
}

TEST_F(AptHook, ItsOwnFailureIsOneLineAndAptGoesOn)
{
    // A tool that cannot capture: its proc root is gone. Made by a wrapper the test writes.
    const std::string broken = (scene.root() / "broken-cli").string();
    std::ofstream(broken) << "#!/bin/sh\necho 'tessaly: no restart verdict: the process table could not be read' >&2\nexit 2\n";
    fs::permissions(broken, fs::perms::owner_all);
    scene.installHook(broken);
    const auto r = scene.aptGet({"install", "--reinstall", scene.deb()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tessaly: no restart verdict:"), std::string::npos) << r.err;
    scene.installHook("/nonexistent/tessaly-cli");
    EXPECT_EQ(scene.aptGet({"install", "--reinstall", scene.deb()}).status, 0);
}

} // namespace
