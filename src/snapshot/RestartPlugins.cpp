/*
 * Turns a restart verdict into text that other programs parse: a monitoring plugin's answer with
 * its exit status, or prefixed batch lines. Threshold text is parsed into a range first; that
 * range then judges the number of units and is echoed, as it was given, in the performance data.
 * Both formatters only read the verdict and build their text in memory, so printing and exiting
 * are left to the caller. Both outputs are line based, which is why names taken from the system
 * are flattened before they are added.
 */
#include "snapshot/RestartPlugins.h"

#include <charconv>
#include <cmath>
#include <set>

namespace {

// The whole text must be one number: "10x" fails because parsing stops before the end, and " 10"
// because from_chars skips no blanks. It does accept "inf" and "nan", so the finite check is what
// refuses those.
std::optional<double> number(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

/** Performance data and text know nothing of escapes: a line break or '|' would end or split them. */
std::string flat(std::string_view text)
{
    // Each character is replaced by one blank, so the length stays the same.
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '|')
            c = ' ';
    return out;
}

const char* statusWord(int status)
{
    switch (status) {
    case 0: return "OK";
    case 1: return "WARNING";
    case 2: return "CRITICAL";
    default: return "UNKNOWN";
    }
}

std::string containerEngineTitle(platform::ContainerEngine engine)
{
    switch (engine) {
    case platform::ContainerEngine::Docker: return "Docker";
    case platform::ContainerEngine::Podman: return "Podman";
    case platform::ContainerEngine::Lxc: return "LXC";
    case platform::ContainerEngine::Nspawn: return "nspawn";
    case platform::ContainerEngine::Other: return "other";
    }
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // when a new engine is not handled above.
    return "other";
}

} // namespace

bool PluginRange::alerts(double value) const
{
    // Both ends belong to the range: "10:20" stays quiet at 10 and at 20, while "@10:20" alerts at
    // both.
    const bool within = (!low || value >= *low) && (!high || value <= *high);
    return inside ? within : !within;
}

// On failure `error` is set and nothing is returned; on success `error` is left untouched, so
// callers must test the result and not the message.
std::optional<PluginRange> parsePluginRange(std::string_view text, std::string& error)
{
    PluginRange range;
    range.text = std::string(text);
    std::string_view rest = text;
    if (rest.starts_with('@')) {
        range.inside = true;
        rest.remove_prefix(1);
    }
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) {
        // A lone number is the end of a range that starts at 0. "-5" therefore parses as 0 to -5
        // and is refused by the order check below.
        range.low = 0.0;
        range.high = number(rest);
        if (!range.high) {
            error = "\"" + std::string(text) + "\" is not a range (N, N:, ~:N, N:M or @N:M)";
            return std::nullopt;
        }
    } else {
        const std::string_view low = rest.substr(0, colon);
        const std::string_view high = rest.substr(colon + 1);
        // "~" leaves the start open, and an empty start means 0, so ":10" equals "10". An empty
        // end stays open, as in "10:".
        if (low != "~") {
            range.low = low.empty() ? std::optional<double>(0.0) : number(low);
            if (!range.low) {
                error = "\"" + std::string(text) + "\" is not a range (N, N:, ~:N, N:M or @N:M)";
                return std::nullopt;
            }
        }
        if (!high.empty()) {
            range.high = number(high);
            if (!range.high) {
                error = "\"" + std::string(text) + "\" is not a range (N, N:, ~:N, N:M or @N:M)";
                return std::nullopt;
            }
        }
    }
    // Equal ends pass, so "5:5" alerts on every value but 5.
    if (range.low && range.high && *range.low > *range.high) {
        error = "\"" + std::string(text) + "\": its start is above its end";
        return std::nullopt;
    }
    return range;
}

PluginResult unknownPluginResult(std::string_view why)
{
    return {3, "TESSALY UNKNOWN - " + flat(why) + "\n"};
}

PluginResult formatPluginResult(const RestartVerdict& verdict, const std::optional<PluginRange>& warningUnits,
                                const std::optional<PluginRange>& criticalUnits)
{
    const auto units = static_cast<double>(verdict.units.size());
    const bool others = !verdict.sessions.empty() || !verdict.containers.empty() || !verdict.processes.empty();
    int status = 0;
    // Giving either range switches off the default warning for units. With only a critical range
    // of "5", three units and nothing else pending give OK. Sessions, containers and loose
    // processes still warn, and critical is tested first so that it wins.
    const bool thresholds = warningUnits || criticalUnits;
    if (verdict.rebootNeeded() || (criticalUnits && criticalUnits->alerts(units)))
        status = 2;
    else if (others || (warningUnits && warningUnits->alerts(units)) || (!thresholds && units > 0))
        status = 1;

    std::string text = std::string("TESSALY ") + statusWord(status) + " - " + flat(verdictSummary(verdict));
    // The summary's closing full stop would stand right before the " | " separator. The fixed
    // prefix keeps the text from being empty here.
    if (text.back() == '.')
        text.pop_back();
    text += " | processes=";
    // A set, so that a process listed under several headings counts once.
    std::set<std::uint32_t> pids;
    for (const auto& u : verdict.units)
        for (const auto& p : u.processes)
            pids.insert(p.pid);
    for (const auto& s : verdict.sessions)
        for (const auto& p : s.processes)
            pids.insert(p.pid);
    for (const auto& c : verdict.containers)
        for (const auto& p : c.processes)
            pids.insert(p.pid);
    for (const auto& p : verdict.processes)
        pids.insert(p.process.pid);
    // Each value is followed by its warning range, critical range and minimum, split by
    // semicolons; only units carry ranges, and a range not given leaves its field empty.
    text += std::to_string(pids.size()) + ";;;0 units=" + std::to_string(verdict.units.size()) + ";" +
            (warningUnits ? warningUnits->text : "") + ";" + (criticalUnits ? criticalUnits->text : "") + ";0 sessions=" +
            std::to_string(verdict.sessions.size()) + ";;;0 containers=" + std::to_string(verdict.containers.size()) +
            ";;;0 reboot=" + (verdict.rebootNeeded() ? "1" : "0") + ";;;0\n";

    std::vector<std::string> lines;
    for (const auto& r : verdict.reasons)
        lines.push_back("Reboot needed: " + r.reason + ": " + flat(r.detail));
    for (const auto& u : verdict.units)
        lines.push_back(u.userManager ? "User unit of " + flat(u.user) + ": " + flat(u.unit) : "Unit: " + flat(u.unit));
    for (const auto& s : verdict.sessions)
        lines.push_back("Session: " + flat(s.user) + " @ session #" + flat(s.session));
    for (const auto& c : verdict.containers)
        lines.push_back("Container: " + containerEngineTitle(c.engine) + " " + flat(c.name.value_or(c.id.substr(0, 12))));
    constexpr std::size_t kLongLines = 20;
    for (std::size_t i = 0; i < lines.size() && i < kLongLines; ++i) {
        // The last slot becomes the remainder note only when lines would be left out. With 25
        // lines, 19 are printed and the note says 6 more; exactly 20 are all printed.
        if (i + 1 == kLongLines && lines.size() > kLongLines) {
            text += "... and " + std::to_string(lines.size() - i) + " more\n";
            break;
        }
        text += lines[i] + "\n";
    }
    return {status, text};
}

std::string formatBatchLines(const RestartVerdict& verdict, std::string_view version)
{
    std::string out = "NEEDRESTART-VER: " + std::string(version) + "\n";
    out += "NEEDRESTART-KCUR: " + flat(verdict.kernel.running) + "\n";
    int state = 0;
    switch (verdict.kernel.state) {
    case KernelState::Unknown: state = 0; break;
    case KernelState::Current: state = 1; break;
    case KernelState::AbiUpgraded: state = 2; break;
    case KernelState::Upgraded: state = 3; break;
    }
    if (verdict.kernel.installed)
        out += "NEEDRESTART-KEXP: " + flat(*verdict.kernel.installed) + "\n";
    out += "NEEDRESTART-KSTA: " + std::to_string(state) + "\n";
    if (verdict.microcodeRunning) {
        // 0 means no installed revision is known, 2 that the installed one is higher than the
        // running one, and 1 covers equal or lower.
        const int microcode = !verdict.microcodeInstalled ? 0 : *verdict.microcodeInstalled > *verdict.microcodeRunning ? 2 : 1;
        out += "NEEDRESTART-UCSTA: " + std::to_string(microcode) + "\n";
        out += "NEEDRESTART-UCCUR: " + microcodeRevisionText(*verdict.microcodeRunning) + "\n";
        if (verdict.microcodeInstalled)
            out += "NEEDRESTART-UCEXP: " + microcodeRevisionText(*verdict.microcodeInstalled) + "\n";
    }
    for (const auto& u : verdict.units)
        if (!u.userManager)
            out += "NEEDRESTART-SVC: " + flat(u.unit) + "\n";
    for (const auto& c : verdict.containers)
        out += "NEEDRESTART-CONT: " + containerEngineTitle(c.engine) + " " + flat(c.name.value_or(c.id)) + "\n";
    for (const auto& s : verdict.sessions)
        out += "NEEDRESTART-SESS: " + flat(s.user) + " @ session #" + flat(s.session) + "\n";
    // A user with several user units gets one line, at the first of them, since insert reports
    // success only for a new name.
    std::set<std::string> managers;
    for (const auto& u : verdict.units)
        if (u.userManager && managers.insert(u.user).second)
            out += "NEEDRESTART-SESS: " + flat(u.user) + " @ user manager service\n";
    return out;
}
