// tessaly-cli needs-restart: what must be restarted after an upgrade, or whether only a reboot will do.
#include "cli/Commands.h"

#include "snapshot/ConsoleText.h"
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

extern "C" void hookTookTooLong(int)
{
    static const char line[] = "tessaly: no restart verdict: the capture took longer than 5 s\n";
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(0);
}

std::string quoted(std::string_view text)
{
    return consoleText(text);
}

struct Options {
    bool json = false;
    bool reboot = false;
    bool aptHook = false;
};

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
    auto options = std::make_shared<Options>();
    command->add_flag("--json", options->json, "Print the verdict as the tessaly-needs-restart document (JSON).");
    command->add_flag("--reboot", options->reboot,
                      "Answer only whether a reboot is needed: exit status 1 when it is, 0 when not.");
    command->add_flag("--apt-hook", options->aptHook,
                      "The short verdict of apt's hook: at most 10 lines, always exit status 0, a failure is one line.")
        ->excludes("--json")
        ->excludes("--reboot");
    command->footer("Exit status: 0 nothing to restart and no reboot needed; 1 something to restart or a reboot "
                    "needed (with --reboot: a reboot needed); 2 bad usage or the capture failed (nothing on standard "
                    "output).");
    command->callback([options, &exitCode] {
        if (options->aptHook) {
            std::signal(SIGALRM, hookTookTooLong);
            ::alarm(kHookSeconds);
        }
        RestartVerdict verdict;
        std::string failure;
        try {
            verdict = needsRestart();
            if (!verdict.captured)
                failure = "the process table could not be read (is /proc mounted?)";
        } catch (const std::exception& e) {
            failure = "the processes could not be read: " + consoleText(e.what());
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
        if (!failure.empty()) {
            std::cerr << "tessaly-cli: " << failure << '\n';
            exitCode = 2;
            return;
        }
        if (options->json) {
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
        if (verdict.unreadableProcesses > 0)
            std::cerr << "tessaly-cli: "
                      << unreadableProcessesNote(verdict.unreadableProcesses, "sudo tessaly-cli needs-restart") << '\n';
        exitCode = (options->reboot ? verdict.rebootNeeded() : verdict.actionNeeded()) ? 1 : 0;
    });
}
