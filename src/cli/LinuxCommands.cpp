/*
 * Adds the Linux-only commands, in the order --help lists them.
 */
#include "cli/Commands.h"

void addPlatformCommands(CLI::App& app, int& exitCode)
{
    addStaleCommand(app, exitCode);
    addNeedsRestartCommand(app, exitCode);
    addSuspiciousCommand(app, exitCode);
    addMetricsCommand(app, exitCode);
}
