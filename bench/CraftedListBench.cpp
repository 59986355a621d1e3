// Loads of project files with one long list whose items each pass an
// identifier check: bitmaps with distinct text identifiers, sections with
// distinct names, languages with distinct codes. The time per item should
// not grow with the list (4 times the items within 6 times the time), also
// for identifiers chosen to meet in one bucket of an index whose hash anyone
// can compute (the identity on numbers, FNV-1a on texts).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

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

// The number of buckets that a standard hash table reaches with this many
// entries: keys that are equal modulo it share a bucket when it is full.
uint64_t BucketsAfter(int entries) {
    std::unordered_map<int32_t, char> table;
    for (int i = 0; i < entries; ++i)
        table.emplace(i, 0);
    return table.bucket_count();
}

uint64_t Fnv1a(uint64_t hash, char c) { return (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull; }

// Distinct texts in capitals and digits whose FNV-1a hashes are all
// multiples of the (odd) bucket count. A multiple of an odd d times d's
// inverse modulo 2^64 is at most (2^64 - 1) / d, which spares a division
// for each of the millions of candidates.
const std::vector<std::string>& FnvCollidingTexts(int count) {
    static std::map<int, std::vector<std::string>> made;
    std::vector<std::string>& texts = made[count];
    if (!texts.empty())
        return texts;
    const uint64_t buckets = BucketsAfter(count);
    uint64_t inverse = buckets;
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - buckets * inverse;
    const uint64_t limit = std::numeric_limits<uint64_t>::max() / buckets;
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int stem = 0; static_cast<int>(texts.size()) < count; ++stem) {
        const std::string prefix = "T" + std::to_string(stem) + "_";
        uint64_t start = 1469598103934665603ull;
        for (char c : prefix)
            start = Fnv1a(start, c);
        for (char first : std::string_view(kChars)) {
            const uint64_t afterFirst = Fnv1a(start, first);
            for (char second : std::string_view(kChars))
                if (Fnv1a(afterFirst, second) * inverse <= limit)
                    texts.push_back(prefix + first + second);
        }
    }
    texts.resize(count);
    return texts;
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

void BM_LoadPixvaneCraftedNumberIds(benchmark::State& state) {
    TimeLoads<pixvane::TProject>(state, "crafted-numbers.prj", [](pixvane::TProject& project, int items) {
        const auto step = static_cast<int32_t>(BucketsAfter(items));
        pixvane::TPrjPictureCollection* pictures = project.Sections()->Add()->Pictures();
        for (int i = 0; i < items; ++i) {
            pixvane::TPrjPicture* picture = pictures->Add();
            picture->SetTextId("Bitmap" + std::to_string(i));
            picture->SetNumberId((i + 1) * step);
        }
    });
}
BENCHMARK(BM_LoadPixvaneCraftedNumberIds)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LoadPixvaneCraftedTextIds(benchmark::State& state) {
    TimeLoads<pixvane::TProject>(state, "crafted-texts.prj", [](pixvane::TProject& project, int items) {
        const std::vector<std::string>& texts = FnvCollidingTexts(items);
        pixvane::TPrjPictureCollection* pictures = project.Sections()->Add()->Pictures();
        for (int i = 0; i < items; ++i) {
            pixvane::TPrjPicture* picture = pictures->Add();
            picture->SetTextId(texts[i]);
            picture->SetNumberId(i + 1);
        }
    });
}
BENCHMARK(BM_LoadPixvaneCraftedTextIds)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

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
