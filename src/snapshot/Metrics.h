#pragma once

#include "snapshot/Stale.h"
#include "snapshot/Suspicious.h"
#include "snapshot/Verdict.h"

#include <cstddef>
#include <string>
#include <string_view>

/** The most series a labelled family has beside its `(other)` series. */
inline constexpr std::size_t kMetricsSeriesCap = 50;

/**
 * The report in the Prometheus text exposition format: every family a gauge with fixed HELP
 * and TYPE lines, no sample with a timestamp, no label with a process id or a full path, so
 * that one host gives a bounded number of series whatever it runs. `version` is Tessaly's.
 * With `suspicious`, the findings per reason follow, one series for every reason.
 */
std::string formatMetrics(const StaleReport& report, std::string_view version,
                          const SuspiciousReport* suspicious = nullptr);

/**
 * The restart verdict's families: `tessaly_reboot_required` with one series per reason name
 * (1 where the reason is present, else 0) and the counts of units, sessions and containers to
 * restart. Appended to formatMetrics's text.
 */
std::string formatRestartMetrics(const RestartVerdict& verdict);

/** A label value escaped as the exposition format wants: backslash, double quote, newline. */
std::string metricsLabelValue(std::string_view text);
