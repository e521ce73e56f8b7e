#pragma once

#include <memory>
#include <optional>
#include <string>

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
 * starting any program. Owners come from one lazy pass over `info/*.list` that keeps only the
 * paths asked for; a later query for a path the pass did not keep runs one more pass. A missing
 * or unreadable database gives no package, never an error.
 */
class PackageDatabase {
public:
    explicit PackageDatabase(std::string root = "/var/lib/dpkg");
    ~PackageDatabase();
    PackageDatabase(const PackageDatabase&) = delete;
    PackageDatabase& operator=(const PackageDatabase&) = delete;

    /** Tells the database which paths will be asked for, so that one pass finds them all. */
    void want(const std::string& path);

    /** The installed package that owns `path` (merged /usr and diversions considered). */
    std::optional<PackageInfo> owner(const std::string& path);

    /** The database of this system, built once per process and reused. */
    static PackageDatabase& system();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/** Whether the debug symbols of the build with this id are installed (under /usr/lib/debug). */
bool debugSymbolsInstalled(const std::string& buildId, const std::string& debugRoot = "/usr/lib/debug");

} // namespace platform
