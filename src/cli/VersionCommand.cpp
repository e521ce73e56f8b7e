// tessaly-cli version: the fifteen version fields of files, as the details dialog reads them.
#include "cli/Commands.h"

#include "platform/KeyCompare.h"
#include "platform/Provenance.h"
#include "platform/VersionBlock.h"
#include "snapshot/ConsoleText.h"
#include "snapshot/JsonWriter.h"
#include "version/Version.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Language and charset stay as typed here; the callback turns them into enumeration values, so a
// bad one can be reported with the user's own text.
struct Options {
    std::vector<std::string> files;
    std::string language, charset;
    bool json = false;
};

/** A hexadecimal number of one to four digits, with or without "0x". */
std::optional<std::uint16_t> hexWord(std::string_view text)
{
    // std::from_chars does not accept a "0x" prefix in base 16, so it is taken off first. A bare
    // "0x" is too short to be stripped and fails below, where parsing stops at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    unsigned value = 0;
    // The length is limited after the prefix is gone: "0x0407" passes as "0407", while "12345" is
    // refused. Four digits reach 0xFFFF at most, so the cast at the end loses nothing.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The second test demands that the whole text was used: "04G7" stops at the "G" and is refused
    // instead of being read as 4.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return std::uint16_t(value);
}

/** The enumeration value that `text` names, by its name in any letter case or by its number. */
template <class Enum, class Name, class Number>
std::optional<Enum> parseEnum(const std::string& text, int count, Name name, Number number)
{
    // Names are tried before numbers, both sides folded to upper case, so "lngerman" finds
    // lnGerman. The loops turn 0 to count - 1 into enumeration values, which requires the
    // enumerators to run from 0 without gaps.
    const std::string folded = platform::upperCaseAscii(text);
    for (int i = 0; i < count; ++i) {
        if (platform::upperCaseAscii(name(Enum(i))) == folded)
            return Enum(i);
    }
    // Numbers are compared by value, not by text: "4E4", "04e4" and "0x04E4" all give 1252 and
    // select the same entry. If two entries had the same number, the first would be taken.
    if (const auto value = hexWord(text)) {
        for (int i = 0; i < count; ++i) {
            if (number(Enum(i)) == *value)
                return Enum(i);
        }
    }
    return std::nullopt;
}

using Field = std::pair<const char*, const std::string TVersionInfo::*>;
// Pairs each printed name with a pointer to its member. Text and JSON output both loop over this
// table, so a row added here appears in both, and the order here is the order of the output.
const Field fields[] = {
    {"Comment", &TVersionInfo::Comment},
    {"CompanyName", &TVersionInfo::CompanyName},
    {"FileDescription", &TVersionInfo::FileDescription},
    {"FileVersion", &TVersionInfo::FileVersion},
    {"InternalName", &TVersionInfo::InternalName},
    {"LegalCopyright", &TVersionInfo::LegalCopyright},
    {"LegalTradeMarks", &TVersionInfo::LegalTradeMarks},
    {"OriginalFileName", &TVersionInfo::OriginalFileName},
    {"PrivateBuild", &TVersionInfo::PrivateBuild},
    {"ProductName", &TVersionInfo::ProductName},
    {"ProductVersion", &TVersionInfo::ProductVersion},
    {"SpecialBuild", &TVersionInfo::SpecialBuild},
    {"FileOS", &TVersionInfo::FileOS},
    {"FileType", &TVersionInfo::FileType},
    {"FileSubType", &TVersionInfo::FileSubType},
};

// Prints one file's record. `first` matters to the text form alone, where a blank line separates
// the records; in JSON each object has a line of its own.
void printRecord(const std::string& file, const TVersionInfo& info, bool json, bool first)
{
    if (json) {
        // File names are bytes; a name that is not UTF-8 must not end the listing. The line is
        // written whole, once it is complete.
        std::string line;
        JsonWriter record(line, JsonWriter::Layout::OneLine);
        record.beginObject();
        record.member("file", file);
        for (const auto& [name, member] : fields)
            record.member(name, info.*member);
        // An ELF file's own facts, beside the fields built from them.
        if (const auto provenance = platform::fileProvenance(file, &platform::PackageDatabase::system())) {
            // These five members are there only when fileProvenance() gave something. For a file
            // that has provenance but no package, the two package members are present and empty,
            // so a reader can tell the two cases apart.
            record.member("soname", provenance->elf.soname);
            record.member("buildId", provenance->elf.buildId);
            record.member("package", provenance->package ? provenance->package->name : std::string());
            record.member("packageVersion", provenance->package ? provenance->package->version : std::string());
            record.member("debugSymbols", provenance->debugSymbols);
        }
        // The object must be closed and the writer finished before `line` is printed, since the
        // writer fills that string.
        record.endObject();
        record.finish();
        std::cout << line << '\n';
        return;
    }
    if (!first)
        std::cout << '\n';
    // Names and values come from outside: a control byte in them must not reach the terminal.
    std::cout << "File: " << consoleText(file) << '\n';
    for (const auto& [name, member] : fields)
        std::cout << name << ": " << consoleText(info.*member) << '\n';
}

} // namespace

void addVersionCommand(CLI::App& app, int& exitCode)
{
    // Captured by the callback, which keeps the object alive until the parse has filled it and the
    // callback has run.
    auto options = std::make_shared<Options>();
    auto* version = app.add_subcommand("version", "Print the version fields of files (PE programs and libraries, "
                                                  "Tessaly's own executables, and other ELF files from their package, "
                                                  "SONAME and build-id): the string table under one language and code "
                                                  "page, the versions and the types of the fixed part.");
    version->add_option("FILE", options->files, "The files to read")->required();
    auto* languageOption = version->add_option("--language", options->language,
                                               "The string table's language: a name such as lnGerman or a LANGID such as 0407 "
                                               "(default lnUSEnglish, 0409)");
    auto* charsetOption = version->add_option("--charset", options->charset,
                                              "The string table's code page: a name such as csUnicode or a number such as 04B0 "
                                              "(default csMultilingual, 04E4)");
    version->add_flag("--json", options->json,
                      std::string("Print one JSON object per file instead; an ELF file's also has soname, buildId, "
                                  "package, packageVersion and debugSymbols."));
    version->callback([options, languageOption, charsetOption, &exitCode] {
        // Both start at their defaults, and a given option replaces the default even when it
        // cannot be understood. After the next two conditions an empty optional therefore means a
        // bad text, not a missing option.
        std::optional<TLanguage> language = lnUSEnglish;
        std::optional<TCharacterSet> charset = csMultilingual;
        // Whether an option was given, not whether its text is empty: "--language ''" names
        // no language and must not quietly fall back to the default.
        if (languageOption->count() > 0)
            language = parseEnum<TLanguage>(options->language, languageCount, languageName, LanguageToLangID);
        if (charsetOption->count() > 0)
            charset = parseEnum<TCharacterSet>(options->charset, characterSetCount, characterSetName,
                                               CharacterSetToCodePage);
        // Both choices are checked before any file is touched, so bad input prints no record. If
        // both are wrong, only the language is reported.
        if (!language) {
            std::cerr << "tessaly-cli: unknown language " << quotedExcerpt(options->language)
                      << ": give a name such as lnGerman or a language identifier such as 0407\n";
            exitCode = 2;
            return;
        }
        if (!charset) {
            std::cerr << "tessaly-cli: unknown character set " << quotedExcerpt(options->charset)
                      << ": give a name such as csUnicode or a code page such as 04B0\n";
            exitCode = 2;
            return;
        }
        // One reader serves all files. Language and code page are set before the first
        // SetFileName(), so each file is read under the same choice.
        TVersionResource reader;
        reader.SetPackageDatabase(&platform::PackageDatabase::system());
        if (*language != reader.Language())
            reader.SetLanguage(*language);
        if (*charset != reader.CharacterSet())
            reader.SetCharacterSet(*charset);
        // Set to 0 before the loop and not inside it: the loop can only raise the status to 1, so
        // a readable file after an unreadable one does not hide the fault.
        exitCode = 0;
        // A pass of its own, so that all files are announced to the package database before the
        // first one is read. Inside the loop below, later files would be announced only after
        // earlier ones had been read.
        for (const std::string& file : options->files)
            platform::wantProvenance(file, platform::PackageDatabase::system());
        bool first = true;
        for (const std::string& file : options->files) {
            // A file that cannot be read does not end the run. Its fault goes to standard error
            // and its record is still printed: of three files with a bad second one, three records
            // come out and the status is 1.
            const std::string fault = platform::fileReadError(file);
            if (!fault.empty()) {
                std::cerr << "tessaly-cli: " << consoleText(file) << ": " << fault << '\n';
                exitCode = 1;
            }
            // The record has to be printed before the next round, as the reader is then pointed at
            // another file.
            reader.SetFileName(file);
            printRecord(file, *reader.VersionInfo(), options->json, first);
            first = false;
        }
    });
}
