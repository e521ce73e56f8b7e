#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/** One installed package, from the package database's `status`. */
struct PackageInfo {
    /** The package with its architecture where it has one: "libc6:amd64". */
    std::string name;
    /** The full version: "2.36-9+deb12u4", "1:2.3-rc1-4". */
    std::string version;
    /** The maintainer without the mail address. */
    std::string maintainer;
    /** The short description (the first line of Description). */
    std::string description;
    std::string homepage;
};

/**
 * The Debian package database (`/var/lib/dpkg`; tests pass a fixture root), read without
 * starting any program. Owners come from one lazy pass over the `.list` files in `info/` that keeps only the
 * paths asked for; a later query for a path the pass did not keep runs one more pass. A missing
 * or unreadable database gives no package, never an error.
 *
 * A path under /usr/bin, /usr/sbin, /usr/lib, /usr/lib32, /usr/lib64 or /usr/libx32 also matches
 * the same path without /usr, and the reverse (merged /usr); a package that lists the very path
 * asked for wins over one that lists its alias. A diverted path belongs to the diverting package
 * (to none for a local diversion), and the name it was diverted to belongs to the package whose
 * file was moved there. Only packages whose `status` says installed own anything.
 *
 * The calls may come from several threads; each one is served under one lock.
 */
class PackageDatabase {
public:
    /**
     * Reads the database at `root`. Where `ownerCache` names a file, the owners found are kept
     * there (see PackageOwnerCache.h): it is read before the first pass and written after each,
     * so that a run that asks for the paths an earlier run asked reads no list, as long as dpkg
     * changed nothing since. Empty: no cache.
     */
    explicit PackageDatabase(std::string root = "/var/lib/dpkg", std::string ownerCache = {});
    ~PackageDatabase();
    PackageDatabase(const PackageDatabase&) = delete;
    PackageDatabase& operator=(const PackageDatabase&) = delete;

    /** Tells the database which paths will be asked for, so that one pass finds them all. */
    void want(const std::string& path);

    /** The installed package that owns `path` (merged /usr and diversions considered). */
    std::optional<PackageInfo> owner(const std::string& path);

    /**
     * The installed packages whose name begins with `namePrefix`, bare names (no
     * architecture), in the order of `status`; read afresh at each call.
     */
    std::vector<PackageInfo> installedPackages(std::string_view namePrefix);

    /**
     * Forgets every path and package kept so far and reads the database at `root` from now on:
     * after packages were installed or removed.
     */
    void reopen(std::string root);

    /** What the passes so far cost, for the benchmarks. */
    struct Statistics {
        std::size_t passes = 0;
        std::size_t listFiles = 0;          ///< `.list` files read by the last pass
        std::size_t installedPackages = 0;  ///< installed packages in `status` at its last reading
        std::size_t keptPaths = 0;          ///< paths held now (asked for, found or not)
        std::size_t overlongLines = 0;      ///< lines longer than 64 KiB passed over, each time a file was read
        std::size_t cachedPaths = 0;        ///< paths the cache file gave, when it was read
        bool cacheWritten = false;          ///< the last pass wrote the cache file
    };
    Statistics statistics() const;

    /**
     * The database of this system that the console tools share, built once per process and
     * reused; it keeps its owners in packageOwnerCachePath(). The windows never read it: they
     * read the one their frame holds.
     */
    static PackageDatabase& system();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/**
 * A Debian version without its epoch and without the revision after its last hyphen:
 * "1:2.3-rc1-4" gives "2.3-rc1", "2.36-9+deb12u4" gives "2.36", "5.2.15" stays.
 */
std::string upstreamVersion(std::string_view version);

/**
 * The one spelling of a path and of its merged-/usr alias, as the package database keys it:
 * "/usr/lib/x86_64-linux-gnu/libz.so.1" and "/lib/x86_64-linux-gnu/libz.so.1" both give the
 * form without /usr; "/usr/share/..." stays.
 */
std::string_view mergedUsrSpelling(std::string_view path);

/** Whether the debug symbols of the build with this id are installed (under /usr/lib/debug). */
bool debugSymbolsInstalled(const std::string& buildId, const std::string& debugRoot = "/usr/lib/debug");

} // namespace platform
