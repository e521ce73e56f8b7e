/*
 * Turns a stale report, an optional suspicious report and a restart verdict into Prometheus text.
 * Both formatters append to one string, family by family: family() writes the header lines, then
 * sample() or labelledSample() the values. formatMetrics first regroups the stale libraries'
 * processes by library and by unit, and capped() bounds both groupings before they are written.
 * Label values pass through metricsLabelValue on their way out, so the groupings hold them
 * unescaped.
 */
#include "snapshot/Metrics.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

/** One series of a labelled family: its label texts (unescaped) and its value. */
struct Series {
    std::vector<std::string> labels;
    std::int64_t value = 0;
};

// Has to run once per family, before its samples. `name` and `help` go out unescaped, so they must
// be fixed texts without line breaks or backslashes.
void family(std::string& out, const char* name, const char* help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += " gauge\n";
}

void number(std::string& out, double value)
{
    // Infinities become NaN as well, so to_chars below sees finite values only.
    if (!std::isfinite(value)) {
        out += "NaN";
        return;
    }
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // whatever the locale: 3.0 becomes "3" and 0.25 stays "0.25". The buffer is ample for that.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, ec == std::errc() ? end : buf);
}

void sample(std::string& out, const char* name, double value)
{
    out += name;
    out += ' ';
    number(out, value);
    out += '\n';
}

// Names and texts are paired by position: `series.labels` needs at least as many entries as
// `labelNames`, as the index is not checked.
void labelledSample(std::string& out, const char* name, const std::vector<const char*>& labelNames, const Series& series)
{
    out += name;
    out += '{';
    for (std::size_t i = 0; i < labelNames.size(); ++i) {
        if (i > 0)
            out += ',';
        out += labelNames[i];
        out += "=\"";
        out += metricsLabelValue(series.labels[i]);
        out += '"';
    }
    out += "} ";
    out += std::to_string(series.value);
    out += '\n';
}

/**
 * The largest kMetricsSeriesCap series (ties by label, so the file is the same for the same
 * host), and one `(other)` series with the sum of the rest.
 */
std::vector<Series> capped(std::vector<Series> series)
{
    // Comparing the labels on equal values makes the order total for distinct labels, so which
    // series fall beyond the cap does not depend on the input order.
    std::sort(series.begin(), series.end(), [](const Series& a, const Series& b) {
        return a.value != b.value ? a.value > b.value : a.labels < b.labels;
    });
    // An empty list leaves here too, so front() below has an element. With a cap of 50, 50 series
    // pass unchanged, while 51 become 50 and an `(other)` that holds the last one.
    if (series.size() <= kMetricsSeriesCap)
        return series;
    Series other;
    // Takes as many labels as its siblings, so that labelledSample can index them all; those after
    // the first stay empty, as in library="(other)",package="".
    other.labels.assign(series.front().labels.size(), std::string());
    other.labels.front() = "(other)";
    // Has to come before the resize, which drops these entries. It adds up the series' values, so
    // a process that runs two of the summed libraries counts twice in `(other)`.
    for (std::size_t i = kMetricsSeriesCap; i < series.size(); ++i)
        other.value += series[i].value;
    series.resize(kMetricsSeriesCap);
    series.push_back(std::move(other));
    return series;
}

// The part after the last slash, or the whole text where there is none.
std::string fileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string metricsLabelValue(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The loop header does not advance `i`: each branch moves it by the bytes it consumed, one for
    // an escaped or invalid byte, the whole sequence for a valid character.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; ++i; continue;
        case '"': out += "\\\""; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        default: break;
        }
        // The collector refuses a whole file for one label that is not UTF-8; a file name's
        // stray byte becomes U+FFFD instead.
        const std::size_t length = platform::utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string formatMetrics(const StaleReport& report, std::string_view version, const SuspiciousReport* suspicious)
{
    // Processes per (file name, package) and per unit, each process once in each series.
    std::map<std::pair<std::string, std::string>, std::unordered_set<std::uint32_t>> byLibrary;
    // Points into `report`, which outlives it. A process met under several stale libraries keeps
    // its first entry, and its unit is read from that one.
    std::unordered_map<std::uint32_t, const StaleProcess*> staleProcesses;
    for (const auto& library : report.libraries) {
        if (!platform::isStale(library.state))
            continue;
        // Libraries in different directories share a series when file name and package agree; the
        // set then counts a process that runs both once. A library without a package gets an empty
        // label.
        auto& ids = byLibrary[{fileName(library.path), library.package.value_or(std::string())}];
        for (const auto& process : library.processes) {
            ids.insert(process.processId);
            staleProcesses.try_emplace(process.processId, &process);
        }
    }
    std::vector<Series> libraries;
    for (const auto& [key, ids] : byLibrary)
        libraries.push_back({{key.first, key.second}, static_cast<std::int64_t>(ids.size())});
    std::map<std::string, std::int64_t> perUnit;
    // Each stale process falls under exactly one unit, so the unit series, `(other)` included, add
    // up to tessaly_stale_processes. The library series can add up to more.
    for (const auto& [id, process] : staleProcesses)
        ++perUnit[process->unit.empty() ? "(none)" : process->unit];
    std::vector<Series> units;
    for (const auto& [unit, count] : perUnit)
        units.push_back({{unit}, count});

    std::string out;
    family(out, "tessaly_info", "Tessaly's version; always 1.");
    labelledSample(out, "tessaly_info", {"version"}, {{std::string(version)}, 1});
    family(out, "tessaly_processes", "Processes whose mapped files were read.");
    sample(out, "tessaly_processes", report.processes);
    family(out, "tessaly_unreadable_processes", "Processes that could not be read (another user's, or shielded by the system).");
    sample(out, "tessaly_unreadable_processes", report.unreadableProcesses);
    family(out, "tessaly_modules", "Distinct modules (shared libraries and executables) mapped by the processes read.");
    sample(out, "tessaly_modules", report.modules);
    family(out, "tessaly_stale_processes", "Processes that run at least one deleted, replaced or modified library.");
    sample(out, "tessaly_stale_processes", static_cast<double>(staleProcesses.size()));
    family(out, "tessaly_stale_libraries", "Distinct library files that processes run in a build no longer on disk.");
    sample(out, "tessaly_stale_libraries", report.staleLibraries());
    family(out, "tessaly_unknown_libraries",
           "Distinct library files whose state could not be judged as their processes see them: not counted as stale.");
    sample(out, "tessaly_unknown_libraries", report.unknownLibraries());
    family(out, "tessaly_stale_library_processes",
           "Processes per stale library file name and owning package; the rest summed under (other).");
    for (const auto& series : capped(std::move(libraries)))
        labelledSample(out, "tessaly_stale_library_processes", {"library", "package"}, series);
    family(out, "tessaly_stale_unit_processes",
           "Processes with a stale library per systemd unit, (none) for no unit; the rest summed under (other).");
    for (const auto& series : capped(std::move(units)))
        labelledSample(out, "tessaly_stale_unit_processes", {"unit"}, series);
    // Without a suspicious report the family is left out altogether, which differs from a report
    // with no findings.
    if (suspicious) {
        family(out, "tessaly_suspicious_findings",
               "Suspicious modules found, per reason: one per process and file or region.");
        // Walks the fixed list of reasons, not the findings, so a reason nobody matched still has
        // its series.
        for (const auto reason : kSuspiciousReasons)
            labelledSample(out, "tessaly_suspicious_findings", {"reason"},
                           {{suspiciousReasonName(reason)}, suspicious->count(reason)});
    }
    family(out, "tessaly_capture_duration_seconds", "How long the last capture took.");
    sample(out, "tessaly_capture_duration_seconds", report.captureSeconds);
    family(out, "tessaly_last_capture_timestamp_seconds", "When the last capture was taken, in seconds since the epoch.");
    sample(out, "tessaly_last_capture_timestamp_seconds", platform::unixSeconds(report.createdAt));
    return out;
}

std::string formatRestartMetrics(const RestartVerdict& verdict)
{
    std::string out;
    family(out, "tessaly_reboot_required", "1 where this reason for a reboot is present, else 0.");
    // The names are matched against the verdict's own, so the spellings must agree; a reason
    // missing from this list would get no series. Reasons not present are written as 0, which
    // keeps the set of series constant.
    for (const char* reason : {"system-process", "kernel", "kernel-abi", "microcode", "flag"}) {
        const bool present = std::any_of(verdict.reasons.begin(), verdict.reasons.end(),
                                         [reason](const RebootReason& r) { return r.reason == reason; });
        labelledSample(out, "tessaly_reboot_required", {"reason"}, {{reason}, present ? 1 : 0});
    }
    family(out, "tessaly_restart_units", "System and user units that run a stale file and are to be restarted.");
    sample(out, "tessaly_restart_units", static_cast<double>(verdict.units.size()));
    family(out, "tessaly_restart_sessions", "Login sessions whose processes run a stale file: log out and in.");
    sample(out, "tessaly_restart_sessions", static_cast<double>(verdict.sessions.size()));
    family(out, "tessaly_restart_containers", "Containers whose processes run a stale file and are to be restarted.");
    sample(out, "tessaly_restart_containers", static_cast<double>(verdict.containers.size()));
    return out;
}
