#include "RunTool.h"

#include "snapshot/SnapshotFile.h"

#include <gtest/gtest.h>

namespace {

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
};

class CaptureHelperRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CaptureHelperRefuses, WithExitTwoAndNoDocument)
{
    const ToolResult r = runTool(TESSALY_CAPTURE, GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("takes no arguments"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Arguments, CaptureHelperRefuses,
                         ::testing::Values(RefusedCase{"one_word", {"list"}}, RefusedCase{"an_option", {"--help"}},
                                           RefusedCase{"an_empty_argument", {""}},
                                           RefusedCase{"a_path", {"/etc/shadow"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureHelper, WritesADocumentThatReadsBack)
{
    const ToolResult r = runTool(TESSALY_CAPTURE, {});
    ASSERT_EQ(r.status, 0) << r.err;
    const SnapshotDocument document = readSnapshotJson(r.out, "helper output");
    EXPECT_FALSE(document.comparison);
    // The helper itself maps at least its own executable's libraries, yet strikes its own
    // process from its executable's users; libc is mapped by every dynamic program.
    EXPECT_GT(document.modules->Count(), 0);
    bool libc = false;
    for (std::int32_t i = 0; i < document.modules->Count(); ++i)
        libc = libc || document.modules->Strings(i).rfind("LIBC.SO", 0) == 0;
    EXPECT_TRUE(libc);
}

TEST(CaptureHelper, DocumentPastTheFileSizeLimitIsAFailureWithItsReason)
{
    // Standard output is a file the limit cuts; SIGXFSZ keeps its default action, which would
    // end the helper by a signal, so that the window reports a signal instead of the reason.
    const ToolResult r = runTool("/bin/bash", {"-c", "ulimit -f 1 && exec \"$0\"", TESSALY_CAPTURE});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessaly-capture: cannot write the document: File too large\n");
}

} // namespace
