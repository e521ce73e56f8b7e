// The tests' one temporary folder: made fresh under the system's temporary folder (by mkdtemp, or
// under a new random name on Windows), removed with everything in it when the test ends.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace testing_support {

class TempFolder {
public:
    /** A new empty folder named like "tessaly-NAME-XXXXXX"; throws when none can be made. */
    explicit TempFolder(const std::string& name = "test")
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
        // Windows has no mkdtemp: random names are tried until one is new.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = base / ("tessaly-" + name + "-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate))
                path_ = candidate.string();
        }
        if (path_.empty())
            throw std::runtime_error("no temporary folder could be made in " + base.string());
#else
        std::string pattern = (base / ("tessaly-" + name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder could be made in " + base.string() + ": " + std::strerror(errno));
        path_ = pattern;
#endif
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    /** Writes NAME (a path below the folder; its folders are made) with TEXT; its full path. */
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path file = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::string path_;
};

} // namespace testing_support
