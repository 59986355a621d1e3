// What it costs to get the console's kernel objects: a new one made and
// removed again with its last handle, and one that another handle holds,
// opened or met by a Create. Programs do this at their start, beside every
// check that an object left behind by a killed process goes.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/SyncObjs.h"

using namespace platform;

namespace {

void UseOwnObjectNamespace() {
    const std::string ns = "kavrin_bench_" + std::to_string(getpid()) + "_";
    setenv("KAVRIN_OBJECT_NAMESPACE", ns.c_str(), 1);
}

// One kind of object, opened (create: or created) under its name.
using TGet = std::function<std::shared_ptr<void>(bool create)>;

std::shared_ptr<void> GetMapping(bool create) {
    return create ? std::shared_ptr<void>(TFileMapping::Create("Mapping", 0x10000 + 4096))
                  : std::shared_ptr<void>(TFileMapping::Open("Mapping"));
}

std::shared_ptr<void> GetMutex(bool create) {
    return create ? std::shared_ptr<void>(TNamedMutex::Create("Mutex", false))
                  : std::shared_ptr<void>(TNamedMutex::Open("Mutex"));
}

std::shared_ptr<void> GetEvent(bool create) {
    return create ? std::shared_ptr<void>(TNamedEvent::Create("Event"))
                  : std::shared_ptr<void>(TNamedEvent::Open("Event"));
}

// A new object each time, which goes with its handle.
void BM_CreateNewAndClose(benchmark::State& state, const TGet& get) {
    UseOwnObjectNamespace();
    for (auto _ : state) {
        std::shared_ptr<void> object = get(true);
        if (!object)
            state.SkipWithError("not created");
        benchmark::DoNotOptimize(object.get());
    }
}

// An object that another handle holds, opened (create: met by a Create).
void BM_GetExistingAndClose(benchmark::State& state, const TGet& get, bool create) {
    UseOwnObjectNamespace();
    const std::shared_ptr<void> holder = get(true);
    for (auto _ : state) {
        std::shared_ptr<void> object = get(create);
        if (!object)
            state.SkipWithError("not opened");
        benchmark::DoNotOptimize(object.get());
    }
}

BENCHMARK_CAPTURE(BM_CreateNewAndClose, Mapping, GetMapping)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateNewAndClose, Mutex, GetMutex)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateNewAndClose, Event, GetEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetExistingAndClose, MappingOpen, GetMapping, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetExistingAndClose, MappingCreate, GetMapping, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetExistingAndClose, MutexOpen, GetMutex, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetExistingAndClose, EventOpen, GetEvent, false)->Unit(benchmark::kMicrosecond);

}  // namespace
