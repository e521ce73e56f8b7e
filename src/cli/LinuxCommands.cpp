#include "cli/Commands.h"

#include <csignal>

void addPlatformCommands(CLI::App& app, int& exitCode)
{
    // A write past the file size limit fails with EFBIG instead of killing the tool halfway
    // through a file, so the metrics writer can remove its temporary and keep the old file.
    std::signal(SIGXFSZ, SIG_IGN);
    addStaleCommand(app, exitCode);
    addNeedsRestartCommand(app, exitCode);
    addMetricsCommand(app, exitCode);
}
