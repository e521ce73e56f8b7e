#pragma once

#include "platform/CgroupPlacement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/** Where the facts of a restart verdict are read; tests point each at a fixture folder. */
struct RestartRoots {
    std::string proc = "/proc";
    std::string sys = "/sys";
    std::string run = "/run";
    std::string firmware = "/lib/firmware";
    std::string docker = "/var/lib/docker";
    std::string podman = "/var/lib/containers/storage";
};

/** The running kernel as it names itself. */
struct KernelFacts {
    /** `uname -r` (`sys/kernel/osrelease` of the proc root); empty where it cannot be read. */
    std::string release;
    /** The first line of `version` of the proc root; empty where it cannot be read. */
    std::string version;
    /** The enabled live patches of `kernel/livepatch`, by name, sorted. */
    std::vector<std::string> livepatches;
};

/** The processor's microcode revisions: running and the one its firmware file carries. */
struct MicrocodeFacts {
    std::optional<std::uint32_t> running;
    std::optional<std::uint32_t> installed;
    /** The firmware file that was read for `installed`, or would have been. */
    std::string file;
};

/** The flag Debian's packages leave when they want a reboot. */
struct RebootFlag {
    bool present = false;
    /** The packages of `reboot-required.pkgs`, each once, in their order. */
    std::vector<std::string> packages;
};

/** What a restart verdict reads of one process. */
struct ProcessFacts {
    /** False when the process could not be read at all (it ended, or permission was denied). */
    bool read = false;
    /** Its cgroup path (see cgroupPathOf); empty where it has none. */
    std::string cgroup;
    /** Seconds since 1970 UTC at which it started; none where `stat` or `btime` could not be read. */
    std::optional<double> startedAt;
    /**
     * Whether it sees another mount namespace than this program (a container's): its paths are
     * then not this system's, and this system's package database says nothing of them.
     */
    bool otherMountNamespace = false;
    /** Its command line, argument by argument. */
    std::vector<std::string> arguments;
    /**
     * The files it holds open whose names are gone under /usr, /lib*, /etc or /opt, without
     * the kernel's " (deleted)" note, each once, sorted.
     */
    std::vector<std::string> deletedOpenFiles;
};

/** What is at a path now, as a process sees it. */
struct FileFacts {
    bool regular = false;
    /** The later of its modification and change times, in seconds since 1970 UTC. */
    double changedAt = 0;
    /** The path made absolute (a relative one taken against the process's working folder). */
    std::string path;
};

/**
 * Reads the facts a restart verdict rests on, from files alone: nothing is executed, and a
 * file that is missing, unreadable or malformed gives an unknown fact, never an error.
 */
class RestartFactsReader {
public:
    explicit RestartFactsReader(RestartRoots roots = {});

    KernelFacts kernel() const;

    /**
     * The running revision from `cpuinfo` (the first processor's `microcode` field) and the
     * revision of this processor's file under the firmware folder: Intel's
     * `intel-ucode/FF-MM-SS` (the highest revision of its updates), AMD's
     * `amd-ucode/microcode_amd[_famXXh].bin` (the patch for this processor's signature).
     */
    MicrocodeFacts microcode() const;

    RebootFlag rebootFlag() const;

    /**
     * The cgroup, start and command line of process `pid`; with `openFiles`, also the deleted
     * files it holds open (a walk of its `fd`).
     */
    ProcessFacts process(std::uint32_t pid, bool openFiles) const;

    /**
     * What is at `path` as process `pid` sees it: an absolute path through its `root`, a
     * relative one against its `cwd`. None where nothing is there or it cannot be seen.
     */
    std::optional<FileFacts> file(std::uint32_t pid, const std::string& path) const;

    /**
     * A container's name from what its engine keeps on disk: docker's
     * `containers/ID/config.v2.json` (`Name`), podman's `overlay-containers/containers.json`
     * (the first of `names`); each only a regular file of at most 1 MiB. lxc and nspawn are
     * named by their cgroup already. None where it cannot be read.
     */
    std::optional<std::string> containerName(ContainerEngine engine, const std::string& id) const;

    /** The name of user `uid` from the user database; its decimal id where it has none. */
    static std::string userName(std::uint32_t uid);

private:
    RestartRoots roots_;
};

/**
 * The revision of this processor's update in an AMD microcode container (`amd-ucode` files),
 * given the processor's CPUID signature (family, model and stepping encoded as CPUID leaf 1
 * gives them in EAX). None where the container is malformed or holds no patch for it.
 */
std::optional<std::uint32_t> amdMicrocodeRevision(std::string_view container, std::uint32_t signature);

/** The highest revision of the updates of an Intel microcode file; none where it is malformed. */
std::optional<std::uint32_t> intelMicrocodeRevision(std::string_view file);

} // namespace platform
