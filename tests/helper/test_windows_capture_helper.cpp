// The capture helper as Windows starts it elevated: one argument, a new file for the document.
#include "platform/Programs.h"
#include "snapshot/SnapshotFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

// Returns an empty string when the file cannot be opened, so a document that was not written shows
// up as a parse failure.
std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a folder named after the test process's id, so two test programs running at once
// do not share one. It is removed after each test, so the next starts with it empty.
class WindowsCaptureHelper : public testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("tessaly-helper-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    platform::ProgramResult run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{TESSALY_CAPTURE};
        // The helper's path goes first as the program to run; args holds just what follows it, so
        // an empty vector is a run without arguments.
        argv.insert(argv.end(), args.begin(), args.end());
        return platform::runProgram(argv, 64 << 20);
    }
    fs::path folder;
};

TEST_F(WindowsCaptureHelper, WritesItsDocumentIntoTheNewFile)
{
    const fs::path target = folder / "capture.json";
    const auto r = run({target.string()});
    ASSERT_EQ(r.failure, "");
    ASSERT_EQ(r.exitStatus, 0) << r.errors;
    // The document goes into the file alone; nothing of it may show on standard output.
    EXPECT_EQ(r.output, "");
    const SnapshotDocument document = readSnapshotJson(read(target), "helper output");
    EXPECT_FALSE(document.comparison);
    EXPECT_GT(document.modules->Count(), 0);
}

TEST_F(WindowsCaptureHelper, NeverWritesOverAFileThatIsThere)
{
    // An elevated program that wrote where it was told could be pointed at any file.
    const fs::path target = folder / "already-there.txt";
    // The temporary stream closes the file at the end of the statement, so the text is on disk
    // before the helper starts.
    std::ofstream(target, std::ios::binary) << "kept";
    const auto r = run({target.string()});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.errors.find("cannot create"), std::string::npos) << r.errors;
    EXPECT_EQ(read(target), "kept");
}

TEST_F(WindowsCaptureHelper, RefusesAnyOtherCommandLine)
{
    // No argument, one that is empty, and one too many. The checks inside do not stop the loop, so
    // one run reports each case that fails.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {""}, {"a.json", "b.json"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exitStatus, 2) << "failure: " << r.failure << "; ended by 0x" << std::hex << r.signal;
        EXPECT_NE(r.errors.find("takes one argument"), std::string::npos) << r.errors;
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
