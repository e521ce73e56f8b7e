// tessaly-cli suspicious: what processes map that no package put there, and why it is odd.
#include "cli/CaptureFailure.h"
#include "cli/Commands.h"
#include "cli/ConsoleTable.h"

#include "snapshot/ConsoleText.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/Suspicious.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Prints the block of one reason, or nothing at all when no finding has it. The callback calls it
// once per reason, and each call goes through all findings, so the blocks follow the order of
// kSuspiciousReasons and the rows keep the order of the report.
void printReason(const SuspiciousReport& report, SuspiciousReason reason)
{
    std::vector<std::vector<std::string>> rows;
    for (const auto& f : report.findings) {
        if (f.reason != reason)
            continue;
        // A finding may have no user or no path; "-" holds the place, as the cells are matched to
        // the columns by position.
        rows.push_back({platform::formatProcessId(f.processId), consoleText(f.executable),
                        f.user.empty() ? std::string("-") : consoleText(f.user),
                        f.path ? consoleText(*f.path) : std::string("-"), consoleText(f.detail)});
    }
    // The rows are collected before the heading is printed, so that a reason without findings
    // leaves no bare heading.
    if (rows.empty())
        return;
    std::cout << suspiciousReasonName(reason) << ": " << suspiciousReasonTitle(reason) << '\n';
    printTable({{"PID", true}, {"Executable", false}, {"User", false}, {"Path", false}, {"Detail", false}}, rows, "  ");
    std::cout << '\n';
}

// Built from the same list that the callback prints by, so a reason added to kSuspiciousReasons
// shows up in --help and in the listing together.
std::string reasonsHelp()
{
    std::string text = "Reasons:\n";
    for (const auto reason : kSuspiciousReasons)
        text += std::string("  ") + suspiciousReasonName(reason) + ": " + suspiciousReasonHelp(reason) + "\n";
    return text;
}

} // namespace

void addSuspiciousCommand(CLI::App& app, int& exitCode)
{
    auto* command = app.add_subcommand(
        "suspicious", "List what processes run that deserves a look: code from places others can write, from "
                      "memfds, preloaded libraries, files in the system folders that no package owns, packaged files "
                      "changed since their package shipped them, and writable and executable memory; one block per "
                      "reason with the processes (pid, executable, user, path, detail).");
    // Three separately shared bools: CLI11 writes to them during the parse, and the callback owns
    // a share of each.
    auto json = std::make_shared<bool>(false);
    auto verify = std::make_shared<bool>(false);
    auto all = std::make_shared<bool>(false);
    command->add_flag("--json", *json, "Print the suspicious-module document (JSON) instead.");
    command->add_flag("--verify", *verify,
                      "Also hash every distinct packaged file the processes run (as each process sees it) and compare "
                      "it with its package's MD5 sum; reads every such file whole.");
    command->add_flag("--all", *all, "Also list the writable and executable memory of known JIT runtimes.");
    command->footer(reasonsHelp() + "Exit status: 0 nothing found; 1 something found; 2 bad usage or the process "
                                    "table could not be read (nothing on standard output).");
    command->callback([json, verify, all, &exitCode] {
        SuspiciousReport report;
        const std::string failure = captureFailure([&] {
            // The two values are given by position, and both are bool: swapping them would still
            // compile and silently exchange --verify and --all.
            report = findSuspiciousModules(SuspiciousOptions{*verify, *all}, platform::PackageDatabase::system());
            return report.captured;
        });
        // Returning here keeps standard output empty on failure, as the help text promises.
        if (!failure.empty()) {
            std::cerr << "tessaly-cli: " << failure << '\n';
            exitCode = 2;
            return;
        }
        if (*json) {
            std::cout << writeSuspiciousJson(report);
        } else {
            // A finding whose reason is not in kSuspiciousReasons would be missing from these
            // blocks, yet would still make the exit status 1.
            for (const auto reason : kSuspiciousReasons)
                printReason(report, reason);
            std::cout << suspiciousSummary(report) << '\n';
        }
        // Both notes go to standard error, where they cannot mix with the JSON document, and
        // neither of them changes the exit status.
        if (report.unhashedFiles > 0)
            std::cerr << "tessaly-cli: " << report.unhashedFiles
                      << (report.unhashedFiles == 1 ? " packaged file" : " packaged files")
                      << " could not be read to be verified\n";
        if (report.unreadableProcesses > 0)
            std::cerr << "tessaly-cli: "
                      << unreadableProcessesNote(report.unreadableProcesses, privilegedConsoleCommand("suspicious")) << '\n';
        // Counts what was found, in either output form: a single finding is enough for 1.
        exitCode = report.findings.empty() ? 0 : 1;
    });
}
