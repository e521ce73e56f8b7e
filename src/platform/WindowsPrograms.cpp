#include "platform/Programs.h"
#include "platform/WindowsText.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <windows.h>

namespace platform {
namespace {

bool isRunnableFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool hasFolder(const std::string& name)
{
    return name.find_first_of("\\/:") != std::string::npos;
}

/** Whether the last component of `name` has an extension. */
bool hasExtension(const std::string& name)
{
    const auto slash = name.find_last_of("\\/:");
    const auto dot = name.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

/**
 * The candidates for `name`: itself where it has an extension, else with .exe and .com, the
 * two kinds of program that CreateProcessW starts without a shell.
 */
std::vector<std::string> candidates(const std::string& name)
{
    if (hasExtension(name))
        return {name};
    return {name + ".exe", name + ".com"};
}

/** One argument quoted so that the C runtime's parser gives it back unchanged. */
void appendQuoted(std::wstring& line, const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

/** Closes a handle once, whatever path leaves the scope. */
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void reset()
    {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

std::string quoteCommandLine(const std::vector<std::string>& argv)
{
    std::wstring line;
    for (const std::string& argument : argv) {
        if (!line.empty())
            line += L' ';
        appendQuoted(line, widen(argument));
    }
    return narrow(line);
}

} // namespace

std::optional<std::string> findProgram(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    if (hasFolder(name)) {
        for (const std::string& candidate : candidates(name))
            if (isRunnableFile(widen(candidate)))
                return candidate;
        return std::nullopt;
    }
    const wchar_t* path = _wgetenv(L"PATH");
    const std::string folders = path ? narrow(path) : std::string();
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(';', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        // Only full paths ("C:\...", "\\server\..."): a relative entry, or the current folder,
        // is never searched, as on Linux, so that no program is taken from where the user is.
        const bool full = (folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
                          folder.rfind("\\\\", 0) == 0;
        if (full) {
            if (folder.back() != '\\' && folder.back() != '/')
                folder += '\\';
            for (const std::string& candidate : candidates(folder + name))
                if (isRunnableFile(widen(candidate)))
                    return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

ProgramResult runProgram(const std::vector<std::string>& argv, std::size_t outputLimit)
{
    ProgramResult result;
    if (argv.empty()) {
        result.failure = "no program to run";
        return result;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.out(), outWrite.out(), &inheritable, 0) ||
        !CreatePipe(errRead.out(), errWrite.out(), &inheritable, 0)) {
        result.failure = "cannot make a pipe: " + errorText(GetLastError());
        return result;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE) {
        result.failure = "cannot open NUL: " + errorText(GetLastError());
        return result;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    // The program is named by its full path: CreateProcessW searches nothing and no shell
    // reads the command line, which holds the arguments quoted for the program's own parser.
    const std::wstring program = widen(argv[0]);
    std::wstring line = widen(quoteCommandLine(argv));
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &process)) {
        result.failure = "cannot start " + argv[0] + ": " + errorText(GetLastError());
        return result;
    }
    Handle processHandle(process.hProcess);
    CloseHandle(process.hThread);
    outWrite.reset();
    errWrite.reset();
    input.reset();

    // Standard error is read beside standard output, so that a program that fills one pipe
    // while Tessaly waits on the other never stalls.
    constexpr std::size_t kErrorLimit = 64 * 1024;
    std::thread errorReader([&result, handle = errRead.get()] {
        char buffer[16 * 1024];
        DWORD got = 0;
        while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
            if (result.errors.size() < kErrorLimit)
                result.errors.append(buffer, std::min<std::size_t>(got, kErrorLimit - result.errors.size()));
    });
    std::string output;
    {
        char buffer[64 * 1024];
        DWORD got = 0;
        while (ReadFile(outRead.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            if (output.size() + got > outputLimit) {
                result.failure = "its output is larger than " + std::to_string(outputLimit >> 20) + " MiB";
                TerminateProcess(processHandle.get(), 1);
                break;
            }
            output.append(buffer, got);
        }
    }
    outRead.reset();
    WaitForSingleObject(processHandle.get(), INFINITE);
    errorReader.join();
    if (!result.failure.empty())
        return result; // how it ended is ours, not its own
    result.output = std::move(output);
    DWORD code = 0;
    if (!GetExitCodeProcess(processHandle.get(), &code)) {
        result.failure = "cannot read how " + argv[0] + " ended: " + errorText(GetLastError());
        result.output.clear();
        return result;
    }
    // An exception that ended it (0xC0000005 and the like) stands where Linux gives a signal.
    if (code >= 0xC0000000u)
        result.signal = static_cast<int>(code);
    else
        result.exitStatus = static_cast<int>(code);
    return result;
}

} // namespace platform
