// The two ways a save takes: a new file that replaces the file, and the
// file written in place as a transaction behind a copy (it has a second
// hard link here); and a load, which shares the file's lock and looks
// whether a write in place is left to settle. Each save takes the file's
// lock and clears what earlier saves left.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/base/FileIO.h"
#include "platform/base/LoadingFile.h"
#include "platform/base/ReplacingFile.h"

namespace {

namespace fs = std::filesystem;

void Save(const std::string& file, const std::string& content) {
    platform::TReplacingFileWriter writer(file);
    writer.Write(content.data(), content.size());
    writer.Commit();
}

void TimeSaves(benchmark::State& state, bool inPlace) {
    const fs::path folder = fs::temp_directory_path() / ("suite-bench-saves-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "p.rpr").string();
    const std::string content(size_t(state.range(0)), 'x');
    Save(file, content);
    if (inPlace)
        fs::create_hard_link(file, folder / "link.rpr");
    for (auto _ : state)
        Save(file, content);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    fs::remove_all(folder);
}

void BM_LoadOfTheFile(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("suite-bench-loads-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "p.rpr").string();
    Save(file, std::string(size_t(state.range(0)), 'x'));
    for (auto _ : state) {
        const platform::TLoadingFile loading(file);
        std::string text;
        platform::ReadAll(loading.Handle(), text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    fs::remove_all(folder);
}

void BM_SaveReplacingTheFile(benchmark::State& state) { TimeSaves(state, false); }
void BM_SaveInPlaceBehindACopy(benchmark::State& state) { TimeSaves(state, true); }

BENCHMARK(BM_SaveReplacingTheFile)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveInPlaceBehindACopy)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOfTheFile)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
