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
