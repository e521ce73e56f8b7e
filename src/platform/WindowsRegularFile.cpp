/*
 * Opens a disk file through Win32 and reads byte ranges from it. openFile stores the handle and
 * the size only once each check has passed, so a failed open leaves both members as they were.
 * readFile passes its own offset with each request, and it needs a handle that openFile has stored
 * and closeFile has not yet given back.
 */
#include "platform/RegularFile.h"

#include <windows.h>

namespace platform {

bool RegularFile::openFile(const std::string& path)
{
    // The attributes first: a folder is no file, and a device name is opened by no reader.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        path.rfind("\\\\.\\", 0) == 0)
        return false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    size_ = std::uint64_t(size.QuadPart);
    return true;
}

bool RegularFile::readFile(std::uint64_t offset, void* buffer, std::size_t length) const
{
    auto* out = static_cast<unsigned char*>(buffer);
    // One ReadFile call takes a 32-bit count, so the range goes in steps of at most 1 GiB: 2.5 GiB
    // is asked for as 1, 1 and 0.5. A short read just continues from where it stopped.
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = DWORD(offset & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(offset >> 32);
        const DWORD want = length > 0x40000000u ? 0x40000000u : DWORD(length);
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), out, want, &got, &at) || got == 0)
            return false;
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

void RegularFile::closeFile()
{
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

} // namespace platform
