// Loads of project files with one long list whose items each pass an
// identifier check: bitmaps with distinct text identifiers, sections with
// distinct names, languages with distinct codes. The time per item should
// not grow with the list (4 times the items within 6 times the time).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "lexmara/src/uProject.h"
#include "pixvane/src/uProject.h"

namespace {

std::string BenchFile(const char* name) {
    return (std::filesystem::temp_directory_path() / ("suite-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

// Saves the project that build makes, then times loads of that file.
template <class Project>
void TimeLoads(benchmark::State& state, const char* fileName, const std::function<void(Project&, int)>& build) {
    const std::string file = BenchFile(fileName);
    const int items = static_cast<int>(state.range(0));
    {
        Project project;
        build(project, items);
        project.SaveToFile(file);
    }
    for (auto _ : state) {
        Project project;
        project.LoadFromFile(file);
        benchmark::ClobberMemory();
    }
    std::remove(file.c_str());
    state.counters["time_per_item"] =
        benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadPixvanePictures(benchmark::State& state) {
    TimeLoads<pixvane::TProject>(state, "pictures.prj", [](pixvane::TProject& project, int items) {
        pixvane::TPrjPictureCollection* pictures = project.Sections()->Add()->Pictures();
        for (int i = 0; i < items; ++i) {
            pixvane::TPrjPicture* picture = pictures->Add();
            picture->SetTextId("Bitmap" + std::to_string(i));
            picture->SetNumberId(i + 1);
        }
    });
}
BENCHMARK(BM_LoadPixvanePictures)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LoadPixvaneSections(benchmark::State& state) {
    TimeLoads<pixvane::TProject>(state, "sections.prj", [](pixvane::TProject& project, int items) {
        for (int i = 0; i < items; ++i)
            project.Sections()->Add()->SetName("Section" + std::to_string(i));
    });
}
BENCHMARK(BM_LoadPixvaneSections)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LoadLexmaraLanguages(benchmark::State& state) {
    TimeLoads<lexmara::TResProject>(state, "languages.rpr", [](lexmara::TResProject& project, int items) {
        for (int i = 0; i < items; ++i)
            project.Languages()->Add()->SetTextId("L" + std::to_string(i));
    });
}
BENCHMARK(BM_LoadLexmaraLanguages)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
