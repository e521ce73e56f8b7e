// tessaly-cli who: the processes that map a library or executable, found by name, path or package.
#include "cli/Commands.h"
#include "cli/ConsoleTable.h"

#include "platform/ProcessTable.h"
#include "snapshot/ConsoleText.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/Who.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <string>

namespace {

struct Options {
    std::string pattern;
    bool json = false;
    bool exact = false;
};

void printText(const WhoReport& report)
{
    bool first = true;
    for (const WhoModule& module : report.modules) {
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
    nlohmann::ordered_json document;
    document["pattern"] = options.pattern;
    document["exact"] = options.exact;
    document["unreadableProcesses"] = report.unreadableProcesses;
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (const WhoModule& module : report.modules) {
        nlohmann::ordered_json m;
        m["module"] = module.name;
        m["path"] = module.path;
        if (module.package) {
            m["package"] = module.package->name;
            m["packageVersion"] = module.package->version;
        }
        nlohmann::ordered_json processes = nlohmann::ordered_json::array();
        for (const WhoProcess& p : module.processes)
            processes.push_back({{"processId", p.processId}, {"executable", p.executable}, {"user", p.user}});
        m["processes"] = std::move(processes);
        modules.push_back(std::move(m));
    }
    document["modules"] = std::move(modules);
    // Paths are bytes; one that is not UTF-8 must not end the listing.
    std::cout << document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

} // namespace

void addWhoCommand(CLI::App& app, int& exitCode)
{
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
        if (options->pattern.empty()) {
            std::cerr << "tessaly-cli: who: the pattern is empty: give a part of a module's name, path or package\n";
            exitCode = 2;
            return;
        }
        const WhoReport report = findModuleUsers({options->pattern, options->exact});
        if (!report.captured) {
            std::cerr << "tessaly-cli: who: the process table cannot be read\n";
            exitCode = 2;
            return;
        }
        if (options->json)
            printJson(report, *options);
        else
            printText(report);
        if (report.unreadableProcesses > 0)
            std::cerr << "tessaly-cli: " << unreadableProcessesNote(report.unreadableProcesses, privilegedConsoleCommand("who")) << '\n';
        exitCode = report.modules.empty() ? 1 : 0;
    });
}
