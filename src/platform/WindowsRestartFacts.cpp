#include "platform/RestartFacts.h"

// Windows keeps none of the facts that the restart verdict reads (a kernel package, microcode
// files, cgroups, a reboot flag file): every question is answered as one whose facts cannot be
// read, as Linux answers where they are missing. The windows never offer the verdict there
// (tellsModuleStates() is false); this keeps the judge's one code path whole.

namespace platform {

RestartFactsReader::RestartFactsReader(RestartRoots roots) : roots_(std::move(roots)) {}

KernelFacts RestartFactsReader::kernel() const
{
    return {};
}

MicrocodeFacts RestartFactsReader::microcode() const
{
    return {};
}

RebootFlag RestartFactsReader::rebootFlag() const
{
    return {};
}

ProcessFacts RestartFactsReader::process(std::uint32_t, bool) const
{
    return {};
}

std::optional<FileFacts> RestartFactsReader::file(std::uint32_t, const std::string&) const
{
    return std::nullopt;
}

std::optional<std::string> RestartFactsReader::containerName(ContainerEngine, const std::string&) const
{
    return std::nullopt;
}

std::string RestartFactsReader::userName(std::uint32_t uid)
{
    return std::to_string(uid);
}

} // namespace platform
