/*
 * Runs the process, module, date and host name functions against the live Windows system instead
 * of prepared data. As the system's other processes are unknown, the checks rest on what the test
 * controls: its own process, a probe library it loads and frees, and a file whose date it sets.
 * The module list is filled by TakeModuleSnapshot, while the process table is opened first, then
 * walked entry by entry and asked for the modules of one process id.
 */
#include "platform/DateTime.h"
#include "platform/HostName.h"
#include "platform/KeyCompare.h"
#include "platform/ProcessTable.h"
#include "platform/VersionBlock.h"
#include "snapshot/ModuleData.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

/** The module list entry of `name` in a fresh snapshot of the system, or null. */
const TModuleData* findModule(const TModuleList& list, const std::string& name)
{
    // Find sets the index, which is used only when it reports a match.
    std::int32_t index;
    return list.Find(name, index) ? list.Objects(index) : nullptr;
}

// Compares process ids, as the module's list holds entries of its own for the processes that use
// it.
bool usedBy(const TModuleData& module, DWORD processId)
{
    for (std::int32_t i = 0; i < module.Processes->Count(); ++i) {
        if (module.Processes->Objects(i)->ProcessID == processId)
            return true;
    }
    return false;
}

std::string modulePath(HMODULE module)
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // The length returned leaves out the NUL; it is 0 on failure, which gives an empty path.
    return std::string(path, n);
}

TEST(WindowsProcessTable, FindsALoadedLibraryUnderItsOwnProcessAndNotAfterItIsFreed)
{
    // The library stays loaded until FreeLibrary below, so the first snapshot must contain it and
    // the second must not. No other process may have the probe loaded meanwhile, as the list
    // covers the whole system.
    HMODULE probe = LoadLibraryA(TESSALY_PROBE_DLL);
    ASSERT_NE(probe, nullptr) << "cannot load " << TESSALY_PROBE_DLL << ": error " << GetLastError();
    const std::string path = modulePath(probe);
    {
        TModuleList list(true);
        TakeModuleSnapshot(list);
        const TModuleData* module = findModule(list, "tessaly-probe.dll");
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(platform::compareKeys(module->ModulePath, path), 0) << module->ModulePath << " vs " << path;
        EXPECT_GT(module->ModuleSize, 0);
        EXPECT_GE(module->Usage, 1);
        EXPECT_TRUE(usedBy(*module, GetCurrentProcessId()));
        // The program's own module does not list the process that runs it.
        const std::string self = platform::ownExecutablePath();
        // Takes the file name after the last separator. Without a separator, npos + 1 wraps round
        // to 0 and the whole text is used.
        const TModuleData* own = findModule(list, self.substr(self.find_last_of("\\/") + 1));
        ASSERT_NE(own, nullptr) << self;
        EXPECT_FALSE(usedBy(*own, GetCurrentProcessId()));
    }
    ASSERT_TRUE(FreeLibrary(probe));
    TModuleList list(true);
    TakeModuleSnapshot(list);
    EXPECT_EQ(findModule(list, "TESSALY-PROBE.DLL"), nullptr);
    // A module that is surely loaded shows that the second snapshot worked, so the missing probe
    // is not just the result of an empty list.
    EXPECT_NE(findModule(list, "KERNEL32.DLL"), nullptr);
}

TEST(WindowsProcessTable, DeliversProcessesInAscendingIdWithFullImagePaths)
{
    const auto table = platform::makeSystemProcessTable();
    ASSERT_TRUE(table->open());
    platform::ProcessEntry process;
    std::vector<platform::ModuleEntry> modules;
    std::uint32_t previous = 0;
    // The first entry is exempt from the comparison, because its id may be 0, which is not greater
    // than the starting value of previous. After that each id must be strictly greater, which also
    // rules out duplicates.
    bool first = true, foundSelf = false;
    while (table->nextProcess(process)) {
        EXPECT_TRUE(first || process.th32ProcessID > previous);
        first = false;
        previous = process.th32ProcessID;
        if (process.th32ProcessID == GetCurrentProcessId()) {
            foundSelf = true;
            EXPECT_EQ(process.szExeFile, platform::ownExecutablePath());
            EXPECT_GE(process.cntUsage, 1);
            EXPECT_FALSE(process.user.empty());
            // The modules are asked for in the middle of the walk, which must go on undisturbed
            // afterwards. The program's own file has to come first among them.
            ASSERT_EQ(table->modules(process.th32ProcessID, modules), platform::TableError::None);
            ASSERT_FALSE(modules.empty());
            EXPECT_EQ(modules.front().szExePath, process.szExeFile);
        }
    }
    EXPECT_TRUE(foundSelf);
    // An id that no process is expected to have must be reported as vanished, not as a process
    // without modules.
    EXPECT_EQ(table->modules(0xFFFFFFF0u, modules), platform::TableError::Vanished);
}

struct ProcessIdCase {
    const char* name;
    std::uint32_t id;
    const char* text;
};

class ProcessIdTexts : public testing::TestWithParam<ProcessIdCase> {};

// No padding and no sign: 0x1A0 gives "1A0", 0 still gives one digit, and an id with the top bit
// set must not turn negative.
TEST_P(ProcessIdTexts, AreUpperCaseHexadecimal)
{
    EXPECT_EQ(platform::formatProcessId(GetParam().id), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Windows, ProcessIdTexts,
                         testing::Values(ProcessIdCase{"zero", 0, "0"}, ProcessIdCase{"ff", 255, "FF"},
                                         ProcessIdCase{"no_leading_zeros", 0x1A0, "1A0"},
                                         ProcessIdCase{"top_bit_set", 0x80000000u, "80000000"},
                                         ProcessIdCase{"all_bits", 0xFFFFFFFFu, "FFFFFFFF"}),
                         [](const auto& info) { return std::string(info.param.name); });

/** A file of the temporary folder whose last write is the given local date, at noon. */
std::string fileWrittenOn(const char* name, WORD year, WORD month, WORD day)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    // GetTempPathA ends its result with a backslash, so the name can follow directly.
    const std::string path = std::string(dir) + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    // LocalFileTimeToFileTime applies the present offset from UTC, not the one valid on the given
    // date, so the time may be an hour off where clocks change. At noon such a shift cannot move
    // the file into another day.
    SYSTEMTIME noon{};
    noon.wYear = year;
    noon.wMonth = month;
    noon.wDay = day;
    noon.wHour = 12;
    FILETIME local{}, utc{};
    SystemTimeToFileTime(&noon, &local);
    LocalFileTimeToFileTime(&local, &utc);
    // The null pointers leave the creation and access times alone; the last write is the one being
    // tested.
    SetFileTime(file, nullptr, nullptr, &utc);
    CloseHandle(file);
    return path;
}

TEST(WindowsFileDates, AreTheLastWriteInLocalTime)
{
    const std::string path = fileWrittenOn("tessaly-date-test.txt", 2001, 2, 3);
    ASSERT_FALSE(path.empty());
    // Year, month and day all differ, so exchanged fields would show. The extra parentheses keep
    // the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(platform::fileModificationDate(path), (platform::LocalDate{2001, 2, 3}));
    DeleteFileA(path.c_str());
    EXPECT_EQ(platform::fileModificationDate(path), std::nullopt);
    // A folder is an entry of its parent as well; a wildcard names no single file.
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    EXPECT_TRUE(platform::fileModificationDate(windows).has_value());
    EXPECT_EQ(platform::fileModificationDate(std::string(windows) + "\\*"), std::nullopt);
    EXPECT_EQ(platform::fileModificationDate(""), std::nullopt);
}

TEST(WindowsHost, HasAName)
{
    EXPECT_FALSE(platform::hostName().empty());
}

} // namespace
