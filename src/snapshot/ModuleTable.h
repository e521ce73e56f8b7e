#pragma once

#include "snapshot/ModuleData.h"
#include "snapshot/ModuleRow.h"

#include <string>
#include <string_view>
#include <vector>

/** One row of a module list as it leaves the program: its texts and its module. */
struct ModuleTableRow {
    ModuleRowTexts texts;
    const TModuleData* module = nullptr;
};

enum class ModuleTableFormat {
    Tsv, ///< tab-separated, one line per row, "\n"; tabs and line breaks in a field written as \t, \n
    Csv, ///< RFC 4180: comma-separated, CRLF, fields with a comma, quote or line break quoted
};

/** Appends one line of a table: `fields` in `format`, spelled as moduleTable() spells its fields. */
void appendTableRow(std::string& out, const std::vector<std::string_view>& fields, ModuleTableFormat format);

/** The users of a module as one text: "NAME (PID)" each, joined by "; ". */
std::string moduleProcessesText(const TModuleData& module);

/**
 * The rows as a table with a header line: Change (comparisons only), Module, Usage, Size,
 * File Date, Full Path and Processes. Numbers stand without the padding the list aligns them
 * with; text that is not valid UTF-8 or holds control characters is written as consoleText()
 * spells it, so the table is UTF-8 and every row one line.
 */
std::string moduleTable(const std::vector<ModuleTableRow>& rows, bool comparison, ModuleTableFormat format);
