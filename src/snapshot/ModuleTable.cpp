/*
 * Writes module rows as a TSV or CSV table. moduleTable collects each line's fields as views,
 * appendTableRow joins them and ends the line, and appendField cleans and, for CSV, quotes each
 * one.
 */
#include "snapshot/ModuleTable.h"

#include "platform/ProcessTable.h"
#include "snapshot/ConsoleText.h"

#include <string_view>

namespace {

// Strips leading spaces only, which is how the row texts are padded: "   7" becomes "7". The
// result views the caller's characters.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

void appendField(std::string& out, std::string_view raw, ModuleTableFormat format)
{
    // consoleText() already spells tabs and line breaks as \t and \n, so a TSV field needs no more.
    const std::string text = consoleText(raw);
    // Tested on the cleaned text, since that is what gets written. For CSV, a field such as a,"b
    // goes on to be wrapped in quotes with its inner quote doubled: "a,""b".
    if (format == ModuleTableFormat::Tsv || text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

void appendTableRow(std::string& out, const std::vector<std::string_view>& fields, ModuleTableFormat format)
{
    const char separator = format == ModuleTableFormat::Tsv ? '\t' : ',';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += separator;
        appendField(out, fields[i], format);
    }
    out += format == ModuleTableFormat::Tsv ? "\n" : "\r\n";
}

std::string moduleProcessesText(const TModuleData& module)
{
    std::string text;
    for (std::int32_t i = 0; i < module.Processes->Count(); ++i) {
        const TProcessData* process = module.Processes->Objects(i);
        if (!text.empty())
            text += "; ";
        text += module.Processes->Strings(i);
        if (process)
            text += " (" + platform::formatProcessId(process->ProcessID) + ")";
    }
    return text;
}

std::string moduleTable(const std::vector<ModuleTableRow>& rows, bool comparison, ModuleTableFormat format)
{
    std::string out;
    std::vector<std::string_view> header;
    if (comparison)
        header.push_back("Change");
    header.insert(header.end(), {"Module", "Usage", "Size", "File Date", "Full Path", "Processes"});
    appendTableRow(out, header, format);
    std::vector<std::string_view> fields;
    for (const ModuleTableRow& row : rows) {
        // `fields` holds a view of this string, so the row has to be appended within the same pass
        // of the loop.
        const std::string processes = row.module ? moduleProcessesText(*row.module) : std::string();
        fields.clear();
        // A row without a module still gets an empty Change field, which keeps the later columns
        // under their headers.
        if (comparison)
            fields.push_back(row.module ? changeName(row.module->Change) : std::string_view());
        fields.insert(fields.end(), {row.texts.module, trimmed(row.texts.usage), trimmed(row.texts.size),
                                     row.texts.fileDate, row.texts.fullPath, processes});
        appendTableRow(out, fields, format);
    }
    return out;
}
