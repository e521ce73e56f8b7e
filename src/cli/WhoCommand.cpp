// tessaly-cli who: the processes that map a library or executable, found by name, path or package.
#include "cli/Commands.h"
#include "cli/ConsoleTable.h"

#include "platform/ProcessTable.h"
#include "snapshot/ConsoleText.h"
#include "snapshot/JsonWriter.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/Who.h"


#include <iostream>
#include <memory>
#include <string>

namespace {

// CLI11 writes the parsed values here while it reads the command line, and the command's callback
// reads them afterwards. The defaults hold for a flag that was not given.
struct Options {
    std::string pattern;
    bool json = false;
    bool exact = false;
};

// Paths, names, versions and users pass through consoleText before they reach the terminal,
// whereas printJson hands the same strings to its writer as they are.
void printText(const WhoReport& report)
{
    bool first = true;
    for (const WhoModule& module : report.modules) {
        // The blank line goes before each module but the first, so the output neither starts nor
        // ends with one.
        if (!first)
            std::cout << '\n';
        first = false;
        std::cout << consoleText(module.path);
        if (module.package)
            std::cout << "  (" << consoleText(module.package->name) << ' ' << consoleText(module.package->version) << ')';
        std::cout << '\n';
        std::vector<std::vector<std::string>> rows;
        for (const WhoProcess& p : module.processes)
            rows.push_back({platform::formatProcessId(p.processId), consoleText(p.user), consoleText(p.executable)});
        printTable({{"PID", true}, {"User", false}, {"Executable", false}}, rows, "  ");
    }
}

void printJson(const WhoReport& report, const Options& options)
{
    JsonWriter out(std::cout);
    out.beginObject();
    out.member("pattern", options.pattern);
    out.member("exact", options.exact);
    out.member("unreadableProcesses", report.unreadableProcesses);
    out.key("modules").beginArray();
    for (const WhoModule& module : report.modules) {
        out.beginObject();
        out.member("module", module.name);
        out.member("path", module.path);
        // Without a known package both members are left out rather than written empty, so a reader
        // of the JSON has to test for the key.
        if (module.package) {
            out.member("package", module.package->name);
            out.member("packageVersion", module.package->version);
        }
        out.key("processes").beginArray();
        for (const WhoProcess& p : module.processes) {
            out.beginObject();
            out.member("processId", p.processId);
            out.member("executable", p.executable);
            out.member("user", p.user);
            out.endObject();
        }
        out.endArray();
        out.endObject();
    }
    out.endArray();
    out.endObject();
    out.finish();
    std::cout << '\n';
}

} // namespace

void addWhoCommand(CLI::App& app, int& exitCode)
{
    // Parsing and the callback run after this function has returned, so the options live on the
    // heap and the callback's copy of the pointer keeps them alive. exitCode is held by reference
    // and must outlive the parse.
    auto options = std::make_shared<Options>();
    auto* who = app.add_subcommand("who", "List the processes (process id, user, executable) that map a module whose name, "
                                          "path or package contains PATTERN (letter case ignored), grouped by module file. "
                                          "Exit status 0 with matches, 1 with none.");
    who->add_option("PATTERN", options->pattern, "A part of a module's name, path or package: libssl, /usr/lib, libc6")
        ->required();
    who->add_flag("--json", options->json, std::string("Print one JSON document instead."));
    who->add_flag("--exact", options->exact,
                  std::string("Match a whole name, path or package (with or without its architecture) only."));
    who->callback([options, &exitCode] {
        // A required argument may still be given as an empty string, which names nothing to look
        // for. It counts as bad input (2), not as a search without matches (1).
        if (options->pattern.empty()) {
            std::cerr << "tessaly-cli: who: the pattern is empty: give a part of a module's name, path or package\n";
            exitCode = 2;
            return;
        }
        const WhoReport report = findModuleUsers({options->pattern, options->exact}, platform::PackageDatabase::system());
        // Tested before anything is printed, so a failed capture leaves standard output empty and
        // is not mistaken for an empty result.
        if (!report.captured) {
            std::cerr << "tessaly-cli: who: the process table cannot be read\n";
            exitCode = 2;
            return;
        }
        if (options->json)
            printJson(report, *options);
        else
            printText(report);
        // The note goes to standard error, so with --json standard output still holds one JSON
        // document. It does not change the exit status.
        if (report.unreadableProcesses > 0)
            std::cerr << "tessaly-cli: " << unreadableProcessesNote(report.unreadableProcesses, privilegedConsoleCommand("who")) << '\n';
        // No match gives 1 even when some processes were unreadable; with --json the document is
        // then still written, with an empty modules array.
        exitCode = report.modules.empty() ? 1 : 0;
    });
}
