// What a hive costs against its size: a hive with one deep key, with many
// keys, and with one key of many values, each read and written back as an
// update does it (ParseHive, then FormatHive); then whole updates of a hive
// file, Vistrel's settings, which store seven values at a time, and its
// driver list, in hives of their own and in a large shared one. The
// counters give the bytes written per byte read, which should stay the same
// whatever the size or the depth.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/base/Registry.h"
#include "platform/base/RegistryHive.h"
#include "vistrel/src/uTools.h"

namespace {

namespace fs = std::filesystem;
using platform::AnsiString;

const char* const kRoot = "HKEY_CURRENT_USER";

// One key depth levels deep, with names of one letter: a key 2,000 levels
// deep makes a file of 4 KB.
std::string DeepKeyHive(int64_t depth) {
    std::string text = "REGEDIT4\r\n\r\n[" + std::string(kRoot);
    for (int64_t i = 0; i < depth; ++i)
        text += "\\a";
    return text + "]\r\n\"Value\"=dword:00000001\r\n\r\n";
}

// Count keys of three values each, below parents of their own.
void AddManyKeys(platform::TRegHive& hive, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        platform::TRegKeyData& key = hive.CreateKey("Software\\Kavrin\\App" + std::to_string(i) + "\\Settings");
        key.SetValue({"Zoom", platform::REG_DWORD, platform::DWordData(uint32_t(i))});
        key.SetValue({"Name", platform::REG_SZ, {'A', 'p', 'p', 0}});
        key.SetValue({"Data", platform::REG_BINARY, std::vector<uint8_t>(16, uint8_t(i))});
    }
}

// The hive as the suite writes it: count keys of three values each, below
// parents of their own.
std::string ManyKeysHive(int64_t count) {
    platform::TRegHive hive(kRoot);
    AddManyKeys(hive, count);
    return platform::FormatHive(hive);
}

// A hive of about 3 MB that the console's settings share with other
// programs' keys: the seven values stored, or all but the last.
std::string LargeHiveWithSettings(bool everyValue) {
    platform::TRegHive hive(kRoot);
    AddManyKeys(hive, 15000);
    platform::TRegKeyData& settings = hive.CreateKey("Software\\Kavrin\\Vistrel");
    const char* const names[] = {"MaxBitmapSize", "WinSegment", "WinSize", "Granularity", "Time1", "Time2", "Zoom"};
    for (const char* name : names)
        if (everyValue || std::string(name) != "Zoom")
            settings.SetValue({name, platform::REG_DWORD, platform::DWordData(65536)});
    return platform::FormatHive(hive);
}

// The machine's hive of about 3 MB, with a driver list of a few entries.
std::string LargeMachineHive() {
    platform::TRegHive hive("HKEY_LOCAL_MACHINE");
    AddManyKeys(hive, 15000);
    const char list[] = "C:\\vdd\\a.dll\0C:\\vdd\\b.dll\0";  // and the closing NUL
    hive.CreateKey("SYSTEM\\CurrentControlSet\\Control\\VirtualDeviceDrivers")
        .SetValue({"VDD", platform::REG_MULTI_SZ, std::vector<uint8_t>(list, list + sizeof list)});
    return platform::FormatHive(hive);
}

std::string ManyValuesHive(int64_t count) {
    std::string text = "REGEDIT4\r\n\r\n[" + std::string(kRoot) + "\\Software]\r\n";
    for (int64_t i = 0; i < count; ++i)
        text += "\"Value" + std::to_string(i) + "\"=dword:00000001\r\n";
    return text + "\r\n";
}

// Reads the text and writes it back, as each update of its file does.
void TimeRewrite(benchmark::State& state, const std::string& text) {
    size_t written = 0;
    bool refused = false;
    for (auto _ : state) {
        try {
            const std::string out = platform::FormatHive(platform::ParseHive(text, kRoot, "bench.reg"));
            written = out.size();
        } catch (const platform::ERegistryException&) {
            refused = true;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["input_bytes"] = double(text.size());
    state.counters["written_bytes"] = double(written);
    state.counters["written_per_input"] = double(written) / double(text.size());
    state.counters["refused"] = refused ? 1 : 0;
}

void BM_RewriteDeepKey(benchmark::State& state) { TimeRewrite(state, DeepKeyHive(state.range(0))); }
void BM_RewriteManyKeys(benchmark::State& state) { TimeRewrite(state, ManyKeysHive(state.range(0))); }
void BM_RewriteManyValues(benchmark::State& state) { TimeRewrite(state, ManyValuesHive(state.range(0))); }

BENCHMARK(BM_RewriteDeepKey)->Arg(64)->Arg(256)->Arg(512)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewriteManyKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteManyValues)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A hive in a folder of its own for the benchmark's lifetime: the user's,
// or the one that the variable names.
class TBenchHive {
public:
    explicit TBenchHive(const char* variable = "KAVRIN_USER_HIVE")
        : FVariable(variable), FFolder(fs::temp_directory_path() / ("suite-bench-hive-" + std::to_string(getpid()))) {
        fs::create_directories(FFolder);
        FFile = (FFolder / "hive.reg").string();
        setenv(FVariable, FFile.c_str(), 1);
    }
    ~TBenchHive() {
        unsetenv(FVariable);
        fs::remove_all(FFolder);
    }
    const std::string& File() const { return FFile; }
    void Write(const std::string& text) const { std::ofstream(FFile, std::ios::binary) << text; }
    void Remove() const { fs::remove(FFile); }

private:
    const char* FVariable;
    fs::path FFolder;
    std::string FFile;
};

// One value written into a hive file that holds a key depth levels deep:
// a whole update, from the file found to the file written.
void BM_UpdateDeepKeyHive(benchmark::State& state) {
    const TBenchHive hive;
    const std::string text = DeepKeyHive(state.range(0));
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        hive.Write(text);
        state.ResumeTiming();
        try {
            platform::TRegistry registry;
            if (registry.OpenKey("Software", true))
                registry.WriteInteger("Zoom", 2);
        } catch (const platform::ERegistryException&) {
            refused = true;
        }
    }
    const double written = double(fs::file_size(hive.File()));
    state.counters["input_bytes"] = double(text.size());
    state.counters["written_bytes"] = written;
    state.counters["written_per_input"] = written / double(text.size());
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_UpdateDeepKeyHive)->Arg(512)->Arg(2000)->Unit(benchmark::kMillisecond);

// Vistrel's first start: no hive yet, every setting written back.
void BM_LoadSettingsFirstStart(benchmark::State& state) {
    const TBenchHive hive;
    for (auto _ : state) {
        state.PauseTiming();
        hive.Remove();
        state.ResumeTiming();
        vistrel::TSettings settings;
        vistrel::LoadSettings(settings);
    }
}
BENCHMARK(BM_LoadSettingsFirstStart)->Unit(benchmark::kMillisecond);

// Vistrel's exit: all seven settings stored.
void BM_SaveSettings(benchmark::State& state) {
    const TBenchHive hive;
    vistrel::TSettings settings;
    vistrel::LoadSettings(settings);
    for (auto _ : state)
        vistrel::SaveSettings(settings);
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

// Vistrel's start with a large hive that it shares with other programs: a
// load that finds every value (1), or one that has a value to write back (0).
void BM_LoadSettingsLargeHive(benchmark::State& state) {
    const TBenchHive hive;
    const std::string text = LargeHiveWithSettings(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        hive.Write(text);
        state.ResumeTiming();
        vistrel::TSettings settings;
        vistrel::LoadSettings(settings);
    }
    state.counters["input_bytes"] = double(text.size());
}
BENCHMARK(BM_LoadSettingsLargeHive)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The driver's installation into a large machine hive: the list read and
// written back.
void BM_InstallVddLargeHive(benchmark::State& state) {
    const TBenchHive hive("KAVRIN_MACHINE_HIVE");
    const std::string text = LargeMachineHive();
    hive.Write(text);
    vistrel::VddFileName = "/opt/kavrin/bin/vistrel.dll";
    for (auto _ : state)
        vistrel::InstallVdd();
    state.counters["input_bytes"] = double(text.size());
}
BENCHMARK(BM_InstallVddLargeHive)->Unit(benchmark::kMillisecond);

}  // namespace
