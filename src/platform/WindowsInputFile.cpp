/*
 * Opens a disk file for reading from front to back. The constructor leaves either an open handle
 * in handle_ or a reason in error_. A handle_ of -1 makes read() fail and leaves the destructor
 * nothing to close.
 */
#include "platform/InputFile.h"
#include "platform/WindowsErrorText.h"

#include <windows.h>

namespace platform {

InputFile::InputFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error_ = windowsFileErrorText(GetLastError());
        return;
    }
    // CreateFileA would refuse a directory with access denied, which would read as "Permission
    // denied".
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        error_ = "is a directory";
        return;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = windowsFileErrorText(GetLastError());
        return;
    }
    // CreateFileA opens devices and pipes too, so the kind is checked on the open handle.
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        error_ = type == FILE_TYPE_PIPE ? "a FIFO, not a regular file"
                 : type == FILE_TYPE_CHAR ? "a character device, not a regular file"
                                          : "not a file, not a regular file";
        // handle_ is not set yet, so the destructor would not close this one.
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

InputFile::~InputFile()
{
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::int64_t InputFile::read(void* buffer, std::size_t length)
{
    if (handle_ == -1)
        return -1;
    // ReadFile takes a 32-bit count: a 3 GiB request reads at most 1 GiB, and the caller must ask
    // again.
    const DWORD want = length > 0x40000000u ? 0x40000000u : DWORD(length);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) {
        readError_ = windowsFileErrorText(GetLastError());
        return -1;
    }
    return got;
}

} // namespace platform
