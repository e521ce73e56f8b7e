#include "platform/PackageDatabase.h"

#include "platform/FileLines.h"
#include "platform/OwnProcess.h"
#include "platform/PackageOwnerCache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <thread>
#include <atomic>
#include <functional>

namespace platform {

namespace {

/** The folders that merged /usr makes one with their namesakes at the root. */
constexpr std::array<std::string_view, 6> mergedFolders = {"bin", "sbin", "lib", "lib32", "lib64", "libx32"};

/** Whether `path` is under /usr/<a merged folder> (or is one). */
bool underMergedUsr(std::string_view path)
{
    if (path.substr(0, 5) != "/usr/")
        return false;
    const std::string_view rest = path.substr(5);
    for (std::string_view folder : mergedFolders) {
        if (rest.substr(0, folder.size()) == folder && (rest.size() == folder.size() || rest[folder.size()] == '/'))
            return true;
    }
    return false;
}

/** The size of the sieve the pass over the lists sorts lines by before it looks them up. */
constexpr std::size_t kSieveBits = std::size_t(1) << 16;

/** A path's place in the sieve: from its length and its last eight bytes, cheap to take. */
std::size_t sieveSlot(std::string_view path)
{
    std::uint64_t tail = 0;
    const std::size_t n = std::min<std::size_t>(path.size(), 8);
    std::memcpy(&tail, path.data() + path.size() - n, n);
    const std::uint64_t mixed = (tail ^ (std::uint64_t(path.size()) << 56)) * 0x9E3779B97F4A7C15ull;
    return std::size_t(mixed >> 48) & (kSieveBits - 1);
}

/** The one spelling of a path and of its merged-/usr alias: the form without /usr. */
std::string_view canonical(std::string_view path) { return underMergedUsr(path) ? path.substr(4) : path; }

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

/** The status word of a `Status:` value ("install ok installed" gives "installed"). */
bool isInstalled(std::string_view status)
{
    const std::size_t space = status.rfind(' ');
    const std::string_view state = space == std::string_view::npos ? status : status.substr(space + 1);
    // A package waiting for triggers is configured and has all its files in place.
    return state == "installed" || state == "triggers-pending" || state == "triggers-awaited";
}

std::string withoutMailAddress(std::string_view maintainer)
{
    const std::size_t open = maintainer.find('<');
    return std::string(trim(open == std::string_view::npos ? maintainer : maintainer.substr(0, open)));
}

/** The first lines of one stanza of dpkg's `status`, copied: the file is read a piece at a time. */
struct Stanza {
    std::string package, architecture, status, version, maintainer, description, homepage;

    PackageInfo info(std::string_view name) const
    {
        PackageInfo info;
        info.name = std::string(name);
        info.version = version;
        info.maintainer = withoutMailAddress(maintainer);
        info.description = description;
        info.homepage = homepage;
        return info;
    }

    /** Takes one line of the stanza; a continuation line adds nothing, only first lines are kept. */
    void take(std::string_view line)
    {
        if (line[0] == ' ' || line[0] == '\t')
            return;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string_view field = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        if (field == "Package")
            package = value;
        else if (field == "Architecture")
            architecture = value;
        else if (field == "Status")
            status = value;
        else if (field == "Version")
            version = value;
        else if (field == "Maintainer")
            maintainer = value;
        else if (field == "Description")
            description = value;
        else if (field == "Homepage")
            homepage = value;
    }
};

/**
 * Calls `installed` with each stanza of the status file at `path` whose package is installed
 * and `wanted` (called with the bare name of its `Package:` line), reading it a bounded line at
 * a time. The fields of the other stanzas are not taken in: the file holds a thousand or more.
 */
template <class Installed, class Wanted>
FileLines forEachInstalledStanza(const std::string& path, std::string& buffer, Installed installed, Wanted wanted,
                                 std::size_t* installedStanzas = nullptr)
{
    constexpr std::string_view kPackage = "Package:";
    constexpr std::string_view kStatus = "Status:";
    Stanza s;
    bool named = false;
    bool taking = true;
    auto finish = [&] {
        if (named && isInstalled(s.status)) {
            if (installedStanzas)
                ++*installedStanzas;
            if (taking)
                installed(s);
        }
        s = {};
        named = false;
        taking = true;
    };
    const FileLines read = forEachLineOfFile(path, buffer, [&](std::string_view line) {
        if (trim(line).empty()) {
            finish();
            return;
        }
        if (line.starts_with(kPackage)) {
            named = !trim(line.substr(kPackage.size())).empty();
            taking = wanted(trim(line.substr(kPackage.size())));
        }
        if (taking)
            s.take(line);
        else if (line.starts_with(kStatus))
            s.status = trim(line.substr(kStatus.size()));
    });
    if (read.read)
        finish();
    return read;
}

} // namespace

struct PackageDatabase::Impl {
    struct Hit {
        std::uint32_t package = 0;
        bool usrForm = false;
    };
    struct Entry {
        bool searched = false;
        std::vector<Hit> hits;
    };
    struct Diversion {
        std::string to;  // canonical
        std::string by;  // a package name, ":" for a local diversion
    };

    Impl(std::string r, std::string cache) : root(std::move(r)), cachePath(std::move(cache)) {}

    std::string root;
    std::string cachePath;  // empty: no cache kept
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry, TransparentHash, std::equal_to<>> entries;
    std::vector<std::string> packages;  // the list names of packages that own something asked for
    std::unordered_map<std::string, std::uint32_t, TransparentHash, std::equal_to<>> packageIndex;
    std::unordered_map<std::uint32_t, std::optional<PackageInfo>> infos;  // read from status
    bool diversionsRead = false;
    std::unordered_map<std::string, Diversion, TransparentHash, std::equal_to<>> divertedFrom;
    std::unordered_map<std::string, std::string, TransparentHash, std::equal_to<>> divertedTo;  // to -> from
    std::string buffer;
    Statistics stats;
    bool cacheRead = false;

    /**
     * Takes what the cache file holds where it was written for this database in the state it is
     * in now: its paths count as searched, and their packages as read from `status`.
     */
    void readCache(const std::string& state)
    {
        if (cacheRead || cachePath.empty() || state.empty())
            return;
        cacheRead = true;
        const auto text = readPackageOwnerCacheFile(cachePath);
        const auto cache = text ? parsePackageOwnerCache(*text) : std::nullopt;
        if (!cache || cache->root != root || cache->state != state)
            return;
        std::vector<std::uint32_t> indexOf;
        indexOf.reserve(cache->packages.size());
        for (const auto& package : cache->packages) {
            indexOf.push_back(intern(package.list));
            infos.try_emplace(indexOf.back(), package.info);
        }
        for (const auto& path : cache->paths) {
            Entry& entry = entries[path.path];
            if (entry.searched)
                continue;
            entry.searched = true;
            for (const auto& hit : path.hits)
                entry.hits.push_back({indexOf[hit.package], hit.usrForm});
        }
        stats.cachedPaths = cache->paths.size();
        stats.installedPackages = cache->installedPackages;
    }

    /** Keeps every path searched so far, where the database did not change while it was read. */
    void writeCache(const std::string& state)
    {
        // A cache of more paths than a host's processes ever map is not worth its reading.
        constexpr std::size_t kMostKept = 200000;
        if (cachePath.empty() || state.empty() || entries.size() > kMostKept || packageDatabaseState(root) != state)
            return;
        PackageOwnerCache cache;
        cache.root = root;
        cache.state = state;
        cache.installedPackages = stats.installedPackages;
        cache.packages.reserve(packages.size());
        for (std::uint32_t i = 0; i < packages.size(); ++i)
            cache.packages.push_back({packages[i], info(i)});
        for (const auto& [path, entry] : entries) {
            if (!entry.searched)
                continue;
            PackageOwnerCache::Path kept{path, {}};
            for (const Hit& hit : entry.hits)
                kept.hits.push_back({hit.package, hit.usrForm});
            cache.paths.push_back(std::move(kept));
        }
        stats.cacheWritten = writePackageOwnerCacheFile(cachePath, formatPackageOwnerCache(cache));
    }

    void readDiversions()
    {
        if (diversionsRead)
            return;
        diversionsRead = true;
        std::string buffer;
        // Three lines per diversion: the path, where it was diverted to, and by which package. An
        // overlong line stands as an empty one, so that the diversion it was part of is dropped
        // and the next ones keep their places.
        std::vector<std::string> lines;
        const FileLines read = forEachLineOfFile(
            root + "/diversions", buffer, [&](std::string_view line) { lines.emplace_back(line); },
            [&] { lines.emplace_back(); });
        stats.overlongLines += read.overlong;
        for (std::size_t i = 0; i + 2 < lines.size(); i += 3) {
            const std::string from(canonical(lines[i]));
            const std::string to(canonical(lines[i + 1]));
            if (from.empty() || to.empty() || from[0] != '/' || to[0] != '/')
                continue;
            divertedFrom[from] = {to, std::string(trim(lines[i + 2]))};
            divertedTo[to] = from;
        }
    }

    void want(std::string_view path)
    {
        readDiversions();
        const std::string_view key = canonical(path);
        if (entries.find(key) == entries.end())
            entries.emplace(std::string(key), Entry{});
        // The file at a name diverted to is listed under the name it was diverted from.
        if (const auto to = divertedTo.find(key); to != divertedTo.end() && entries.find(to->second) == entries.end())
            entries.emplace(to->second, Entry{});
    }

    std::uint32_t intern(std::string_view name)
    {
        if (const auto it = packageIndex.find(name); it != packageIndex.end())
            return it->second;
        const auto index = std::uint32_t(packages.size());
        packages.emplace_back(name);
        packageIndex.emplace(std::string(name), index);
        return index;
    }

    void pass()
    {
        const std::string state = cachePath.empty() ? std::string() : packageDatabaseState(root);
        readCache(state);
        std::vector<Entry*> pending;
        for (auto& [path, entry] : entries) {
            if (!entry.searched)
                pending.push_back(&entry);
        }
        if (pending.empty())
            return;
        ++stats.passes;
        stats.listFiles = 0;
        const std::size_t knownPackages = packages.size();
        const std::string infoDir = root + "/info";
        std::vector<std::string> lists;
        if (DIR* dir = ::opendir(infoDir.c_str())) {
            while (const dirent* d = ::readdir(dir)) {
                const std::string_view name(d->d_name);
                if (name.size() > 5 && name.substr(name.size() - 5) == ".list")
                    lists.emplace_back(name);
            }
            ::closedir(dir);
        }
        // The lists hold some ten megabytes on a desktop: they are read on a few threads, each
        // with its own buffer, and what each file gave is added in the directory's order.
        struct Found {
            Entry* entry;
            bool usrForm;
        };
        // Most of the lines name no path asked for; a sieve of their length and last bytes
        // passes over them before the line is spelled as the index keys it and a hash of the
        // whole path is made. It holds both spellings of a merged-/usr path.
        std::vector<bool> sieve(kSieveBits, false);
        for (const auto& [path, entry] : entries) {
            if (entry.searched)
                continue;
            sieve[sieveSlot(path)] = true;
            if (const std::string withUsr = "/usr" + path; underMergedUsr(withUsr))
                sieve[sieveSlot(withUsr)] = true;
        }
        std::vector<std::vector<Found>> found(lists.size());
        std::vector<FileLines> read(lists.size());
        std::atomic<std::size_t> next{0};
        auto work = [&](std::string& piece) {
            for (std::size_t i; (i = next.fetch_add(1)) < lists.size();) {
                read[i] = forEachLineOfFile(infoDir + "/" + lists[i], piece, [&](std::string_view line) {
                    if (line.empty() || line[0] != '/' || !sieve[sieveSlot(line)])
                        return;
                    const std::string_view key = canonical(line);
                    const auto it = entries.find(key);
                    if (it == entries.end() || it->second.searched)
                        return;
                    found[i].push_back({&it->second, underMergedUsr(line)});
                });
            }
        };
        const unsigned threads = std::clamp(usableCores(), 1u, 8u);
        std::vector<std::string> pieces(threads);
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads && t * 64 < lists.size(); ++t)
            pool.emplace_back(work, std::ref(pieces[t]));
        work(pieces[0]);
        for (auto& thread : pool)
            thread.join();
        for (std::size_t i = 0; i < lists.size(); ++i) {
            stats.listFiles += read[i].read;
            stats.overlongLines += read[i].overlong;
            if (found[i].empty())
                continue;
            const std::string_view package = std::string_view(lists[i]).substr(0, lists[i].size() - 5);
            const std::uint32_t index = intern(package);
            for (const Found& hit : found[i])
                hit.entry->hits.push_back({index, hit.usrForm});
        }
        for (Entry* entry : pending)
            entry->searched = true;
        if (packages.size() > knownPackages)
            readStatus(knownPackages);
        // The index keeps what it found, not the pieces of files it read.
        std::string().swap(buffer);
        writeCache(state);
    }

    /** Reads the status fields of the packages from `first` on (those the last pass found). */
    void readStatus(std::size_t first)
    {
        for (std::size_t i = first; i < packages.size(); ++i)
            infos[std::uint32_t(i)] = std::nullopt;
        // Only the stanzas of the packages found are read; a package's list is named by its
        // name, with its architecture where it is Multi-Arch: same.
        std::size_t installed = 0;
        std::unordered_set<std::string_view> found;
        for (std::size_t i = first; i < packages.size(); ++i)
            found.insert(baseName(packages[i]));
        const FileLines read = forEachInstalledStanza(root + "/status", buffer, [&](const Stanza& s) {
            // A Multi-Arch package's list carries its architecture, any other's does not.
            const std::string qualified = s.package + ":" + s.architecture;
            for (const std::string_view key : {std::string_view(qualified), std::string_view(s.package)}) {
                const auto it = packageIndex.find(key);
                if (it == packageIndex.end() || it->second < first)
                    continue;
                infos[it->second] = s.info(key);
                break;
            }
        }, [&found](std::string_view package) { return found.count(package) > 0; }, &installed);
        stats.overlongLines += read.overlong;
        stats.installedPackages = installed;
    }

    const Entry& searched(std::string_view key)
    {
        want(key);
        auto it = entries.find(key);
        if (!it->second.searched)
            pass();
        return it->second;
    }

    std::optional<PackageInfo> info(std::uint32_t package) const
    {
        const auto it = infos.find(package);
        return it == infos.end() ? std::nullopt : it->second;
    }

    /** The first installed package among `hits`, those that list the path as asked first. */
    std::optional<PackageInfo> firstInstalled(std::vector<Hit> hits, bool usrForm, std::string_view except) const
    {
        std::sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
            if ((a.usrForm == usrForm) != (b.usrForm == usrForm))
                return a.usrForm == usrForm;
            return packages[a.package] < packages[b.package];
        });
        for (const Hit& hit : hits) {
            if (!except.empty() && baseName(packages[hit.package]) == except)
                continue;
            if (auto found = info(hit.package))
                return found;
        }
        return std::nullopt;
    }

    static std::string_view baseName(std::string_view package) { return package.substr(0, package.find(':')); }

    std::optional<PackageInfo> owner(std::string_view path)
    {
        readDiversions();
        const std::string key(canonical(path));
        const bool usrForm = underMergedUsr(path);
        if (const auto to = divertedTo.find(key); to != divertedTo.end()) {
            const std::string from = to->second;
            const std::string by = divertedFrom[from].by;
            return firstInstalled(searched(from).hits, usrForm, by == ":" ? std::string_view() : std::string_view(by));
        }
        const Entry& entry = searched(key);
        if (const auto from = divertedFrom.find(key); from != divertedFrom.end()) {
            const std::string& by = from->second.by;
            if (by == ":" || by.empty())
                return std::nullopt;  // a local diversion: the administrator's file
            for (const Hit& hit : entry.hits) {
                if (baseName(packages[hit.package]) == by)
                    if (auto found = info(hit.package))
                        return found;
            }
            return std::nullopt;
        }
        return firstInstalled(entry.hits, usrForm, {});
    }
};

PackageDatabase::PackageDatabase(std::string root, std::string ownerCache)
    : impl_(std::make_unique<Impl>(std::move(root), std::move(ownerCache)))
{
}

PackageDatabase::~PackageDatabase() = default;

void PackageDatabase::reopen(std::string root)
{
    const std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    d.root = std::move(root);
    d.entries.clear();
    d.packages.clear();
    d.packageIndex.clear();
    d.infos.clear();
    d.diversionsRead = false;
    d.divertedFrom.clear();
    d.divertedTo.clear();
    d.stats = {};
    d.cacheRead = false;
}


void PackageDatabase::want(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return;  // owned by nothing, as owner() answers
    const std::lock_guard lock(impl_->mutex);
    impl_->want(path);
}

std::optional<PackageInfo> PackageDatabase::owner(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    const std::lock_guard lock(impl_->mutex);
    return impl_->owner(path);
}

std::vector<PackageInfo> PackageDatabase::installedPackages(std::string_view namePrefix)
{
    std::vector<PackageInfo> found;
    std::string root;
    {
        const std::lock_guard lock(impl_->mutex);
        root = impl_->root;
    }
    std::string buffer;
    forEachInstalledStanza(
        root + "/status", buffer, [&](const Stanza& s) { found.push_back(s.info(s.package)); },
        [namePrefix](std::string_view package) { return package.starts_with(namePrefix); });
    return found;
}

PackageDatabase::Statistics PackageDatabase::statistics() const
{
    const std::lock_guard lock(impl_->mutex);
    Statistics s = impl_->stats;
    s.keptPaths = impl_->entries.size();
    return s;
}

PackageDatabase& PackageDatabase::system()
{
    static PackageDatabase database("/var/lib/dpkg", packageOwnerCachePath());
    return database;
}

std::string_view mergedUsrSpelling(std::string_view path) { return canonical(path); }

std::string upstreamVersion(std::string_view version)
{
    version = trim(version);
    if (const std::size_t colon = version.find(':'); colon != std::string_view::npos)
        version.remove_prefix(colon + 1);
    if (const std::size_t hyphen = version.rfind('-'); hyphen != std::string_view::npos)
        version = version.substr(0, hyphen);
    return std::string(version);
}

bool debugSymbolsInstalled(const std::string& buildId, const std::string& debugRoot)
{
    if (buildId.size() < 3)
        return false;
    for (char c : buildId) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    const std::string path = debugRoot + "/.build-id/" + buildId.substr(0, 2) + "/" + buildId.substr(2) + ".debug";
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace platform
