#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform {

/**
 * The MD5 sums that dpkg keeps of the files each installed package shipped
 * (`info/PACKAGE.md5sums` below the database root, `info/NAME:ARCH.md5sums` for a package of
 * one architecture). Each package's list is read once, when a file of it is first asked for. A
 * missing or malformed list gives no sum, never an error: such a file is not judged.
 */
class PackageChecksums {
public:
    explicit PackageChecksums(std::string root = "/var/lib/dpkg");

    /**
     * The sum `package` ("libc6:amd64", "bash") shipped for `path`, matched through merged
     * /usr as the package database matches owners; nothing where its list names no such file.
     */
    std::optional<std::string> md5(const std::string& package, const std::string& path);

private:
    using Sums = std::unordered_map<std::string, std::string>;
    const Sums& sums(const std::string& package);

    std::string root_;
    std::mutex lock_;
    std::map<std::string, Sums> packages_;
};

} // namespace platform
