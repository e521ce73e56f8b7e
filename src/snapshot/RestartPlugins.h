#pragma once

#include "snapshot/Verdict.h"

#include <optional>
#include <string>
#include <string_view>

/**
 * A threshold range of the Monitoring Plugins guidelines: "10" (alert outside 0..10), "10:"
 * (below 10), "~:10" (above 10), "10:20" (outside 10..20), "@10:20" (inside 10..20).
 */
struct PluginRange {
    std::optional<double> low;   ///< none: minus infinity
    std::optional<double> high;  ///< none: plus infinity
    bool inside = false;         ///< "@": alert inside the range instead of outside
    std::string text;            ///< as given, for the performance data

    bool alerts(double value) const;
};

/** The range of `text`, or none with `error` saying why. */
std::optional<PluginRange> parsePluginRange(std::string_view text, std::string& error);

/** What a monitoring plugin run reports: its exit status and its text. */
struct PluginResult {
    int status = 3;  ///< 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN
    std::string text;
};

/**
 * The verdict as a monitoring plugin: "TESSALY OK|WARNING|CRITICAL - ...", the performance data
 * `processes units sessions containers reboot` after " | ", then at most 20 lines of reasons and
 * units. Without ranges any unit, session, container or process warns; a reboot is critical. A
 * warning or critical range judges the unit count alone.
 */
PluginResult formatPluginResult(const RestartVerdict& verdict, const std::optional<PluginRange>& warningUnits,
                                const std::optional<PluginRange>& criticalUnits);

/** A plugin's UNKNOWN answer: one line, exit status 3. */
PluginResult unknownPluginResult(std::string_view why);

/**
 * The verdict as the batch lines of the restart checker Debian packages (`needrestart -b`), so
 * that the tools that parse them read Tessaly's unchanged: NEEDRESTART-VER (Tessaly's
 * `version`), -KCUR, -KEXP, -KSTA (0 unknown, 1 current, 2 ABI-compatible upgrade, 3 version
 * upgrade), -UCSTA, -UCCUR, -UCEXP where the microcode is known, one -SVC per system unit, -CONT
 * per container, -SESS per session and per user with user units ("user @ session #N",
 * "user @ user manager service").
 */
std::string formatBatchLines(const RestartVerdict& verdict, std::string_view version);
