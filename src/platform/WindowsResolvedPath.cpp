#include "platform/Provenance.h"

#include <windows.h>

namespace platform {

std::string resolvedPath(const std::string& path)
{
    if (path.empty())
        return path;
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    char resolved[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleA(file, resolved, sizeof resolved, FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (n == 0 || n >= sizeof resolved)
        return path;
    std::string out(resolved, n);
    // The system answers in its long form, \\?\C:\...; the drive form is what users write.
    if (out.rfind("\\\\?\\UNC\\", 0) == 0)
        return "\\\\" + out.substr(8);
    if (out.rfind("\\\\?\\", 0) == 0)
        return out.substr(4);
    return out;
}

std::string mappedFilePath(std::uint32_t, const std::string&)
{
    // A module of a Windows process is its file on disk: the system keeps it from being replaced.
    return {};
}

std::optional<std::string> mappedFileTarget(const std::string&)
{
    return std::nullopt;
}

} // namespace platform
