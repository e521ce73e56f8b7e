/*
 * Checks how TVersionResource turns the version data of a PE file into fifteen text fields. The
 * decoding cases build a version tree, wrap it in a PE image, write that to a temporary file and
 * compare the loaded record with the expected list. The fixed part supplies the file version,
 * system, type and subtype, while language and character set together pick the string table for
 * the texts. Further tests cover unreadable files, reloading and signalling by the setters, values
 * outside the enumerations, the language and code page mappings, and ownership between components.
 */
#include "version/Version.h"

#include "platform/VersionBlock.h"

#include "PeWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

using versiontree::Fixed;
using versiontree::StringTable;
using classlib::Exception;
using classlib::TComponent;

namespace {

// Each version is passed as two 32-bit halves that hold two 16-bit numbers apiece. The defaults
// decode to "32 bit Windows", "Application" and an empty subtype.
Fixed fixedPart(std::uint32_t fileMS, std::uint32_t fileLS, std::uint32_t productMS, std::uint32_t productLS,
                std::uint32_t os = 4, std::uint32_t type = 1, std::uint32_t subtype = 0)
{
    Fixed f;
    f.fileVersionMS = fileMS;
    f.fileVersionLS = fileLS;
    f.productVersionMS = productMS;
    f.productVersionLS = productLS;
    f.fileOS = os;
    f.fileType = type;
    f.fileSubtype = subtype;
    return f;
}

// Decodes to 4.0.1381.4: 0x00040000 gives 4 and 0, and 0x05650004 gives 0x0565 = 1381 and 4.
const Fixed nt4 = fixedPart(0x00040000, 0x05650004, 0x00040000, 0x05650004);

// The FileVersion entry is a decoy: the field must come from the fixed part, so its text appears
// in no expected list. ProductVersion works the other way, and its text "4.0 beta" replaces the
// fixed numbers.
const std::vector<std::pair<std::string, std::string>> fullTable = {
    {"Comments", "A comment"},       {"CompanyName", "Example Ltd"},   {"FileDescription", "Example library"},
    {"InternalName", "EXAMPLE"},     {"LegalCopyright", "(C) Example"}, {"LegalTradeMarks", "Example(TM)"},
    {"OriginalFileName", "EX.DLL"},  {"PrivateBuild", "private"},       {"ProductName", "Example"},
    {"ProductVersion", "4.0 beta"},  {"SpecialBuild", "special"},       {"FileVersion", "text never read"},
};

/** The fifteen fields in declaration order, for comparing whole records. */
std::vector<std::string> fieldsOf(const TVersionInfo& v)
{
    // The expected lists are matched by position. File version is fourth, product version
    // eleventh, and system, type and subtype come last; a change of order here has to be made in
    // those lists too.
    return {v.Comment,      v.CompanyName,      v.FileDescription, v.FileVersion, v.InternalName,
            v.LegalCopyright, v.LegalTradeMarks, v.OriginalFileName, v.PrivateBuild, v.ProductName,
            v.ProductVersion, v.SpecialBuild,   v.FileOS,          v.FileType,    v.FileSubType};
}

// A case without `fixed` builds a tree with no fixed part. `pe32plus` stands last with a default,
// so that cases for PE32 images can leave it out.
struct DecodeCase {
    const char* name;
    std::optional<Fixed> fixed;
    std::vector<StringTable> tables;
    TLanguage language;
    TCharacterSet charset;
    std::vector<std::string> expected;  // the fifteen fields
    bool pe32plus = false;
};

const std::vector<std::string> fullFields = {
    "A comment", "Example Ltd", "Example library", "4.0.1381.4", "EXAMPLE", "(C) Example", "Example(TM)",
    "EX.DLL", "private", "Example", "4.0 beta", "special", "32 bit Windows", "Application", ""};
// The result when no string table fits the chosen language and character set: the texts stay
// empty, and the product version falls back to the numbers of the fixed part.
const std::vector<std::string> fixedOnly = {
    "", "", "", "4.0.1381.4", "", "", "", "", "", "", "4.0.1381.4", "", "32 bit Windows", "Application", ""};

/** Only the fixed part matters: the fields it gives, FileOS, FileType and FileSubType. */
std::vector<std::string> fromFixed(const std::string& file, const std::string& product, const std::string& os,
                                   const std::string& type, const std::string& subtype = "")
{
    return {"", "", "", file, "", "", "", "", "", "", product, "", os, type, subtype};
}

// With no string tables, both versions come from the numbers. Only drivers and fonts get a subtype
// text, and a value not known for them reads "Unknown": driver subtype 11 gives "Unknown", while a
// static library with subtype 3 gives an empty field.
DecodeCase fixedCase(const char* name, Fixed f, std::vector<std::string> expected)
{
    return {name, f, {}, lnUSEnglish, csMultilingual, std::move(expected)};
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, FillsTheFifteenFields)
{
    const DecodeCase& c = GetParam();
    // The pointer refers into the test parameter, which outlives the call; null asks for a tree
    // without a fixed part.
    const auto tree = versiontree::versionInfo(c.fixed ? &*c.fixed : nullptr, c.tables);
    // The resource is stored under language 0409 in every case, also the German ones, so it is the
    // name of the string table that decides, not the resource's language. The object must live
    // until the fields are compared, because its destructor deletes the file.
    pewriter::TempFile file(pewriter::withVersion(tree, c.pe32plus));
    TVersionResource vr;
    vr.SetLanguage(c.language);
    vr.SetCharacterSet(c.charset);
    // Every setter reloads, so the two before this one still read the test's own executable. This
    // call loads the prepared file with both choices in place.
    vr.SetFileName(file.path());
    EXPECT_EQ(fieldsOf(*vr.VersionInfo()), c.expected);
}

// A table's name is the language ID followed by the code page, both as four hex digits:
// lnUSEnglish with csMultilingual is 0409 and 1252 = 04E4, lnGerman with csUnicode is 0407 and
// 1200 = 04B0. There is no fallback to another table, so 040904B0 read as csMultilingual gives
// only the fixed fields. Letter case matters neither in table names nor in entry names. An entry
// that is present but empty still counts, so an empty ProductVersion replaces the numbers. Without
// a fixed part even a matching table is ignored.
INSTANTIATE_TEST_SUITE_P(
    Version, Decoding,
    ::testing::Values(
        DecodeCase{"table_040904E4_with_defaults", nt4, {{"040904E4", fullTable}}, lnUSEnglish, csMultilingual, fullFields},
        DecodeCase{"pe32plus_image", nt4, {{"040904E4", fullTable}}, lnUSEnglish, csMultilingual, fullFields, true},
        DecodeCase{"texts_beyond_ascii_as_utf8", nt4,
                   {{"040904E4", {{"CompanyName", "M\u00fcller & S\u00f6hne"}, {"ProductName", "\u00c9t\u00e9 \u20ac"}}}},
                   lnUSEnglish, csMultilingual,
                   {"", "M\u00fcller & S\u00f6hne", "", "4.0.1381.4", "", "", "", "", "", "\u00c9t\u00e9 \u20ac",
                    "4.0.1381.4", "", "32 bit Windows", "Application", ""}},
        DecodeCase{"table_only_under_040904B0", nt4, {{"040904B0", fullTable}}, lnUSEnglish, csMultilingual, fixedOnly},
        DecodeCase{"table_040904B0_read_as_unicode", nt4, {{"040904B0", fullTable}}, lnUSEnglish, csUnicode, fullFields},
        DecodeCase{"table_040704B0_read_as_german_unicode", nt4, {{"040704B0", fullTable}}, lnGerman, csUnicode, fullFields},
        DecodeCase{"german_table_not_read_as_english", nt4, {{"040704B0", fullTable}}, lnUSEnglish, csUnicode, fixedOnly},
        DecodeCase{"two_tables_defaults_take_040904E4", nt4,
                   {{"040704B0", {{"CompanyName", "Beispiel GmbH"}}}, {"040904E4", {{"CompanyName", "Example Ltd"}}}},
                   lnUSEnglish, csMultilingual,
                   {"", "Example Ltd", "", "4.0.1381.4", "", "", "", "", "", "", "4.0.1381.4", "", "32 bit Windows", "Application", ""}},
        DecodeCase{"two_tables_german_takes_040704B0", nt4,
                   {{"040904E4", {{"CompanyName", "Example Ltd"}}}, {"040704B0", {{"CompanyName", "Beispiel GmbH"}}}},
                   lnGerman, csUnicode,
                   {"", "Beispiel GmbH", "", "4.0.1381.4", "", "", "", "", "", "", "4.0.1381.4", "", "32 bit Windows", "Application", ""}},
        DecodeCase{"entries_in_other_letter_case", nt4,
                   {{"040904e4", {{"LegalTrademarks", "TM"}, {"OriginalFilename", "EX.DLL"}, {"COMPANYNAME", "Upper"}}}},
                   lnUSEnglish, csMultilingual,
                   {"", "Upper", "", "4.0.1381.4", "", "", "TM", "EX.DLL", "", "", "4.0.1381.4", "", "32 bit Windows", "Application", ""}},
        DecodeCase{"no_fixed_part_leaves_everything_empty", std::nullopt, {{"040904E4", fullTable}}, lnUSEnglish,
                   csMultilingual, std::vector<std::string>(15)},
        DecodeCase{"empty_product_version_entry_replaces_the_numbers", nt4, {{"040904E4", {{"ProductVersion", ""}}}},
                   lnUSEnglish, csMultilingual, fromFixed("4.0.1381.4", "", "32 bit Windows", "Application")},
        DecodeCase{"ascii_code_page_reads_04090000", nt4, {{"04090000", {{"ProductName", "Plain"}}}}, lnUSEnglish, csASCII,
                   {"", "", "", "4.0.1381.4", "", "", "", "", "", "Plain", "4.0.1381.4", "", "32 bit Windows", "Application", ""}},
        fixedCase("words_of_65535", fixedPart(0xFFFFFFFF, 0xFFFF0000, 0x0000FFFF, 0xFFFFFFFF),
                  fromFixed("65535.65535.65535.0", "0.65535.65535.65535", "32 bit Windows", "Application")),
        fixedCase("all_zero_fixed_part", fixedPart(0, 0, 0, 0, 0, 0, 0), fromFixed("0.0.0.0", "0.0.0.0", "Unknown", "Unknown")),
        fixedCase("os_nt_with_windows32", fixedPart(0, 0, 0, 0, 0x40004, 2),
                  fromFixed("0.0.0.0", "0.0.0.0", "Windows NT with 32 bit Windows", "Dynamic-Link Library")),
        fixedCase("os_not_in_table", fixedPart(0, 0, 0, 0, 0x40001, 6), fromFixed("0.0.0.0", "0.0.0.0", "Unknown", "Unknown")),
        fixedCase("os_dos_windows16", fixedPart(0, 0, 0, 0, 0x10001, 5),
                  fromFixed("0.0.0.0", "0.0.0.0", "Windows 3.0 or later with MS-Dos", "Virtual Device Driver")),
        fixedCase("driver_subtype_0", fixedPart(0, 0, 0, 0, 4, 3, 0), fromFixed("0.0.0.0", "0.0.0.0", "32 bit Windows", "Device Driver", "Unknown")),
        fixedCase("driver_subtype_11", fixedPart(0, 0, 0, 0, 4, 3, 11), fromFixed("0.0.0.0", "0.0.0.0", "32 bit Windows", "Device Driver", "Unknown")),
        fixedCase("driver_display", fixedPart(0, 0, 0, 0, 4, 3, 4), fromFixed("0.0.0.0", "0.0.0.0", "32 bit Windows", "Device Driver", "Display")),
        fixedCase("driver_communications", fixedPart(0, 0, 0, 0, 4, 3, 10),
                  fromFixed("0.0.0.0", "0.0.0.0", "32 bit Windows", "Device Driver", "Communications")),
        fixedCase("font_truetype", fixedPart(0, 0, 0, 0, 4, 4, 3), fromFixed("0.0.0.0", "0.0.0.0", "32 bit Windows", "Font", "TrueType")),
        fixedCase("font_subtype_4", fixedPart(0, 0, 0, 0, 4, 4, 4), fromFixed("0.0.0.0", "0.0.0.0", "32 bit Windows", "Font", "Unknown")),
        fixedCase("static_library_has_no_subtype", fixedPart(0, 0, 0, 0, 4, 7, 3),
                  fromFixed("0.0.0.0", "0.0.0.0", "32 bit Windows", "Static-Link Library"))),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Version, FilesWithoutVersionInformationLeaveFieldsEmpty)
{
    // Starts with the MZ signature but ends after six bytes, long before offset 0x3C, where the
    // position of the PE header is kept.
    pewriter::TempFile garbage(std::vector<std::uint8_t>{'M', 'Z', 0, 1, 2, 3});
    for (const std::string& path : {std::string("/usr/bin/ldd"), std::string("/nonexistent/file"), std::string("/tmp"),
                                   std::string(""), garbage.path()}) {
        TVersionResource vr;
        int changes = 0;
        // Attached after construction, so the load done by the constructor is not counted. That
        // load also fills the record from the own executable, which means the empty fields below
        // show that a failed load clears earlier values.
        vr.OnChange = [&](TComponent*) { ++changes; };
        vr.SetFileName(path);
        EXPECT_EQ(fieldsOf(*vr.VersionInfo()), std::vector<std::string>(15)) << path;
        // A load that finds nothing still signals, and does so once.
        EXPECT_EQ(changes, 1) << path;
    }
}

TEST(Version, ConstructorReadsOwnExecutable)
{
    TVersionResource vr;
    EXPECT_EQ(vr.FileName(), platform::ownExecutablePath());
    EXPECT_FALSE(vr.StoreFileName());
    EXPECT_EQ(vr.Language(), lnUSEnglish);
    EXPECT_EQ(vr.CharacterSet(), csMultilingual);
    const TVersionInfo& v = *vr.VersionInfo();
    // The file version is formatted from numbers, whereas the product version is stored text,
    // hence its leading zeros. These values mirror the program's own version data and have to
    // change with it.
    EXPECT_EQ(fieldsOf(v), (std::vector<std::string>{"", "Tessaly developers", "DLL usage viewer.", "1.0.0.0", "TESSALY",
                                                     "Copyright (C) 2026 Tessaly developers", "", "TESSALY.EXE", "No",
                                                     "Tessaly", "01.00.00.00", "No", "32 bit Windows", "Application", ""}));
}

TEST(Version, EverySetterReloadsAndSignalsEvenUnchanged)
{
    pewriter::TempFile file(pewriter::withVersion(versiontree::versionInfo(&nt4, {{"040904E4", fullTable}})));
    TVersionResource vr;
    const TVersionInfo* info = vr.VersionInfo();
    std::vector<TComponent*> senders;
    std::vector<std::string> companies;
    // The handler reads the record while it is being called, which proves that the new values are
    // in place before the signal goes out.
    vr.OnChange = [&](TComponent* sender) {
        senders.push_back(sender);
        companies.push_back(vr.VersionInfo()->CompanyName);
    };
    vr.SetFileName(file.path());
    vr.SetFileName(file.path());
    vr.SetLanguage(lnUSEnglish);
    // German with csMultilingual asks for table 040704E4, which the file lacks, so the company is
    // empty here and after the next call too. Going back to English finds 040904E4 again.
    vr.SetLanguage(lnGerman);
    vr.SetCharacterSet(csMultilingual);
    vr.SetLanguage(lnUSEnglish);
    EXPECT_EQ(senders, std::vector<TComponent*>(6, &vr));
    EXPECT_EQ(companies, (std::vector<std::string>{"Example Ltd", "Example Ltd", "Example Ltd", "", "", "Example Ltd"}));
    // Reloading refills the same record, so a pointer from VersionInfo() stays usable across the
    // setters.
    EXPECT_EQ(vr.VersionInfo(), info);
}

TEST(Version, StoreFileNameOnlyForOtherPaths)
{
    const std::string own = platform::ownExecutablePath();
    std::string otherCase = own;
    // Takes unsigned char because std::toupper is undefined for negative values, which a plain
    // char may hold.
    std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(), [](unsigned char c) { return std::toupper(c); });
    // A path without lower-case letters would come out unchanged and make the upper-case entry
    // below meaningless.
    ASSERT_NE(otherCase, own);
    TVersionResource vr;
    // The comparison is literal: a different letter case, a trailing slash or an empty name all
    // count as another path. The own path appears again at the end to show that the answer follows
    // the current name and does not stick.
    const std::pair<std::string, bool> cases[] = {
        {"/bin/true", true}, {own, false}, {otherCase, true}, {own + "/", true}, {"", true}, {own, false}};
    for (const auto& [path, stored] : cases) {
        vr.SetFileName(path);
        EXPECT_EQ(vr.StoreFileName(), stored) << path;
    }
}

TEST(Version, OutOfRangeValuesRaiseAndKeepTheFixedPart)
{
    pewriter::TempFile file(pewriter::withVersion(versiontree::versionInfo(&nt4, {{"040904E4", fullTable}})));
    TVersionResource vr;
    vr.SetFileName(file.path());
    int changes = 0;
    vr.OnChange = [&](TComponent*) { ++changes; };
    // Expects an Exception with an empty message and then checks what is left: the fields of the
    // fixed part are already filled, the texts are not. This places the raise after the fixed part
    // and before the string table.
    auto expectRaised = [&](auto set) {
        try {
            set();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "");
        }
        EXPECT_EQ(fieldsOf(*vr.VersionInfo()), fixedOnly);
    };
    // languageCount is one past the last language, the smallest value out of range.
    expectRaised([&] { vr.SetLanguage(static_cast<TLanguage>(languageCount)); });
    // Restores a valid language, so that the next raise is due to the character set alone.
    vr.SetLanguage(lnUSEnglish);
    expectRaised([&] { vr.SetCharacterSet(static_cast<TCharacterSet>(0xFF)); });
    // The one signal comes from the valid SetLanguage between the two failures; a setter that
    // raises does not signal.
    EXPECT_EQ(changes, 1);
}

TEST(Version, LanguagesAndCodePages)
{
    // The low ten bits of a language ID hold the language and the bits above them the variant:
    // 0x0C0C and 0x100C are both French (0x0C), as variants 3 and 4.
    const std::pair<TLanguage, std::uint16_t> languages[] = {
        {lnArabic, 0x0401}, {lnUSEnglish, 0x0409}, {lnUrdu, 0x0420}, {lnBahasa, 0x0421},
        {lnSimplifiedChinese, 0x0804}, {lnSerboCroatian, 0x081A}, {lnCanadianFrench, 0x0C0C}, {lnSwissFrench, 0x100C}};
    for (const auto& [language, id] : languages)
        EXPECT_EQ(LanguageToLangID(language), id) << languageName(language);
    std::set<std::uint16_t> ids;
    // Relies on the languages being numbered from 0 without gaps. The set drops repeats, so the 45
    // below counts distinct IDs.
    for (int i = 0; i < languageCount; ++i)
        ids.insert(LanguageToLangID(TLanguage(i)));
    EXPECT_EQ(ids.size(), 45u);
    const std::pair<TCharacterSet, std::uint16_t> pages[] = {
        {csASCII, 0}, {csJapan, 932}, {csUnicode, 1200}, {csMultilingual, 1252}, {csArabic, 1256}};
    for (const auto& [set, page] : pages)
        EXPECT_EQ(CharacterSetToCodePage(set), page) << characterSetName(set);
    EXPECT_EQ(characterSetCount, 12);
    EXPECT_STREQ(languageName(lnGerman), "lnGerman");
}

TEST(Version, OwnerFreesWhatItOwns)
{
    int destroyed = 0;
    // Counts through a reference to a variable outside, because the objects are gone by the time
    // the count is read.
    struct Probe : TComponent {
        Probe(TComponent* owner, int& counter) : TComponent(owner), counter_(counter) {}
        ~Probe() override { ++counter_; }
        int& counter_;
    };
    {
        // Lives in an inner block so that its destructor has run before the final count.
        TComponent owner(nullptr);
        new Probe(&owner, destroyed);
        auto* early = new Probe(&owner, destroyed);
        auto* vr = new TVersionResource(&owner);
        ASSERT_EQ(owner.Components().size(), 3u);
        delete early;  // leaves its owner, which must not free it again
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(owner.Components().size(), 2u);
        EXPECT_EQ(vr->Owner(), &owner);
    }
    // One probe was deleted by hand and one by the owner; freeing `early` twice would give 3. The
    // TVersionResource is owned as well but has no counter.
    EXPECT_EQ(destroyed, 2);
}

} // namespace
