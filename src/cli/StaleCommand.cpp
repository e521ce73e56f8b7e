// tessaly-cli stale: which processes run a library that is no longer the one on disk.
#include "cli/CaptureFailure.h"
#include "cli/Commands.h"
#include "cli/ConsoleTable.h"

#include "platform/ProcessTable.h"
#include "snapshot/ConsoleText.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/Stale.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Prints one block: the path with its state, the facts that are known, then the table of
// processes. Lines for facts that are absent are left out, except the build-ids, which are spelled
// out as unknown. Paths, names and versions pass through consoleText() because they come from
// outside.
void printLibrary(const StaleLibrary& library)
{
    std::cout << consoleText(library.path) << "  " << platform::moduleStateName(library.state) << '\n';
    if (library.foreignRoot)
        std::cout << "  root       the processes' own (another mount namespace): no package of this system's\n";
    if (library.package) {
        std::cout << "  package    " << consoleText(*library.package);
        // The version is looked at only when there is a package, so it never appears without a
        // name before it.
        if (library.packageVersion)
            std::cout << ' ' << consoleText(*library.packageVersion);
        std::cout << '\n';
    }
    if (library.upgradedAt)
        std::cout << "  upgraded   " << platform::formatDateTime(*library.upgradedAt) << '\n';
    // A deleted file is reported as gone whatever diskBuildId holds. For the other states a
    // missing build-id reads "unknown", so the reader can tell "no file" from "no build-id found".
    std::cout << "  build-id   running " << consoleText(library.runningBuildId.value_or("unknown")) << ", on disk "
              << (library.state == platform::ModuleState::Deleted ? std::string("none (the file is gone)")
                                                                   : consoleText(library.diskBuildId.value_or("unknown")))
              << '\n';
    std::vector<std::vector<std::string>> rows;
    rows.reserve(library.processes.size());
    // A process outside any unit gets "-", so that its cell does not look like a gap in the table.
    for (const auto& p : library.processes)
        rows.push_back({platform::formatProcessId(p.processId), consoleText(p.processName),
                        p.unit.empty() ? std::string("-") : consoleText(p.unit), consoleText(p.user)});
    printTable({{"PID", true}, {"Executable", false}, {"Unit", false}, {"User", false}}, rows, "  ");
}

} // namespace

void addStaleCommand(CLI::App& app, int& exitCode)
{
    auto* stale = app.add_subcommand(
        "stale", "List the libraries and executables that processes still run although the file on disk was deleted, "
                 "replaced (an upgrade) or written in place: one block per file with its package, build-ids and "
                 "upgrade time, then the processes that hold it (pid, executable, systemd unit, user).");
    // The flag is bound to this shared bool, and the callback's copy of the pointer keeps it alive
    // until the parse runs.
    auto json = std::make_shared<bool>(false);
    stale->add_flag("--json", *json, "Print the stale-library document (JSON) instead.");
    stale->footer("Exit status: 0 no process runs a stale library; 1 some process runs a deleted, replaced or "
                  "modified one (restart it or its unit); 2 bad usage or the process table could not be read.");
    stale->callback([json, &exitCode] {
        // Declared outside the lambda so that the report survives captureFailure(), which hands
        // back nothing but the failure text.
        StaleReport report;
        const std::string failure = captureFailure([&] {
            report = findStaleLibraries(platform::PackageDatabase::system());
            return report.captured;
        });
        // Checked before any output, so a script never reads an empty report as "nothing stale".
        if (!failure.empty()) {
            std::cerr << "tessaly-cli: " << failure << '\n';
            exitCode = 2;
            return;
        }
        if (*json) {
            std::cout << writeStaleJson(report);
        } else {
            // Each block ends with a blank line, the last one too, which sets the summary apart.
            // With no libraries the summary is printed alone.
            for (const auto& library : report.libraries) {
                printLibrary(library);
                std::cout << '\n';
            }
            std::cout << staleSummary(report) << '\n';
        }
        // Standard error keeps the note out of the JSON document.
        if (report.unreadableProcesses > 0)
            std::cerr << "tessaly-cli: " << unreadableProcessesNote(report.unreadableProcesses, privilegedConsoleCommand("stale")) << '\n';
        // The status follows staleLibraries(), not the length of the printed list: a count of 3
        // gives 1, a count of 0 gives 0. Unreadable processes do not change it.
        exitCode = report.staleLibraries() > 0 ? 1 : 0;
    });
}
