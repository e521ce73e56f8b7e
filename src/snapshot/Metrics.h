#pragma once

#include "snapshot/Stale.h"
#include "snapshot/Suspicious.h"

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

/** A label value escaped as the exposition format wants: backslash, double quote, newline. */
std::string metricsLabelValue(std::string_view text);
