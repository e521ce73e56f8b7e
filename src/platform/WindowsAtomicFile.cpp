#include "platform/AtomicFile.h"
#include "platform/WindowsText.h"

#include <random>

#include <windows.h>

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason)
{
    throw FileWriteError(path + ": " + reason);
}

/** Closes a handle once, whatever path leaves the scope. */
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool close()
    {
        const bool closed = !valid() || CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

/** Writes every byte; returns 0 or the error code. */
DWORD writeAll(HANDLE file, std::string_view contents)
{
    while (!contents.empty()) {
        const DWORD want = contents.size() > 0x40000000u ? 0x40000000u : DWORD(contents.size());
        DWORD written = 0;
        if (!WriteFile(file, contents.data(), want, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        contents.remove_prefix(written);
    }
    return 0;
}

/** A device (NUL, CON, a pipe, a serial port): written as it is, never replaced. */
void writeInPlace(const std::string& path, const std::wstring& wide, std::string_view contents)
{
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.valid())
        fail(path, "cannot be opened for writing: " + errorText(GetLastError()));
    if (const DWORD error = writeAll(file.get(), contents))
        fail(path, "write failed: " + errorText(error));
}

std::wstring randomSuffix()
{
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters / sizeof kLetters[0] - 2);
    std::wstring suffix(6, L'x');
    for (wchar_t& c : suffix)
        c = kLetters[pick(engine)];
    return suffix;
}

void writeReplacing(const std::string& path, const std::wstring& target, std::string_view contents)
{
    const auto slash = target.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == L"." || name == L"..")
        fail(path, "is not a file name");
    // Room for the dot and ".tmp-XXXXXX" within one name's limit of 255.
    const std::wstring stem = name.substr(0, std::min<std::size_t>(name.size(), 255 - 12));

    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder + L"." + stem + L".tmp-" + randomSuffix();
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            fail(path, "cannot create a file in " + (folder.empty() ? std::string(".") : narrow(folder)) + ": " +
                           errorText(GetLastError()));
    }
    if (created == INVALID_HANDLE_VALUE)
        fail(path, "cannot create a temporary file beside it");

    Handle file(created);
    auto discard = [&](const std::string& reason) {
        file.close();
        DeleteFileW(temporary.c_str());
        fail(path, reason);
    };
    if (const DWORD error = writeAll(file.get(), contents))
        discard("write failed: " + errorText(error));
    if (!FlushFileBuffers(file.get()))
        discard("write failed: " + errorText(GetLastError()));
    if (!file.close())
        discard("write failed: " + errorText(GetLastError()));

    // One rename over the old file: on NTFS readers see the old bytes or the new, never a part,
    // and the write-through makes the rename durable before it returns. (ReplaceFileW, which
    // also carries the old file's attributes over, leaves a file of its own behind where it
    // fails, as Wine's does when another program holds the old file open.)
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return;
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    fail(path, "cannot replace the file: " + errorText(error));
}

} // namespace

// Windows has no permission bits or links of Linux's kind to keep or refuse: every rule
// replaces the file the same way.
void writeFileAtomically(const std::string& path, std::string_view contents, WriteRule)
{
    if (path.empty())
        fail(path, "no file name given");
    const std::wstring wide = widen(path);
    if (wide.rfind(L"\\\\.\\", 0) == 0) {
        writeInPlace(path, wide, contents);
        return;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            fail(path, "cannot be written: " + errorText(error));
        writeReplacing(path, wide, contents);
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        fail(path, "is a folder, not a file");
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        fail(path, "is read-only");
    {
        // NUL, CON and other device names have attributes too: they are written in place.
        Handle probe(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (probe.valid() && GetFileType(probe.get()) != FILE_TYPE_DISK) {
            probe.close();
            writeInPlace(path, wide, contents);
            return;
        }
    }
    writeReplacing(path, wide, contents);
}

} // namespace platform
