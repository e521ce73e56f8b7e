// The texts of a file that cannot be read, as the document reader (InputFile) and the version
// command (fileReadError) give them: one wording for one fault, whichever asks.
#include "platform/InputFile.h"
#include "platform/VersionBlock.h"
#include "platform/WindowsErrorText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

namespace {

/** A folder of its own below the system's temporary folder, removed with its files at the end. */
class Folder {
public:
    Folder()
    {
        char base[MAX_PATH];
        const DWORD n = GetTempPathA(MAX_PATH, base);
        path_ = std::string(base, n) + "tessaly-file-errors-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Folder()
    {
        for (const char* name : {"\\held.txt", "\\free.txt"})
            DeleteFileA((path_ + name).c_str());
        RemoveDirectoryA(path_.c_str());
    }
    std::string file(const char* name, const std::string& text) const
    {
        const std::string path = path_ + "\\" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(WindowsFileErrors, OneTextPerFaultFromTheDocumentReaderAndTheVersionCommand)
{
    const Folder folder;
    const std::string held = folder.file("held.txt", "held");
    const std::string free = folder.file("free.txt", "free");
    // Another handle without any sharing: every other opening fails with a sharing violation.
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ASSERT_EQ(CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    ASSERT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    struct Case {
        const char* what;
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {"a readable file", free, ""},
        {"a missing file", folder.path() + "\\missing.txt", "No such file or directory"},
        {"a file in a missing folder", folder.path() + "\\missing\\file.txt", "No such file or directory"},
        {"a file another process holds without sharing", held, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::fileReadError(c.path), c.text);
        const platform::InputFile input(c.path);
        EXPECT_EQ(input.openError(), c.text);
    }
    CloseHandle(holder);
}

TEST(WindowsFileErrors, CodesWineCannotStageReadAsTheirFault)
{
    // Windows answers even the attributes of a file in use by the system (C:\pagefile.sys) with
    // a sharing violation; an unknown code is named, not hidden behind "cannot".
    const struct {
        unsigned long error;
        const char* text;
    } cases[] = {
        {ERROR_SHARING_VIOLATION, "Permission denied"},
        {ERROR_BAD_NETPATH, "No such file or directory"},
        {ERROR_INVALID_NAME, "No such file or directory"},
        {ERROR_NOT_READY, "Input/output error (Windows error 21)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::windowsFileErrorText(c.error), c.text) << c.error;
}

} // namespace
