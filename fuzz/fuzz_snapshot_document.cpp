// libFuzzer target: the snapshot document reader on any bytes. It must refuse what is not a
// document with SnapshotFileError and nothing else: no crash, no other exception, no hang.
#include "snapshot/SnapshotFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const SnapshotDocument document = readSnapshotJson(text, "fuzz.json");
        // What was read must write back and read again.
        readSnapshotJson(writeSnapshotJson(document), "again.json");
    } catch (const SnapshotFileError&) {
    }
    return 0;
}
