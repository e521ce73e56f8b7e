#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
class PackageDatabase;
}

/**
 * The version reader: TVersionResource reads the version resource of one file (program,
 * library, driver or font) and decodes it into the fifteen texts of TVersionInfo.
 */

/** Stand-ins of the class library that the version reader was written against. */
namespace classlib {

/** The general exception of the class library; raised with an empty message where the
 *  version reader meets a language or character set outside its enumeration. */
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message = {}) : std::runtime_error(message) {}
};

/**
 * Base of owned components. An owner frees the components it owns when it is destroyed;
 * a component destroyed first leaves its owner's list, so nothing is freed twice.
 */
class TComponent {
public:
    explicit TComponent(TComponent* Owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    /** The components this one owns, in order of creation. */
    const std::vector<TComponent*>& Components() const { return FComponents; }

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

/** Base of streamable objects. */
class TPersistent {
public:
    virtual ~TPersistent() = default;
};

using TNotifyEvent = std::function<void(TComponent* Sender)>;

} // namespace classlib

/** The languages of a string table; LanguageToLangID() gives each one's LANGID. */
enum TLanguage : std::uint8_t {
    lnArabic, lnBulgarian, lnCatalan, lnTraditionalChinese, lnCzech, lnDanish, lnGerman, lnGreek,
    lnUSEnglish, lnCastilianSpanish, lnFinnish, lnFrench, lnHebrew, lnHungarian, lnIcelandic,
    lnItalian, lnJapanese, lnKorean, lnDutch, lnNorwegianBokmal, lnPolish, lnBrazilianPortuguese,
    lnRhaetoRomanic, lnRomanian, lnRussian, lnCroatoSerbian, lnSlovak, lnAlbanian, lnSwedish,
    lnThai, lnTurkish, lnUrdu, lnBahasa, lnSimplifiedChinese, lnSwissGerman, lnUKEnglish,
    lnMexicanSpanish, lnBelgianFrench, lnSwissItalian, lnBelgianDutch, lnNorwegianNynorsk,
    lnPortuguese, lnSerboCroatian, lnCanadianFrench, lnSwissFrench
};

/** The code pages of a string table; CharacterSetToCodePage() gives each one's number. */
enum TCharacterSet : std::uint8_t {
    csASCII, csJapan, csKorea, csTaiwan, csUnicode, csLatin2, csCyrillic, csMultilingual,
    csGreek, csTurkish, csHebrew, csArabic
};

inline constexpr int languageCount = lnSwissFrench + 1;
inline constexpr int characterSetCount = csArabic + 1;

/** The LANGID of a language. @throws Exception (empty message) for a value outside TLanguage. */
std::uint16_t LanguageToLangID(TLanguage Language);
/** The code page of a character set. @throws Exception (empty message) outside TCharacterSet. */
std::uint16_t CharacterSetToCodePage(TCharacterSet CharacterSet);
/** The enumeration name of a language ("lnGerman"), or "" outside TLanguage. */
const char* languageName(TLanguage Language);
/** The enumeration name of a character set ("csUnicode"), or "" outside TCharacterSet. */
const char* characterSetName(TCharacterSet CharacterSet);

/** The fifteen decoded texts of one version resource; a new object has all of them empty. */
class TVersionInfo : public classlib::TPersistent {
public:
    std::string Comment, CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
        LegalTradeMarks, OriginalFileName, PrivateBuild, ProductName, ProductVersion,
        SpecialBuild, FileOS, FileType, FileSubType;
};

/**
 * Reads one file's version resource into VersionInfo(). The constructor reads the running
 * program's own executable under lnUSEnglish and csMultilingual without calling OnChange;
 * each setter stores its value, reloads and then calls OnChange (also for an unchanged value).
 * A file without version information leaves all fifteen texts empty, quietly. An ELF file
 * without a block of its own names its package only where a package database was given.
 */
class TVersionResource : public classlib::TComponent {
public:
    explicit TVersionResource(classlib::TComponent* Owner = nullptr);
    ~TVersionResource() override;

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value);
    TLanguage Language() const { return FLanguage; }
    /** @throws Exception for a value outside TLanguage, after the fixed part has been decoded. */
    void SetLanguage(TLanguage Value);
    TCharacterSet CharacterSet() const { return FCharacterSet; }
    /** @throws Exception for a value outside TCharacterSet, after the fixed part has been decoded. */
    void SetCharacterSet(TCharacterSet Value);
    /** Where the packages of ELF files are looked up; none (the default) names no package. Not owned. */
    platform::PackageDatabase* PackageDatabase() const { return FPackages; }
    void SetPackageDatabase(platform::PackageDatabase* Value);
    /** Owned by the component; the same object across reloads. */
    TVersionInfo* VersionInfo() const { return FVersionInfo.get(); }
    /** True while FileName() differs, byte for byte, from the running program's own path. */
    bool StoreFileName() const { return FStoreFileName; }

    classlib::TNotifyEvent OnChange;

private:
    void ClearVersionInfo();
    void LoadVersionInfo();
    void DecodeVersionInfo(const void* Block, std::uint32_t BlockSize);
    void Changed();

    bool FStoreFileName = false;
    std::string FFileName;
    TLanguage FLanguage = lnUSEnglish;
    TCharacterSet FCharacterSet = csMultilingual;
    platform::PackageDatabase* FPackages = nullptr;
    std::unique_ptr<TVersionInfo> FVersionInfo;
};
