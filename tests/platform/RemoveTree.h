#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

/**
 * Removes the entry `name` of the folder `dir` and everything below it, however deep: each
 * step names one component, so trees deeper than PATH_MAX go as well (fs::remove_all forms
 * whole paths and stops there). Links are removed, never followed.
 */
inline void removeTree(int dir, const char* name)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(dir, name, 0);
        return;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
            names.emplace_back(e->d_name);
    for (const auto& n : names)
        removeTree(::dirfd(d), n.c_str());
    ::closedir(d);
    ::unlinkat(dir, name, AT_REMOVEDIR);
}
