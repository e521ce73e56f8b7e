#include "platform/ProcessTable.h"

#include <windows.h>
#include <tlhelp32.h>
#include <sddl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

namespace platform {
namespace {

// Windows has given GlblcntUsage no meaning since NT (it is always 0xFFFF), and cntUsage is
// always 0: the table then counts as the Linux one does, the processes of this snapshot that
// load the same file and the process's threads.
constexpr DWORD meaninglessModuleUsage = 0xFFFF;

/** A fixed character array up to its first NUL, or whole when it holds none. */
template <std::size_t N>
std::string fixedText(const CHAR (&text)[N])
{
    return std::string(text, strnlen(text, N));
}

/** A path as a key of equal files: Windows names ignore the case of a to z. */
std::string pathKey(const std::string& path)
{
    std::string key(path);
    for (auto& c : key) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
        else if (c == '/')
            c = '\\';
    }
    return key;
}

class SnapshotHandle {
public:
    explicit SnapshotHandle(HANDLE handle) : handle_(handle) {}
    ~SnapshotHandle()
    {
        if (valid())
            CloseHandle(handle_);
    }
    SnapshotHandle(const SnapshotHandle&) = delete;
    SnapshotHandle& operator=(const SnapshotHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

/** The module snapshot of one process; ERROR_BAD_LENGTH asks for another try while the process loads. */
HANDLE moduleSnapshot(DWORD processId, DWORD& error)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        error = GetLastError();
        if (error != ERROR_BAD_LENGTH)
            break;
    }
    return INVALID_HANDLE_VALUE;
}

TableError tableError(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return TableError::PermissionDenied;
    case ERROR_PARTIAL_COPY: // a 64-bit process seen from a 32-bit build, or one still starting
        return TableError::PermissionDenied;
    default: // ERROR_INVALID_PARAMETER: the process ended meanwhile
        return TableError::Vanished;
    }
}

/** The full path of a process's image where its module table could not be made; "" if hidden. */
std::string imagePath(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return {};
    char path[MAX_PATH * 4];
    DWORD size = sizeof path;
    std::string result;
    if (QueryFullProcessImageNameA(process, 0, path, &size))
        result.assign(path, size);
    CloseHandle(process);
    return result;
}

/** The account a process runs as, "DOMAIN\\name"; its SID where the account has no name; "" if hidden. */
std::string processUser(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return {};
    std::string user;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
            PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
            char name[256], domain[256];
            DWORD nameSize = sizeof name, domainSize = sizeof domain;
            SID_NAME_USE use;
            if (LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
                // The sizes returned differ between versions of the system; the texts end in NUL.
                const std::string account(name, strnlen(name, sizeof name));
                const std::string authority(domain, strnlen(domain, sizeof domain));
                user = authority.empty() ? account : authority + "\\" + account;
            } else if (LPSTR text = nullptr; ConvertSidToStringSidA(sid, &text)) {
                user = text;
                LocalFree(text);
            }
        }
        CloseHandle(token);
    }
    CloseHandle(process);
    return user;
}

/**
 * The ToolHelp32 process table: the process snapshot and every process's module snapshot are
 * taken by open(), so that the usage of a file can be counted over the whole snapshot.
 */
class WindowsProcessTable final : public ProcessTable {
public:
    bool open() override
    {
        processes_.clear();
        next_ = 0;
        SnapshotHandle all(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!all.valid())
            return false;
        PROCESSENTRY32 record{};
        record.dwSize = sizeof record;
        if (!Process32First(all.get(), &record))
            return false;
        do {
            Process process;
            process.entry.th32ProcessID = record.th32ProcessID;
            process.entry.cntUsage = record.cntUsage != 0 ? std::int32_t(record.cntUsage)
                                                          : std::int32_t(std::min<DWORD>(record.cntThreads, INT_MAX));
            process.entry.szExeFile = fixedText(record.szExeFile);
            process.entry.user = processUser(record.th32ProcessID);
            readModules(process);
            processes_.push_back(std::move(process));
            record.dwSize = sizeof record;
        } while (Process32Next(all.get(), &record));

        std::sort(processes_.begin(), processes_.end(),
                  [](const Process& a, const Process& b) { return a.entry.th32ProcessID < b.entry.th32ProcessID; });
        countUsage();
        return true;
    }

    bool nextProcess(ProcessEntry& process) override
    {
        if (next_ >= processes_.size())
            return false;
        process = processes_[next_++].entry;
        return true;
    }

    TableError modules(std::uint32_t processId, std::vector<ModuleEntry>& modules) override
    {
        modules.clear();
        const auto it = std::lower_bound(processes_.begin(), processes_.end(), processId,
                                         [](const Process& p, std::uint32_t id) { return p.entry.th32ProcessID < id; });
        if (it == processes_.end() || it->entry.th32ProcessID != processId)
            return TableError::Vanished;
        if (it->error == TableError::None)
            modules = it->modules;
        return it->error;
    }

private:
    struct Process {
        ProcessEntry entry;
        std::vector<ModuleEntry> modules;
        std::vector<bool> usageMeaningless;
        TableError error = TableError::None;
    };

    void readModules(Process& process)
    {
        // Process 0 is the idle process, which loads nothing; asked for process 0, ToolHelp32
        // would give the modules of the calling process instead.
        if (process.entry.th32ProcessID == 0)
            return;
        DWORD error = 0;
        SnapshotHandle snapshot(moduleSnapshot(process.entry.th32ProcessID, error));
        if (!snapshot.valid()) {
            process.error = tableError(error);
            const std::string path = imagePath(process.entry.th32ProcessID);
            if (!path.empty())
                process.entry.szExeFile = path;
            return;
        }
        MODULEENTRY32 record{};
        record.dwSize = sizeof record;
        if (!Module32First(snapshot.get(), &record))
            return;
        do {
            ModuleEntry module;
            module.szModule = fixedText(record.szModule);
            module.szExePath = fixedText(record.szExePath);
            module.GlblcntUsage = std::int32_t(std::min<DWORD>(record.GlblcntUsage, INT_MAX));
            module.modBaseSize = std::int32_t(std::min<DWORD>(record.modBaseSize, INT_MAX));
            // The first module is the process's own image: its full path names the process,
            // as the process table of Linux names it.
            if (process.modules.empty() && !module.szExePath.empty())
                process.entry.szExeFile = module.szExePath;
            process.usageMeaningless.push_back(record.GlblcntUsage == meaninglessModuleUsage);
            process.modules.push_back(std::move(module));
            record.dwSize = sizeof record;
        } while (Module32Next(snapshot.get(), &record));
    }

    void countUsage()
    {
        std::unordered_map<std::string, std::int32_t> users;
        for (const auto& p : processes_) {
            for (const auto& m : p.modules)
                ++users[pathKey(m.szExePath)];
        }
        for (auto& p : processes_) {
            for (std::size_t i = 0; i < p.modules.size(); ++i) {
                if (p.usageMeaningless[i])
                    p.modules[i].GlblcntUsage = users[pathKey(p.modules[i].szExePath)];
            }
        }
    }

    std::vector<Process> processes_;
    std::size_t next_ = 0;
};

} // namespace

bool readsEveryUsersProcesses()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

std::string privilegedUserName()
{
    return "an administrator";
}

std::string privilegedCommand(const std::string& command)
{
    return command + " in a prompt run as administrator";
}

std::unique_ptr<ProcessTable> makeSystemProcessTable()
{
    return std::make_unique<WindowsProcessTable>();
}

} // namespace platform
