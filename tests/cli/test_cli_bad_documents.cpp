// tessaly-cli compare over the table of bad documents: each is refused with status 2, one
// short line on standard error naming the file and the fault, and nothing on standard output.
#include "BadDocuments.h"
#include "RunTool.h"

#include "snapshot/SnapshotFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/mman.h>

namespace {

const std::string kCli = TESSALY_CLI;

// Each row of the table gets a fresh folder, made in SetUp and removed with its contents in
// TearDown, so files of one name, such as good.json, never meet between rows.
class CliBadDocument : public ::testing::TestWithParam<BadDocument> {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array, and
        // folder_ can take the name only after the call.
        char pattern[] = "/tmp/tessaly-bad-documents-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_P(CliBadDocument, IsRefusedInOneLine)
{
    const std::string bad = GetParam().make(folder_);
    if (bad.empty())
        GTEST_SKIP() << "this fixture cannot be made here";
    const std::string good = writeFixture(folder_, "good.json", writeSnapshotJson(SnapshotDocument{}));
    // The bad file stands first in one run and second in the other, where --json is added too, so
    // neither the argument's place nor the output form may change the refusal.
    for (const auto& args : {std::vector<std::string>{"compare", bad, good}, std::vector<std::string>{"compare", good, bad, "--json"}}) {
        const ToolResult r = runTool(kCli, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("tessaly-cli: " + bad + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(GetParam().fault), std::string::npos) << r.err;
        // The first newline must be the last character. Empty text would pass as well, since find
        // and size() - 1 then both give npos; the prefix check above rules that out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_LT(r.err.size(), 400u) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_LT(r.maxRssKb, 256 * 1024) << "peak memory for a small bad document";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CliBadDocument, ::testing::ValuesIn(badDocuments()),
                         [](const auto& info) { return info.param.name; });

TEST(CliCompare, VersionOneAgainstVersionTwoAndHostsThatDiffer)
{
    const auto dir = std::filesystem::temp_directory_path();
    const std::string older = writeFixture(dir.string(), "tessaly-v1.json",
        R"({"format":"tessaly-snapshot","version":1,"createdAt":"2026-12-21T06:00:00.000+00:00","comparison":false,)"
        R"("unreadableProcesses":0,"modules":[{"module":"LIBA.SO","usage":1,"size":10,"path":"/lib/liba.so","fileDate":null,"processes":[]}]})");
    // Usage grows from 1 in the version 1 text to 3 here, which is the increase looked for below.
    SnapshotDocument newerDocument;
    // The hex escape ends at '[', which is no hex digit, so the host holds a raw ESC byte; the
    // note on standard error must spell it as the four characters \x1b.
    newerDocument.host = "web\x1b[2J-02";
    newerDocument.modules->AddObject("LIBA.SO", new TModuleData(10, "/lib/liba.so", 3));
    const std::string newer = writeFixture(dir.string(), "tessaly-v2.json", writeSnapshotJson(newerDocument));

    const ToolResult same = runTool(kCli, {"compare", older, newer});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("increase"), std::string::npos) << same.out;
    EXPECT_EQ(same.err, ""); // a version 1 document names no host: nothing to tell apart

    SnapshotDocument olderDocument;
    olderDocument.host = "web-01";
    const std::string olderWithHost = writeFixture(dir.string(), "tessaly-v2-older.json", writeSnapshotJson(olderDocument));
    // Differing hosts bring a note, not a refusal: the status stays 0 and the line goes to
    // standard error, apart from the result.
    const ToolResult differ = runTool(kCli, {"compare", olderWithHost, newer});
    ASSERT_EQ(differ.status, 0) << differ.err;
    EXPECT_EQ(differ.err.rfind("tessaly-cli: comparing web-01 at ", 0), 0u) << differ.err;
    EXPECT_NE(differ.err.find(" with web\\x1b[2J-02 at "), std::string::npos) << differ.err;
    EXPECT_EQ(differ.err.find('\n'), differ.err.size() - 1) << differ.err;
    for (const auto& path : {older, newer, olderWithHost})
        std::filesystem::remove(path);
}

TEST(CliList, FileNamesWithControlBytesAreEscapedInTheTable)
{
    // A library whose name holds terminal control sequences and a tab, mapped by this test.
    const auto dir = std::filesystem::temp_directory_path() / ("tessaly-cli-escape-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string name = "lib\x1b]0;pwned\x07\x1b[2J\tcr.so";
    const auto copy = dir / name;
    std::filesystem::copy_file("/proc/self/exe", copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    // A child that maps the file executable, says so through a pipe and waits: the list sees
    // it like any library.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    char mapped = 0;
    // The fork, the run and the clean-up stand in one lambda with no ASSERT inside, so no early
    // return can leave the child waiting in pause.
    const ToolResult r = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            const int fd = ::open(copy.c_str(), O_RDONLY);
            void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
            const char answer = map == MAP_FAILED ? 'n' : 'y';
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        // If the child dies without an answer, read returns 0 and mapped stays 0. That end of file
        // comes only because the parent has closed its own write end; an interrupted read is
        // repeated.
        while (::read(ready[0], &mapped, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        ToolResult result = mapped == 'y' ? runTool(kCli, {"list"}) : ToolResult{};
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return result;
    }();
    std::filesystem::remove_all(dir);
    // Checked before the status: without the mapping the tool was not run and r is a default
    // result.
    ASSERT_EQ(mapped, 'y') << "the child could not map " << name;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    EXPECT_NE(r.out.find("lib\\x1b]0;pwned\\x07\\x1b[2J\\tcr.so"), std::string::npos) << r.out;
}

} // namespace
