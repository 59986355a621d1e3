/*
 * Times saving and loading a string project under ANSI code page 1250. BuildProject makes seven
 * languages and 20,000 strings, each with one translation per language. TimeLoads saves whatever
 * project its builder makes once, outside the timing, and then loads that file into a fresh
 * project on each iteration. BM_LoadStrings runs TimeLoads on a one-language project at two sizes
 * to show how load time scales.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "lexmara/src/uProject.h"
#include "platform/base/CodePage.h"

namespace {

constexpr int kStrings = 20000;
constexpr int kLanguages = 7;

std::string BenchFile() {
    return (std::filesystem::temp_directory_path() / ("suite-bench-" + std::to_string(getpid()) + ".rpr")).string();
}

// 20,000 strings with a translation in each of 7 languages; texts of a
// typical length, some with accented letters and line breaks.
void BuildProject(lexmara::TResProject& project) {
    static const char* kCodes[kLanguages] = {"CZ", "EN", "DE", "FR", "PL", "SK", "HU"};
    for (int l = 0; l < kLanguages; ++l) {
        lexmara::TResLanguageItem* language = project.Languages()->Add();
        language->SetTextId(kCodes[l]);
        language->Visible = true;
        // Language 0 gets no source language, and each other language is given 0 as its source
        // language id.
        if (l > 0)
            language->SetSourceLanguageId(0);
    }
    for (int i = 0; i < kStrings; ++i) {
        lexmara::TResStringItem* item = project.Strings()->Add();
        item->SetTextId("sText" + std::to_string(i));
        for (int l = 0; l < kLanguages; ++l) {
            lexmara::TResStringConstItem* translation = item->StringConsts()->Add();
            std::string value = "P\xF8" "eklad " + std::to_string(i) + " v jazyce " + kCodes[l];
            // Every tenth string (i = 0, 10, 20, ...) gets a second line after a CR LF, which
            // makes 2,000 of the 20,000.
            if (i % 10 == 0)
                value += "\r\nDruh\xFD \xF8\xE1" "dek s del\x9A\xEDm textem, kter\xFD se nevejde na jeden \xF8\xE1" "dek";
            translation->SetValue(value);
            translation->SetLanguageId(l);
        }
    }
}

void BM_SaveProject(benchmark::State& state) {
    // The code page is set before the project is built, as in TimeLoads, so saves and loads use
    // the same code page for the bytes above 0x7F in the texts.
    platform::SetAnsiCodePage(1250);
    lexmara::TResProject project;
    BuildProject(project);
    const std::string file = BenchFile();
    for (auto _ : state)
        project.SaveToFile(file);
    // The size comes from the file the last save wrote.
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::remove(file.c_str());
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

// Saves the project that build makes, then times loads of that file.
void TimeLoads(benchmark::State& state, const std::function<void(lexmara::TResProject&)>& build) {
    platform::SetAnsiCodePage(1250);
    const std::string file = BenchFile();
    {
        lexmara::TResProject project;
        build(project);
        project.SaveToFile(file);
    }
    for (auto _ : state) {
        lexmara::TResProject project;
        project.LoadFromFile(file);
        benchmark::DoNotOptimize(project.Strings()->Count());
    }
    std::remove(file.c_str());
}

void BM_LoadProject(benchmark::State& state) { TimeLoads(state, BuildProject); }
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

// n strings with a text identifier and one translation each: the time per
// string should not grow with n (80,000 within 6 times the time of 20,000).
void BM_LoadStrings(benchmark::State& state) {
    // The builder reads state.range(0) through the captured state, so one lambda serves both
    // argument sizes.
    TimeLoads(state, [&](lexmara::TResProject& project) {
        project.Languages()->Add()->SetTextId("EN");
        for (int64_t i = 0; i < state.range(0); ++i) {
            lexmara::TResStringItem* item = project.Strings()->Add();
            item->SetTextId("sText" + std::to_string(i));
            item->StringConsts()->SetTranslation(project.Languages()->Items(0), "Text " + std::to_string(i));
        }
    });
}
BENCHMARK(BM_LoadStrings)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
