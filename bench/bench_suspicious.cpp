// What the suspicious-module judge costs beside the stale-library walk it rides on: live (run
// it under `desktop_load 300 70` for the desktop figures), with and without --verify, with the
// page cache warm and with the hashed files dropped from it, and the parts it is made of.
#include "platform/LinuxProcessTable.h"
#include "platform/Md5.h"
#include "platform/PackageDatabase.h"
#include "platform/CodeFacts.h"
#include "snapshot/Stale.h"
#include "snapshot/Suspicious.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::uint32_t> livePids()
{
    std::vector<std::uint32_t> pids;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* d = ::readdir(dir))
            if (d->d_name[0] >= '1' && d->d_name[0] <= '9')
                pids.push_back(std::uint32_t(std::stoul(d->d_name)));
        ::closedir(dir);
    }
    return pids;
}

// The stale walk as `tessaly-cli stale` runs it: the yardstick.
void BM_LiveStale(benchmark::State& state)
{
    for (auto _ : state) {
        platform::PackageDatabase::system().reopen("/var/lib/dpkg");
        benchmark::DoNotOptimize(findStaleLibraries(platform::PackageDatabase::system()));
    }
}
BENCHMARK(BM_LiveStale)->Unit(benchmark::kMillisecond)->UseRealTime();

// `tessaly-cli suspicious`: the same capture, the facts, the places and the package pass.
void BM_LiveSuspicious(benchmark::State& state)
{
    std::size_t findings = 0;
    for (auto _ : state) {
        platform::PackageDatabase::system().reopen("/var/lib/dpkg");
        findings = findSuspiciousModules(SuspiciousOptions{}, platform::PackageDatabase::system()).findings.size();
    }
    state.counters["findings"] = double(findings);
}
BENCHMARK(BM_LiveSuspicious)->Unit(benchmark::kMillisecond)->UseRealTime();

/** Every distinct packaged file the live processes map, as --verify hashes them. */
std::vector<std::string> packagedFiles()
{
    platform::LinuxProcessTable table;
    std::set<std::string> files;
    if (!table.open())
        return {};
    platform::ProcessEntry process;
    std::vector<platform::ModuleEntry> modules;
    while (table.nextProcess(process))
        if (table.modules(process.th32ProcessID, modules) == platform::TableError::None)
            for (const auto& m : modules)
                if (m.state == platform::ModuleState::Current && isSystemPath(m.szExePath))
                    files.insert(m.szExePath);
    return {files.begin(), files.end()};
}

// --verify with the files in the page cache, as a second run finds them.
void BM_LiveVerifyWarm(benchmark::State& state)
{
    SuspiciousReport report;
    for (auto _ : state) {
        platform::PackageDatabase::system().reopen("/var/lib/dpkg");
        report = findSuspiciousModules(SuspiciousOptions{true, false}, platform::PackageDatabase::system());
    }
    state.counters["hashed"] = report.hashedFiles;
}
BENCHMARK(BM_LiveVerifyWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// --verify after the hashed files' pages were dropped from the page cache (POSIX_FADV_DONTNEED
// drops what no process maps; the mapped text of a running library stays resident).
void BM_LiveVerifyCold(benchmark::State& state)
{
    const std::vector<std::string> files = packagedFiles();
    SuspiciousReport report;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        platform::PackageDatabase::system().reopen("/var/lib/dpkg");
        state.ResumeTiming();
        report = findSuspiciousModules(SuspiciousOptions{true, false}, platform::PackageDatabase::system());
    }
    state.counters["hashed"] = report.hashedFiles;
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_LiveVerifyCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The process facts read alone: what the capture already saw (anonymous memory, namespace,
// the environment's preload) given to the reader, or all read again from every process.
void BM_CodeFacts(benchmark::State& state)
{
    const bool fromCapture = state.range(0) != 0;
    platform::LinuxProcessTable table;
    table.setCountsWritableCode(true);
    table.setReadsPreloads(true);
    table.open();
    const std::vector<std::uint32_t> pids = livePids();
    std::vector<platform::KnownCodeFacts> known;
    if (fromCapture)
        for (auto pid : pids) {
            const auto extras = table.extras(pid);
            known.push_back(extras ? extras->known() : platform::KnownCodeFacts{});
        }
    platform::CodeFactsReader reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.read(pids, known));
    state.counters["processes"] = double(pids.size());
}
BENCHMARK(BM_CodeFacts)->Arg(0)->Arg(1)->ArgNames({"fromCapture"})->Unit(benchmark::kMillisecond)->UseRealTime();

// The package pass over every .list file for the system paths of a live capture; with
// cached:1, the same paths answered from the owner cache an earlier run wrote.
void BM_PackagePass(benchmark::State& state)
{
    const std::vector<std::string> files = packagedFiles();
    char folder[] = "/tmp/tessaly-bench-cache-XXXXXX";
    const bool cached = state.range(0) != 0 && ::mkdtemp(folder) != nullptr;
    const std::string cache = std::string(folder) + "/package-owners";
    if (cached) {
        platform::PackageDatabase first("/var/lib/dpkg", cache);
        for (const auto& f : files)
            first.want(f);
        for (const auto& f : files)
            first.owner(f);
    }
    for (auto _ : state) {
        platform::PackageDatabase database("/var/lib/dpkg", cached ? cache : std::string());
        for (const auto& f : files)
            database.want(f);
        for (const auto& f : files)
            benchmark::DoNotOptimize(database.owner(f));
    }
    state.counters["paths"] = double(files.size());
    if (cached) {
        ::unlink(cache.c_str());
        ::rmdir(folder);
    }
}
BENCHMARK(BM_PackagePass)->Arg(0)->Arg(1)->ArgNames({"cached"})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Md5(benchmark::State& state)
{
    const std::string data(std::size_t(16) << 20, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::md5Hex(data));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
