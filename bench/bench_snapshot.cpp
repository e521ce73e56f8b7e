// The comparison and the sort of module lists: neither may be quadratic in practice.
#include "snapshot/Compare.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

std::unique_ptr<TModuleList> makeList(int modules, int seed, int usageEvery)
{
    // A fixed seed gives the same list on every run, so timings can be compared.
    std::mt19937 random(static_cast<unsigned>(seed));
    auto list = std::make_unique<TModuleList>(true);
    for (int i = 0; i < modules; ++i) {
        // The index at the end makes the name unique, and the number before it scrambles the
        // order: of 1,250 modules, the second is LIB419-1.SO. The seed plays no part, so lists of
        // one size hold the same names and pair up fully in a comparison.
        const std::string name = "LIB" + std::to_string((i * 7919) % (modules * 2)) + "-" + std::to_string(i) + ".SO";
        // The seed reaches the usage count only in one module out of usageEvery. With 10, the
        // lists of seeds 1 and 2 differ there as 2 against 3, and agree on 1 elsewhere.
        auto* m = new TModuleData(4096 * (i % 50 + 1), "/usr/lib/x86_64-linux-gnu/" + name, 1 + (i % usageEvery == 0 ? seed : 0));
        for (int p = 0; p < 3; ++p)
            m->Processes->AddObject("/usr/bin/process" + std::to_string(random() % 300), new TProcessData(1, random()));
        list->AddObject(name, m);
    }
    return list;
}

void BM_CompareSnapshots(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto older = makeList(n, 1, 10);
    const auto newer = makeList(n, 2, 10);
    for (auto _ : state) {
        // A new result each round, so that rows do not add up.
        TModuleList result(true);
        CompareSnapshots(*newer, *older, result);
        benchmark::DoNotOptimize(result.Count());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_CompareSnapshots)->RangeMultiplier(4)->Range(1250, 80000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_Sort(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto list = makeList(n, 3, 1);
        // A Fisher-Yates shuffle from the end, with a partner from 0 to i. The fixed seed makes
        // each round sort the same disorder, and the pause keeps the set-up off the clock.
        std::mt19937 random(5);
        for (int i = n - 1; i > 0; --i)
            list->Exchange(i, static_cast<std::int32_t>(random() % static_cast<unsigned>(i + 1)));
        state.ResumeTiming();
        list->Sort();
        benchmark::DoNotOptimize(list->Count());
    }
    // Gives Complexity() the size to fit the growth of the time against.
    state.SetComplexityN(n);
}
BENCHMARK(BM_Sort)->RangeMultiplier(4)->Range(1250, 80000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
