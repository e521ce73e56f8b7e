// The JSON readers that could carry the snapshot document, side by side on one synthetic
// document: each walks every value through its streaming interface and counts them, so the
// figure is the library's own cost before any model is built. Then the document's own reader
// into the model, and its writer beside a tree of the JSON library dumped.
#include "snapshot/SnapshotFile.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// The text is built on the first call and kept for the program's life, so the benchmarks here
// share one input and may hold references into it.
const std::string& document()
{
    static const std::string text = [] {
        SnapshotDocument doc;
        // 2000 modules with 25 processes each give 50,000 process entries. The 25 passed as usage
        // has to match the number of entries added in the inner loop.
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "libsynthetic" + std::to_string(i) + ".so.1";
            auto* m = new TModuleData(4096, "/usr/lib/x86_64-linux-gnu/synthetic/" + name, 25);
            for (int p = 0; p < 25; ++p)
                m->Processes->AddObject("/usr/lib/desktop/applications/bin/process-" + std::to_string(p * 13 % 997),
                                        new TProcessData(1 + p % 9, 1000 + p * 31 + i));
            doc.modules->AddObject(name, m);
        }
        return writeSnapshotJson(doc);
    }();
    return text;
}

// The parser goes on only while a handler returns true. The value handlers return the incremented
// count, which is nonzero and so converts to true; a post-increment would return 0 for the first
// value and stop the parse there. Keys and the starts and ends of containers pass through
// uncounted, so {"a":1} counts as 1.
struct Counter : nlohmann::json_sax<nlohmann::json> {
    std::size_t values = 0;
    bool null() override { return ++values; }
    bool boolean(bool) override { return ++values; }
    bool number_integer(number_integer_t) override { return ++values; }
    bool number_unsigned(number_unsigned_t) override { return ++values; }
    bool number_float(number_float_t, const string_t&) override { return ++values; }
    bool string(string_t&) override { return ++values; }
    bool binary(binary_t&) override { return ++values; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Returning false ends the parse at the first error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

void BM_NlohmannSax(benchmark::State& state)
{
    for (auto _ : state) {
        Counter counter;
        nlohmann::json::sax_parse(document(), &counter);
        benchmark::DoNotOptimize(counter.values);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_NlohmannSax)->Unit(benchmark::kMillisecond);

// Handlers not defined here fall back to Default() through the base class, and those include keys
// and the starts and ends of containers. {"a":1} therefore counts as 4 where Counter gives 1, so
// the counts of the two readers are not comparable; only their times are.
struct RapidCounter : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidCounter> {
    std::size_t values = 0;
    bool Default() { return ++values; }
};

void BM_RapidjsonReader(benchmark::State& state)
{
    for (auto _ : state) {
        // The stream is bounded by pointer and length. With the validating flag below, the reader
        // also checks that strings are well-formed UTF-8, which is the difference from the next
        // benchmark.
        rapidjson::MemoryStream stream(document().data(), document().size());
        rapidjson::Reader reader;
        RapidCounter counter;
        reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, counter);
        benchmark::DoNotOptimize(counter.values);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_RapidjsonReader)->Unit(benchmark::kMillisecond);

void BM_RapidjsonReaderBytes(benchmark::State& state)
{
    for (auto _ : state) {
        // This stream has no length and stops at the terminating null, hence c_str(). Without
        // parse flags the bytes of strings are not checked as UTF-8.
        rapidjson::StringStream stream(document().c_str());
        rapidjson::Reader reader;
        RapidCounter counter;
        reader.Parse<rapidjson::kParseNoFlags>(stream, counter);
        benchmark::DoNotOptimize(counter.values);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_RapidjsonReaderBytes)->Unit(benchmark::kMillisecond);

// Counts scalars recursively; objects and arrays add only what they contain. The on-demand
// interface moves forward through the text, so each child must be walked to its end before the
// loop advances to the next.
std::size_t walk(simdjson::ondemand::value value)
{
    std::size_t values = 0;
    switch (value.type()) {
    case simdjson::ondemand::json_type::object:
        for (auto field : value.get_object())
            values += walk(field.value());
        return values;
    case simdjson::ondemand::json_type::array:
        for (auto element : value.get_array())
            values += walk(element.value());
        return values;
    case simdjson::ondemand::json_type::string:
        // Both outcomes are 1, so an empty string counts too; the call is there to make the
        // library find and unescape the string.
        return std::string_view(value.get_string()).size() > 0 ? 1 : 1;
    default:
        // Numbers, booleans and null are taken as raw text, so a number is not converted here,
        // whereas the SAX readers hand over converted ones.
        return std::string_view(value.raw_json_token()).size() > 0 ? 1 : 1;
    }
}

void BM_SimdjsonOnDemand(benchmark::State& state)
{
    // The parser may read past the end of its input and needs padding there. The padded copy is
    // made before the loop, so its cost is not measured.
    const simdjson::padded_string padded(document());
    // One parser serves all iterations and can reuse its buffers, and it must outlive the
    // documents it hands out.
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        auto doc = parser.iterate(padded);
        std::size_t values = 0;
        // The root is a document and not a value, so its fields are looped over here and walk
        // takes over one level down.
        for (auto field : doc.get_object())
            values += walk(field.value());
        benchmark::DoNotOptimize(values);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_SimdjsonOnDemand)->Unit(benchmark::kMillisecond);

/** The document as a tree of the JSON library, dumped: how documents were written before. */
std::string treeDump(const SnapshotDocument& document)
{
    using nlohmann::ordered_json;
    ordered_json modules = ordered_json::array();
    const TModuleList& list = *document.modules;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TModuleData& m = *list.Objects(i);
        ordered_json processes = ordered_json::array();
        for (std::int32_t p = 0; p < m.Processes->Count(); ++p)
            processes.push_back({{"processName", m.Processes->Strings(p)},
                                 {"processId", m.Processes->Objects(p)->ProcessID},
                                 {"usageCount", m.Processes->Objects(p)->UsageCount}});
        // ordered_json keeps insertion order, so fileDate and processes, added next, come last in
        // the output.
        ordered_json entry = {{"module", list.Strings(i)}, {"usage", m.Usage}, {"size", m.ModuleSize}, {"path", m.ModulePath}};
        entry["fileDate"] = nullptr;
        // Moved, so that the finished array of users is not copied into the entry.
        entry["processes"] = std::move(processes);
        modules.push_back(std::move(entry));
    }
    ordered_json root = {{"format", "tessaly-snapshot"}, {"version", 2}, {"createdAt", "x"}, {"host", document.host},
                         {"comparison", false}, {"unreadableProcesses", 0}, {"modules", std::move(modules)}};
    // One space of indent, non-ASCII text left as it is, and invalid UTF-8 replaced; the default
    // handler would throw on it.
    return root.dump(1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

void BM_WriteDocumentAsTree(benchmark::State& state)
{
    // The model is read once outside the loop, so the figure covers building the tree and dumping
    // it.
    const SnapshotDocument doc = readSnapshotJson(document(), "bench");
    for (auto _ : state)
        benchmark::DoNotOptimize(treeDump(doc).size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteDocumentAsTree)->Unit(benchmark::kMillisecond);

void BM_WriteDocumentAsStream(benchmark::State& state)
{
    const SnapshotDocument doc = readSnapshotJson(document(), "bench");
    for (auto _ : state)
        benchmark::DoNotOptimize(writeSnapshotJson(doc).size());
    // The rate is based on the shared document's size, as for the tree writer, so the two figures
    // can be set against each other.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteDocumentAsStream)->Unit(benchmark::kMillisecond);

void BM_ReadDocumentIntoTheModel(benchmark::State& state)
{
    // The returned document is a temporary destroyed within the iteration, so its destruction is
    // part of the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(readSnapshotJson(document(), "bench").modules->Count());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ReadDocumentIntoTheModel)->Unit(benchmark::kMillisecond);

void BM_ReadDocumentModulesOnly(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readSnapshotJson(document(), "bench", DocumentParts::ModulesOnly).modules->Count());
    // The whole text's size is used although only part goes into the model, which keeps the rate
    // comparable with the full read.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ReadDocumentModulesOnly)->Unit(benchmark::kMillisecond);

// compare of two saved snapshots, as `tessaly-cli compare` reads them: for its table (modules
// only) and for --json (the users of what changed, the older file read twice).
void BM_CompareFiles(benchmark::State& state)
{
    // The process id keeps two runs at the same time from overwriting each other's files.
    const std::string older = "/tmp/tessaly-bench-older-" + std::to_string(::getpid()) + ".json";
    const std::string newer = "/tmp/tessaly-bench-newer-" + std::to_string(::getpid()) + ".json";
    std::FILE* file = std::fopen(older.c_str(), "wb");
    std::fwrite(document().data(), 1, document().size(), file);
    std::fclose(file);
    // The newer snapshot: every third module one user fewer.
    SnapshotDocument changed = readSnapshotJson(document(), "bench");
    // Indexes 0, 3, up to 1998: 667 of the 2000 modules change.
    for (std::int32_t i = 0; i < changed.modules->Count(); i += 3) {
        TModuleData& m = *changed.modules->Objects(i);
        m.Processes->Delete(m.Processes->Count() - 1);
        // Usage has to follow the list of processes: both go from 25 to 24.
        --m.Usage;
    }
    const std::string text = writeSnapshotJson(changed);
    file = std::fopen(newer.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    const auto parts = state.range(0) ? DocumentParts::Everything : DocumentParts::ModulesOnly;
    for (auto _ : state)
        benchmark::DoNotOptimize(compareSnapshotFiles(older, newer, nullptr, parts).modules->Count());
    // Each file is counted once, however often the comparison reads it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (document().size() + text.size())));
    // The comparison is given paths, so both files must stay in place until the loop has ended.
    std::remove(older.c_str());
    std::remove(newer.c_str());
}
BENCHMARK(BM_CompareFiles)->Arg(0)->Arg(1)->ArgName("users")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
