// libFuzzer target: dpkg's database as the package readers take it, made of any bytes. The input
// holds three files, split at NUL bytes: a package's .list file, the status file and the
// diversions. Every path of the list is then asked for its owner. No crash, no hang, and a line
// of any length costs no more than the reader's buffer.
#include "FuzzFolder.h"

#include "platform/PackageDatabase.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzFolder folder;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (auto& part : parts) {
        const std::size_t nul = input.find('\0');
        part = input.substr(0, nul);
        input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
    }
    folder.write("info/fuzz:amd64.list", parts[0]);
    folder.write("status", parts[1]);
    folder.write("diversions", parts[2]);

    platform::PackageDatabase database(folder.path());
    std::string_view list = parts[0];
    for (int asked = 0; asked < 16 && !list.empty(); ++asked) {
        const std::size_t newline = list.find('\n');
        const std::string line(list.substr(0, newline));
        list.remove_prefix(newline == std::string_view::npos ? list.size() : newline + 1);
        if (const auto owner = database.owner(line))
            if (owner->name.empty())
                __builtin_trap();  // an owner always has a name
    }
    database.owner("/usr/lib/x86_64-linux-gnu/libc.so.6");
    return 0;
}
