#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/** Where a mapped file lies and who may change it. */
struct FilePlace {
    /** Whether the file could be looked at (it exists and its folders can be walked). */
    bool found = false;
    /** The file system's type, "ext4", "tmpfs"...; empty where unknown. */
    std::string fileSystem;
    /**
     * Why a user other than root and the process's own user can change the file, empty where
     * none can: "/opt/app is writable by everyone", "/srv/lib/x.so belongs to user bob",
     * "/usr/local/lib is writable by group staff". The first such reason on the way up from
     * the file to the root; the file itself first.
     */
    std::string writableBy;
};

/**
 * Looks at files and their folders, keeping what it learnt of each folder, so that the
 * thousand files of a capture cost a few hundred `stat` calls. A folder with the sticky bit
 * (`/tmp`) lets others add names but not replace the ones of other users, so its write bit for
 * all is not counted; the file's own place is judged by its name (`/tmp`) elsewhere.
 *
 * A group lets other users write where it has members other than root and the process's user,
 * or is no one's own group: gid 0 and the user's own group (named as the user, or theirs from
 * the passwd database) with no other members do not.
 */
class FilePlaces {
public:
    /** `fileRoot` is put before every path: empty for the live system, a fixture folder in tests. */
    explicit FilePlaces(std::string fileRoot = {});
    ~FilePlaces();
    FilePlaces(const FilePlaces&) = delete;
    FilePlaces& operator=(const FilePlaces&) = delete;

    /**
     * The place of `path` as seen below `view` ("" for this program's own view, "/proc/PID/root"
     * for a process with mounts of its own), judged for a process of `user` (a name, or a
     * decimal id where the user has no name).
     */
    FilePlace look(const std::string& view, const std::string& path, const std::string& user);

    /**
     * Looks at the files at `paths` in this program's own view, and at their folders, on a
     * few threads at once, so that look() later finds them known: the capture's thousand files
     * cost one `stat` each, and these need not wait for one another.
     */
    void lookAhead(const std::vector<std::string>& paths);

private:
    struct Node {
        bool found = false;
        std::uint32_t uid = 0;
        std::uint32_t gid = 0;
        std::uint32_t mode = 0;
        std::uint64_t device = 0;
    };
    const Node& node(const std::string& full);
    bool groupHasOthers(std::uint32_t gid, std::uint32_t uid, const std::string& user);
    std::uint32_t userId(const std::string& user);

    std::string fileRoot_;
    std::map<std::string, Node> nodes_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, bool> groups_;
    std::map<std::string, std::uint32_t> users_;
    std::map<std::uint64_t, std::string> fileSystems_; ///< by device: one statfs per file system
};

} // namespace platform
