/*
 * Checks how the text of a process's cgroup file becomes a placement: system unit, user unit,
 * login session, container, or none of these. A case holds the input text and the expected answer,
 * and one parameterized test chains cgroupPathOf, which picks the path out of the text, with
 * placeCgroup, which classifies that path. A failing case can therefore come from either step.
 */
#include "platform/CgroupPlacement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CgroupPlacement;
using platform::ContainerEngine;
using Kind = CgroupPlacement::Kind;

// The initializers are positional: a container case must spell out the empty unit, -1 and the
// empty session to reach engine and id. A new member put in the middle would shift the existing
// cases.
struct PlaceCase {
    const char* name;
    const char* cgroup;  // the whole text of /proc/PID/cgroup
    Kind kind;
    const char* unit = "";
    // The sentinel must lie outside the real numbers, because 0 is a valid answer: SessionOfRoot
    // expects 0 from user-0.slice.
    int uid = -1;  // -1: none
    const char* session = "";
    ContainerEngine engine = ContainerEngine::Other;
    const char* id = "";
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter by its name
// instead of as raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, OfTheCgroupFile)
{
    const PlaceCase& c = GetParam();
    const CgroupPlacement p = platform::placeCgroup(platform::cgroupPathOf(c.cgroup));
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.unit, c.unit);
    EXPECT_EQ(p.uid ? int(*p.uid) : -1, c.uid);
    EXPECT_EQ(p.session, c.session);
    if (c.kind == Kind::Container) {
        EXPECT_EQ(p.engine, c.engine);
        EXPECT_EQ(p.containerId, c.id);
    }
}

// Must equal the digits written out in the two Docker paths below; changing one without the others
// breaks a case.
constexpr const char* kDockerId = "4f3c2b1a0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a";

// The "0::" line is preferred over "name=systemd" unless its path is only "/", as in
// HybridRootUnifiedLineSaysNothing, where cron.service is still found. In Nspawn the literal holds
// the text \x2d, systemd's escape for a hyphen, so build\x2dbox must come out as build-box. In Lxc
// the container wins over the nginx.service beneath it. The lambda at the end turns case names
// into test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cgroups, Placement,
    ::testing::Values(
        PlaceCase{"SystemService", "0::/system.slice/ssh.service\n", Kind::SystemUnit, "ssh.service"},
        PlaceCase{"ServiceInANestedSlice", "0::/system.slice/system-getty.slice/getty@tty1.service\n", Kind::SystemUnit,
                  "getty@tty1.service"},
        PlaceCase{"ServiceOfAnotherSlice", "0::/machines.slice/other.slice/backup.service/worker\n", Kind::SystemUnit,
                  "backup.service"},
        PlaceCase{"UserUnit", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/pipewire.service\n",
                  Kind::UserUnit, "pipewire.service", 1000},
        PlaceCase{"UserManagerItself", "0::/user.slice/user-1000.slice/user@1000.service/init.scope\n",
                  Kind::SystemUnit, "user@1000.service"},
        PlaceCase{"DesktopAppScopeIsNoUnit",
                  "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox-1234.scope\n", Kind::None},
        PlaceCase{"LoginSession", "0::/user.slice/user-1000.slice/session-3.scope\n", Kind::Session, "", 1000, "3"},
        PlaceCase{"SessionOfRoot", "0::/user.slice/user-0.slice/session-c2.scope\n", Kind::Session, "", 0, "c2"},
        PlaceCase{"PidOneIsNoUnit", "0::/init.scope\n", Kind::None},
        PlaceCase{"RootGroup", "0::/\n", Kind::None},
        PlaceCase{"NoCgroupAtAll", "", Kind::None},
        PlaceCase{"DockerSystemdDriver", "0::/system.slice/docker-4f3c2b1a0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a.scope\n",
                  Kind::Container, "", -1, "", ContainerEngine::Docker, kDockerId},
        PlaceCase{"DockerCgroupfsDriver", "0::/docker/4f3c2b1a0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a\n",
                  Kind::Container, "", -1, "", ContainerEngine::Docker, kDockerId},
        PlaceCase{"DockerDaemonIsAService", "0::/system.slice/docker.service\n", Kind::SystemUnit, "docker.service"},
        PlaceCase{"PodmanRootful", "0::/machine.slice/libpod-abc123.scope/container\n", Kind::Container, "", -1, "",
                  ContainerEngine::Podman, "abc123"},
        PlaceCase{"PodmanRootless",
                  "0::/user.slice/user-1000.slice/user@1000.service/user.slice/libpod-def456.scope\n", Kind::Container,
                  "", -1, "", ContainerEngine::Podman, "def456"},
        PlaceCase{"PodmanMonitorIsNoContainer", "0::/machine.slice/libpod-conmon-abc123.scope\n", Kind::None},
        PlaceCase{"PodmanCgroupfs", "0::/libpod_parent/libpod-abc123\n", Kind::Container, "", -1, "",
                  ContainerEngine::Podman, "abc123"},
        PlaceCase{"Lxc", "0::/lxc.payload.web/system.slice/nginx.service\n", Kind::Container, "", -1, "",
                  ContainerEngine::Lxc, "web"},
        PlaceCase{"LxcMonitorIsNoContainer", "0::/lxc.monitor.web\n", Kind::None},
        PlaceCase{"Nspawn", "0::/machine.slice/machine-build\\x2dbox.scope/payload\n", Kind::Container, "", -1, "",
                  ContainerEngine::Nspawn, "build-box"},
        PlaceCase{"OtherMachine", "0::/machine.slice/qemu-1-vm.scope\n", Kind::Container, "", -1, "",
                  ContainerEngine::Other, "qemu-1-vm"},
        PlaceCase{"NamedSystemdLineOfVersionOne", "12:memory:/x\n1:name=systemd:/system.slice/cron.service\n",
                  Kind::SystemUnit, "cron.service"},
        PlaceCase{"UnifiedLineWinsOverNamed",
                  "1:name=systemd:/system.slice/cron.service\n0::/system.slice/ssh.service\n", Kind::SystemUnit,
                  "ssh.service"},
        PlaceCase{"HybridRootUnifiedLineSaysNothing", "1:name=systemd:/system.slice/cron.service\n0::/\n",
                  Kind::SystemUnit, "cron.service"},
        PlaceCase{"BadUserManagerNumber", "0::/user.slice/user-x.slice/user@x.service/a.service\n", Kind::None}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
