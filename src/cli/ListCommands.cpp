// tessaly-cli list and compare.
#include "cli/Commands.h"

#include "cli/ConsoleTable.h"
#include "platform/ProcessTable.h"

#include "platform/DateTime.h"
#include "snapshot/ConsoleText.h"
#include "snapshot/KeptUntilExit.h"
#include "snapshot/ModuleRow.h"
#include "snapshot/Provenance.h"
#include "snapshot/SnapshotFile.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns each module of the document into one row of cells and leaves widths and alignment to
// printTable(). Serves both commands: a comparison gets six columns, a plain snapshot five.
void printDocument(const SnapshotDocument& document)
{
    std::vector<Column> columns;
    // printTable() matches cells to columns by position, so the Change column and the Change cell
    // below hang on the same condition. Changing one without the other shifts the cells under
    // wrong captions.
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
        // File names are outside text: escaped, they can neither drive the terminal nor break a column.
        row.insert(row.end(), {consoleText(texts.module), std::move(texts.usage), std::move(texts.size),
                               std::move(texts.fileDate), consoleText(texts.fullPath)});
        rows.push_back(std::move(row));
    }
    printTable(columns, rows);
}

// Shared by both subcommands. Each has its own --json flag, hence two separate fields for it.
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
    // CLI11 writes the parsed values through references into this object, and the callbacks run
    // after this function has returned. The shared pointer they capture keeps it alive until then;
    // exitCode is captured by reference and must outlive the parse.
    auto options = std::make_shared<Options>();
    auto* listJson = list->add_flag("--json", options->listJson,
                                    std::string("Print the snapshot document (JSON) instead, for 'compare' to read later."));
    list->add_flag("--provenance", options->provenance,
                   std::string("With --json: add each module file's SONAME, build-id, package and package version."))
        ->needs(listJson);
    list->callback([options, &exitCode] {
        const SnapshotDocument& document = keptUntilExit(takeSnapshotDocument());
        // The document is const, but its modules are reached through a pointer and can still be
        // filled in. This has to come before the JSON is written, or the added facts would be
        // missing from it.
        if (options->provenance)
            fillModuleProvenance(*document.modules, platform::PackageDatabase::system());
        if (options->listJson)
            writeSnapshotJson(document, std::cout);
        else
            printDocument(document);
        // Goes to standard error, so that a document redirected into a file stays valid JSON.
        if (document.unreadableProcesses > 0)
            std::cerr << "tessaly-cli: " << unreadableProcessesNote(document.unreadableProcesses, privilegedConsoleCommand("list")) << '\n';
        // Processes that could not be read do not change the status: the note above is their only
        // trace here.
        exitCode = 0;
    });

    auto* compare = app.add_subcommand("compare", "Compare two snapshots saved with 'list --json': the modules added, "
                                                  "deleted, and whose usage rose (increase) or fell (decrease).");
    compare->add_option("OLDER.json", options->older, "The earlier snapshot")->required();
    compare->add_option("NEWER.json", options->newer, "The later snapshot")->required();
    compare->add_flag("--json", options->compareJson, std::string("Print the comparison as a snapshot document (JSON)."));
    compare->callback([options, &exitCode] {
        try {
            ComparedSources sources;
            // The table shows modules only: their users are then passed over as the documents are read.
            const SnapshotDocument& result = keptUntilExit(
                compareSnapshotFiles(options->older, options->newer, &sources,
                                     options->compareJson ? DocumentParts::Everything : DocumentParts::ModulesOnly));
            // Snapshots of two different hosts are still compared, with a note on standard error.
            // A file that names no host gives no note, as nothing shows that the hosts differ.
            if (!sources.olderHost.empty() && !sources.newerHost.empty() && sources.olderHost != sources.newerHost)
                std::cerr << "tessaly-cli: comparing " << consoleText(sources.olderHost) << " at "
                          << platform::formatDateTime(sources.olderCreatedAt) << " with " << consoleText(sources.newerHost)
                          << " at " << platform::formatDateTime(sources.newerCreatedAt) << '\n';
            if (options->compareJson)
                writeSnapshotJson(result, std::cout);
            else
                printDocument(result);
            exitCode = 0;
        } catch (const SnapshotFileError& e) {
            // The files are read and compared before anything is printed, so a file that fails
            // there leaves standard output empty. Other exception types are not caught here and go
            // on to the caller of the parse.
            std::cerr << "tessaly-cli: " << e.what() << '\n';
            exitCode = 2;
        }
    });
}
