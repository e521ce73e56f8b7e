// Reading the snapshot document: it streams through a SAX reader straight into the model.
#include "snapshot/SnapshotFile.h"

#include "platform/InputFile.h"
#include "platform/Utf8.h"
#include "snapshot/ConsoleText.h"
#include "snapshot/ModuleRow.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int kOldestVersion = 1;
/** A snapshot document nests five levels; anything deeper than this is not one. */
constexpr int kMostDepth = 64;
/** The longest string a document may hold: no path or name comes near it. */
constexpr std::size_t kLongestString = 64 * 1024;

[[noreturn]] void fail(const std::string& source, const std::string& fault)
{
    throw SnapshotFileError(consoleText(source) + ": " + fault);
}

// Memory is the model plus a fixed read buffer; where a value sits is known from a few
// counters, and its location text is made only when something is wrong. A caller that shows
// modules only has the process entries checked and passed over, never held.

/** The members the reader knows, of every level. */
enum class Member : std::uint8_t {
    None, Unknown,
    // the document
    Format, Version, CreatedAt, Comparison, UnreadableProcesses, Host, Newer, Older, CaptureNote, Modules,
    // a module
    ModuleName, Usage, Size, Path, FileDate, Change, Soname, BuildId, Package, PackageVersion, Processes,
    // a process entry
    ProcessName, ProcessId, UsageCount, State, Unit, RunningBuildId,
};

struct MemberName {
    std::string_view name;
    Member member;
};

constexpr std::array kDocumentMembers{
    MemberName{"format", Member::Format}, MemberName{"version", Member::Version},
    MemberName{"createdAt", Member::CreatedAt}, MemberName{"comparison", Member::Comparison},
    MemberName{"unreadableProcesses", Member::UnreadableProcesses}, MemberName{"host", Member::Host},
    MemberName{"newer", Member::Newer}, MemberName{"older", Member::Older},
    MemberName{"captureNote", Member::CaptureNote}, MemberName{"modules", Member::Modules},
};
constexpr std::array kModuleMembers{
    MemberName{"module", Member::ModuleName}, MemberName{"usage", Member::Usage}, MemberName{"size", Member::Size},
    MemberName{"path", Member::Path}, MemberName{"fileDate", Member::FileDate}, MemberName{"change", Member::Change},
    MemberName{"soname", Member::Soname}, MemberName{"buildId", Member::BuildId},
    MemberName{"package", Member::Package}, MemberName{"packageVersion", Member::PackageVersion},
    MemberName{"processes", Member::Processes},
};
constexpr std::array kProcessMembers{
    MemberName{"processName", Member::ProcessName}, MemberName{"processId", Member::ProcessId},
    MemberName{"usageCount", Member::UsageCount}, MemberName{"state", Member::State},
    MemberName{"unit", Member::Unit}, MemberName{"runningBuildId", Member::RunningBuildId},
};

/** A member's bit in a set of members met: its position in its level's table. */
template <std::size_t N>
std::uint32_t bitOf(const std::array<MemberName, N>& table, Member member)
{
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].member == member)
            return 1u << i;
    return 0;
}

template <std::size_t N>
std::string_view nameOf(const std::array<MemberName, N>& table, Member member)
{
    for (const auto& entry : table)
        if (entry.member == member)
            return entry.name;
    return {};
}

enum class Level : std::uint8_t { Top, Document, Modules, Module, Processes, Process, Done };

/** A fault found by the reader; the parse stops at once. */
struct Fault {
    std::string text;
};

class DocumentHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DocumentHandler> {
public:
    explicit DocumentHandler(const KeepUsers& keepUsers) : keepUsers_(keepUsers) {}

    SnapshotDocument document;
    std::string fault;
    /** Whether the fault's line ends in the offset the reader stopped at. */
    bool faultHasOffset = false;

    // rapidjson's handler interface
    bool Null() { return scalar([&] { return nullValue(); }); }
    bool Bool(bool value) { return scalar([&] { return booleanValue(value); }); }
    bool Int(int value) { return scalar([&] { return integerValue(value); }); }
    bool Uint(unsigned value) { return scalar([&] { return integerValue(value); }); }
    bool Int64(std::int64_t value) { return scalar([&] { return integerValue(value); }); }
    bool Uint64(std::uint64_t value) { return scalar([&] { return integerValue(value); }); }
    bool Double(double) { return scalar([&] { return fractionOrHuge(); }); }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        if (!wellFormed(std::string_view(text, length)))
            return false;
        return scalar([&] { return stringValue(std::string_view(text, length)); });
    }
    bool StartObject();
    bool Key(const char* text, rapidjson::SizeType length, bool);
    bool EndObject(rapidjson::SizeType);
    bool StartArray();
    bool EndArray(rapidjson::SizeType);

    /** Where the reader stands, for a fault the JSON reader itself found. */
    std::string location() const;
    /** The checks that need the whole document. */
    bool finish();

private:
    template <class F>
    bool scalar(F&& accept)
    {
        if (skipDepth_ > 0)
            return true;
        if (pending_ == Member::Unknown) {
            pending_ = Member::None;
            return true;
        }
        if (level_ == Level::Top)
            return refuse("not a Tessaly snapshot (the document is not a JSON object)");
        if (level_ == Level::Modules || level_ == Level::Processes)
            return refuse(location() + ": expected an object");
        const bool ok = accept();
        pending_ = Member::None;
        return ok;
    }

    bool refuse(std::string text)
    {
        fault = std::move(text);
        return false;
    }

    /** The same, for a fault the line tells the offset of. */
    bool refuseAtOffset(std::string text)
    {
        faultHasOffset = true;
        return refuse(std::move(text));
    }

    bool deeper()
    {
        if (++depth_ > kMostDepth)
            return refuseAtOffset(location() + ": nested more than " + std::to_string(kMostDepth) + " levels deep");
        return true;
    }
    /** A container of a member that is not read, or one inside it, is skipped whole: counted, never looked into. */
    bool skipped()
    {
        if (skipDepth_ == 0 && pending_ != Member::Unknown)
            return false;
        ++skipDepth_;
        pending_ = Member::None;
        return true;
    }
    bool wellFormed(std::string_view text);

    std::string where() const;
    std::string memberName(Member member) const;
    bool wrongType();
    bool fractionOrHuge();
    bool nullValue();
    bool booleanValue(bool value);
    template <class Number>
    bool integerValue(Number value);
    bool stringValue(std::string_view text);
    template <std::size_t N>
    bool key(const std::array<MemberName, N>& table, std::string_view name, std::uint32_t& seen);
    template <std::size_t N>
    bool require(const std::array<MemberName, N>& table, std::uint32_t seen, std::initializer_list<Member> members);

    Level level_ = Level::Top;
    Member pending_ = Member::None;
    int depth_ = 0;
    int skipDepth_ = 0;
    std::uint32_t seenDocument_ = 0, seenModule_ = 0, seenProcess_ = 0;
    std::int64_t version_ = 0;
    std::int64_t moduleIndex_ = -1, processIndex_ = -1;
    std::unique_ptr<TModuleData> module_;
    std::string moduleName_;
    std::optional<platform::LocalDate> date_;
    std::unique_ptr<TProcessData> process_;
    /** Whether the users of the module being read are kept, once its name and usage are known. */
    bool keepsUsers();
    const KeepUsers& keepUsers_;
    enum class Keep : std::uint8_t { Unknown, Yes, No } keep_ = Keep::Unknown;
    std::string processName_;
    // Checks that depend on "comparison", which may stand after the modules.
    std::int64_t firstWithoutChange_ = -1;
    std::int64_t firstNegativeUsage_ = -1;
    std::int32_t negativeUsage_ = 0;
};

std::string longStringFault(const std::string& location)
{
    return location + ": a string longer than " + std::to_string(kLongestString / 1024) +
           " KiB, more than any path or name";
}

bool DocumentHandler::wellFormed(std::string_view text)
{
    if (text.size() > kLongestString)
        return refuseAtOffset(longStringFault(location()));
    // The reader checks the bytes of the text; an escape can still spell half a surrogate pair.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = platform::utf8SequenceLength(text, i);
        if (length == 0)
            return refuseAtOffset(location() + ": not valid JSON (a \\u escape names half a surrogate pair)");
        i += length;
    }
    return true;
}

bool DocumentHandler::keepsUsers()
{
    if (keep_ == Keep::Unknown) {
        const std::uint32_t known = bitOf(kModuleMembers, Member::ModuleName) | bitOf(kModuleMembers, Member::Usage);
        if ((seenModule_ & known) != known)
            return true;  // not known yet: kept for now
        keep_ = !keepUsers_ || keepUsers_(moduleName_, module_->Usage) ? Keep::Yes : Keep::No;
    }
    return keep_ == Keep::Yes;
}

std::string DocumentHandler::where() const
{
    switch (level_) {
    case Level::Top:
    case Level::Document:
    case Level::Done:
        return "document";
    case Level::Modules:
    case Level::Module:
        return "modules[" + std::to_string(moduleIndex_) + "]";
    case Level::Processes:
    case Level::Process:
        return "modules[" + std::to_string(moduleIndex_) + "].processes[" + std::to_string(processIndex_) + "]";
    }
    return "document";
}

std::string DocumentHandler::memberName(Member member) const
{
    switch (level_) {
    case Level::Document: return std::string(nameOf(kDocumentMembers, member));
    case Level::Module: return std::string(nameOf(kModuleMembers, member));
    case Level::Process: return std::string(nameOf(kProcessMembers, member));
    default: return {};
    }
}

std::string DocumentHandler::location() const
{
    std::string text = where();
    if (level_ == Level::Modules)
        text = "document.modules";
    else if (level_ == Level::Processes)
        text = "modules[" + std::to_string(moduleIndex_) + "].processes";
    if (pending_ != Member::None && pending_ != Member::Unknown)
        text += "." + memberName(pending_);
    return text;
}

bool DocumentHandler::wrongType()
{
    const char* expected = "a string";
    switch (pending_) {
    case Member::Version:
        return refuse("\"version\" is missing or not an integer");
    case Member::Comparison: expected = "true or false"; break;
    case Member::UnreadableProcesses:
    case Member::Usage:
    case Member::Size:
    case Member::ProcessId:
    case Member::UsageCount: expected = "an integer"; break;
    case Member::FileDate: expected = "a date or null"; break;
    case Member::Modules:
    case Member::Processes: expected = "an array"; break;
    default: break;
    }
    return refuse(location() + ": expected " + expected);
}

bool DocumentHandler::fractionOrHuge()
{
    // The reader gives a double for a fraction and for an integer beyond 64 bits.
    switch (pending_) {
    case Member::UnreadableProcesses:
    case Member::Usage:
    case Member::Size:
    case Member::ProcessId:
    case Member::UsageCount:
        return refuse(location() + ": expected an integer, not a fraction or a number out of range");
    default:
        return wrongType();
    }
}

bool DocumentHandler::nullValue()
{
    if (pending_ == Member::FileDate) {
        date_.reset();
        return true;
    }
    return wrongType();
}

bool DocumentHandler::booleanValue(bool value)
{
    if (pending_ != Member::Comparison)
        return wrongType();
    document.comparison = value;
    return true;
}

template <class Number>
bool DocumentHandler::integerValue(Number value)
{
    constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
    auto fits = [&](std::int64_t lowest, std::int64_t highest) {
        if constexpr (std::is_signed_v<Number>)
            return value >= lowest && value <= highest;
        else
            return static_cast<std::uint64_t>(value) <= static_cast<std::uint64_t>(highest);
    };
    auto inRange = [&](std::int32_t, std::int64_t lowest) { return fits(lowest, kInt32Max); };
    auto outOfRange = [&](const char* what) {
        return refuse(location() + ": " + std::to_string(value) + " is " + what);
    };
    // A count: never below zero, and held in 32 bits.
    auto count = [&](std::int32_t& target) {
        if (value < 0)
            return outOfRange("negative");
        if (!inRange(std::int32_t{}, 0))
            return outOfRange("out of range");
        target = static_cast<std::int32_t>(value);
        return true;
    };
    switch (pending_) {
    case Member::Version:
        if (value < kOldestVersion || value > kSnapshotVersion)
            return refuse("snapshot version " + std::to_string(value) + " is not supported (this Tessaly reads versions " +
                          std::to_string(kOldestVersion) + " and " + std::to_string(kSnapshotVersion) + ")");
        version_ = static_cast<std::int64_t>(value);
        return true;
    case Member::UnreadableProcesses:
        return count(document.unreadableProcesses);
    case Member::Size:
        return count(module_->ModuleSize);
    case Member::Usage:
        // A comparison's usage is the difference, so it may be below zero.
        if (!inRange(std::int32_t{}, std::numeric_limits<std::int32_t>::min()))
            return outOfRange("out of range");
        module_->Usage = static_cast<std::int32_t>(value);
        if (module_->Usage < 0 && firstNegativeUsage_ < 0) {
            firstNegativeUsage_ = moduleIndex_;
            negativeUsage_ = module_->Usage;
        }
        return true;
    case Member::UsageCount:
        return count(process_->UsageCount);
    case Member::ProcessId:
        if (!fits(0, std::numeric_limits<std::uint32_t>::max()))
            return outOfRange("out of range");
        process_->ProcessID = static_cast<std::uint32_t>(value);
        return true;
    default:
        return wrongType();
    }
}

bool DocumentHandler::stringValue(std::string_view text)
{
    switch (pending_) {
    case Member::Format:
        if (text != kSnapshotFormat)
            return refuse(std::string("not a Tessaly snapshot (\"format\" is not \"") + kSnapshotFormat + "\")");
        return true;
    case Member::CreatedAt: {
        const auto when = platform::parseIsoDateTime(text);
        if (!when)
            return refuse("document.createdAt: " + quotedExcerpt(text) + " is not an ISO 8601 date and time with offset");
        document.createdAt = *when;
        return true;
    }
    case Member::Host: document.host.assign(text); return true;
    case Member::Newer: document.newer.assign(text); return true;
    case Member::Older: document.older.assign(text); return true;
    case Member::CaptureNote: document.captureNote.assign(text); return true;
    case Member::ModuleName: moduleName_.assign(text); return true;
    case Member::Path: module_->ModulePath.assign(text); return true;
    case Member::Soname: module_->Soname.assign(text); return true;
    case Member::BuildId: module_->BuildId.assign(text); return true;
    case Member::Package: module_->Package.assign(text); return true;
    case Member::PackageVersion: module_->PackageVersion.assign(text); return true;
    case Member::FileDate: {
        const auto date = platform::parseIsoDate(text);
        if (!date)
            return refuse(location() + ": " + quotedExcerpt(text) + " is not a date (YYYY-MM-DD)");
        // The path may stand after the date: the date is filed when the module is complete.
        date_ = date;
        return true;
    }
    case Member::Change:
        for (auto change : {chAdded, chDeleted, chIncrease, chDecrease}) {
            if (text == changeName(change)) {
                module_->Change = change;
                return true;
            }
        }
        return refuse(location() + ": " + quotedExcerpt(text) + " is not one of added, deleted, increase, decrease");
    case Member::ProcessName: processName_.assign(text); return true;
    case Member::State:
        for (auto state : {platform::ModuleState::Current, platform::ModuleState::Deleted, platform::ModuleState::Replaced,
                           platform::ModuleState::ReplacedIdentical, platform::ModuleState::Modified,
                           platform::ModuleState::Special, platform::ModuleState::Unknown}) {
            if (text == platform::moduleStateName(state)) {
                process_->State = state;
                return true;
            }
        }
        return refuse(location() + ": " + quotedExcerpt(text) +
                      " is not one of current, deleted, replaced, replaced-identical, modified, special, unknown");
    case Member::Unit: process_->Unit.assign(text); return true;
    case Member::RunningBuildId: process_->RunningBuildId.assign(text); return true;
    default:
        return wrongType();
    }
}

template <std::size_t N>
bool DocumentHandler::key(const std::array<MemberName, N>& table, std::string_view name, std::uint32_t& seen)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].name == name) {
            const std::uint32_t bit = 1u << i;
            if (seen & bit)
                return refuse(where() + ": \"" + std::string(name) + "\" stands twice");
            seen |= bit;
            pending_ = table[i].member;
            return true;
        }
    }
    // Later writers may add members; a reader passes over those it does not know.
    pending_ = Member::Unknown;
    return true;
}

bool DocumentHandler::Key(const char* text, rapidjson::SizeType length, bool)
{
    if (!wellFormed(std::string_view(text, length)))
        return false;
    if (skipDepth_ > 0)
        return true;
    const std::string_view name(text, length);
    switch (level_) {
    case Level::Document: return key(kDocumentMembers, name, seenDocument_);
    case Level::Module: return key(kModuleMembers, name, seenModule_);
    case Level::Process: return key(kProcessMembers, name, seenProcess_);
    default: return true;
    }
}

bool DocumentHandler::StartObject()
{
    if (!deeper())
        return false;
    if (skipped())
        return true;
    switch (level_) {
    case Level::Top:
        level_ = Level::Document;
        return true;
    case Level::Modules:
        level_ = Level::Module;
        ++moduleIndex_;
        processIndex_ = -1;
        seenModule_ = 0;
        module_ = std::make_unique<TModuleData>(0, std::string(), 0);
        moduleName_.clear();
        date_.reset();
        keep_ = Keep::Unknown;
        return true;
    case Level::Processes:
        level_ = Level::Process;
        ++processIndex_;
        seenProcess_ = 0;
        // A process entry that is not kept is read into the same object each time.
        if (keepsUsers() || !process_)
            process_ = std::make_unique<TProcessData>(0, 0u);
        else
            *process_ = TProcessData(0, 0u);
        processName_.clear();
        return true;
    default:
        return wrongType();
    }
}

bool DocumentHandler::StartArray()
{
    if (!deeper())
        return false;
    if (skipped())
        return true;
    if (level_ == Level::Top)
        return refuse("not a Tessaly snapshot (the document is not a JSON object)");
    if (level_ == Level::Modules || level_ == Level::Processes)
        return refuse(location() + ": expected an object");
    if (pending_ == Member::Modules) {
        level_ = Level::Modules;
        pending_ = Member::None;
        return true;
    }
    if (pending_ == Member::Processes) {
        level_ = Level::Processes;
        pending_ = Member::None;
        return true;
    }
    return wrongType();
}

bool DocumentHandler::EndArray(rapidjson::SizeType)
{
    --depth_;
    if (skipDepth_ > 0) {
        --skipDepth_;
        return true;
    }
    level_ = level_ == Level::Modules ? Level::Document : Level::Module;
    return true;
}

template <std::size_t N>
bool DocumentHandler::require(const std::array<MemberName, N>& table, std::uint32_t seen, std::initializer_list<Member> members)
{
    for (const Member member : members) {
        if (!(seen & bitOf(table, member)))
            return refuse(where() + ": \"" + std::string(nameOf(table, member)) + "\" is missing");
    }
    return true;
}

bool DocumentHandler::EndObject(rapidjson::SizeType)
{
    --depth_;
    if (skipDepth_ > 0) {
        --skipDepth_;
        return true;
    }
    switch (level_) {
    case Level::Process:
        if (!require(kProcessMembers, seenProcess_, {Member::ProcessName, Member::ProcessId, Member::UsageCount}))
            return false;
        if (keepsUsers())
            module_->Processes->AddObject(std::move(processName_), std::move(process_));
        level_ = Level::Processes;
        return true;
    case Level::Module:
        if (!require(kModuleMembers, seenModule_,
                     {Member::ModuleName, Member::Usage, Member::Size, Member::Path, Member::FileDate, Member::Processes}))
            return false;
        if (!(seenModule_ & bitOf(kModuleMembers, Member::Change)) && firstWithoutChange_ < 0)
            firstWithoutChange_ = moduleIndex_;
        // Users read before the module's name or usage are let go now, where they are not wanted.
        if (!keepsUsers())
            module_->Processes->Clear();
        if (date_)
            document.fileDates[module_->ModulePath] = date_;
        else
            document.fileDates.try_emplace(module_->ModulePath, std::nullopt);
        document.modules->AddObject(std::move(moduleName_), std::move(module_));
        level_ = Level::Modules;
        return true;
    case Level::Document:
        level_ = Level::Done;
        return finish();
    default:
        return true;
    }
}

bool DocumentHandler::finish()
{
    if (!(seenDocument_ & bitOf(kDocumentMembers, Member::Format)))
        return refuse(std::string("not a Tessaly snapshot (\"format\" is not \"") + kSnapshotFormat + "\")");
    if (!(seenDocument_ & bitOf(kDocumentMembers, Member::Version)))
        return refuse("\"version\" is missing or not an integer");
    if (!require(kDocumentMembers, seenDocument_,
                 {Member::CreatedAt, Member::Comparison, Member::UnreadableProcesses, Member::Modules}))
        return false;
    if (document.comparison) {
        if (firstWithoutChange_ >= 0)
            return refuse("modules[" + std::to_string(firstWithoutChange_) + "]: \"change\" is missing");
    } else {
        // Only a comparison holds differences; a snapshot's usage counts processes.
        if (firstNegativeUsage_ >= 0)
            return refuse("modules[" + std::to_string(firstNegativeUsage_) + "].usage: " + std::to_string(negativeUsage_) +
                          " is negative");
        for (std::int32_t i = 0; i < document.modules->Count(); ++i)
            document.modules->Objects(i)->Change = chAdded;
    }
    return true;
}

/**
 * The bytes of a document for the JSON reader, from memory or read from a descriptor in
 * blocks. The reader takes a NUL for the end of its input, so a NUL byte in the document is
 * noted here and turned into a fault of its own.
 */
class ByteStream {
public:
    using Ch = char;

    /** The text in memory, read where it is: a std::string ends in the NUL the reader stops at. */
    explicit ByteStream(const std::string& text)
    {
        begin_ = pos_ = text.data();
        end_ = begin_ + text.size();
        noteNul();
    }

    /** The bytes of an open file, read as the reader needs them. */
    explicit ByteStream(platform::InputFile& file) : file_(&file), buffer_(kBlock + 1, '\0')
    {
        begin_ = pos_ = end_ = buffer_.data();
        refill();
    }

    char Peek() const { return *pos_; }
    char Take()
    {
        const char c = *pos_;
        if (pos_ < end_ && ++pos_ == end_) [[unlikely]]
            refill();
        return c;
    }
    std::size_t Tell() const { return consumed_ + static_cast<std::size_t>(pos_ - begin_); }

    // Only needed by in-place parsing, which is not used.
    char* PutBegin() { return nullptr; }
    void Put(char) {}
    void Flush() {}
    std::size_t PutEnd(char*) { return 0; }

    /** The offset of the first NUL byte met, or npos. */
    std::size_t nulOffset() const { return nul_; }
    /** Why a read failed, or "". */
    const std::string& readError() const { return error_; }
    /** Whether every byte was taken: nothing but the end follows the document. */
    bool atEnd() const { return pos_ == end_; }

private:
    static constexpr std::size_t kBlock = 256 * 1024;

    [[gnu::noinline]] void refill()
    {
        if (file_ == nullptr || !error_.empty())
            return;
        consumed_ += static_cast<std::size_t>(end_ - begin_);
        std::int64_t n = file_->read(buffer_.data(), kBlock);
        if (n < 0) {
            error_ = file_->readError();
            n = 0;
        }
        buffer_[static_cast<std::size_t>(n)] = '\0';
        begin_ = pos_ = buffer_.data();
        end_ = begin_ + n;
        noteNul();
    }

    void noteNul()
    {
        if (nul_ != std::string::npos)
            return;
        if (const void* at = std::memchr(begin_, '\0', static_cast<std::size_t>(end_ - begin_)))
            nul_ = consumed_ + static_cast<std::size_t>(static_cast<const char*>(at) - begin_);
    }

    platform::InputFile* file_ = nullptr;
    std::vector<char> buffer_;
    const char* begin_ = nullptr;
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    std::size_t consumed_ = 0;
    std::size_t nul_ = std::string::npos;
    std::string error_;
};

std::string parseErrorText(rapidjson::ParseErrorCode code)
{
    std::string text = rapidjson::GetParseError_En(code);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

/** Thrown by the reader's buffer when a string grows past what a document may hold. */
struct StringTooLong {};

/**
 * The JSON reader's own buffer, where it gathers each string before handing it over: bounded,
 * so that a string of a hundred megabytes is refused when it passes the limit instead of being
 * held whole first.
 */
class BoundedBuffer {
public:
    static const bool kNeedFree = true;
    void* Malloc(std::size_t size) { return Realloc(nullptr, 0, size); }
    void* Realloc(void* block, std::size_t, std::size_t size)
    {
        if (size > 4 * kLongestString)
            throw StringTooLong{};
        if (size == 0) {
            std::free(block);
            return nullptr;
        }
        void* grown = std::realloc(block, size);
        if (grown == nullptr)
            throw std::bad_alloc();
        return grown;
    }
    static void Free(void* block) { std::free(block); }
};

const KeepUsers& keeperOf(DocumentParts parts)
{
    static const KeepUsers everything;
    static const KeepUsers modulesOnly = [](const std::string&, std::int32_t) { return false; };
    return parts == DocumentParts::Everything ? everything : modulesOnly;
}

SnapshotDocument readDocument(ByteStream& stream, const std::string& source, const KeepUsers& keepUsers)
{
    DocumentHandler handler(keepUsers);
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, BoundedBuffer> reader;
    rapidjson::ParseResult result;
    try {
        // Bytes that are not UTF-8 are refused, as the JSON standard has it.
        result = reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, handler);
    } catch (const StringTooLong&) {
        fail(source, longStringFault(handler.location()) + " at offset " + std::to_string(stream.Tell()));
    }
    if (!stream.readError().empty())
        fail(source, "cannot read: " + stream.readError());
    if (!handler.fault.empty())
        fail(source, handler.faultHasOffset ? handler.fault + " at offset " + std::to_string(result.Offset()) : handler.fault);
    if (stream.nulOffset() != std::string::npos && (result.IsError() ? result.Offset() >= stream.nulOffset() : true))
        fail(source, "not valid JSON (it holds a NUL byte at offset " + std::to_string(stream.nulOffset()) + ")");
    if (result.IsError()) {
        std::string where = handler.location();
        const std::string what = "not valid JSON (" + parseErrorText(result.Code()) + " at offset " +
                                 std::to_string(result.Offset()) + ")";
        if (where == "document" || result.Code() == rapidjson::kParseErrorDocumentEmpty ||
            result.Code() == rapidjson::kParseErrorDocumentRootNotSingular)
            fail(source, what);
        fail(source, where + ": " + what);
    }
    return std::move(handler.document);
}

} // namespace

SnapshotDocument readSnapshotJson(const std::string& input, const std::string& source, DocumentParts parts)
{
    ByteStream stream(input);
    return readDocument(stream, source, keeperOf(parts));
}

SnapshotDocument loadSnapshotFile(const std::string& path, DocumentParts parts)
{
    return loadSnapshotFile(path, keeperOf(parts));
}

SnapshotDocument loadSnapshotFile(const std::string& path, const KeepUsers& keepUsers)
{
    platform::InputFile file(path);
    if (!file.isOpen())
        fail(path, "cannot open: " + file.openError());
    ByteStream stream(file);
    return readDocument(stream, path, keepUsers);
}
