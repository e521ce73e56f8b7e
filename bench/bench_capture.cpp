// The capture of the live system and of synthetic proc trees, beside the floor: what reading
// the files of /proc alone costs on one thread. The x_floor counters are each variant's time
// over the floor's; x_smaller is a synthetic tree's time over that of the tree ten times smaller.
#include "ProcTreeGenerator.h"
#include "platform/LinuxProcessTable.h"
#include "snapshot/ModuleData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double floorSeconds = 0;
std::map<long, double> syntheticSeconds; // by processes * 100 + threads

std::size_t readWhole(int dir, const char* name, std::vector<char>& buffer)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t length = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
        if (length == buffer.size())
            buffer.resize(buffer.size() * 2);
    }
    ::close(fd);
    return length;
}

/** Reads one process's exe link, stat and maps whole; the bytes read, 0 where it is gone. */
std::size_t readProcess(int root, const char* name, std::vector<char>& buffer)
{
    const int dir = ::openat(root, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    std::size_t bytes = 0;
    const ssize_t link = ::readlinkat(dir, "exe", buffer.data(), buffer.size());
    bytes += link > 0 ? static_cast<std::size_t>(link) : 0;
    bytes += readWhole(dir, "stat", buffer);
    bytes += readWhole(dir, "maps", buffer);
    ::close(dir);
    return bytes;
}

/**
 * Every process's exe link, stat and maps, read whole and not parsed: the least a capture
 * reads. Argument threads: the processes are listed first and then shared out in runs of
 * eight, as the capture's readers share them.
 */
void BM_Floor(benchmark::State& state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    std::size_t bytes = 0, processes = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const int root = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::vector<std::string> names;
        DIR* list = ::fdopendir(::dup(root));
        while (const dirent* e = ::readdir(list))
            if (std::isdigit(static_cast<unsigned char>(e->d_name[0])))
                names.emplace_back(e->d_name);
        ::closedir(list);
        std::atomic<std::size_t> next{0}, total{0};
        auto work = [&] {
            std::vector<char> buffer(64 * 1024);
            std::size_t read = 0;
            for (std::size_t from; (from = next.fetch_add(8)) < names.size();)
                for (std::size_t i = from; i < std::min(names.size(), from + 8); ++i)
                    read += readProcess(root, names[i].c_str(), buffer);
            total += read;
        };
        {
            std::vector<std::jthread> pool;
            for (unsigned i = 1; i < threads; ++i)
                pool.emplace_back(work);
            work();
        }
        ::close(root);
        bytes = total;
        processes = names.size();
        benchmark::DoNotOptimize(bytes);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    if (threads == 1)
        floorSeconds = seconds;
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Floor)->ArgName("threads")->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

/**
 * TakeModuleSnapshot of the live system: arguments threads (0: automatic) and source (0
 * automatic, 1 the text of maps, 2 the ioctl). query says whether the walk used the ioctl.
 * Run under `taskset -c A,B` for the figures of two cores.
 */
void BM_CaptureLive(benchmark::State& state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    const auto source = static_cast<platform::MapsSource>(state.range(1));
    std::size_t modules = 0;
    bool query = false;
    const auto start = Clock::now();
    for (auto _ : state) {
        platform::LinuxProcessTable table("/proc", threads, source);
        TModuleList list(true);
        TakeModuleSnapshot(list, table);
        modules = static_cast<std::size_t>(list.Count());
        query = table.usedQuery();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    state.counters["modules"] = static_cast<double>(modules);
    state.counters["query"] = query ? 1 : 0;
    if (floorSeconds > 0)
        state.counters["x_floor"] = seconds / floorSeconds;
}
BENCHMARK(BM_CaptureLive)
    ->ArgNames({"threads", "source"})
    ->Args({0, static_cast<long>(platform::MapsSource::Automatic)})
    ->Args({2, static_cast<long>(platform::MapsSource::Automatic)})
    ->Args({1, static_cast<long>(platform::MapsSource::Text)})
    ->Args({1, static_cast<long>(platform::MapsSource::Query)})
    ->Args({8, static_cast<long>(platform::MapsSource::Text)})
    ->Args({8, static_cast<long>(platform::MapsSource::Query)})
    ->Args({2, static_cast<long>(platform::MapsSource::Text)})
    ->Args({2, static_cast<long>(platform::MapsSource::Query)})
    // One reader more than two cores: the default there.
    ->Args({3, static_cast<long>(platform::MapsSource::Text)})
    ->Args({3, static_cast<long>(platform::MapsSource::Query)})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

/** TakeModuleSnapshot of a synthetic tree: arguments processes and threads (0: automatic). */
void BM_CaptureSynthetic(benchmark::State& state)
{
    bench::ProcTreeShape shape;
    shape.processes = static_cast<int>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    const std::string root = bench::makeProcTree(shape).string();
    std::size_t modules = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        platform::LinuxProcessTable table(root, threads);
        TModuleList list(true);
        TakeModuleSnapshot(list, table);
        modules = static_cast<std::size_t>(list.Count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    syntheticSeconds[state.range(0) * 100 + state.range(1)] = seconds;
    const auto smaller = syntheticSeconds.find(state.range(0) / 10 * 100 + state.range(1));
    if (smaller != syntheticSeconds.end() && state.range(0) >= 10)
        state.counters["x_smaller"] = seconds / smaller->second;
    state.counters["modules"] = static_cast<double>(modules);
}
BENCHMARK(BM_CaptureSynthetic)
    ->ArgNames({"processes", "threads"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::map<long, double> modelMicros; // by processes

/**
 * What the capture does after the read, apart: a synthetic tree's table is read and walked
 * (every modules() call) on its own, then captured whole into a list, which is then freed.
 * Argument processes (100 modules each). us_model_per_process is the capture's time beyond the
 * walk per process, x_smaller that figure over the one of the tree ten times smaller (1.0:
 * flat); ms_free is what freeing the list costs, which the console programs leave to the exit.
 */
void BM_CaptureModel(benchmark::State& state)
{
    bench::ProcTreeShape shape;
    shape.processes = static_cast<int>(state.range(0));
    const std::string root = bench::makeProcTree(shape).string();
    double walk = 0, whole = 0, freeing = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            platform::LinuxProcessTable table(root, 1);
            table.open();
            platform::ProcessEntry process;
            std::vector<platform::ModuleEntry> entries;
            while (table.nextProcess(process))
                table.modules(process.th32ProcessID, entries);
        }
        auto t1 = Clock::now();
        auto list = std::make_unique<TModuleList>(true);
        {
            platform::LinuxProcessTable table(root, 1);
            TakeModuleSnapshot(*list, table);
        }
        auto t2 = Clock::now();
        list.reset();
        auto t3 = Clock::now();
        walk += std::chrono::duration<double>(t1 - t0).count();
        whole += std::chrono::duration<double>(t2 - t1).count();
        freeing += std::chrono::duration<double>(t3 - t2).count();
    }
    const auto n = static_cast<double>(state.iterations());
    const double perProcess = (whole - walk) / n / shape.processes * 1e6;
    modelMicros[state.range(0)] = perProcess;
    state.counters["ms_walk"] = walk / n * 1000;
    state.counters["ms_capture"] = whole / n * 1000;
    state.counters["ms_free"] = freeing / n * 1000;
    state.counters["us_model_per_process"] = perProcess;
    if (const auto smaller = modelMicros.find(state.range(0) / 10); smaller != modelMicros.end() && smaller->second > 0)
        state.counters["x_smaller"] = perProcess / smaller->second;
}
BENCHMARK(BM_CaptureModel)->ArgName("processes")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

std::map<long, double> withoutStatesSeconds; // by threads

/**
 * What the states, units and users add to a capture of 800 processes of 70 modules each on a
 * system where nothing is stale: arguments threads (0: automatic), states (0 off, 1 on) and
 * model (1: the whole TakeModuleSnapshot; 0: the table alone, open() and every modules()).
 * ms_added is the time with states minus the time without, on the same other arguments.
 */
void BM_CaptureStates(benchmark::State& state)
{
    const bool model = state.range(2) != 0;
    bench::ProcTreeShape shape;
    shape.processes = 800;
    shape.modulesPerProcess = 70;
    shape.withDisk = true;
    const auto threads = static_cast<unsigned>(state.range(0));
    const bool states = state.range(1) != 0;
    const auto root = bench::makeProcTree(shape);
    std::size_t modules = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        platform::LinuxProcessTable table(root.string(), threads, platform::MapsSource::Automatic,
                                          (root / "fs").string());
        table.setReadsStates(states);
        if (model) {
            TModuleList list(true);
            TakeModuleSnapshot(list, table);
            modules = static_cast<std::size_t>(list.Count());
        } else {
            table.open();
            platform::ProcessEntry process;
            std::vector<platform::ModuleEntry> entries;
            modules = 0;
            while (table.nextProcess(process)) {
                table.modules(process.th32ProcessID, entries);
                modules += entries.size();
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    state.counters["modules"] = static_cast<double>(modules);
    const long key = state.range(0) * 10 + state.range(2);
    if (!states)
        withoutStatesSeconds[key] = seconds;
    else if (const auto without = withoutStatesSeconds.find(key); without != withoutStatesSeconds.end())
        state.counters["ms_added"] = (seconds - without->second) * 1000.0;
}
BENCHMARK(BM_CaptureStates)
    ->ArgNames({"threads", "states", "model"})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

std::map<long, double> withoutStatesLiveSeconds; // by threads

/** The same on the live system. */
void BM_CaptureStatesLive(benchmark::State& state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    const bool states = state.range(1) != 0;
    std::size_t modules = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        platform::LinuxProcessTable table("/proc", threads);
        table.setReadsStates(states);
        TModuleList list(true);
        TakeModuleSnapshot(list, table);
        modules = static_cast<std::size_t>(list.Count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    state.counters["modules"] = static_cast<double>(modules);
    if (!states)
        withoutStatesLiveSeconds[state.range(0)] = seconds;
    else if (const auto without = withoutStatesLiveSeconds.find(state.range(0)); without != withoutStatesLiveSeconds.end())
        state.counters["ms_added"] = (seconds - without->second) * 1000.0;
}
BENCHMARK(BM_CaptureStatesLive)
    ->ArgNames({"threads", "states"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
