#pragma once
// A folder of the fuzz target's own, made once per process and removed at its end, into which
// each input is written as the files a reader takes from the system.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

class FuzzFolder {
public:
    FuzzFolder()
    {
        char pattern[] = "/tmp/tessaly-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~FuzzFolder() { std::filesystem::remove_all(path_); }

    const std::string& path() const { return path_; }

    void write(const std::string& name, std::string_view content) const
    {
        const std::filesystem::path file = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
    }

private:
    std::string path_;
};
