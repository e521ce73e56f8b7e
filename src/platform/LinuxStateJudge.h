#pragma once

#include "platform/LinuxProcessSnapshot.h"

#include <memory>
#include <string>

namespace platform {

/**
 * Decides the state of every module of a snapshot and what the processes' executables are
 * called. Each path is looked at as its process sees it: inside this program's root for the
 * processes of its own mount namespace, inside `PID/root` for the others, links and ".."
 * resolved there (see openInRoot). One look per distinct path and mount namespace; the
 * build-ids are read only for the files that are not the ones at their paths.
 *
 * What cannot be looked at is judged from the mapped file itself through `PID/map_files`:
 * no link left to it means deleted; anything else stays unknown, never current.
 */
class StateJudge {
public:
    /** `fileRoot` stands for this program's root where it is not empty (a fixture's disk). */
    StateJudge(const std::string& procRoot, const std::string& fileRoot, LinuxProcessTable::Snapshot& snapshot);
    ~StateJudge();
    StateJudge(const StateJudge&) = delete;
    StateJudge& operator=(const StateJudge&) = delete;

    /**
     * Looks at every file's path in this program's own mount namespace on `threads` threads at
     * once: most processes live there, and the looks are the bulk of the judging.
     */
    void lookInOwnNamespace(unsigned threads);

    /** Judges the modules of `process`, which lie in `arena`. */
    void judge(Process& process, std::vector<ModuleRef>& arena);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
