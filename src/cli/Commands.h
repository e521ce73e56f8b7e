#pragma once

#include <CLI/CLI.hpp>

/**
 * Each command of tessaly-cli registers itself on the app. Its callback sets `exitCode`:
 * 0 done, 1 done with files that could not be read, 2 bad input (nothing on standard output).
 */
void addListCommands(CLI::App& app, int& exitCode);
void addVersionCommand(CLI::App& app, int& exitCode);
void addStaleCommand(CLI::App& app, int& exitCode);
void addMetricsCommand(CLI::App& app, int& exitCode);
void addWhoCommand(CLI::App& app, int& exitCode);
void addNeedsRestartCommand(CLI::App& app, int& exitCode);
void addSuspiciousCommand(CLI::App& app, int& exitCode);

/**
 * The commands that need facts only this platform has: on Linux `stale`, `needs-restart`,
 * `suspicious` and `metrics` (the mapped builds of /proc, dpkg, node_exporter); Windows has none
 * of them, so they are not
 * registered there and --help does not offer them.
 */
void addPlatformCommands(CLI::App& app, int& exitCode);
