#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FileProvenance;
class PackageDatabase;

/**
 * The version blocks of files: what the version reader asks of the platform.
 *
 * A version block is the VS_VERSIONINFO tree of a file: the RT_VERSION resource (type 16,
 * name 1 or else the first name, language 0409 or else the first) of a PE32 or PE32+ image,
 * or the contents of an ELF section named ".tessaly_version" (Tessaly's own executables
 * carry one). Every offset, size and count read from a file is checked against the file;
 * a file that is missing, not a regular file, malformed, or without a block has none.
 *
 * Any other ELF file gets a block built from its provenance (provenanceVersionBlock()): its
 * package (from the database the caller gives; none without one), SONAME and build-id, under language 0409 and code page 04E4, so that Linux libraries
 * show real facts. Only the file functions build one; the in-memory search does not.
 *
 * The buffer filled by fileVersionInfo() is not the file's raw tree but its parsed form,
 * laid out by this layer: the tree's nodes with their keys in UTF-8 and their string values
 * already converted from UTF-16LE to NUL-terminated UTF-8, so that queryVersionValue() can
 * return pointers into the caller's buffer without any storage of its own. Its layout is
 * private to this layer; callers only pass it back to queryVersionValue().
 *
 * Call order: fileVersionInfoSize(), then a buffer of exactly that size for fileVersionInfo(),
 * then any number of queryVersionValue() calls on that buffer.
 */

/** The fixed part of a version block, as the query of "\" returns it (4-byte aligned). */
struct VsFixedFileInfo {
    std::uint32_t dwSignature;  // 0xFEEF04BD
    std::uint32_t dwStrucVersion;
    std::uint32_t dwFileVersionMS;
    std::uint32_t dwFileVersionLS;
    std::uint32_t dwProductVersionMS;
    std::uint32_t dwProductVersionLS;
    std::uint32_t dwFileFlagsMask;
    std::uint32_t dwFileFlags;
    std::uint32_t dwFileOS;
    std::uint32_t dwFileType;
    std::uint32_t dwFileSubtype;
    std::uint32_t dwFileDateMS;
    std::uint32_t dwFileDateLS;
};
static_assert(sizeof(VsFixedFileInfo) == 52);

inline constexpr std::uint32_t fixedFileInfoSignature = 0xFEEF04BD;
/** The name of the ELF section that carries a version block. */
inline constexpr std::string_view elfVersionSectionName = ".tessaly_version";

/**
 * The size of the buffer that fileVersionInfo() needs for `fileName`'s version block; 0 when
 * the file has none, does not exist, is no regular file or cannot be read. Reads only the
 * file's headers, directories and the block itself.
 */
std::uint32_t fileVersionInfoSize(const std::string& fileName, PackageDatabase* packages = nullptr);

/**
 * Reads `fileName`'s version block into `buffer` of `size` bytes, the size that
 * fileVersionInfoSize() gave. False when the file has no block any more or its block
 * no longer fits (the file changed in between); the buffer's contents are then unspecified.
 */
bool fileVersionInfo(const std::string& fileName, std::uint32_t size, void* buffer, PackageDatabase* packages = nullptr);

/**
 * Looks up a path in a block filled by fileVersionInfo() (or parseVersionBlockFromImage()).
 * The path's parts are separated by "\" and matched in full, without regard to letter case.
 * "\" gives the VsFixedFileInfo (only when its signature is right), "\VarFileInfo\Translation"
 * the raw bytes of that value, and a string entry such as "\StringFileInfo\040904E4\CompanyName"
 * its NUL-terminated UTF-8 text ("" for an entry with an empty text).
 *
 * @param value   set to the value inside `block` on success.
 * @param length  set to the value's length in bytes, without the terminating NUL of a text.
 * @return false when the path names no value or the block is not a valid one.
 */
bool queryVersionValue(const void* block, std::uint32_t blockSize, std::string_view subBlock,
                       const void*& value, std::uint32_t& length);

/**
 * The in-memory form of the search: finds the version block in a whole file image held in
 * memory, as fileVersionInfo() does in a file, and puts its parsed form into `block`.
 * @return false (and `block` empty) when the image carries no valid block.
 */
bool parseVersionBlockFromImage(const std::uint8_t* data, std::size_t size,
                                std::vector<std::uint8_t>& block);

/**
 * Parses a raw VS_VERSIONINFO tree (as stored in a resource or section) into the form that
 * queryVersionValue() reads. @return false (and `block` empty) when `raw` is not a valid tree.
 */
bool parseVersionTree(const std::uint8_t* raw, std::size_t size, std::vector<std::uint8_t>& block);

/**
 * The parsed block of an ELF file without a block of its own, built from its provenance:
 * the fixed part's file version from the numbers after ".so." in the real file name, else from
 * the package's upstream version; its product version from the upstream version; operating
 * system 0 (unknown) and type application or DLL. Under 040904E4: CompanyName (the maintainer),
 * FileDescription, ProductName (the package with its architecture), ProductVersion (the full
 * version), InternalName (the SONAME), OriginalFilename (the real name), an empty
 * LegalCopyright, and Comments ("Build ID " and the id, and whether debug symbols are installed).
 * Entries without a fact are left out; the fixed part is always there.
 */
void provenanceVersionBlock(const FileProvenance& provenance, std::vector<std::uint8_t>& block);

/** The first four runs of decimal digits of `text` as a version's four numbers, missing ones 0,
 *  each held to 65535: "libz.so.1.2.13" after ".so." gives 1, 2, 13, 0. */
std::array<std::uint16_t, 4> versionNumbers(std::string_view text);

/**
 * Why `fileName` cannot be read as a file: "" when it is a readable regular file, else a short
 * text such as "No such file or directory", "Permission denied" or "Is a directory".
 */
std::string fileReadError(const std::string& fileName);

/** The resolved path of the running program's executable file ("" when it cannot be read). */
std::string ownExecutablePath();

} // namespace platform
