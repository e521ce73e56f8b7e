// The cost of provenance: the ELF facts of every module of a live snapshot, the package pass
// for those paths, `tessaly-cli version` over all of them, and the memory the index keeps.
// The counter "files" (or "paths") says how many files a measure ran over.
#include "platform/ElfFile.h"
#include "platform/PackageDatabase.h"
#include "platform/Provenance.h"
#include "platform/VersionBlock.h"
#include "snapshot/ModuleData.h"
#include "snapshot/Provenance.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

/** How many files the measures run over: about what a busy desktop maps. */
constexpr std::size_t wantedFiles = 700;

/**
 * The distinct module files of one live snapshot, taken once; where the system runs fewer,
 * topped up with the libraries of /usr/lib/x86_64-linux-gnu (real files, as the
 * kernel names mapped files: no links), so that every run measures about
 * the same number of files.
 */
const std::vector<std::string>& snapshotPaths()
{
    static const std::vector<std::string> paths = [] {
        TModuleList list(true);
        TakeModuleSnapshot(list);
        std::set<std::string> unique;
        for (std::int32_t i = 0; i < list.Count(); ++i) {
            const TModuleData& m = *list.Objects(i);
            unique.insert(m.ModulePath);
            for (std::int32_t p = 0; p < m.Processes->Count(); ++p)
                unique.insert(m.Processes->Strings(p));
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu", ec)) {
            if (unique.size() >= wantedFiles)
                break;
            if (entry.is_regular_file(ec) && !entry.is_symlink(ec) && entry.path().string().find(".so") != std::string::npos)
                unique.insert(entry.path().string());
        }
        return std::vector<std::string>(unique.begin(), unique.end());
    }();
    return paths;
}

void BM_ElfFactsOfSnapshot(benchmark::State& state)
{
    const auto& paths = snapshotPaths();
    std::size_t elf = 0;
    for (auto _ : state) {
        elf = 0;
        for (const auto& path : paths) {
            auto facts = platform::readElfFacts(path);
            elf += facts.has_value();
            benchmark::DoNotOptimize(facts);
        }
    }
    state.counters["files"] = double(paths.size());
    state.counters["elfFiles"] = double(elf);
}
BENCHMARK(BM_ElfFactsOfSnapshot)->Unit(benchmark::kMillisecond);

void BM_PackagePass(benchmark::State& state)
{
    const auto& paths = snapshotPaths();
    platform::PackageDatabase::Statistics stats;
    std::size_t owned = 0;
    for (auto _ : state) {
        platform::PackageDatabase db;
        for (const auto& path : paths)
            db.want(path);
        owned = 0;
        for (const auto& path : paths)
            owned += db.owner(path).has_value();
        stats = db.statistics();
    }
    state.counters["paths"] = double(paths.size());
    state.counters["owned"] = double(owned);
    state.counters["listFiles"] = double(stats.listFiles);
    state.counters["installedPackages"] = double(stats.installedPackages);
    state.counters["passes"] = double(stats.passes);
}
BENCHMARK(BM_PackagePass)->Unit(benchmark::kMillisecond);

/** The heap the index holds once it has answered for every path of the snapshot. The pass
 *  itself needs, besides, one 64 KiB piece of a list file and the status file while it reads it. */
void BM_IndexMemory(benchmark::State& state)
{
    const auto& paths = snapshotPaths();
    std::size_t held = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const std::size_t before = ::mallinfo2().uordblks;
        platform::PackageDatabase db;
        for (const auto& path : paths)
            db.want(path);
        for (const auto& path : paths)
            benchmark::DoNotOptimize(db.owner(path));
        const std::size_t after = ::mallinfo2().uordblks;
        held = after > before ? after - before : 0;
    }
    state.counters["heldBytes"] = double(held);
    state.counters["paths"] = double(paths.size());
}
BENCHMARK(BM_IndexMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

/** The whole fill of a snapshot's modules, as `list --json --provenance` runs it. */
void BM_FillModuleProvenance(benchmark::State& state)
{
    TModuleList list(true);
    TakeModuleSnapshot(list);
    for (auto _ : state) {
        platform::PackageDatabase::system().reopen("/var/lib/dpkg");
        fillModuleProvenance(list, platform::PackageDatabase::system());
    }
    state.counters["modules"] = double(list.Count());
}
BENCHMARK(BM_FillModuleProvenance)->Unit(benchmark::kMillisecond);

/** What the details dialog reads of one library: the version block's size and the block. */
void readBlock(const std::string& path, platform::PackageDatabase& packages)
{
    const std::uint32_t size = platform::fileVersionInfoSize(path, &packages);
    std::vector<std::uint8_t> block(size);
    benchmark::DoNotOptimize(size && platform::fileVersionInfo(path, size, block.data(), &packages));
}

/** The first details dialog: the package pass for every module of the list, then one block. */
void BM_FirstDialogFacts(benchmark::State& state)
{
    const auto& paths = snapshotPaths();
    for (auto _ : state) {
        platform::PackageDatabase packages; // the frame's, as a first dialog finds it
        for (const auto& path : paths)
            packages.want(path);
        readBlock("/usr/lib/x86_64-linux-gnu/libc.so.6", packages);
    }
}
BENCHMARK(BM_FirstDialogFacts)->Unit(benchmark::kMillisecond);

/** A later details dialog: the pass is done, only the file's own facts are read. */
void BM_LaterDialogFacts(benchmark::State& state)
{
    const auto& paths = snapshotPaths();
    platform::PackageDatabase packages;
    for (const auto& path : paths)
        packages.want(path);
    readBlock(paths.front(), packages);
    std::size_t next = 0;
    for (auto _ : state) {
        for (const auto& path : paths)  // the repeated want() of each dialog's opening
            packages.want(path);
        readBlock(paths[next++ % paths.size()], packages);
    }
}
BENCHMARK(BM_LaterDialogFacts)->Unit(benchmark::kMicrosecond);

/** `tessaly-cli version` over every file of the snapshot, as one run of the program. */
void BM_VersionCommand(benchmark::State& state)
{
    const auto& paths = snapshotPaths();
    std::vector<std::string> args{TESSALY_CLI, "version"};
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start tessaly-cli");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
            state.SkipWithError("tessaly-cli version failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["files"] = double(paths.size());
}
BENCHMARK(BM_VersionCommand)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
