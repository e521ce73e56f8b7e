// tessaly-cli list and compare.
#include "cli/Commands.h"

#include "snapshot/ModuleRow.h"
#include "snapshot/Provenance.h"
#include "snapshot/SnapshotFile.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Column {
    const char* caption;
    bool rightAligned;
};

/** Prints rows of texts under their captions, each column as wide as its widest text. */
void printTable(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths;
    for (const auto& c : columns)
        widths.push_back(std::string_view(c.caption).size());
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const bool last = i + 1 == cells.size();
            const std::size_t pad = widths[i] - cells[i].size();
            if (columns[i].rightAligned)
                line.append(pad, ' ');
            line += cells[i];
            if (!last) {
                if (!columns[i].rightAligned)
                    line.append(pad, ' ');
                line += "  ";
            }
        }
        std::cout << line << '\n';
    };
    std::vector<std::string> header;
    for (const auto& c : columns)
        header.emplace_back(c.caption);
    printRow(header);
    for (const auto& row : rows)
        printRow(row);
}

void printDocument(const SnapshotDocument& document)
{
    std::vector<Column> columns;
    if (document.comparison)
        columns.push_back({"Change", false});
    columns.insert(columns.end(), {{"Module", false}, {"Usage", true}, {"Size", true}, {"File Date", false}, {"Full Path", false}});
    std::vector<std::vector<std::string>> rows;
    const TModuleList& list = *document.modules;
    rows.reserve(static_cast<std::size_t>(list.Count()));
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TModuleData& m = *list.Objects(i);
        auto texts = formatModuleRow(list.Strings(i), m, document.fileDate(m.ModulePath));
        std::vector<std::string> row;
        if (document.comparison)
            row.emplace_back(changeName(m.Change));
        row.insert(row.end(), {std::move(texts.module), std::move(texts.usage), std::move(texts.size),
                               std::move(texts.fileDate), std::move(texts.fullPath)});
        rows.push_back(std::move(row));
    }
    printTable(columns, rows);
}

struct Options {
    bool listJson = false;
    bool provenance = false;
    bool compareJson = false;
    std::string older, newer;
};

} // namespace

void addListCommands(CLI::App& app, int& exitCode)
{
    auto* list = app.add_subcommand("list", "Take a snapshot of every module of every process and print it: one row per "
                                            "module, sorted by name, with Module, Usage, Size, File Date and Full Path.");
    auto options = std::make_shared<Options>();
    auto* listJson = list->add_flag("--json", options->listJson,
                                    std::string("Print the snapshot document (JSON) instead, for 'compare' to read later."));
    list->add_flag("--provenance", options->provenance,
                   std::string("With --json: add each module file's SONAME, build-id, package and package version."))
        ->needs(listJson);
    list->callback([options, &exitCode] {
        const SnapshotDocument document = takeSnapshotDocument();
        if (options->provenance)
            fillModuleProvenance(*document.modules);
        if (options->listJson)
            std::cout << writeSnapshotJson(document);
        else
            printDocument(document);
        if (document.unreadableProcesses > 0)
            std::cerr << "tessaly-cli: " << unreadableProcessesNote(document.unreadableProcesses, "sudo tessaly-cli list") << '\n';
        exitCode = 0;
    });

    auto* compare = app.add_subcommand("compare", "Compare two snapshots saved with 'list --json': the modules added, "
                                                  "deleted, and whose usage rose (increase) or fell (decrease).");
    compare->add_option("OLDER.json", options->older, "The earlier snapshot")->required();
    compare->add_option("NEWER.json", options->newer, "The later snapshot")->required();
    compare->add_flag("--json", options->compareJson, std::string("Print the comparison as a snapshot document (JSON)."));
    compare->callback([options, &exitCode] {
        try {
            const SnapshotDocument result = compareSnapshotFiles(options->older, options->newer);
            if (options->compareJson)
                std::cout << writeSnapshotJson(result);
            else
                printDocument(result);
            exitCode = 0;
        } catch (const SnapshotFileError& e) {
            std::cerr << "tessaly-cli: " << e.what() << '\n';
            exitCode = 2;
        }
    });
}
