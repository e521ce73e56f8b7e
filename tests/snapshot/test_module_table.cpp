/*
 * Formats one module row with moduleTable as TSV and CSV and compares the whole text, line ends
 * included. The path varies from case to case, while the two processes stay the same and bring a
 * comma and quotes into the last column. A comparison puts a Change column in front; a snapshot
 * leaves it out even though the module has a change set.
 */
#include "snapshot/ModuleTable.h"

#include "platform/ProcessTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct TableCase {
    const char* name;
    ModuleTableFormat format;
    bool comparison;
    std::string path;
    std::string expected;
};

class ModuleTableText : public ::testing::TestWithParam<TableCase> {};

TEST_P(ModuleTableText, WritesHeaderAndRows)
{
    const TableCase& c = GetParam();
    TModuleData module(4096, c.path, -2);
    module.Change = chDecrease;
    module.Processes->AddObject("/usr/bin/bash", new TProcessData(1, 42));
    module.Processes->AddObject("/usr/bin/my, \"app\"", new TProcessData(1, 7));
    const ModuleRowTexts texts = formatModuleRow("LIBX.SO", module, platform::LocalDate{2026, 12, 1});
    // The date is put in by hand, so the expected text does not depend on how formatModuleRow
    // writes dates. The row holds a pointer to module, which must therefore live until moduleTable
    // has returned.
    const ModuleTableRow row{ModuleRowTexts{texts.module, texts.usage, texts.size, "12/01/26", texts.fullPath}, &module};
    // The table spells process ids as the platform's tools do (decimal on Linux, hex on Windows).
    std::string expected = c.expected;
    // Only 42 needs its platform spelling put in, since 7 is the same digit in decimal and hex.
    const auto at = expected.find("(42)");
    if (at != std::string::npos)
        expected.replace(at, 4, "(" + platform::formatProcessId(42) + ")");
    EXPECT_EQ(moduleTable({row}, c.comparison, c.format), expected);
}

// TSV has no quoting, so a tab or newline in a path is spelled as a backslash and a letter;
// otherwise it would start a new column or row. CSV quotes a field with a comma or quote and
// doubles the quotes inside. An invalid byte becomes the four characters \xff in the text.
INSTANTIATE_TEST_SUITE_P(
    Formats, ModuleTableText,
    ::testing::Values(
        TableCase{"tsv_snapshot", ModuleTableFormat::Tsv, false, "/usr/lib/libx.so",
                  "Module\tUsage\tSize\tFile Date\tFull Path\tProcesses\n"
                  "LIBX.SO\t-2\t4096\t12/01/26\t/usr/lib/libx.so\t/usr/bin/bash (42); /usr/bin/my, \"app\" (7)\n"},
        TableCase{"tsv_tab_and_newline_in_path", ModuleTableFormat::Tsv, false, "/tmp/a\tb\nc.so",
                  "Module\tUsage\tSize\tFile Date\tFull Path\tProcesses\n"
                  "LIBX.SO\t-2\t4096\t12/01/26\t/tmp/a\\tb\\nc.so\t/usr/bin/bash (42); /usr/bin/my, \"app\" (7)\n"},
        TableCase{"csv_comparison_quotes_what_needs_it", ModuleTableFormat::Csv, true, "/opt/x,y/libx.so",
                  "Change,Module,Usage,Size,File Date,Full Path,Processes\r\n"
                  "decrease,LIBX.SO,-2,4096,12/01/26,\"/opt/x,y/libx.so\",\"/usr/bin/bash (42); /usr/bin/my, \"\"app\"\" (7)\"\r\n"},
        TableCase{"csv_invalid_utf8_spelled_out", ModuleTableFormat::Csv, false, "/opt/\xff.so",
                  "Module,Usage,Size,File Date,Full Path,Processes\r\n"
                  "LIBX.SO,-2,4096,12/01/26,/opt/\\xff.so,\"/usr/bin/bash (42); /usr/bin/my, \"\"app\"\" (7)\"\r\n"},
        TableCase{"csv_utf8_passes", ModuleTableFormat::Csv, false, "/opt/Ärger/libx.so",
                  "Module,Usage,Size,File Date,Full Path,Processes\r\n"
                  "LIBX.SO,-2,4096,12/01/26,/opt/Ärger/libx.so,\"/usr/bin/bash (42); /usr/bin/my, \"\"app\"\" (7)\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleTable, NoRowsIsTheHeaderAlone)
{
    EXPECT_EQ(moduleTable({}, false, ModuleTableFormat::Csv), "Module,Usage,Size,File Date,Full Path,Processes\r\n");
}

} // namespace
