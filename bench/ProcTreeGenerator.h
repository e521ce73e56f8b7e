#pragma once

// Writes synthetic proc trees for the capture benchmarks: numeric process directories with a
// stat, an exe link and a maps of realistic lines, as the kernel prints them.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <ctime>

namespace bench {

struct ProcTreeShape {
    int processes = 1000;
    int modulesPerProcess = 100;
    int distinctFiles = 3000;
    /**
     * Also the files themselves, under the tree's "fs" folder (the table's file root), mapped
     * with their real device and inode, and each process's status, cgroup and mount namespace:
     * a system on which nothing is stale, for weighing the states' cost.
     */
    bool withDisk = false;
};

/** The directory a shape is generated into, under the system's temporary directory. */
inline std::filesystem::path procTreePath(const ProcTreeShape& shape)
{
    return std::filesystem::temp_directory_path()
         / ("tessaly-bench-proc-" + std::to_string(shape.processes) + "x" + std::to_string(shape.modulesPerProcess)
            + "of" + std::to_string(shape.distinctFiles) + (shape.withDisk ? "-disk" : ""));
}

/**
 * Writes the tree unless a complete one is there already; returns its root. Each process maps
 * the same first few files (libc and its kin) and then a skewed random choice of the others,
 * each file as 4 or 5 mappings, between anonymous and special mappings.
 */
inline std::filesystem::path makeProcTree(const ProcTreeShape& shape)
{
    namespace fs = std::filesystem;
    const fs::path root = procTreePath(shape);
    const fs::path done = root / ".complete";
    if (fs::exists(done))
        return root;
    fs::remove_all(root);
    fs::create_directories(root);

    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(shape.distinctFiles));
    for (int f = 0; f < shape.distinctFiles; ++f)
        paths.push_back("/usr/lib/x86_64-linux-gnu/libsynthetic" + std::to_string(f) + ".so."
                        + std::to_string(f % 7));
    std::vector<std::uint64_t> inodes(paths.size());
    std::string device = "08:01";
    if (shape.withDisk) {
        fs::create_directories(root / "fs/usr/lib/x86_64-linux-gnu");
        for (std::size_t f = 0; f < paths.size(); ++f) {
            const fs::path file = root / "fs" / fs::path(paths[f]).relative_path();
            std::ofstream(file) << "synthetic\n";
            struct stat st {};
            ::stat(file.c_str(), &st);
            inodes[f] = st.st_ino;
            char dev[32];
            std::snprintf(dev, sizeof dev, "%02x:%02x", ::major(st.st_dev), ::minor(st.st_dev));
            device = dev;
        }
        fs::create_directories(root / "self/ns");
        fs::create_symlink("mnt:[4026531840]", root / "self/ns/mnt");
        std::ofstream(root / "stat") << "cpu  1 2 3 4\nbtime " << ::time(nullptr) - 100000 << "\n";
    } else {
        for (std::size_t f = 0; f < paths.size(); ++f)
            inodes[f] = 1310000 + f;
    }

    std::mt19937_64 random(12345);
    std::string maps;
    char line[512];
    std::vector<char> used(paths.size());
    for (int p = 0; p < shape.processes; ++p) {
        const std::uint32_t pid = 1000 + static_cast<std::uint32_t>(p) * 3;
        const fs::path dir = root / std::to_string(pid);
        fs::create_directory(dir);
        std::ofstream(dir / "stat") << pid << " (synthetic " << p % 50 << ") S 1 " << pid << " " << pid
                                    << " 0 -1 4194304 1200 0 3 0 17 9 0 0 20 0 " << 1 + p % 12
                                    << " 0 123456 250000000 3000 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 17 3 0"
                                       " 0 0 0 0\n";
        fs::create_symlink("/usr/bin/synthetic" + std::to_string(p % 50), dir / "exe");
        if (shape.withDisk) {
            std::ofstream(dir / "status") << "Name:\tsynthetic\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t"
                                          << 1000 + p % 3 << "\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n";
            std::ofstream(dir / "cgroup") << "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-" << p % 40
                                          << ".scope\n";
            fs::create_directories(dir / "ns");
            fs::create_symlink("mnt:[4026531840]", dir / "ns/mnt");
        }

        std::fill(used.begin(), used.end(), 0);
        std::vector<std::size_t> chosen;
        for (std::size_t f = 0; f < 8 && chosen.size() < static_cast<std::size_t>(shape.modulesPerProcess); ++f) {
            used[f] = 1;
            chosen.push_back(f);
        }
        while (chosen.size() < static_cast<std::size_t>(shape.modulesPerProcess)) {
            // Squaring a uniform number favours the low files: a few libraries are everywhere.
            const double u = std::uniform_real_distribution<double>(0, 1)(random);
            const auto f = static_cast<std::size_t>(u * u * static_cast<double>(paths.size()));
            if (f < paths.size() && !used[f]) {
                used[f] = 1;
                chosen.push_back(f);
            }
        }

        maps.clear();
        std::uint64_t address = 0x55d0c0000000ULL + static_cast<std::uint64_t>(p) * 0x1000000;
        auto emit = [&](std::uint64_t size, const char* perms, std::uint64_t offset, const char* dev,
                        std::uint64_t inode, const std::string* path) {
            int n = std::snprintf(line, sizeof line, "%012lx-%012lx %s %08lx %s %lu", static_cast<unsigned long>(address),
                                  static_cast<unsigned long>(address + size), perms, static_cast<unsigned long>(offset),
                                  dev, static_cast<unsigned long>(inode));
            maps.append(line, static_cast<std::size_t>(n));
            if (path) {
                maps.append(n < 73 ? static_cast<std::size_t>(73 - n) : 1, ' ');
                maps += *path;
            } else {
                maps += ' ';
            }
            maps += '\n';
            address += size;
        };
        static const std::string heap = "[heap]";
        emit(0x21000, "rw-p", 0, "00:00", 0, &heap);
        address = 0x7f3a00000000ULL;
        for (std::size_t f : chosen) {
            const std::uint64_t inode = inodes[f];
            const char* dev = device.c_str();
            const std::uint64_t text = 0x1000 * (4 + f % 60);
            emit(0x1000 * (1 + f % 5), "r--p", 0, dev, inode, &paths[f]);
            emit(text, "r-xp", 0x1000, dev, inode, &paths[f]);
            emit(0x1000 * (1 + f % 9), "r--p", 0x1000 + text, dev, inode, &paths[f]);
            emit(0x1000, "r--p", 0x2000 + text, dev, inode, &paths[f]);
            if (f % 2 == 0)
                emit(0x2000, "rw-p", 0x3000 + text, dev, inode, &paths[f]);
            if (f % 3 == 0)
                emit(0x3000, "rw-p", 0, "00:00", 0, nullptr);
        }
        static const std::string stack = "[stack]", vvar = "[vvar]", vdso = "[vdso]";
        address = 0x7ffd12300000ULL;
        emit(0x21000, "rw-p", 0, "00:00", 0, &stack);
        emit(0x4000, "r--p", 0, "00:00", 0, &vvar);
        emit(0x2000, "r-xp", 0, "00:00", 0, &vdso);
        std::ofstream(dir / "maps", std::ios::binary) << maps;
    }
    std::ofstream(done) << "complete\n";
    return root;
}

} // namespace bench
