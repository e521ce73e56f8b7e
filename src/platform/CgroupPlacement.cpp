/*
 * Works out from a process's cgroup path which service, login session or container it belongs to.
 * The `cgroup` file's text is first reduced to one path, which is then split into components and
 * walked from the root down, and the first component that decides returns the answer. What the
 * walk learns from slices and from a user's manager is carried along in local state, as it changes
 * how later components are read. The functions share no global state, and a path that fits no rule
 * gives a default placement of kind None.
 */
#include "platform/CgroupPlacement.h"

#include "platform/TextLines.h"

#include <charconv>
#include <vector>

namespace platform {

namespace {

// `value` counts only when this returns true: "12a" stores 12 and still fails, because the whole
// text has to be the number. A sign, or a number above 32 bits, fails as well.
bool numberOf(std::string_view text, std::uint32_t& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

/** `part` without `prefix` and `suffix`, where it has both and something between them. */
std::optional<std::string_view> between(std::string_view part, std::string_view prefix, std::string_view suffix)
{
    // The `<=` refuses an empty middle, so "docker-.scope" is no container, and it also keeps
    // prefix and suffix from overlapping in a short name. "docker-abc.scope" has 16 characters, 7
    // and 6 of them fixed, which leaves "abc".
    if (part.size() <= prefix.size() + suffix.size() || !part.starts_with(prefix) || !part.ends_with(suffix))
        return std::nullopt;
    return part.substr(prefix.size(), part.size() - prefix.size() - suffix.size());
}

CgroupPlacement container(ContainerEngine engine, std::string_view id)
{
    CgroupPlacement p;
    p.kind = CgroupPlacement::Kind::Container;
    p.engine = engine;
    p.containerId = std::string(id);
    return p;
}

} // namespace

const char* containerEngineName(ContainerEngine engine)
{
    switch (engine) {
    case ContainerEngine::Docker: return "docker";
    case ContainerEngine::Podman: return "podman";
    case ContainerEngine::Lxc: return "lxc";
    case ContainerEngine::Nspawn: return "nspawn";
    case ContainerEngine::Other: return "other";
    }
    return "other";
}

// The result is a view into `text`, so it must not outlive that buffer. The first line of each
// sort counts and later ones are ignored.
std::string_view cgroupPathOf(std::string_view text)
{
    std::string_view unified, named;
    bool haveUnified = false, haveNamed = false;
    forEachLine(text, [&](std::string_view line) {
        if (line.starts_with("0::") && !haveUnified) {
            unified = line.substr(3);
            haveUnified = true;
        } else if (const auto n = line.find(":name=systemd:"); n != std::string_view::npos && !haveNamed) {
            // 14 is the length of ":name=systemd:", so the view starts at the path.
            named = line.substr(n + 14);
            haveNamed = true;
        }
    });
    // On a hybrid host the unified tree may hold everything at its root while systemd keeps
    // its groups in the named one: the root then says nothing.
    if (haveUnified && !(unified == "/" && haveNamed && named != "/"))
        return unified;
    return named;
}

std::string unescapeUnitName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The bound makes sure that both hex digits lie inside the name. An escape that is cut
        // short or has a bad digit, such as "\x2g", is copied through unchanged, character by
        // character.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            unsigned value = 0;
            const auto [end, error] = std::from_chars(name.data() + i + 2, name.data() + i + 4, value, 16);
            if (error == std::errc() && end == name.data() + i + 4) {
                out.push_back(static_cast<char>(value));
                // Together with the loop's own step this passes the four characters of the escape.
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

// The order of the tests matters. Container names are tried at every component before anything
// else, so a container below a user's manager is still reported as a container. Slices come next,
// then what is inside a manager, then the manager itself, sessions, machines and plain services.
CgroupPlacement placeCgroup(std::string_view path)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= path.size();) {
        auto end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        // Empty components are dropped, so leading, doubled and trailing slashes make no
        // difference.
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    std::optional<std::uint32_t> sliceUid;
    std::optional<std::uint32_t> managerUid;
    bool machines = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const std::string_view next = i + 1 < parts.size() ? parts[i + 1] : std::string_view();
        if (auto id = between(part, "docker-", ".scope"))
            return container(ContainerEngine::Docker, *id);
        if (part == "docker" && !next.empty())
            return container(ContainerEngine::Docker, next);
        // Has to come before the "libpod-" test, which would otherwise take "conmon-ID" for a
        // container id.
        if (part.starts_with("libpod-conmon-"))
            return {};
        if (auto id = between(part, "libpod-", ".scope"))
            return container(ContainerEngine::Podman, *id);
        if (part == "libpod_parent") {
            if (auto id = between(next, "libpod-", ""); id && !next.starts_with("libpod-conmon-"))
                return container(ContainerEngine::Podman, *id);
            return {};
        }
        if (auto name = between(part, "lxc.payload.", ""))
            return container(ContainerEngine::Lxc, *name);
        if (part == "lxc" && !next.empty())
            return container(ContainerEngine::Lxc, next);
        if (part.ends_with(".slice")) {
            std::uint32_t uid = 0;
            if (auto text = between(part, "user-", ".slice"); text && numberOf(*text, uid))
                sliceUid = uid;
            // Every slice sets this afresh, so a scope counts as a machine only when the last
            // slice passed is `machine.slice` itself.
            machines = part == "machine.slice";
            continue;
        }
        if (managerUid) {
            if (part.ends_with(".service")) {
                CgroupPlacement p;
                p.kind = CgroupPlacement::Kind::UserUnit;
                p.unit = std::string(part);
                p.uid = managerUid;
                return p;
            }
            if (part == "init.scope") {
                CgroupPlacement p;
                p.kind = CgroupPlacement::Kind::SystemUnit;
                p.unit = "user@" + std::to_string(*managerUid) + ".service";
                return p;
            }
            return {};
        }
        // Tested before the general `.service` rule below, which would end the walk here and lose
        // the user's own units further down.
        if (auto text = between(part, "user@", ".service")) {
            std::uint32_t uid = 0;
            if (!numberOf(*text, uid))
                return {};
            managerUid = uid;
            // A manager's own processes in no group below it are the manager itself.
            if (i + 1 == parts.size()) {
                CgroupPlacement p;
                p.kind = CgroupPlacement::Kind::SystemUnit;
                p.unit = std::string(part);
                return p;
            }
            continue;
        }
        if (auto n = between(part, "session-", ".scope")) {
            CgroupPlacement p;
            p.kind = CgroupPlacement::Kind::Session;
            p.session = std::string(*n);
            // The uid comes from the `user-UID.slice` passed on the way:
            // "/user.slice/user-1000.slice/session-3.scope" gives session "3" of uid 1000. Without
            // such a slice it stays unset.
            p.uid = sliceUid;
            return p;
        }
        if (machines) {
            if (auto name = between(part, "machine-", ".scope"))
                return container(ContainerEngine::Nspawn, unescapeUnitName(*name));
            // The empty prefix accepts any scope name, so this has to follow the nspawn test.
            if (auto name = between(part, "", ".scope"))
                return container(ContainerEngine::Other, unescapeUnitName(*name));
        }
        if (part.ends_with(".service")) {
            CgroupPlacement p;
            p.kind = CgroupPlacement::Kind::SystemUnit;
            p.unit = std::string(part);
            return p;
        }
        return {};
    }
    // Reached when the path is empty or ends in a slice before anything decided.
    return {};
}

} // namespace platform
