#include "platform/PackageChecksums.h"

#include "platform/PackageDatabase.h"
#include "platform/TextLines.h"
#include "platform/WholeFile.h"

#include <string_view>
#include <utility>

namespace platform {

namespace {

/** The largest list of checksums read: a package's real one is far below it. */
constexpr std::size_t kLargestSums = std::size_t(64) << 20;

bool readWhole(const std::string& path, std::string& text)
{
    return readWholeFile(path, text, kLargestSums);
}

bool isHexDigest(std::string_view text)
{
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

PackageChecksums::PackageChecksums(std::string root) : root_(std::move(root)) {}

const PackageChecksums::Sums& PackageChecksums::sums(const std::string& package)
{
    const auto tried = packages_.try_emplace(package);
    Sums& kept = tried.first->second;
    if (!tried.second)
        return kept;
    // A package of one architecture keeps its lists under NAME:ARCH, an "all" one under NAME;
    // older databases name both without the architecture.
    std::string text;
    const auto colon = package.find(':');
    if (package.find('/') != std::string::npos ||
        (!readWhole(root_ + "/info/" + package + ".md5sums", text) &&
         (colon == std::string::npos || !readWhole(root_ + "/info/" + package.substr(0, colon) + ".md5sums", text))))
        return kept;
    forEachLine(text, [&](std::string_view line) {
        // "<32 hex digits>  <path without its leading slash>"
        if (line.size() < 35 || !isHexDigest(line.substr(0, 32)) || line[32] != ' ')
            return;
        std::string_view file = line.substr(33);
        if (!file.empty() && file.front() == ' ')
            file.remove_prefix(1);
        if (file.empty())
            return;
        const std::string path = "/" + std::string(file);
        kept.emplace(std::string(mergedUsrSpelling(path)), std::string(line.substr(0, 32)));
    });
    return kept;
}

std::optional<std::string> PackageChecksums::md5(const std::string& package, const std::string& path)
{
    const std::lock_guard guard(lock_);
    const Sums& list = sums(package);
    const auto it = list.find(std::string(mergedUsrSpelling(path)));
    if (it == list.end())
        return std::nullopt;
    return it->second;
}

} // namespace platform
