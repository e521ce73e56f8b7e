/*
 * Turns a package owner cache into a line-based text and reads such a text back; both work in
 * memory only. The writer emits the header, root, state, installed count, package records, path
 * records and a closing count line, and the reader depends on that order because a path's hits are
 * indexes into the packages already read. Both sides share one escaping, so a tab or newline
 * inside a field can't be taken for a separator. The reader gives up at the first deviation, so a
 * caller gets a whole cache or none.
 */
#include "platform/PackageOwnerCache.h"

#include <charconv>

namespace platform {

namespace {

// The reader compares this line whole, so a change to the record layout must change it too; a text
// with the former header is then refused instead of misread.
constexpr std::string_view kHeader = "tessaly-package-owners\t1";

/** A field as it stands between tabs: a backslash, a tab, a newline and a return escaped. */
void appendEscaped(std::string& out, std::string_view field)
{
    for (char c : field) {
        switch (c) {
        // Without this case, a field holding a real backslash followed by "t" would come back as a
        // tab.
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// Reverses appendEscaped(). None for a backslash at the very end or before a character that
// appendEscaped() doesn't write after one.
std::optional<std::string> unescaped(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // Steps onto the character after the backslash, which the switch then reads, so the bound
        // must be checked first.
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// Splits at every tab and keeps empty fields: "path", tab, "/x", tab gives three, the last one
// empty. The result holds at least one field even for an empty line, so callers may read f[0]
// unchecked. The views point into `line`.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
        if (tab == std::string_view::npos)
            return out;
        at = tab + 1;
    }
}

// The whole text must be one number in range: "12x" fails because the parse ends before the text
// does, and 4294967296 fails for a 32-bit Number.
template <class Number>
std::optional<Number> number(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string formatPackageOwnerCache(const PackageOwnerCache& cache)
{
    std::string out;
    // Only an estimate to save reallocations; the string grows past it where names or descriptions
    // are long.
    out.reserve(64 * (cache.paths.size() + cache.packages.size()) + 256);
    auto field = [&out](std::string_view text) {
        out += '\t';
        appendEscaped(out, text);
    };
    out += kHeader;
    out += "\nroot";
    field(cache.root);
    out += "\nstate";
    field(cache.state);
    out += "\ninstalled\t" + std::to_string(cache.installedPackages) + '\n';
    for (const auto& package : cache.packages) {
        out += "package";
        field(package.list);
        if (const auto& info = package.info) {
            out += "\t+";
            // The order of these five must match `into` in parsePackageOwnerCache(), since the
            // fields carry no names.
            for (const std::string* text : {&info->name, &info->version, &info->maintainer, &info->description, &info->homepage})
                field(*text);
        } else {
            out += "\t-";
        }
        out += '\n';
    }
    for (const auto& path : cache.paths) {
        out += "path";
        field(path.path);
        // Written even where there are no hits, so that a path known to have no owner still has
        // its three fields and is remembered as such.
        out += '\t';
        for (std::size_t i = 0; i < path.hits.size(); ++i) {
            if (i > 0)
                out += ',';
            // Hits on package 3 and, by its /usr form, package 5 become "3,5u".
            out += std::to_string(path.hits[i].package);
            if (path.hits[i].usrForm)
                out += 'u';
        }
        out += '\n';
    }
    out += "end\t" + std::to_string(cache.packages.size()) + '\t' + std::to_string(cache.paths.size()) + '\n';
    return out;
}

std::optional<PackageOwnerCache> parsePackageOwnerCache(std::string_view text)
{
    PackageOwnerCache cache;
    std::size_t at = 0;
    // Hands out the text line by line; `at` stays just past the last newline taken, which the
    // check of the "end" record relies on.
    auto nextLine = [&](std::string_view& line) {
        const std::size_t newline = text.find('\n', at);
        if (newline == std::string_view::npos)
            return false;  // every line ends with a newline; a cut one is no line
        line = text.substr(at, newline - at);
        at = newline + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != kHeader)
        return std::nullopt;
    for (const std::string_view name : {std::string_view("root"), std::string_view("state")}) {
        if (!nextLine(line))
            return std::nullopt;
        const auto f = fields(line);
        std::optional<std::string> value;
        // The value is unescaped inside the condition, after the count has shown that f[1] exists.
        if (f.size() != 2 || f[0] != name || !(value = unescaped(f[1])))
            return std::nullopt;
        (name == "root" ? cache.root : cache.state) = std::move(*value);
    }
    if (!nextLine(line))
        return std::nullopt;
    // `f` stays in scope through the whole chain, so the else branch can still read the count from
    // it.
    if (const auto f = fields(line); f.size() != 2 || f[0] != "installed")
        return std::nullopt;
    else if (const auto installed = number<std::size_t>(f[1]))
        cache.installedPackages = *installed;
    else
        return std::nullopt;
    while (nextLine(line)) {
        const auto f = fields(line);
        if (f[0] == "package") {
            PackageOwnerCache::Package package;
            // Three fields are the least a package record has, which also makes the reads of f[2]
            // below valid.
            const auto list = f.size() >= 3 ? unescaped(f[1]) : std::nullopt;
            if (!list || list->empty())
                return std::nullopt;
            package.list = *list;
            // Eight fields: the record name, the list name, the "+" and the five texts of
            // PackageInfo.
            if (f[2] == "+" && f.size() == 8) {
                PackageInfo info;
                std::string* into[] = {&info.name, &info.version, &info.maintainer, &info.description, &info.homepage};
                for (std::size_t i = 0; i < 5; ++i) {
                    auto value = unescaped(f[3 + i]);
                    if (!value)
                        return std::nullopt;
                    *into[i] = std::move(*value);
                }
                package.info = std::move(info);
            } else if (f[2] != "-" || f.size() != 3) {
                // A "+" record with the wrong number of fields ends here too, because its mark
                // isn't "-".
                return std::nullopt;
            }
            cache.packages.push_back(std::move(package));
        } else if (f[0] == "path") {
            PackageOwnerCache::Path path;
            const auto name = f.size() == 3 ? unescaped(f[1]) : std::nullopt;
            if (!name || name->empty() || (*name)[0] != '/')
                return std::nullopt;
            path.path = *name;
            // An empty third field skips the loop and leaves the path without hits.
            for (std::string_view hits = f[2]; !hits.empty();) {
                const std::size_t comma = hits.find(',');
                std::string_view hit = hits.substr(0, comma);
                hits = comma == std::string_view::npos ? std::string_view() : hits.substr(comma + 1);
                // Refuses a trailing comma as in "3,", which would otherwise pass as the single
                // hit 3. An empty hit between two commas fails as a number instead.
                if (comma != std::string_view::npos && hits.empty())
                    return std::nullopt;
                PackageOwnerCache::Hit h;
                if (!hit.empty() && hit.back() == 'u') {
                    h.usrForm = true;
                    hit.remove_suffix(1);
                }
                const auto index = number<std::uint32_t>(hit);
                // Checked against the packages read so far, so a path record placed before its
                // package is refused, and an index that is kept can be used without another check.
                if (!index || *index >= cache.packages.size())
                    return std::nullopt;
                h.package = *index;
                path.hits.push_back(h);
            }
            cache.paths.push_back(std::move(path));
        } else if (f[0] == "end") {
            // The counts at the end tell a whole file from one cut at a line's end.
            if (f.size() != 3 || number<std::size_t>(f[1]) != cache.packages.size() ||
                number<std::size_t>(f[2]) != cache.paths.size() || at != text.size())
                return std::nullopt;
            // A count that is no number is an empty optional, which equals no size, so it was
            // refused above, as was text after this record.
            return cache;
        } else {
            return std::nullopt;
        }
    }
    // The lines ran out before an "end" record, so the text was cut.
    return std::nullopt;
}

} // namespace platform
