/*
 * Runs a program with raised rights and gets its output back through a file, with code for both
 * ends of the exchange. The starting side makes a temporary folder, passes the path of a file in
 * it as the one argument, and waits for the process to end. The started side creates that file and
 * writes either the document or an error text into it. The exit code says which of the two the
 * file holds, so it is looked at before the file is read.
 */
#include "platform/Elevation.h"
#include "platform/WindowsText.h"

#include <cstdio>
#include <exception>
#include <random>

#include <windows.h>
#include <shellapi.h>

namespace platform {
namespace {

// Bounds the error text taken from a failed run; the document has the caller's own limit.
constexpr std::size_t kErrorLimit = 64 * 1024;

/** A folder of its own in the user's temporary folder, removed with what is in it. */
class PrivateFolder {
public:
    PrivateFolder()
    {
        wchar_t base[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, base);
        // On success the length leaves out the NUL; a path too long for the buffer gives the size
        // needed instead, which is above MAX_PATH.
        if (length == 0 || length > MAX_PATH)
            return;
        std::mt19937 engine{std::random_device{}()};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring candidate = std::wstring(base, length) + L"tessaly-capture-" + std::to_wstring(engine() % 1000000000u);
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                path_ = candidate;
                return;
            }
            // Only a name already in use is worth another try; after any other error `path_` stays
            // empty and made() is false.
            if (GetLastError() != ERROR_ALREADY_EXISTS)
                return;
        }
    }
    ~PrivateFolder()
    {
        if (path_.empty())
            return;
        // The file goes first, because RemoveDirectoryW removes only an empty folder.
        DeleteFileW(file().c_str());
        RemoveDirectoryW(path_.c_str());
    }
    // A copy would remove the same folder when it goes out of scope, while the other still needs
    // it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    bool made() const { return !path_.empty(); }
    std::wstring file() const { return path_ + L"\\capture.json"; }

private:
    std::wstring path_;
};

/** Reads the file whole, at most `limit` bytes; false where it cannot or it is larger. */
bool readFile(const std::wstring& path, std::size_t limit, std::string& bytes, std::string& failure)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure = "the capture helper wrote no document: " + errorText(GetLastError());
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) != 0;
    if (ok && std::uint64_t(size.QuadPart) > limit) {
        failure = "its output is larger than " + std::to_string(limit >> 20) + " MiB";
        ok = false;
    }
    if (ok) {
        bytes.resize(std::size_t(size.QuadPart));
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD got = 0;
            // ReadFile counts in a DWORD, so one call asks for at most 1 GiB and the loop gathers
            // the rest.
            const DWORD want = DWORD(std::min<std::size_t>(bytes.size() - done, 0x40000000u));
            if (!ReadFile(file, bytes.data() + done, want, &got, nullptr) || got == 0) {
                failure = "cannot read the capture helper's document: " + errorText(GetLastError());
                ok = false;
                break;
            }
            done += got;
        }
    }
    CloseHandle(file);
    return ok;
}

} // namespace

std::string elevationUnavailable()
{
    return {};
}

ElevatedResult runElevated(const std::string& program, std::size_t outputLimit)
{
    ElevatedResult result;
    // Lives until the function returns, so the file is still there when it is read below, and each
    // return removes it.
    const PrivateFolder folder;
    if (!folder.made()) {
        result.program.failure = "cannot make a temporary folder for the capture helper's document: " + errorText(GetLastError());
        return result;
    }
    const std::wstring file = widen(program);
    // The quotes keep a path with spaces as one argument; the other side accepts exactly one.
    const std::wstring parameters = L"\"" + folder.file() + L"\"";
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    // NOCLOSEPROCESS hands back the process handle, which the wait needs and which must be closed
    // here. NO_UI keeps the system from showing its own error box, as failures are reported in the
    // result.
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    run.lpVerb = L"runas";
    run.lpFile = file.c_str();
    run.lpParameters = parameters.c_str();
    run.nShow = SW_HIDE;
    if (!ShellExecuteExW(&run)) {
        const DWORD error = GetLastError();
        // The user turned down the elevation prompt, which is told apart from a failure to start.
        if (error == ERROR_CANCELLED)
            result.end = ElevatedEnd::Dismissed;
        else
            result.program.failure = "cannot start " + program + ": " + errorText(error);
        return result;
    }
    if (run.hProcess == nullptr) {
        result.program.failure = "cannot wait for " + program + ": the system gave no process";
        return result;
    }
    WaitForSingleObject(run.hProcess, INFINITE);
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(run.hProcess, &code) != 0;
    CloseHandle(run.hProcess);
    if (!ended) {
        result.program.failure = "cannot read how " + program + " ended: " + errorText(GetLastError());
        return result;
    }
    // Codes from 0xC0000000 up are the system's error statuses, as left by a crash: an access
    // violation, 0xC0000005, is stored in `signal` as -1073741819.
    if (code >= 0xC0000000u)
        result.program.signal = static_cast<int>(code);
    else
        result.program.exitStatus = static_cast<int>(code);
    std::string bytes, failure;
    if (code == 0) {
        if (!readFile(folder.file(), outputLimit, bytes, failure))
            result.program.failure = failure;
        else
            result.program.output = std::move(bytes);
    } else if (readFile(folder.file(), kErrorLimit, bytes, failure)) {
        // A file that cannot be read is no failure of its own here: a program that ended with 2
        // may have made none, and the exit status already tells of the error.
        result.program.errors = std::move(bytes);
    }
    return result;
}

// Returns 0 when the document is written, 1 when the capture or the writing failed, and 2 when the
// argument is wrong or the file cannot be created, in which case `capture` is not called.
int deliverElevatedDocument(int argc, char* argv[], const char* name, const std::function<std::string()>& capture)
{
    (void)argv;
    // The wide command line: the folder's name may hold any character.
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // The count includes the program's own name, so 2 means one argument.
    const std::wstring target = arguments != nullptr && count == 2 ? std::wstring(arguments[1]) : std::wstring();
    if (arguments != nullptr)
        LocalFree(arguments);
    if (argc != 2 || target.empty()) {
        std::fprintf(stderr, "%s: takes one argument, the new file to write the snapshot document to\n", name);
        return 2;
    }
    // The file must be new: an elevated program never writes over what is already there.
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", name, narrow(target).c_str(), errorText(GetLastError()).c_str());
        return 2;
    }
    int status = 0;
    std::string text;
    try {
        text = capture();
    } catch (const std::exception& e) {
        // The message goes into the file rather than to stderr, since that is where runElevated()
        // looks after a nonzero exit.
        text = std::string(name) + ": " + e.what();
        status = 1;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        DWORD written = 0;
        if (!WriteFile(file, rest.data(), DWORD(std::min<std::size_t>(rest.size(), 0x40000000u)), &written, nullptr) || written == 0) {
            status = 1;
            break;
        }
        rest.remove_prefix(written);
    }
    // A failed flush counts as a failed write, so that status 0 is not given for a document that
    // may be incomplete.
    if (!FlushFileBuffers(file) && status == 0)
        status = 1;
    CloseHandle(file);
    return status;
}

} // namespace platform
