#pragma once

#include "platform/PackageDatabase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/**
 * What the package database found out about some paths, kept on disk between runs so that a
 * run whose paths were all asked before reads no `.list` file. It holds for one database root
 * in one state only: `state` is the database's fingerprint when the lists were read, and a
 * cache of another state is never used.
 */
struct PackageOwnerCache {
    struct Package {
        std::string list;                 ///< the name of its `.list` file, without ".list"
        std::optional<PackageInfo> info;  ///< none where `status` says it is not installed
    };
    struct Hit {
        std::uint32_t package = 0;  ///< an index into `packages`
        bool usrForm = false;       ///< the list names the path with /usr (merged /usr)
    };
    struct Path {
        std::string path;  ///< the database's spelling (mergedUsrSpelling)
        std::vector<Hit> hits;
    };
    std::string root;
    std::string state;
    std::size_t installedPackages = 0;
    std::vector<Package> packages;
    std::vector<Path> paths;
};

/** The cache as the text of its file: one record a line, fields between tabs, escaped. */
std::string formatPackageOwnerCache(const PackageOwnerCache& cache);

/**
 * The cache the text holds, or none where anything in it is not as formatPackageOwnerCache
 * writes it (another version, a cut file, a hit of a package it does not name): a cache that
 * is not whole is not used at all.
 */
std::optional<PackageOwnerCache> parsePackageOwnerCache(std::string_view text);

/**
 * The state of the package database at `root` that its lists and owners follow: the identity,
 * size and times of `status`, `diversions` and the `info` folder, which dpkg replaces or
 * changes whenever it installs, removes or reconfigures a package. Empty where `status` or
 * `info` cannot be looked at: nothing is then kept.
 */
std::string packageDatabaseState(const std::string& root);

/**
 * Where the console tools and the window keep the cache: `/var/cache/tessaly` for root, the
 * user's cache folder (`$XDG_CACHE_HOME/tessaly`, `~/.cache/tessaly`) for anyone else. Empty
 * where there is none (no home, or a platform without dpkg).
 */
std::string packageOwnerCachePath();

/**
 * The text of the cache file at `path`, or none. Only a regular file that the caller owns and
 * that no one else may write, in a folder of the same kind, is read: another user must not be
 * able to tell this program that a file has an owner.
 */
std::optional<std::string> readPackageOwnerCacheFile(const std::string& path);

/**
 * Writes the cache file at `path` whole or not at all (writeFileAtomically, as a PrivateFile of
 * mode 0600), in a folder of the caller's that no one else may write, made (mode 0700) where
 * missing. False where that fails; the cache is only a cache, so nothing else is said.
 */
bool writePackageOwnerCacheFile(const std::string& path, std::string_view text);

} // namespace platform
