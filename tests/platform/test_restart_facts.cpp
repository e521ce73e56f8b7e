/*
 * Checks the facts that tell whether a restart is due: microcode revisions, the running kernel,
 * the reboot flag, the state of processes and container names. Each test builds a small imitation
 * of /proc, /sys, /run, the firmware folder and the container engines' folders under a temporary
 * root. It then hands those roots to RestartFactsReader, so no result depends on the files of the
 * machine. Microcode files are put together byte by byte with the little-endian helpers.
 */
#include "platform/RestartFacts.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

/** A fixture root of the test's own, removed afterwards. */
class Tree {
public:
    void write(const std::string& path, const std::string& text) const { folder_.write(path, text); }
    // The target need not exist. That lets a test imitate the links in /proc/<pid>/fd, whose text
    // ends in " (deleted)" once the file is gone.
    void link(const std::string& path, const std::string& target) const
    {
        fs::create_directories(fs::path(at(path)).parent_path());
        fs::create_symlink(target, at(path));
    }
    // Takes relative paths only: joining with one that starts with a slash would drop the fixture
    // root and lead to the real system.
    std::string at(const std::string& path) const { return (fs::path(folder_.path()) / path).string(); }
    platform::RestartRoots roots() const
    {
        return {at("proc"), at("sys"), at("run"), at("firmware"), at("docker"), at("podman")};
    }

private:
    testing_support::TempFolder folder_{"restart-facts"};
};

// Shifts the bytes out one by one, so the layout is the same whatever the byte order of the host:
// 0x806ea becomes ea 06 08 00.
std::string le32(std::uint32_t v)
{
    return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}

std::string le16(std::uint16_t v)
{
    return {char(v & 0xff), char((v >> 8) & 0xff)};
}

/** One Intel update: a 48-byte header and `data` bytes. */
std::string intelUpdate(std::uint32_t revision, std::uint32_t data = 16)
{
    // Nine fields of 4 bytes and 12 reserved bytes make the 48-byte header, and the ninth field
    // holds the total size, 64 with the default data. The signature 0x806ea is family 6, model
    // 0x8e, stepping 0x0a, which matches both kIntelCpu (model 142, stepping 10) and the file name
    // 06-8e-0a.
    std::string u = le32(1) + le32(revision) + le32(0x20240101) + le32(0x806ea) + le32(0) + le32(1) + le32(0x80) +
                    le32(data) + le32(48 + data) + std::string(12, '\0');
    return u + std::string(data, '\x5a');
}

/** An AMD container: one equivalence entry and one patch for each (signature, equivalent id, revision). */
std::string amdContainer(std::uint32_t signature, std::uint16_t equivalent, std::uint32_t revision,
                         std::uint16_t patchFor)
{
    // The 16 zero bytes at the end form an empty second entry that closes the table, so it is 32
    // bytes long. A patch does not name a CPU signature itself: the table maps the signature to a
    // short id, and the patch carries that id.
    std::string table = le32(signature) + le32(0) + le32(0) + le16(equivalent) + le16(0) + std::string(16, '\0');
    std::string patch = le32(0x20240101) + le32(revision) + le16(0) + std::string(2, '\0') + le32(0) + le32(0) + le32(0) +
                        le16(patchFor) + std::string(38, '\0');
    return le32(0x00414d44) + le32(0) + le32(std::uint32_t(table.size())) + table + le32(1) +
           le32(std::uint32_t(patch.size())) + patch;
}

// The second processor shows another revision, 0x1, on purpose: the expected 0xf0 can only come
// from the first one.
const char* kIntelCpu = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 142\n"
                        "model name\t: Intel(R) Core(TM) i7\nstepping\t: 10\nmicrocode\t: 0xf0\n\n"
                        "processor\t: 1\nvendor_id\t: GenuineIntel\nmicrocode\t: 0x1\n\n";
// Family 25 model 33 stepping 0 is CPUID signature 0x00a20f10.
const char* kAmdCpu = "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 33\nstepping\t: 0\n"
                      "microcode\t: 0xa201016\n\n";

enum class Firmware { Newer, Same, Missing, Folder, Malformed, NoRunningField, AmdNewer, AmdOtherCpu };

struct MicrocodeCase {
    const char* name;
    Firmware firmware;
    std::optional<std::uint32_t> running;
    std::optional<std::uint32_t> installed;
};

void PrintTo(const MicrocodeCase& c, std::ostream* os) { *os << c.name; }

class Microcode : public ::testing::TestWithParam<MicrocodeCase> {};

TEST_P(Microcode, RevisionsOfCpuinfoAndTheFirmwareFile)
{
    const auto& c = GetParam();
    Tree tree;
    const std::string intelFile = "firmware/intel-ucode/06-8e-0a";
    switch (c.firmware) {
    case Firmware::Newer:
        tree.write("proc/cpuinfo", kIntelCpu);
        // The highest revision stands in the middle, so a reader that took the first or the last
        // update of the file would not arrive at 0xf6.
        tree.write(intelFile, intelUpdate(0xf4) + intelUpdate(0xf6) + intelUpdate(0xf2));
        break;
    case Firmware::Same:
        tree.write("proc/cpuinfo", kIntelCpu);
        tree.write(intelFile, intelUpdate(0xf0));
        break;
    case Firmware::Missing:
        tree.write("proc/cpuinfo", kIntelCpu);
        break;
    case Firmware::Folder:
        tree.write("proc/cpuinfo", kIntelCpu);
        // A folder in place of the file makes reading fail even for root, whom permission bits
        // would not stop.
        fs::create_directories(tree.at(intelFile));
        break;
    case Firmware::Malformed:
        tree.write("proc/cpuinfo", kIntelCpu);
        // 40 bytes end inside the 48-byte header, so no revision may be taken, although the
        // revision field itself is still there.
        tree.write(intelFile, intelUpdate(0xf6).substr(0, 40));
        break;
    case Firmware::NoRunningField:
        // Without a microcode line the running revision is unknown, but family, model and stepping
        // are enough to find the file and its 0xf6.
        tree.write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 142\nstepping\t: 10\n\n");
        tree.write(intelFile, intelUpdate(0xf6));
        break;
    case Firmware::AmdNewer:
        tree.write("proc/cpuinfo", kAmdCpu);
        // Family 25 is 0x19, hence the file name. The table leads from signature 0x00a20f10 to id
        // 0xa210, and the patch with that id gives revision 0xa201030.
        tree.write("firmware/amd-ucode/microcode_amd_fam19h.bin", amdContainer(0x00a20f10, 0xa210, 0xa201030, 0xa210));
        break;
    case Firmware::AmdOtherCpu:
        tree.write("proc/cpuinfo", kAmdCpu);
        // The container is well formed, but its only signature belongs to another CPU, so nothing
        // counts as installed for this one.
        tree.write("firmware/amd-ucode/microcode_amd_fam19h.bin", amdContainer(0x00a00f11, 0xa011, 0xa0011d1, 0xa011));
        break;
    }
    const auto facts = platform::RestartFactsReader(tree.roots()).microcode();
    EXPECT_EQ(facts.running, c.running);
    EXPECT_EQ(facts.installed, c.installed);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Microcode,
    ::testing::Values(MicrocodeCase{"IntelNewerInTheFile", Firmware::Newer, 0xf0, 0xf6},
                      MicrocodeCase{"IntelSame", Firmware::Same, 0xf0, 0xf0},
                      MicrocodeCase{"NoFirmwareFile", Firmware::Missing, 0xf0, std::nullopt},
                      MicrocodeCase{"FirmwareUnreadable", Firmware::Folder, 0xf0, std::nullopt},
                      MicrocodeCase{"FirmwareCutShort", Firmware::Malformed, 0xf0, std::nullopt},
                      MicrocodeCase{"VirtualMachineWithoutRevision", Firmware::NoRunningField, std::nullopt, 0xf6},
                      MicrocodeCase{"AmdPatchForThisCpu", Firmware::AmdNewer, 0xa201016, 0xa201030},
                      MicrocodeCase{"AmdContainerForOtherCpus", Firmware::AmdOtherCpu, 0xa201016, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestartFacts, KernelReleaseVersionAndEnabledLivepatches)
{
    Tree tree;
    tree.write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    tree.write("proc/version", "Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org) #1 SMP Debian 6.1.76-1 (2024-02-01)\n");
    tree.write("sys/kernel/livepatch/lp_cve_2024_1/enabled", "1\n");
    tree.write("sys/kernel/livepatch/lp_old/enabled", "0\n");
    const auto k = platform::RestartFactsReader(tree.roots()).kernel();
    EXPECT_EQ(k.release, "6.1.0-18-amd64");
    EXPECT_EQ(k.version.rfind("Linux version 6.1.0-18-amd64", 0), 0u);
    EXPECT_EQ(k.livepatches, std::vector<std::string>{"lp_cve_2024_1"});

    // The temporary Tree lives until the end of this statement, so the reader still finds its
    // empty root while kernel() runs.
    const auto none = platform::RestartFactsReader(Tree().roots()).kernel();
    EXPECT_EQ(none.release, "");
    EXPECT_TRUE(none.livepatches.empty());
}

TEST(RestartFacts, RebootFlagNamesItsPackagesOnce)
{
    Tree tree;
    // The same reader is asked before and after the flag is written, so it must look at the files
    // at each call and not remember that the flag was absent.
    platform::RestartFactsReader reader(tree.roots());
    EXPECT_FALSE(reader.rebootFlag().present);
    tree.write("run/reboot-required", "*** System restart required ***\n");
    tree.write("run/reboot-required.pkgs", "linux-image-6.1.0-18-amd64\nlibc6\nlinux-image-6.1.0-18-amd64\n\n");
    const auto flag = reader.rebootFlag();
    EXPECT_TRUE(flag.present);
    // The repeated kernel package keeps its first place and the blank line yields no entry.
    EXPECT_EQ(flag.packages, (std::vector<std::string>{"linux-image-6.1.0-18-amd64", "libc6"}));
}

TEST(RestartFacts, ProcessStartCgroupCommandLineAndDeletedOpenFiles)
{
    Tree tree;
    tree.write("proc/stat", "cpu  1 2 3\nbtime 1700000000\nprocesses 5\n");
    // The command name holds ") (" and blanks: the fields count from its last ')'.
    tree.write("proc/42/stat", "42 (a) (b c) S 1 42 42 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 250 1000 1 0\n");
    tree.write("proc/42/cgroup", "0::/system.slice/app.service\n");
    // The length is given because the constructor for plain C strings would stop at the first NUL:
    // 19 + 1 + 2 + 1 + 20 = 43 bytes, so the last argument ends with the data.
    tree.write("proc/42/cmdline", std::string("/usr/bin/python3.11\0-u\0/usr/lib/app/main.py\0", 43));
    tree.link("proc/42/fd/3", "/usr/share/java/lib.jar (deleted)");
    tree.link("proc/42/fd/4", "/tmp/scratch (deleted)");
    tree.link("proc/42/fd/5", "/etc/app.conf (deleted)");
    tree.link("proc/42/fd/6", "/etc/app.conf (deleted)");
    tree.link("proc/42/fd/7", "/opt/app/data");
    tree.link("proc/42/fd/8", "/home/u/notes (deleted)");
    platform::RestartFactsReader reader(tree.roots());
    const auto p = reader.process(42, true);
    ASSERT_TRUE(p.read);
    EXPECT_EQ(p.cgroup, "/system.slice/app.service");
    ASSERT_TRUE(p.startedAt);
    // The start time is the 250 of the stat line, counted in clock ticks since boot. At 100 ticks
    // per second that is 2.5 seconds after btime, or 1700000002.5.
    EXPECT_DOUBLE_EQ(*p.startedAt, 1700000000.0 + 250.0 / double(::sysconf(_SC_CLK_TCK)));
    EXPECT_EQ(p.arguments, (std::vector<std::string>{"/usr/bin/python3.11", "-u", "/usr/lib/app/main.py"}));
    // Descriptors 5 and 6 share one file, which is listed once. Those under /tmp and /home are
    // left out, as is number 7, which is not deleted. The note is cut off and the paths come
    // sorted, not in the order of the descriptors.
    EXPECT_EQ(p.deletedOpenFiles, (std::vector<std::string>{"/etc/app.conf", "/usr/share/java/lib.jar"}));

    EXPECT_TRUE(reader.process(42, false).deletedOpenFiles.empty());
    EXPECT_FALSE(reader.process(43, true).read);
}

TEST(RestartFacts, ScriptPathsAsTheProcessSeesThem)
{
    Tree tree;
    tree.write("srv/app/run.pl", "print 1;\n");
    tree.link("proc/7/cwd", tree.at("srv/app"));
    tree.link("proc/7/root", tree.at("srv"));
    platform::RestartFactsReader reader(tree.roots());
    const auto relative = reader.file(7, "run.pl");
    ASSERT_TRUE(relative);
    EXPECT_TRUE(relative->regular);
    // A relative name is joined to the target of the cwd link, so the path includes the fixture
    // root.
    EXPECT_EQ(relative->path, tree.at("srv/app") + "/run.pl");
    const auto absolute = reader.file(7, "/app/run.pl");
    ASSERT_TRUE(absolute);
    // The lookup goes through the root link to srv/app/run.pl, yet the path is reported as the
    // process itself would write it.
    EXPECT_EQ(absolute->path, "/app/run.pl");
    EXPECT_FALSE(reader.file(7, "/app/gone.pl"));
    const auto folder = reader.file(7, "/app");
    ASSERT_TRUE(folder);
    // A folder is found but marked as not regular, which keeps it apart from a missing path.
    EXPECT_FALSE(folder->regular);
}

TEST(RestartFacts, ContainerNamesFromTheEnginesFiles)
{
    Tree tree;
    tree.write("docker/containers/abc/config.v2.json", R"({"ID":"abc","Name":"/web","State":{}})");
    tree.write("docker/containers/bad/config.v2.json", R"({"Name": )");
    // Well-formed JSON of more than 1100000 bytes, so only its size can explain why no name comes
    // back.
    tree.write("docker/containers/big/config.v2.json", R"({"Name":"/big","Pad":")" + std::string(1100000, 'x') + "\"}");
    tree.write("podman/overlay-containers/containers.json",
               R"([{"id":"p1","names":["db"]},{"id":"p2","names":[]},{"id":"p3"}])");
    platform::RestartFactsReader reader(tree.roots());
    using platform::ContainerEngine;
    // Docker stores the name with a leading slash, which is removed.
    EXPECT_EQ(reader.containerName(ContainerEngine::Docker, "abc"), "web");
    EXPECT_EQ(reader.containerName(ContainerEngine::Docker, "bad"), std::nullopt);
    EXPECT_EQ(reader.containerName(ContainerEngine::Docker, "big"), std::nullopt);
    EXPECT_EQ(reader.containerName(ContainerEngine::Docker, "missing"), std::nullopt);
    // Joined to the containers folder, this id would lead to the existing file of abc, so nullopt
    // shows that the id itself is refused.
    EXPECT_EQ(reader.containerName(ContainerEngine::Docker, "../containers/abc"), std::nullopt);
    EXPECT_EQ(reader.containerName(ContainerEngine::Podman, "p1"), "db");
    EXPECT_EQ(reader.containerName(ContainerEngine::Podman, "p2"), std::nullopt);
    EXPECT_EQ(reader.containerName(ContainerEngine::Podman, "p3"), std::nullopt);
}

} // namespace
