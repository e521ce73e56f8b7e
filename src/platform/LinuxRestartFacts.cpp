// The facts of a restart verdict on Linux, read from /proc, /sys, /run and the firmware folder.
#include "platform/RestartFacts.h"

#include "platform/Hex.h"
#include "platform/TextLines.h"
#include "platform/WholeFile.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

/** The whole of a small file (at most `limit` bytes); false where it cannot be read or is larger. */
bool readText(const std::string& path, std::string& text, std::size_t limit = 1 << 20)
{
    return readWholeFile(path, text, limit);
}

// The result is a view into the argument, so it must not outlive that text. Line ends are stripped
// only at the back: " 1\n" becomes "1".
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string firstLine(std::string_view text)
{
    // Without a newline, find gives npos and substr takes the whole text, so a file of one
    // unterminated line works too.
    return std::string(trimmed(text.substr(0, text.find('\n'))));
}

// readlink neither terminates its answer nor says when it was cut. An answer that fills the buffer
// is therefore taken as possibly cut and asked for again with twice the room, from 256 bytes up to
// a last try at 131072.
std::optional<std::string> readLink(const std::string& path)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() > (1u << 16))
            return std::nullopt;
        target.resize(target.size() * 2);
    }
}

// Accepts the text only if all of it is one number that fits the type: "12 kB", an empty text or
// an overflow give nullopt instead of a partial value. from_chars does not take a "0x" prefix
// itself, so base 16 drops it first: "0x2b" gives 43.
template <class Number>
std::optional<Number> number(std::string_view text, int base = 10)
{
    text = trimmed(text);
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X")))
        text.remove_prefix(2);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The caller must have checked that four bytes exist at `at`. Joining single bytes needs no
// alignment and gives the same value on any host byte order; they are read as unsigned so that a
// byte above 0x7f is not sign-extended.
std::uint32_t le32(std::string_view data, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(std::string_view data, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

/** The fields of the first processor of `cpuinfo`. */
struct Processor {
    std::string vendor;
    // Empty where the line is missing or is not a plain number; microcode() names no file unless
    // all three are there.
    std::optional<unsigned> family, model, stepping;
    std::optional<std::uint32_t> microcode;
};

Processor firstProcessor(std::string_view text)
{
    Processor p;
    forEachLine(text, [&](std::string_view line) {
        // Blank lines before the first vendor_id are passed over, since the vendor is still empty
        // then.
        if (trimmed(line).empty())
            return p.vendor.empty();  // a blank after the first processor's block ends it
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return true;
        const std::string_view key = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        // The whole key is compared, so "model name" is not taken for "model".
        if (key == "vendor_id")
            p.vendor = std::string(value);
        else if (key == "cpu family")
            p.family = number<unsigned>(value);
        else if (key == "model")
            p.model = number<unsigned>(value);
        else if (key == "stepping")
            p.stepping = number<unsigned>(value);
        else if (key == "microcode")
            p.microcode = number<std::uint32_t>(value, 16);
        return true;
    });
    return p;
}

/** CPUID leaf 1's EAX for a family, model and stepping as /proc/cpuinfo gives them. */
std::uint32_t cpuSignature(unsigned family, unsigned model, unsigned stepping)
{
    // The base family field has four bits and stops at 15; the rest goes into the extended family.
    // Family 25, model 33, stepping 0 gives base 0xf, extended 0xa, and model 0x21 split into 2
    // and 1: 0x00a20f10.
    const unsigned baseFamily = family > 0xf ? 0xf : family;
    const unsigned extendedFamily = family > 0xf ? family - 0xf : 0;
    return (extendedFamily & 0xff) << 20 | ((model >> 4) & 0xf) << 16 | (baseFamily & 0xf) << 8 | (model & 0xf) << 4 |
           (stepping & 0xf);
}

/** The low byte of `value` as two lower-case hex digits, as the microcode files are named. */
std::string hex2(unsigned value)
{
    const auto byte = static_cast<unsigned char>(value & 0xff);
    return lowerHex(&byte, 1);
}

// The closing slash of each folder matters: "/usr/lib/x" matches, "/usrlocal/x" does not.
bool underSystemFolder(std::string_view path)
{
    for (std::string_view folder : {"/usr/", "/etc/", "/opt/", "/lib/", "/lib32/", "/lib64/", "/libx32/"})
        if (path.starts_with(folder))
            return true;
    return false;
}

} // namespace

// Walks the updates, which lie end to end, and returns the highest revision. At the first header
// that does not fit it stops and keeps what it has found so far, so nullopt means that not even
// the first update was usable.
std::optional<std::uint32_t> intelMicrocodeRevision(std::string_view file)
{
    std::optional<std::uint32_t> best;
    for (std::size_t at = 0; at + 48 <= file.size();) {
        if (le32(file, at) != 1)  // the header version of every update so far
            return best;
        const std::uint32_t revision = le32(file, at + 4);
        std::uint32_t total = le32(file, at + 32);
        if (total == 0)
            total = 2048;  // updates of the first format leave their size out
        // At least 48 bytes per step makes the walk advance and end. Comparing with the bytes
        // left, not with a sum, keeps `at` within the file without overflow.
        if (total < 48 || total > file.size() - at)
            return best;
        if (!best || revision > *best)
            best = revision;
        at += total;
    }
    return best;
}

// Works in two steps: the table at the front turns the processor's signature into a 16-bit id,
// then the sections after it are searched for a patch with that id. The first match gives the
// revision; a signature not in the table gives nullopt.
std::optional<std::uint32_t> amdMicrocodeRevision(std::string_view data, std::uint32_t signature)
{
    constexpr std::uint32_t kMagic = 0x00414d44;
    if (data.size() < 12 || le32(data, 0) != kMagic || le32(data, 4) != 0)
        return std::nullopt;
    const std::uint32_t tableSize = le32(data, 8);
    // The subtraction cannot wrap, because fewer than 12 bytes were turned away above.
    if (tableSize > data.size() - 12)
        return std::nullopt;
    std::optional<std::uint16_t> equivalent;
    // Entries are 16 bytes, and the loop bound leaves out a cut one at the end of the table. A
    // zero signature ends the table early.
    for (std::size_t at = 12; at + 16 <= 12 + std::size_t(tableSize); at += 16) {
        const std::uint32_t cpu = le32(data, at);
        if (cpu == 0)
            break;
        if (cpu == signature) {
            equivalent = le16(data, at + 12);
            break;
        }
    }
    if (!equivalent)
        return std::nullopt;
    // Each section is an 8-byte head, type and size, followed by `size` bytes of body.
    for (std::size_t at = 12 + std::size_t(tableSize); at + 8 <= data.size();) {
        const std::uint32_t type = le32(data, at);
        const std::uint32_t size = le32(data, at + 4);
        if (size > data.size() - at - 8)
            return std::nullopt;
        // The id is two bytes at offset 0x18 of the body, so 0x1a is the smallest body it can be
        // read from; that also covers the revision at offset 4.
        if (type == 1 && size >= 0x1a && le16(data, at + 8 + 0x18) == *equivalent)
            return le32(data, at + 8 + 4);
        // The head is counted as well, so a section of size zero still moves the walk on.
        at += 8 + std::size_t(size);
    }
    return std::nullopt;
}

RestartFactsReader::RestartFactsReader(RestartRoots roots) : roots_(std::move(roots)) {}

// Each fact is read on its own: a file that cannot be read leaves its field unset and does not
// stop the others.
KernelFacts RestartFactsReader::kernel() const
{
    KernelFacts facts;
    std::string text;
    if (readText(roots_.proc + "/sys/kernel/osrelease", text, 4096))
        facts.release = firstLine(text);
    if (readText(roots_.proc + "/version", text, 65536))
        facts.version = firstLine(text);
    const std::string folder = roots_.sys + "/kernel/livepatch";
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // A patch that is loaded but whose `enabled` file does not say 1 is left out.
            if (readText(folder + "/" + name + "/enabled", text, 64) && trimmed(text) == "1")
                facts.livepatches.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting makes two readings of the same state compare equal.
    std::sort(facts.livepatches.begin(), facts.livepatches.end());
    return facts;
}

MicrocodeFacts RestartFactsReader::microcode() const
{
    MicrocodeFacts facts;
    std::string text;
    if (!readText(roots_.proc + "/cpuinfo", text, 8 << 20))
        return facts;
    const Processor cpu = firstProcessor(text);
    // Set before the checks below, so the running revision is reported even where no firmware file
    // can be named.
    facts.running = cpu.microcode;
    if (!cpu.family || !cpu.model || !cpu.stepping)
        return facts;
    if (cpu.vendor == "GenuineIntel") {
        // The file is named by family, model and stepping in hex: 6, 158 and 10 give "06-9e-0a".
        // The path is kept even if reading it fails, and then `installed` stays empty.
        facts.file = roots_.firmware + "/intel-ucode/" + hex2(*cpu.family) + "-" + hex2(*cpu.model) + "-" + hex2(*cpu.stepping);
        if (readText(facts.file, text, 16 << 20))
            facts.installed = intelMicrocodeRevision(text);
    } else if (cpu.vendor == "AuthenticAMD") {
        // From family 0x15 on, each family has its own file: 25 gives "microcode_amd_fam19h.bin",
        // while 16 gives plain "microcode_amd.bin".
        facts.file = roots_.firmware + "/amd-ucode/microcode_amd" +
                     (*cpu.family >= 0x15 ? "_fam" + hex2(*cpu.family) + "h" : std::string()) + ".bin";
        if (readText(facts.file, text, 16 << 20))
            facts.installed = amdMicrocodeRevision(text, cpuSignature(*cpu.family, *cpu.model, *cpu.stepping));
    }
    return facts;
}

// The flag file's existence alone decides `present`; the package list is extra and may be missing.
RebootFlag RestartFactsReader::rebootFlag() const
{
    RebootFlag flag;
    struct stat st {};
    flag.present = ::stat((roots_.run + "/reboot-required").c_str(), &st) == 0;
    std::string text;
    if (flag.present && readText(roots_.run + "/reboot-required.pkgs", text, 1 << 20)) {
        forEachLine(text, [&](std::string_view line) {
            const std::string package(trimmed(line));
            // A package may be listed more than once; the search keeps its first mention and the
            // order of the file.
            if (!package.empty() && std::find(flag.packages.begin(), flag.packages.end(), package) == flag.packages.end())
                flag.packages.push_back(package);
        });
    }
    return flag;
}

// Only an unreadable `stat` file ends the reading early, with `read` still false. Everything after
// it is best effort, as the process may exit or deny access between two reads.
ProcessFacts RestartFactsReader::process(std::uint32_t pid, bool openFiles) const
{
    ProcessFacts facts;
    const std::string dir = roots_.proc + "/" + std::to_string(pid);
    std::string text;
    if (!readText(dir + "/stat", text, 65536))
        return facts;
    facts.read = true;
    // The command name may hold anything, ") (" too: the fields follow its last ')'.
    if (const auto close = text.rfind(')'); close != std::string::npos) {
        std::string_view rest = std::string_view(text).substr(close + 1);
        std::optional<std::uint64_t> ticks;
        // The first field after the name is number 3, and number 22 is the start time in clock
        // ticks since boot. If the line ends sooner, `ticks` stays empty and no start time is set.
        for (int field = 3; field <= 22 && !rest.empty(); ++field) {
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
            const auto space = rest.find(' ');
            const std::string_view value = rest.substr(0, space);
            if (field == 22)
                ticks = number<std::uint64_t>(value);
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space);
        }
        std::string stat;
        if (ticks && readText(roots_.proc + "/stat", stat, 8 << 20)) {
            // The leading newline ties the match to the start of a line; the 7 skipped below are
            // that newline and "btime ".
            if (const auto at = stat.find("\nbtime "); at != std::string::npos) {
                const auto end = stat.find('\n', at + 1);
                if (const auto btime = number<std::uint64_t>(std::string_view(stat).substr(at + 7, end - at - 7))) {
                    const long hz = ::sysconf(_SC_CLK_TCK);
                    // Boot time in seconds plus ticks turned into seconds: btime 1000 and 250
                    // ticks at 100 per second give 1002.5.
                    facts.startedAt = double(*btime) + double(*ticks) / double(hz > 0 ? hz : 100);
                }
            }
        }
    }
    if (readText(dir + "/cgroup", text, 65536))
        facts.cgroup = std::string(cgroupPathOf(text));
    struct stat own {}, its {};
    // Two processes share a mount namespace when these entries have the same inode and device. If
    // either stat fails, the field keeps its default.
    if (::stat((roots_.proc + "/self/ns/mnt").c_str(), &own) == 0 && ::stat((dir + "/ns/mnt").c_str(), &its) == 0)
        facts.otherMountNamespace = own.st_ino != its.st_ino || own.st_dev != its.st_dev;
    if (readText(dir + "/cmdline", text, 1 << 20)) {
        // Each argument ends in a NUL, and empty ones are kept: "a\0\0b\0" gives "a", "" and "b".
        // A last argument without its NUL runs to the end of the text.
        for (std::size_t at = 0; at < text.size();) {
            auto end = text.find('\0', at);
            if (end == std::string::npos)
                end = text.size();
            facts.arguments.push_back(text.substr(at, end - at));
            at = end + 1;
        }
    }
    if (openFiles) {
        const std::string fd = dir + "/fd";
        if (DIR* folder = ::opendir(fd.c_str())) {
            constexpr std::string_view deleted = " (deleted)";
            while (const dirent* entry = ::readdir(folder)) {
                // Descriptors are named by number, so this also skips "." and "..".
                if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                    continue;
                const auto target = readLink(fd + "/" + entry->d_name);
                // The link may be gone by now, if the process closed the descriptor after the
                // folder was listed. The size check makes sure a path remains once the note is cut
                // off.
                if (!target || target->size() <= deleted.size() || !target->ends_with(deleted))
                    continue;
                std::string path = target->substr(0, target->size() - deleted.size());
                if (underSystemFolder(path))
                    facts.deletedOpenFiles.push_back(std::move(path));
            }
            ::closedir(folder);
            // Several descriptors can hold the same file. unique drops only neighbours that are
            // equal, so the sort has to come first.
            std::sort(facts.deletedOpenFiles.begin(), facts.deletedOpenFiles.end());
            facts.deletedOpenFiles.erase(std::unique(facts.deletedOpenFiles.begin(), facts.deletedOpenFiles.end()),
                                         facts.deletedOpenFiles.end());
        }
    }
    return facts;
}

// Two paths are kept apart: `facts.path` is the absolute name as the process knows it, while
// `seen` goes through the process's own root or working folder in /proc and is the one given to
// stat.
std::optional<FileFacts> RestartFactsReader::file(std::uint32_t pid, const std::string& path) const
{
    if (path.empty())
        return std::nullopt;
    const std::string dir = roots_.proc + "/" + std::to_string(pid);
    FileFacts facts;
    std::string seen;
    if (path.front() == '/') {
        facts.path = path;
        seen = dir + "/root" + path;
    } else {
        const auto cwd = readLink(dir + "/cwd");
        if (!cwd)
            return std::nullopt;
        // A working folder "/srv" and "app.conf" give "/srv/app.conf"; the folder "/" already ends
        // in a slash and gets no second one.
        facts.path = *cwd + (cwd->ends_with('/') ? "" : "/") + path;
        seen = dir + "/cwd/" + path;
    }
    struct stat st {};
    if (::stat(seen.c_str(), &st) != 0)
        return std::nullopt;
    facts.regular = S_ISREG(st.st_mode);
    const auto seconds = [](const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
    // The later of the two times counts: a file given an old modification time still gets a new
    // change time.
    facts.changedAt = std::max(seconds(st.st_mtim), seconds(st.st_ctim));
    return facts;
}

std::optional<std::string> RestartFactsReader::containerName(ContainerEngine engine, const std::string& id) const
{
    // An id names a folder: nothing that could climb out of it.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..")
        return std::nullopt;
    std::string text;
    if (engine == ContainerEngine::Docker) {
        if (!readText(roots_.docker + "/containers/" + id + "/config.v2.json", text))
            return std::nullopt;
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        if (doc.HasParseError() || !doc.IsObject())
            return std::nullopt;
        const auto name = doc.FindMember("Name");
        if (name == doc.MemberEnd() || !name->value.IsString())
            return std::nullopt;
        std::string value(name->value.GetString(), name->value.GetStringLength());
        // The stored name may start with a slash: "/web" becomes "web", and a name that is empty
        // after this counts as none.
        if (value.starts_with('/'))
            value.erase(0, 1);
        return value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    if (engine == ContainerEngine::Podman) {
        if (!readText(roots_.podman + "/overlay-containers/containers.json", text))
            return std::nullopt;
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        if (doc.HasParseError() || !doc.IsArray())
            return std::nullopt;
        for (const auto& container : doc.GetArray()) {
            if (!container.IsObject())
                continue;
            const auto cid = container.FindMember("id");
            // The whole id must match, so a shortened one finds nothing.
            if (cid == container.MemberEnd() || !cid->value.IsString() || id != cid->value.GetString())
                continue;
            const auto names = container.FindMember("names");
            // The container was found but has no usable name, so the search ends here. Empty() has
            // to be asked before element 0 is touched.
            if (names == container.MemberEnd() || !names->value.IsArray() || names->value.Empty() ||
                !names->value[0].IsString())
                return std::nullopt;
            return std::string(names->value[0].GetString(), names->value[0].GetStringLength());
        }
    }
    return std::nullopt;
}

// ERANGE means the buffer was too small for the entry, so it is doubled, up to 1 MiB. The name
// found points into that buffer and is copied out before it goes; a user without an entry is shown
// by number.
std::string RestartFactsReader::userName(std::uint32_t uid)
{
    std::string buffer(1024, '\0');
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found && found->pw_name ? std::string(found->pw_name) : std::to_string(uid);
}

} // namespace platform
