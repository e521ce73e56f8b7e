/*
 * Checks on a real Windows file system what writeFileAtomically leaves behind, after success and
 * after failure. Each test works in a Folder of its own and looks at three things: the content of
 * the target, the start of the error message, and the list of names in the folder, where a
 * forgotten temporary file would show up.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <windows.h>

namespace fs = std::filesystem;
using platform::FileWriteError;
using platform::writeFileAtomically;

namespace {

// The process id and a running counter make the name unique, both among test processes running at
// once and among several folders in one process.
class Folder {
public:
    Folder()
    {
        path = (fs::temp_directory_path() / ("tessaly-atomic-" + std::to_string(GetCurrentProcessId()) + "-" +
                                             std::to_string(counter++))).string();
        fs::create_directories(path);
    }
    ~Folder()
    {
        // Windows refuses to delete a read-only file, so the attributes are reset before
        // remove_all. Errors go into a code, since an exception must not leave a destructor.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(path, ignored))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(path, ignored);
    }
    std::string at(const std::string& name) const { return path + "\\" + name; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(path))
            all.push_back(entry.path().filename().string());
        // A directory is listed in no particular order; sorting lets the tests compare with a
        // fixed list.
        std::sort(all.begin(), all.end());
        return all;
    }
    std::string path;
    static inline int counter = 0;
};

// Binary mode keeps line ends as they are. A missing file gives "" just as an empty one does, so
// the tests check the folder's names as well.
std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/** The message of the FileWriteError that `write` throws, or "no error". */
template <typename Write>
std::string failureOf(Write write)
{
    // Any other type of exception passes through and fails the test.
    try {
        write();
    } catch (const FileWriteError& e) {
        return e.what();
    }
    return "no error";
}

TEST(WindowsAtomicFile, WritesANewFileAndReplacesAnOldOneLeavingNothingElse)
{
    Folder folder;
    const std::string path = folder.at("list.tessaly.json");
    writeFileAtomically(path, "first");
    EXPECT_EQ(read(path), "first");
    // 3 MiB, then replaced by nothing: remains of the longer content would show in the second
    // comparison.
    const std::string large(3 << 20, 'x');
    writeFileAtomically(path, large);
    EXPECT_EQ(read(path), large);
    writeFileAtomically(path, "");
    EXPECT_EQ(read(path), "");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"list.tessaly.json"});
}

TEST(WindowsAtomicFile, KeepsTheOldFileWhenItCannotBeReplaced)
{
    Folder folder;
    const std::string path = folder.at("held.csv");
    writeFileAtomically(path, "old");
    // Another program holds the file open without letting it be deleted or renamed.
    const std::wstring wide = fs::path(path).wstring();
    // Sharing for reading alone: without FILE_SHARE_DELETE the name cannot be given to another
    // file while this handle is open.
    HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string message = failureOf([&] { writeFileAtomically(path, "new"); });
    CloseHandle(held);
    // Searching backwards from position 0 tests whether the message starts with this text; the
    // system's own reason follows it.
    EXPECT_EQ(message.rfind(path + ": cannot replace the file: ", 0), 0u) << message;
    EXPECT_EQ(read(path), "old");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"held.csv"});
}

TEST(WindowsAtomicFile, RefusesWhatIsNoWritableFileWithItsReason)
{
    Folder folder;
    fs::create_directories(folder.at("sub"));
    const std::string readOnly = folder.at("read-only.txt");
    writeFileAtomically(readOnly, "kept");
    SetFileAttributesW(fs::path(readOnly).wstring().c_str(), FILE_ATTRIBUTE_READONLY);
    // Each message is the expected beginning, not the whole text. With an empty path nothing
    // stands before the colon, and the last case ends where the system's reason starts.
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {"", ": no file name given"},
        {folder.at("sub"), folder.at("sub") + ": is a folder, not a file"},
        {readOnly, readOnly + ": is read-only"},
        {folder.at("missing\\list.json"), folder.at("missing\\list.json") + ": cannot be written: "},
    };
    for (const auto& c : cases) {
        const std::string message = failureOf([&] { writeFileAtomically(c.path, "new"); });
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.path;
    }
    EXPECT_EQ(read(readOnly), "kept");
    EXPECT_EQ((std::vector<std::string>{"read-only.txt", "sub"}), folder.names());
}

TEST(WindowsAtomicFile, WritesADeviceInPlace)
{
    // The NUL device is written as it is: no file named NUL, nor a temporary one, appears in
    // the current folder.
    Folder folder;
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    const std::string message = failureOf([] { writeFileAtomically("NUL", "into nothing"); });
    // The current folder belongs to the whole process and Windows does not remove it while it is
    // in use, so it is put back before the Folder is destroyed.
    fs::current_path(before);
    EXPECT_EQ(message, "no error");
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

} // namespace
