// Loads of project files shaped to cost the reader most: long lists, many
// property lines, texts joined from many pieces, many empty items. Each load
// runs in a child process, so that its peak resident memory can be measured
// on its own (ru_maxrss); the counters give that peak beyond the
// resident memory of a child that loads an empty project, and its ratio to
// the file's size. The range argument is the file's size in megabytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "PeakMemory.h"
#include "lexmara/src/uProject.h"
#include "pixvane/src/uProject.h"
#include "platform/base/CodePage.h"

namespace {

std::string BenchFile(const char* name) {
    return (std::filesystem::temp_directory_path() / ("suite-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

// Writes head, then repeat until the file holds at least `bytes` bytes, then tail.
void WriteShape(const std::string& file, const std::string& head, const std::string& repeat,
                const std::string& tail, size_t bytes) {
    std::ofstream out(file, std::ios::binary);
    out << head;
    std::string block;
    while (!repeat.empty() && block.size() < 65536)
        block += repeat;
    size_t written = head.size();
    while (!block.empty() && written < bytes) {
        out << block;
        written += block.size();
    }
    out << tail;
}

// A line of 64 list elements; lines stay far below the reader's line limit.
std::string ListLine(const std::string& element) {
    std::string line = "   ";
    for (int i = 0; i < 64; ++i)
        line += " " + element;
    return line + "\r\n";
}

enum class TTool { Lexmara, Pixvane };

void LoadInTool(TTool tool, const std::string& file) {
    try {
        if (tool == TTool::Lexmara) {
            lexmara::TResProject project;
            project.LoadFromFile(file);
        } else {
            pixvane::TProject project;
            project.LoadFromFile(file);
        }
    } catch (const platform::Exception&) {
        // Most hostile shapes are refused; what counts is the cost until then.
    }
}

// The peak resident memory of a child process that runs the action, in
// bytes; -1 when the child did not end well (killed by a memory limit).
double PeakOfChild(const std::function<void()>& action) {
    const bench::TChildRun run = bench::RunInChild([&](std::map<std::string, double>&) { action(); });
    return run.Ok ? run.PeakMB * 1024.0 * 1024.0 : -1;
}

double BaselinePeak(TTool tool) {
    const std::string file = BenchFile("empty");
    WriteShape(file, tool == TTool::Lexmara ? "object TResProject\r\n" : "object TProject\r\n", "", "end\r\n", 0);
    const double peak = PeakOfChild([&] { LoadInTool(tool, file); });
    std::remove(file.c_str());
    return peak;
}

// Loads the file that write makes, in a child process, and reports the peak.
void RunLoad(benchmark::State& state, TTool tool, const std::function<void(const std::string&)>& write) {
    platform::SetAnsiCodePage(1250);
    const std::string file = BenchFile("shape");
    write(file);
    const double size = static_cast<double>(std::filesystem::file_size(file));
    const double base = BaselinePeak(tool);
    double peak = 0;
    for (auto _ : state)
        peak = PeakOfChild([&] { LoadInTool(tool, file); });
    std::remove(file.c_str());
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["ratio"] = peak < 0 ? -1 : (peak - base) / size;
}

struct TShape {
    TTool Tool;
    std::string Head;
    std::string Repeat;
    std::string Tail;
};

void RunShape(benchmark::State& state, const TShape& shape) {
    RunLoad(state, shape.Tool, [&](const std::string& file) {
        WriteShape(file, shape.Head, shape.Repeat, shape.Tail, static_cast<size_t>(state.range(0)) << 20);
    });
}

// For comparison, a project as the tool writes it: the range argument's
// number of strings, each with a translation in 7 languages.
void BM_RprTypicalProject(benchmark::State& state) {
    RunLoad(state, TTool::Lexmara, [&](const std::string& file) {
        std::ofstream out(file, std::ios::binary);
        out << "object TResProject\r\n  Languages = <";
        for (int l = 0; l < 7; ++l)
            out << "\r\n    item\r\n      TextId = 'L" << l << "'\r\n      Visible = True\r\n    end";
        out << ">\r\n  Strings.NumberIdBase = 1\r\n  Strings = <";
        for (int64_t i = 0; i < state.range(0); ++i) {
            out << "\r\n    item\r\n      TextId = 'sText" << i << "'\r\n      NumberId = " << i + 1
                << "\r\n      StringConsts = <";
            for (int l = 0; l < 7; ++l)
                out << "\r\n        item\r\n          Value = 'P'#345'eklad " << i << " v jazyce " << l
                    << "'\r\n          LanguageId = " << l << "\r\n        end";
            out << ">\r\n    end";
        }
        out << ">\r\nend\r\n";
    });
}
BENCHMARK(BM_RprTypicalProject)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string kRpr = "object TResProject\r\n";
const std::string kPrj = "object TProject\r\n";

void BM_RprCommentIntegerList(benchmark::State& state) {
    RunShape(state, {TTool::Lexmara, kRpr + "  Comment = (\r\n", ListLine("1"), ")\r\nend\r\n"});
}
void BM_PrjCommentIntegerList(benchmark::State& state) {
    RunShape(state, {TTool::Pixvane, kPrj + "  Comment = (\r\n", ListLine("1"), ")\r\nend\r\n"});
}
void BM_RprNestedEmptyLists(benchmark::State& state) {
    RunShape(state, {TTool::Lexmara, kRpr + "  Comment = (\r\n", ListLine("()"), ")\r\nend\r\n"});
}
void BM_RprPropertyLines(benchmark::State& state) {
    RunShape(state, {TTool::Lexmara, kRpr, "  a = 1\r\n", "end\r\n"});
}
void BM_RprJoinedStrings(benchmark::State& state) {
    RunShape(state, {TTool::Lexmara, kRpr + "  Comment = 'a'", "+'a'+'a'+'a'+'a'+'a'+'a'+'a'+'a'\r\n", "\r\nend\r\n"});
}
void BM_RprEmptyItems(benchmark::State& state) {
    RunShape(state, {TTool::Lexmara, kRpr + "  Strings = <", "\r\n    item\r\n    end", ">\r\nend\r\n"});
}

#define HOSTILE_SHAPE(name) BENCHMARK(name)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
HOSTILE_SHAPE(BM_RprCommentIntegerList);
HOSTILE_SHAPE(BM_PrjCommentIntegerList);
HOSTILE_SHAPE(BM_RprNestedEmptyLists);
HOSTILE_SHAPE(BM_RprPropertyLines);
HOSTILE_SHAPE(BM_RprJoinedStrings);
// Without an index every new string scans all the others: the small size
// keeps a run of the old code short.
BENCHMARK(BM_RprEmptyItems)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
