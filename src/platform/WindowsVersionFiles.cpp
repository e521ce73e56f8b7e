#include "platform/VersionBlock.h"
#include "platform/WindowsErrorText.h"

#include <windows.h>

#include <cstring>
#include <string>

// The version blocks of files through the system's own version.dll: the block is the one the
// system reads, and the texts come back in the process code page (UTF-8, see the manifest).
namespace platform {

// Windows files carry their own blocks: no package database is asked.
std::uint32_t fileVersionInfoSize(const std::string& fileName, PackageDatabase*)
{
    DWORD handle = 0;
    return GetFileVersionInfoSizeA(fileName.c_str(), &handle);
}

bool fileVersionInfo(const std::string& fileName, std::uint32_t size, void* buffer, PackageDatabase*)
{
    if (buffer == nullptr || size == 0)
        return false;
    return GetFileVersionInfoA(fileName.c_str(), 0, size, buffer) != 0;
}

bool queryVersionValue(const void* block, std::uint32_t blockSize, std::string_view subBlock,
                       const void*& value, std::uint32_t& length)
{
    if (block == nullptr || blockSize == 0)
        return false;
    const std::string path(subBlock);
    void* found = nullptr;
    UINT size = 0;
    if (!VerQueryValueA(block, path.c_str(), &found, &size) || found == nullptr)
        return false;
    value = found;
    length = size;
    if (path == "\\") {
        // The fixed part only where it is one: a block without it may answer with other bytes.
        VsFixedFileInfo fixed{};
        if (size < sizeof fixed)
            return false;
        std::memcpy(&fixed, found, sizeof fixed);
        if (fixed.dwSignature != fixedFileInfoSignature)
            return false;
    } else {
        // A text's length counts its NUL, where the platform counts it at all.
        const auto* text = static_cast<const char*>(found);
        std::uint32_t n = 0;
        while (n < size && text[n] != '\0')
            ++n;
        length = n;
    }
    return true;
}

std::string fileReadError(const std::string& fileName)
{
    const DWORD attributes = GetFileAttributesA(fileName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return windowsFileErrorText(GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return "Is a directory";
    HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return windowsFileErrorText(GetLastError());
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    return disk ? std::string() : std::string("Not a regular file");
}

std::string ownExecutablePath()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

} // namespace platform
