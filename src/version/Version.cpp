/*
 * Reads the version block of a file and decodes it into text fields, for a chosen language and
 * code page. Each setter stores its value, clears the fields and loads them again, and calls the
 * change handler last. A load asks the platform layer for the block's size, fetches the block into
 * a buffer of that size and hands it to the decoder, which combines the numeric header with one
 * string table. The component base class ties lifetimes together: an owner deletes what is still
 * registered with it.
 */
#include "version/Version.h"

#include "platform/VersionBlock.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

// ---- TComponent -----------------------------------------------------------------------

namespace classlib {

// Registers with the owner in order of creation, which the destructor's last-first order rests on.
// With a null owner nobody else deletes the component.
TComponent::TComponent(TComponent* Owner) : FOwner(Owner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    // Owned components go last created first; each is told first that it has no owner any
    // more, so it does not reach back into this half-destroyed list.
    while (!FComponents.empty()) {
        // The list is read afresh in each round, so it may shrink meanwhile: an owned component
        // that deletes a sibling makes that sibling take itself off the list.
        TComponent* owned = FComponents.back();
        FComponents.pop_back();
        owned->FOwner = nullptr;
        delete owned;
    }
    // A component deleted ahead of its owner leaves the owner's list here; otherwise the owner
    // would delete it a second time.
    if (FOwner) {
        auto& siblings = FOwner->FComponents;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

} // namespace classlib

// ---- Languages and code pages ---------------------------------------------------------

namespace {

struct LanguageEntry {
    const char* name;
    std::uint16_t langId;
};

// A row's position is its TLanguage value, so rows must stay in the order of that enumeration.
constexpr std::array<LanguageEntry, languageCount> languages{{
    {"lnArabic", 0x0401}, {"lnBulgarian", 0x0402}, {"lnCatalan", 0x0403},
    {"lnTraditionalChinese", 0x0404}, {"lnCzech", 0x0405}, {"lnDanish", 0x0406},
    {"lnGerman", 0x0407}, {"lnGreek", 0x0408}, {"lnUSEnglish", 0x0409},
    {"lnCastilianSpanish", 0x040A}, {"lnFinnish", 0x040B}, {"lnFrench", 0x040C},
    {"lnHebrew", 0x040D}, {"lnHungarian", 0x040E}, {"lnIcelandic", 0x040F},
    {"lnItalian", 0x0410}, {"lnJapanese", 0x0411}, {"lnKorean", 0x0412}, {"lnDutch", 0x0413},
    {"lnNorwegianBokmal", 0x0414}, {"lnPolish", 0x0415}, {"lnBrazilianPortuguese", 0x0416},
    {"lnRhaetoRomanic", 0x0417}, {"lnRomanian", 0x0418}, {"lnRussian", 0x0419},
    {"lnCroatoSerbian", 0x041A}, {"lnSlovak", 0x041B}, {"lnAlbanian", 0x041C},
    {"lnSwedish", 0x041D}, {"lnThai", 0x041E}, {"lnTurkish", 0x041F}, {"lnUrdu", 0x0420},
    {"lnBahasa", 0x0421}, {"lnSimplifiedChinese", 0x0804}, {"lnSwissGerman", 0x0807},
    {"lnUKEnglish", 0x0809}, {"lnMexicanSpanish", 0x080A}, {"lnBelgianFrench", 0x080C},
    {"lnSwissItalian", 0x0810}, {"lnBelgianDutch", 0x0813}, {"lnNorwegianNynorsk", 0x0814},
    {"lnPortuguese", 0x0816}, {"lnSerboCroatian", 0x081A}, {"lnCanadianFrench", 0x0C0C},
    {"lnSwissFrench", 0x100C},
}};

struct CharacterSetEntry {
    const char* name;
    std::uint16_t codePage;
};

// Indexed by TCharacterSet in the same way, so a new row must go where its enumeration value
// stands.
constexpr std::array<CharacterSetEntry, characterSetCount> characterSets{{
    {"csASCII", 0}, {"csJapan", 932}, {"csKorea", 949}, {"csTaiwan", 950},
    {"csUnicode", 1200}, {"csLatin2", 1250}, {"csCyrillic", 1251}, {"csMultilingual", 1252},
    {"csGreek", 1253}, {"csTurkish", 1254}, {"csHebrew", 1255}, {"csArabic", 1256},
}};

// Each 32-bit half holds two 16-bit parts, high word first: ms 0x00050001 and ls 0x0A280000 give
// "5.1.2600.0".
std::string dotted(std::uint32_t ms, std::uint32_t ls)
{
    return std::to_string(ms >> 16) + '.' + std::to_string(ms & 0xFFFF) + '.' +
           std::to_string(ls >> 16) + '.' + std::to_string(ls & 0xFFFF);
}

// The high word names the base system and the low word the layer on top, as in 0x40004. Just the
// listed pairs are matched whole; another mix, such as 0x10002, gives "Unknown".
const char* fileOSText(std::uint32_t os)
{
    switch (os) {
    case 0x00001: return "Windows 3.0 or later";
    case 0x00002: return "16 bit OS/2 Presentation Manager";
    case 0x00003: return "32 bit OS/2 Presentation Manager";
    case 0x00004: return "32 bit Windows";
    case 0x10000: return "MS-Dos";
    case 0x10001: return "Windows 3.0 or later with MS-Dos";
    case 0x10004: return "32 bit Windows with MS-Dos";
    case 0x20000: return "16 bit OS/2";
    case 0x20002: return "16 bit OS/2 with Presentation Manager";
    case 0x30000: return "32 bit OS/2";
    case 0x30003: return "32 bit OS/2 with Presentation Manager";
    case 0x40000: return "Windows NT";
    case 0x40004: return "Windows NT with 32 bit Windows";
    default: return "Unknown";
    }
}

const char* fileTypeText(std::uint32_t type)
{
    switch (type) {
    case 1: return "Application";
    case 2: return "Dynamic-Link Library";
    case 3: return "Device Driver";
    case 4: return "Font";
    case 5: return "Virtual Device Driver";
    case 7: return "Static-Link Library";
    default: return "Unknown";
    }
}

// Subtypes count from 1, so 1 picks the first text and 10 the last, while 0 and 11 give "Unknown".
// The upper bound is a plain number and must change together with the list.
const char* driverSubTypeText(std::uint32_t subType)
{
    static constexpr const char* texts[] = {"Printer", "Keyboard", "Language", "Display", "Mouse",
                                            "Network", "System", "Installable", "Sound", "Communications"};
    return subType >= 1 && subType <= 10 ? texts[subType - 1] : "Unknown";
}

const char* fontSubTypeText(std::uint32_t subType)
{
    static constexpr const char* texts[] = {"Raster", "Vector", "TrueType"};
    return subType >= 1 && subType <= 3 ? texts[subType - 1] : "Unknown";
}

// The two file types for which a subtype is decoded; the values agree with the cases in
// fileTypeText.
constexpr std::uint32_t vftDriver = 3;
constexpr std::uint32_t vftFont = 4;

} // namespace

// Throws for a value outside the table, so a decode never builds a string table path from a
// made-up id.
std::uint16_t LanguageToLangID(TLanguage Language)
{
    if (Language >= languages.size())
        throw classlib::Exception();
    return languages[Language].langId;
}

std::uint16_t CharacterSetToCodePage(TCharacterSet CharacterSet)
{
    if (CharacterSet >= characterSets.size())
        throw classlib::Exception();
    return characterSets[CharacterSet].codePage;
}

// Unlike LanguageToLangID, this answers an out-of-range value with an empty text instead of an
// exception.
const char* languageName(TLanguage Language)
{
    return Language < languages.size() ? languages[Language].name : "";
}

const char* characterSetName(TCharacterSet CharacterSet)
{
    return CharacterSet < characterSets.size() ? characterSets[CharacterSet].name : "";
}

// ---- TVersionResource -----------------------------------------------------------------

TVersionResource::TVersionResource(classlib::TComponent* Owner)
    : TComponent(Owner), FVersionInfo(std::make_unique<TVersionInfo>())
{
    // The file name, language and character set must be in place before the load below, which
    // reads them. No change is reported for this first load.
    FStoreFileName = false;
    FFileName = platform::ownExecutablePath();
    FLanguage = lnUSEnglish;
    FCharacterSet = csMultilingual;
    LoadVersionInfo();
}

TVersionResource::~TVersionResource() = default;

void TVersionResource::SetFileName(const std::string& Value)
{
    FFileName = Value;
    // The flag is set just when the name differs from the running program's own path.
    FStoreFileName = FFileName != platform::ownExecutablePath();
    LoadVersionInfo();
    Changed();
}

void TVersionResource::SetLanguage(TLanguage Value)
{
    // The raw block is not kept after a load, so another language means reading the file again.
    FLanguage = Value;
    LoadVersionInfo();
    Changed();
}

void TVersionResource::SetCharacterSet(TCharacterSet Value)
{
    FCharacterSet = Value;
    LoadVersionInfo();
    Changed();
}

void TVersionResource::SetPackageDatabase(platform::PackageDatabase* Value)
{
    // The pointer is kept and handed to each later load, so the database must outlive its use
    // here.
    FPackages = Value;
    LoadVersionInfo();
    Changed();
}

void TVersionResource::Changed()
{
    // Runs after the load, so a handler finds the new fields; without a handler nothing happens.
    if (OnChange)
        OnChange(this);
}

void TVersionResource::ClearVersionInfo()
{
    TVersionInfo& v = *FVersionInfo;
    // Each field the decoder can fill must be listed here, or a text from the previous file would
    // survive when the next one lacks it.
    for (std::string* field : {&v.Comment, &v.CompanyName, &v.FileDescription, &v.FileVersion,
                               &v.InternalName, &v.LegalCopyright, &v.LegalTradeMarks,
                               &v.OriginalFileName, &v.PrivateBuild, &v.ProductName,
                               &v.ProductVersion, &v.SpecialBuild, &v.FileOS, &v.FileType,
                               &v.FileSubType})
        field->clear();
}

void TVersionResource::LoadVersionInfo()
{
    ClearVersionInfo();
    const std::uint32_t size = platform::fileVersionInfoSize(FFileName, FPackages);
    // Size 0 leaves the fields cleared, and so does a failed read below.
    if (size == 0)
        return;
    std::vector<std::uint8_t> buffer(size);
    if (platform::fileVersionInfo(FFileName, size, buffer.data(), FPackages))
        DecodeVersionInfo(buffer.data(), size);
}

void TVersionResource::DecodeVersionInfo(const void* Block, std::uint32_t BlockSize)
{
    const void* value = nullptr;
    std::uint32_t length = 0;
    // The root entry is the fixed numeric header. Without it the strings are not looked up either.
    if (!platform::queryVersionValue(Block, BlockSize, "\\", value, length))
        return;
    platform::VsFixedFileInfo fixed;
    // Copied out rather than cast, because the block's bytes need not be aligned for the
    // structure.
    std::memcpy(&fixed, value, sizeof fixed);

    TVersionInfo& v = *FVersionInfo;
    v.FileVersion = dotted(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    v.ProductVersion = dotted(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
    v.FileOS = fileOSText(fixed.dwFileOS);
    v.FileType = fileTypeText(fixed.dwFileType);
    // For other file types the subtype stays empty, which differs from the "Unknown" of an
    // unlisted driver or font subtype.
    if (fixed.dwFileType == vftDriver)
        v.FileSubType = driverSubTypeText(fixed.dwFileSubtype);
    else if (fixed.dwFileType == vftFont)
        v.FileSubType = fontSubTypeText(fixed.dwFileSubtype);

    // Eight hex digits and the terminator: US English (0x0409) with code page 1252 (0x04E4) gives
    // "040904E4", the name of the string table to search.
    char translation[9];
    std::snprintf(translation, sizeof translation, "%04X%04X", unsigned(LanguageToLangID(FLanguage)),
                  unsigned(CharacterSetToCodePage(FCharacterSet)));
    const std::string path = std::string("\\StringFileInfo\\") + translation + "\\";

    // FileVersion is not among these, so it keeps the numeric form from the header. ProductVersion
    // is, so a string in the block replaces the number set above.
    const std::pair<const char*, std::string*> entries[] = {
        {"Comments", &v.Comment},
        {"CompanyName", &v.CompanyName},
        {"FileDescription", &v.FileDescription},
        {"InternalName", &v.InternalName},
        {"LegalCopyright", &v.LegalCopyright},
        {"LegalTradeMarks", &v.LegalTradeMarks},
        {"OriginalFileName", &v.OriginalFileName},
        {"PrivateBuild", &v.PrivateBuild},
        {"ProductName", &v.ProductName},
        {"ProductVersion", &v.ProductVersion},
        {"SpecialBuild", &v.SpecialBuild},
    };
    for (const auto& [name, field] : entries) {
        // The value found is copied into the field as a string, so the field does not depend on
        // the buffer, which is freed after the load. An entry that is not found leaves its field
        // as it was.
        if (platform::queryVersionValue(Block, BlockSize, path + name, value, length))
            *field = static_cast<const char*>(value);
    }
}
