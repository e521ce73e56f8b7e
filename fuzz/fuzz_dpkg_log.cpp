// libFuzzer target: dpkg's log made of any bytes, as the upgrade times are read from it. No
// crash, no hang, and a line of any length costs no more than the reader's buffer.
#include "FuzzFolder.h"

#include "platform/DpkgLog.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzFolder folder;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is also the rotated log, so that both files are read and the newer wins.
    folder.write("dpkg.log.1", input.substr(0, input.find('\n')));
    folder.write("dpkg.log", input);
    platform::DpkgLog log(folder.path());
    for (const char* package : {"libc6", "libc6:amd64", "libssl3:amd64", ":", ""})
        log.upgradedAt(package);
    return 0;
}
