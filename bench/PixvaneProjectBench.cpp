/*
 * Times three operations on one bitmap project: writing it as Pascal source, saving it as a
 * project file, and loading that file. FillProject builds the same project in every benchmark,
 * because its generator starts from a fixed seed, and BenchFile names a per-process file in the
 * temporary folder. After its loop, each benchmark reads the file's size, reports it as bytes per
 * second and as a counter, and deletes the file.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "pixvane/src/uProject.h"

namespace {

// 200 bitmaps of 256 x 256 pixels at 8 bits in four sections of 50: 13 MB of pixels.
constexpr int kSections = 4;
constexpr int kBitmapsPerSection = 50;
constexpr int kSide = 256;

void FillProject(pixvane::TProject& project) {
    // One seed runs through all 200 bitmaps, so the bitmaps differ from each other but every run
    // gets the same pixels.
    uint32_t seed = 12345;
    for (int s = 0; s < kSections; ++s) {
        pixvane::TPrjSection* section = project.Sections()->Add();
        section->SetName("Section" + std::to_string(s));
        section->SetComment("bench");
        for (int b = 0; b < kBitmapsPerSection; ++b) {
            pixvane::TPrjPicture* bitmap = section->Pictures()->Add();
            bitmap->SetTextId("Bitmap" + std::to_string(s) + "_" + std::to_string(b));
            bitmap->SetNumberId(b + 1);
            bitmap->SetGenIdConst(true);
            auto image = std::make_unique<platform::TBitmap>();
            image->NewImage(kSide, kSide, 8);
            for (int y = 0; y < kSide; ++y) {
                uint8_t* row = image->MutableScanLine(y);
                for (int x = 0; x < kSide; ++x) {
                    // A linear congruential step: uint32_t arithmetic wraps modulo 2^32, and the
                    // pixel takes the top byte because the low bits of such a generator repeat
                    // with short periods.
                    seed = seed * 1103515245u + 12345u;
                    row[x] = static_cast<uint8_t>(seed >> 24);
                }
            }
            auto* picture = new platform::TPicture;
            picture->SetGraphic(std::move(image));
            bitmap->SetPicture(picture);
        }
    }
}

std::string BenchFile(const char* name) {
    // The process id keeps two benchmark processes from writing the same file.
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))).string();
}

void BM_PixvaneSaveAsPas(benchmark::State& state) {
    pixvane::TProject project;
    FillProject(project);
    const std::string file = BenchFile("pixvane-bench.pas");
    project.SaveAsPas(file);  // builds the data blocks once, as a second run would find them
    for (auto _ : state)
        project.SaveAsPas(file);
    // This is the size of the file the last iteration wrote, and the multiplication assumes every
    // save wrote that same size.
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove(file);
}
BENCHMARK(BM_PixvaneSaveAsPas)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PixvaneSaveToFile(benchmark::State& state) {
    pixvane::TProject project;
    FillProject(project);
    const std::string file = BenchFile("pixvane-bench.prj");
    for (auto _ : state)
        project.SaveToFile(file);
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove(file);
}
BENCHMARK(BM_PixvaneSaveToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PixvaneLoadFromFile(benchmark::State& state) {
    const std::string file = BenchFile("pixvane-bench-load.prj");
    {
        pixvane::TProject project;
        FillProject(project);
        project.SaveToFile(file);
    }
    for (auto _ : state) {
        // A fresh project on each iteration means every load starts from empty, and DoNotOptimize
        // keeps the load's result in use.
        pixvane::TProject project;
        project.LoadFromFile(file);
        benchmark::DoNotOptimize(project.GetBitmapCount());
    }
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove(file);
}
BENCHMARK(BM_PixvaneLoadFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
