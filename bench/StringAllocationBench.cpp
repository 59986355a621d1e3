#include <benchmark/benchmark.h>

#include "lexmara/src/uProject.h"

// Appends strings one by one, each taking the next free number as it joins.
static void BM_AppendStrings(benchmark::State& state) {
    for (auto _ : state) {
        lexmara::TResProject project;
        for (int64_t i = 0; i < state.range(0); ++i)
            project.Strings()->Add();
        benchmark::DoNotOptimize(project.Strings()->Count());
    }
}
BENCHMARK(BM_AppendStrings)->Arg(20000)->Unit(benchmark::kMillisecond);
