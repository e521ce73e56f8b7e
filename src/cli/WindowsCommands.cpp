#include "cli/Commands.h"

// Windows gives no module states, no package database and no node_exporter: stale and metrics
// have nothing to report there.
void addPlatformCommands(CLI::App&, int&) {}
