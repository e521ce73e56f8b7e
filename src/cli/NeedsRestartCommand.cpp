// tessaly-cli needs-restart: what must be restarted after an upgrade, or whether only a reboot will do.
#include "cli/CaptureFailure.h"
#include "cli/Commands.h"

#include "snapshot/ConsoleText.h"
#include "snapshot/RestartPlugins.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/Verdict.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

/** The apt hook's limit: what dpkg's output is followed by, at most. */
constexpr std::size_t kHookLines = 10;

/** How long the apt hook may take at most: a process the kernel holds in a read must not hold apt. */
constexpr unsigned kHookSeconds = 5;

// Runs as a signal handler, possibly in the middle of an allocation or a stream write, so it may
// call async-signal-safe functions only: write() and _exit(), no iostream, no std::string, no
// exit() with its destructors. The status is 0 because apt must go on.
extern "C" void hookTookTooLong(int)
{
    // The 5 is typed into the text and has to be changed together with kHookSeconds.
    static const char line[] = "tessaly: no restart verdict: the capture took longer than 5 s\n";
    // "sizeof line - 1" leaves out the terminating null byte. The result is taken only to be
    // ignored: nothing more can be done if the write fails.
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(0);
}

// Passed to formatShortVerdict() and formatVerdictText() as the way to escape outside text for the
// terminal.
std::string quoted(std::string_view text)
{
    return consoleText(text);
}

// An empty range text means that no range was given. The flags --json and --reboot may be
// combined; the three other modes exclude those two and one another.
struct Options {
    bool json = false;
    bool reboot = false;
    bool aptHook = false;
    bool nagios = false;
    bool batch = false;
    std::string warningUnits;
    std::string criticalUnits;
};

/** The plugin's answer on standard output, its status as the exit status. */
void answerAsPlugin(const Options& options, const RestartVerdict& verdict, const std::string& failure, int& exitCode)
{
    PluginResult result;
    std::optional<PluginRange> warning, critical;
    std::string error;
    // The first fault wins: a bad warning range, then a bad critical range, then a failed capture,
    // each answered as UNKNOWN. The assignments inside the conditions also keep the parsed ranges
    // for the last branch, where a range that was not given is still an empty optional.
    if (!options.warningUnits.empty() && !(warning = parsePluginRange(options.warningUnits, error)))
        result = unknownPluginResult("--warning-units " + error);
    else if (!options.criticalUnits.empty() && !(critical = parsePluginRange(options.criticalUnits, error)))
        result = unknownPluginResult("--critical-units " + error);
    else if (!failure.empty())
        result = unknownPluginResult(failure);
    else
        result = formatPluginResult(verdict, warning, critical);
    std::cout << result.text;
    exitCode = result.status;
}

} // namespace

void addNeedsRestartCommand(CLI::App& app, int& exitCode)
{
    auto* command = app.add_subcommand(
        "needs-restart",
        "Capture once and tell what must be restarted after an upgrade: the reasons for a reboot (a stale system "
        "process, a newer kernel or kernel build, newer microcode, the reboot flag), the system units (a "
        "'systemctl restart' line), the user units, the login sessions and the containers that run a deleted, "
        "replaced or modified file, and the processes in none of them. Interpreters (python3, perl, ruby, node, "
        "java) are judged by their script and open files, never run. Nothing is restarted.");
    // Filled by CLI11 during the parse and read by the callback, whose copy of the pointer keeps
    // it alive after this function returns.
    auto options = std::make_shared<Options>();
    command->add_flag("--json", options->json, "Print the verdict as the tessaly-needs-restart document (JSON).");
    command->add_flag("--reboot", options->reboot,
                      "Answer only whether a reboot is needed: exit status 1 when it is, 0 when not.");
    auto* hook = command->add_flag("--apt-hook", options->aptHook,
                                   "The short verdict of apt's hook: at most 10 lines, always exit status 0, a failure is one line.");
    auto* nagios = command->add_flag("--nagios", options->nagios,
                                     "Answer as a monitoring plugin (Nagios, Icinga): one line TESSALY OK, WARNING (something "
                                     "to restart), CRITICAL (a reboot) or UNKNOWN with performance data, then the reasons and "
                                     "units; exit status 0, 1, 2 or 3.");
    auto* batch = command->add_flag("--batch", options->batch,
                                    "Write the KEY: value batch lines of Debian's needrestart -b (NEEDRESTART-VER, -KCUR, "
                                    "-KEXP, -KSTA, -UCSTA, -UCCUR, -UCEXP, -SVC, -CONT, -SESS) for the tools that parse them.");
    auto* warning = command->add_option("--warning-units", options->warningUnits,
                                        "With --nagios: warn when the unit count is outside this range (N, N:, ~:N, N:M, @N:M).")
                        ->type_name("RANGE");
    auto* critical = command->add_option("--critical-units", options->criticalUnits,
                                         "With --nagios: critical when the unit count is outside this range.")
                         ->type_name("RANGE");
    // Without --nagios a range would be silently ignored, so CLI11 rejects it as a usage error
    // instead.
    warning->needs(nagios);
    critical->needs(nagios);
    // The exclusions look up "--json" and "--reboot" by name, so both flags must be registered
    // before this loop runs.
    for (auto* mode : {hook, nagios, batch})
        for (const char* other : {"--json", "--reboot"})
            mode->excludes(other);
    // excludes() returns the option it was called on, so this line pairs the hook with both
    // others. With the next line, all three pairs are covered; CLI11 applies an exclusion in both
    // directions.
    hook->excludes(nagios)->excludes(batch);
    nagios->excludes(batch);
    command->footer("Exit status: 0 nothing to restart and no reboot needed; 1 something to restart or a reboot "
                    "needed (with --reboot: a reboot needed); 2 bad usage or the capture failed (nothing on standard "
                    "output). With --nagios: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (bad usage too).");
    command->callback([options, &exitCode] {
        if (options->aptHook) {
            // The handler must be in place before the alarm is set, because the default action of
            // SIGALRM kills the process with a failure status. The alarm is not cancelled later,
            // so the limit covers printing the verdict as well as the capture.
            std::signal(SIGALRM, hookTookTooLong);
            ::alarm(kHookSeconds);
        }
        RestartVerdict verdict;
        // If the capture throws, the assignment does not happen and the verdict stays as it was
        // default-constructed; the branches below look at the failure text before they use it.
        const std::string failure = captureFailure([&] {
            verdict = needsRestart(platform::PackageDatabase::system());
            return verdict.captured;
        });
        // Comes before the general failure check, since a monitoring plugin reports a failed
        // capture as UNKNOWN on standard output with its own status, not as 2 with a line on
        // standard error.
        if (options->nagios) {
            answerAsPlugin(*options, verdict, failure, exitCode);
            return;
        }
        if (options->aptHook) {
            // apt goes on whatever happens here: one line says what failed.
            exitCode = 0;
            if (!failure.empty())
                std::cerr << "tessaly: no restart verdict: " << failure << '\n';
            else
                std::cout << formatShortVerdict(verdict, kHookLines, quoted);
            return;
        }
        // From here on a failure ends with 2 before anything is printed, whichever of the
        // remaining output forms was chosen.
        if (!failure.empty()) {
            std::cerr << "tessaly-cli: " << failure << '\n';
            exitCode = 2;
            return;
        }
        // The order matters for --json with --reboot: the whole JSON document is printed, and
        // --reboot then affects the exit status alone.
        if (options->batch) {
            std::cout << formatBatchLines(verdict, TESSALY_VERSION);
        } else if (options->json) {
            std::cout << writeVerdictJson(verdict);
        } else if (options->reboot) {
            if (verdict.rebootNeeded()) {
                std::cout << "Reboot needed:\n";
                for (const auto& r : verdict.reasons)
                    std::cout << "  " << r.reason << ": " << consoleText(r.detail) << '\n';
            } else {
                std::cout << "No reboot needed.\n";
            }
        } else {
            std::cout << formatVerdictText(verdict, quoted);
        }
        // The plugin and apt hook modes have returned by now and do not print this note.
        if (verdict.unreadableProcesses > 0)
            std::cerr << "tessaly-cli: "
                      << unreadableProcessesNote(verdict.unreadableProcesses, privilegedConsoleCommand("needs-restart")) << '\n';
        // Units to restart without a need for a reboot give 1 normally but 0 with --reboot, which
        // asks about the reboot alone.
        exitCode = (options->reboot ? verdict.rebootNeeded() : verdict.actionNeeded()) ? 1 : 0;
    });
}
