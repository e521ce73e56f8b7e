// tessaly-cli metrics: the host's stale-library figures for Prometheus.
#include "cli/CaptureFailure.h"
#include "cli/Commands.h"

#include "platform/AtomicFile.h"
#include "snapshot/ConsoleText.h"
#include "snapshot/Metrics.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/Stale.h"
#include "snapshot/Suspicious.h"
#include "snapshot/Verdict.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

/** The file node_exporter's textfile collector reads in its folder. */
constexpr const char* kTextfileName = "tessaly.prom";

} // namespace

// The callback works in a fixed order: check the folder, capture, format the whole text, then
// write it. A failure in an earlier step therefore leaves both standard output and the old file
// untouched.
void addMetricsCommand(CLI::App& app, int& exitCode)
{
    auto* metrics = app.add_subcommand(
        "metrics", "Capture once and print the stale-library figures in the Prometheus text format: processes, "
                   "modules, processes per stale library and per systemd unit, suspicious modules per reason, the "
                   "reasons for a reboot, the units, sessions and containers to restart, the capture's duration and "
                   "time.");
    auto folder = std::make_shared<std::string>();
    metrics->add_option("--textfile", *folder,
                        "Write DIR/" + std::string(kTextfileName) + " for node_exporter's textfile collector instead "
                        "(through a temporary file renamed over the old one: a failed write keeps the old file).")
        ->type_name("DIR");
    metrics->footer("Exit status: 0 written; 2 bad usage, a failed capture or a failed write (the old file is kept).");
    metrics->callback([folder, &exitCode] {
        // Assumed failed until the end: each early return below leaves 2, and the last line alone
        // sets 0.
        exitCode = 2;
        std::string target;
        if (!folder->empty()) {
            // The error_code overloads report a folder that cannot be examined as a false answer
            // instead of throwing. The check comes before the capture, so a mistyped folder is
            // told at once.
            std::error_code ec;
            if (!std::filesystem::is_directory(*folder, ec)) {
                std::cerr << "tessaly-cli: " << consoleText(*folder) << ": "
                          << (std::filesystem::exists(*folder, ec) ? "not a folder" : "no such folder") << '\n';
                return;
            }
            // "/srv/metrics" and "/srv/metrics/" both give "/srv/metrics/tessaly.prom". back()
            // needs a text that is not empty, which the enclosing condition ensures.
            target = *folder + (folder->back() == '/' ? "" : "/") + kTextfileName;
        }
        StaleReport report;
        RestartVerdict verdict;
        SuspiciousReport suspicious;
        const std::string failure = captureFailure([&] {
            // One call fills both the verdict and, through the pointer, the stale report.
            verdict = needsRestart(platform::PackageDatabase::system(), &report);
            suspicious = findSuspiciousModules(SuspiciousOptions{}, platform::PackageDatabase::system());
            // The stale report alone decides whether the capture counts as taken. If the
            // suspicious search answers that it was not captured, the other figures are still
            // written; if it throws, the whole command fails.
            return report.captured;
        });
        if (!failure.empty()) {
            std::cerr << "tessaly-cli: " << failure << "; nothing written\n";
            return;
        }
        // A null pointer stands for a suspicious search that was not captured, so that
        // formatMetrics() is not handed an empty report that looks like "nothing found".
        const std::string text = formatMetrics(report, TESSALY_VERSION, suspicious.captured ? &suspicious : nullptr) +
                                 formatRestartMetrics(verdict);
        if (target.empty()) {
            std::cout << text;
        } else {
            try {
                // The text is complete by now, so no formatting step can fail halfway through the
                // file.
                platform::writeFileAtomically(target, text, platform::WriteRule::ServiceFile);
            } catch (const platform::FileWriteError& e) {
                std::cerr << "tessaly-cli: " << consoleText(e.what()) << '\n';
                return;
            }
        }
        if (report.unreadableProcesses > 0)
            std::cerr << "tessaly-cli: " << unreadableProcessesNote(report.unreadableProcesses, privilegedConsoleCommand("metrics")) << '\n';
        exitCode = 0;
    });
}
