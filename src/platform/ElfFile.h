#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/** What an ELF file says of itself in its headers, its notes and its dynamic section. */
struct ElfFacts {
    enum class Kind : std::uint8_t {
        Other,         ///< a relocatable object, a core file, or anything else
        /** ET_EXEC, or a position-independent program: ET_DYN flagged DF_1_PIE, or (older
         *  links) with an interpreter and no SONAME. */
        Executable,
        /** Any other ET_DYN, including a library that also runs (libc.so.6 has an interpreter). */
        SharedLibrary,
    };
    bool is64 = false;
    bool bigEndian = false;
    Kind kind = Kind::Other;
    /** PT_INTERP's path, empty where there is none. */
    std::string interpreter;
    /** DT_SONAME, empty where there is none (a normal answer). */
    std::string soname;
    /** The GNU build-id note in lower-case hex, empty where there is none. */
    std::string buildId;
};

/**
 * The facts of the ELF file at `path`, read from its headers, notes and dynamic section only
 * (never the whole file). Nothing where the file is not ELF or cannot be read; a malformed
 * offset, count or size leaves the fact it guards empty, never a read out of bounds.
 */
std::optional<ElfFacts> readElfFacts(const std::string& path);

/** The same, of an ELF image held in memory (for tests and the fuzzer). */
std::optional<ElfFacts> parseElfFacts(const unsigned char* data, std::size_t size);

} // namespace platform
