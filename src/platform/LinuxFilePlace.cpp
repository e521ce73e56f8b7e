/*
 * Tells whether someone other than root and a given user could change a file, and names its file
 * system. look puts the path under a view or the file root, judges the file, then walks up its
 * folders to "/" until one finding is made. Nodes, users, group answers and file system names are
 * kept in the object's maps, so later calls see the state of the first look. lookAhead fills the
 * node map beforehand, using threads for the stat calls alone.
 */
#include "platform/FilePlace.h"

#include "platform/OwnProcess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

/** statfs's magic numbers (linux/magic.h) of the file systems a desktop or server mounts. */
std::string fileSystemName(long magic)
{
    // Only the low 32 bits are compared: a magic with its top bit set, such as 0xff534d42, gets
    // extra high bits where a signed 32-bit value is widened.
    switch (static_cast<unsigned long>(magic) & 0xffffffffUL) {
    case 0x01021994: return "tmpfs";
    case 0x858458f6: return "ramfs";
    // ext2 and ext3 share this magic and are named ext4 as well.
    case 0xef53: return "ext4";
    case 0x9123683e: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794c7630: return "overlay";
    case 0x73717368: return "squashfs";
    case 0x6969: return "nfs";
    case 0x65735546: return "fuse";
    case 0x2fc12fc1: return "zfs";
    case 0xff534d42: return "cifs";
    case 0x4d44: return "vfat";
    case 0x9660: return "iso9660";
    case 0x01021997: return "9p";
    case 0x62656572: return "sysfs";
    case 0x9fa0: return "proc";
    default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(magic) & 0xffffffffUL);
    return text;
}

std::string userName(std::uint32_t uid)
{
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(4096);
    // getpwuid_r returns 0 with a null result when there is no such user, so both are tested; the
    // number then stands in for the name.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result)
        return result->pw_name;
    return std::to_string(uid);
}

std::string groupName(std::uint32_t gid)
{
    struct group entry {};
    struct group* result = nullptr;
    // The buffer must hold the whole member list; if it does not fit, the call fails and the
    // number is returned.
    std::vector<char> buffer(16384);
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) == 0 && result)
        return result->gr_name;
    return std::to_string(gid);
}

} // namespace

FilePlaces::FilePlaces(std::string fileRoot) : fileRoot_(std::move(fileRoot)) {}

FilePlaces::~FilePlaces() = default;

namespace {

template <class Node>
Node statNode(const std::string& full)
{
    struct stat st {};
    // stat follows symbolic links, so owner and mode are the target's. A failure gives an empty
    // Node, which node() remembers like any other.
    if (::stat(full.c_str(), &st) != 0)
        return {};
    return {true, st.st_uid, st.st_gid, st.st_mode, std::uint64_t(st.st_dev)};
}

} // namespace

const FilePlaces::Node& FilePlaces::node(const std::string& full)
{
    auto [it, added] = nodes_.try_emplace(full);
    if (added)
        it->second = statNode<Node>(full);
    return it->second;
}

void FilePlaces::lookAhead(const std::vector<std::string>& paths)
{
    // Each file and each folder above it once, those already known left out.
    std::vector<std::string> names;
    // The views point into `paths` or at a literal, so they hold for the whole call.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> folders;
    for (const auto& path : paths) {
        if (path.empty() || path.front() != '/')
            continue;
        names.push_back(fileRoot_ + path);
        for (std::string_view folder = path;;) {
            // "/usr/lib/a.so" yields "/usr/lib", "/usr" and, from the empty rest, "/". A later
            // "/usr/bin/b" adds "/usr/bin" and stops at "/usr".
            folder = folder.substr(0, folder.rfind('/'));
            const std::string_view shown = folder.empty() ? std::string_view("/") : folder;
            if (!seen.insert(shown).second)
                break;  // and so is every folder above it
            folders.emplace_back(shown);
            if (folder.empty())
                break;
        }
    }
    for (auto& folder : folders)
        names.push_back(fileRoot_ + folder);
    names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& n) { return nodes_.count(n) > 0; }),
                names.end());
    std::vector<Node> found(names.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < names.size();)
            found[i] = statNode<Node>(names[i]);
    };
    const unsigned threads = std::clamp(usableCores(), 1u, 8u);
    std::vector<std::thread> pool;
    // One more thread for each further 64 names: 200 names start threads at t = 1, 2 and 3 (192 <
    // 200), cores permitting, beside the calling one.
    for (unsigned t = 1; t < threads && t * 64 < names.size(); ++t)
        pool.emplace_back(work);
    work();
    for (auto& thread : pool)
        thread.join();
    // nodes_ is changed only here, after the join. emplace leaves an existing entry alone, so a
    // path listed twice is stored once.
    for (std::size_t i = 0; i < names.size(); ++i)
        nodes_.emplace(std::move(names[i]), found[i]);
}

std::uint32_t FilePlaces::userId(const std::string& user)
{
    auto [it, added] = users_.try_emplace(user, 0);
    if (!added)
        return it->second;
    std::uint32_t id = 0;
    // A name made wholly of digits is taken as the uid itself: "1000" gives 1000. "1000x", or a
    // number too large for 32 bits, is looked up as a name.
    const auto [end, ec] = std::from_chars(user.data(), user.data() + user.size(), id);
    if (ec == std::errc() && end == user.data() + user.size() && !user.empty()) {
        it->second = id;
        return id;
    }
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(4096);
    // A name the passwd database does not know: judged as root's, so only the file system's own
    // bits for everyone and for groups count.
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &result) == 0 && result)
        it->second = result->pw_uid;
    return it->second;
}

bool FilePlaces::groupHasOthers(std::uint32_t gid, std::uint32_t uid, const std::string& user)
{
    // The answer is stored as true first, so every early return below leaves "has others"
    // remembered.
    auto [it, added] = groups_.try_emplace({gid, uid}, true);
    if (!added)
        return it->second;
    struct group entry {};
    struct group* result = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return it->second; // an unknown group: nothing says who is in it
    for (char** member = result->gr_mem; member && *member; ++member) {
        if (std::string_view(*member) != "root" && *member != user)
            return it->second;
    }
    // The member list need not name users whose primary group this is, so an empty list proves
    // nothing. The answer becomes false only for group 0, a group named like the user, or the
    // user's own primary group.
    bool own = gid == 0 || result->gr_name == user;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> pwBuffer(4096);
    if (!own && ::getpwuid_r(uid, &pw, pwBuffer.data(), pwBuffer.size(), &found) == 0 && found)
        own = found->pw_gid == gid;
    it->second = !own;
    return it->second;
}

// An empty writableBy means something only when `found` is set: a relative path or a missing file
// returns before anything is judged.
FilePlace FilePlaces::look(const std::string& view, const std::string& path, const std::string& user)
{
    const std::uint32_t uid = userId(user);
    FilePlace place;
    if (path.empty() || path.front() != '/')
        return place;
    const std::string base = view.empty() ? fileRoot_ : view;
    const std::string full = base + path;
    const Node& file = node(full);
    if (!file.found)
        return place;
    place.found = true;
    // statfs is called for the first file of each device only; if it fails, the empty name is kept
    // for that device.
    auto [type, added] = fileSystems_.try_emplace(file.device);
    struct statfs fs {};
    if (added && ::statfs(full.c_str(), &fs) == 0)
        type->second = fileSystemName(fs.f_type);
    place.fileSystem = type->second;

    auto judge = [&](const std::string& shown, const Node& n, bool folder) -> std::string {
        if (!n.found)
            return {};
        // An owner can change the mode at will, so a foreign owner counts whatever the write bits
        // say.
        if (n.uid != 0 && n.uid != uid)
            return shown + " belongs to user " + userName(n.uid);
        // In a sticky folder others cannot rename or remove entries they do not own, so /tmp with
        // mode 1777 passes. On a file the bit gives no such protection.
        const bool sticky = folder && (n.mode & S_ISVTX);
        if ((n.mode & S_IWOTH) && !sticky)
            return shown + " is writable by everyone";
        if ((n.mode & S_IWGRP) && !sticky && groupHasOthers(n.gid, uid, user))
            return shown + " is writable by group " + groupName(n.gid);
        return {};
    };
    place.writableBy = judge(path, file, false);
    // Whoever can write to a folder can replace what lies in it, so for "/opt/a/b" the folders
    // "/opt/a", "/opt" and "/" are judged in turn.
    for (std::string folder = path; place.writableBy.empty();) {
        const auto slash = folder.rfind('/');
        if (slash == std::string::npos)
            break;
        folder.resize(slash);
        const std::string shown = folder.empty() ? "/" : folder;
        // Without a view this is the same key that lookAhead stores, "/" included, so the node is
        // already there.
        place.writableBy = judge(shown, node(base + shown), true);
        if (folder.empty())
            break;
    }
    return place;
}

} // namespace platform
