#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/** Which container engine made a container's cgroup. */
enum class ContainerEngine : std::uint8_t { Docker, Podman, Lxc, Nspawn, Other };

/** The engine's name as documents spell it: "docker", "podman", "lxc", "nspawn", "other". */
const char* containerEngineName(ContainerEngine engine);

/** Where a process stands by its cgroup, as systemd and the container engines name the groups. */
struct CgroupPlacement {
    enum class Kind : std::uint8_t {
        None,       ///< in no unit, session or container that can be restarted as a whole
        SystemUnit, ///< a service of the system's manager: `unit`
        UserUnit,   ///< a service of the manager of user `uid`: `unit`
        Session,    ///< login session `session` of user `uid`
        Container,  ///< container `containerId` of `engine`
    };
    Kind kind = Kind::None;
    std::string unit;
    std::optional<std::uint32_t> uid;
    std::string session;
    ContainerEngine engine = ContainerEngine::Other;
    std::string containerId;
};

/**
 * The cgroup path of a process from the text of its `cgroup` file: the unified hierarchy's
 * line ("0::PATH"), else systemd's named hierarchy ("N:name=systemd:PATH"), which also wins
 * over a unified line at the root (a hybrid host whose systemd keeps its groups in the named
 * one); empty where neither is there.
 */
std::string_view cgroupPathOf(std::string_view cgroupText);

/**
 * Places a cgroup path. The components are read from the root down and the first that decides
 * wins: slices are passed (`user-UID.slice` gives the uid, `machine.slice` opens the machines);
 * `user@UID.service` opens that user's manager, inside which a `.service` is the user's unit
 * and `init.scope` the manager itself (the system unit `user@UID.service`);
 * `session-N.scope` is session N; `docker-ID.scope` and `docker/ID` are docker,
 * `libpod-ID.scope` and `libpod_parent/libpod-ID` podman (`libpod-conmon-ID.scope` is its
 * monitor, in no container), `lxc.payload.NAME` and `lxc/NAME` lxc, `machine-NAME.scope`
 * below `machine.slice` nspawn (any other scope there `other`); outside a user's manager the
 * first `.service` is a system unit. Any other scope (`init.scope` of PID 1, a desktop's
 * `app-*.scope`) places nothing.
 */
CgroupPlacement placeCgroup(std::string_view path);

/** systemd's unit name unescaped: "\x2d" back to "-" (machine names carry them). */
std::string unescapeUnitName(std::string_view name);

} // namespace platform
