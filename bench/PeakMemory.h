#pragma once

// Runs a piece of work in a forked child so that its peak resident memory
// (getrusage's ru_maxrss) is the work's own and not the bench process's
// high-water mark from earlier benchmarks.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace bench {

struct TChildRun {
    bool Ok = false;
    double PeakMB = 0;      // the child's peak resident memory
    double StartMB = 0;     // what it had right after the fork
    std::map<std::string, double> Figures;  // the work's own figures (seconds, sizes)
};

inline double PeakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// The work fills in its figures; the child reports them through a pipe as
// "name value" lines and ends without running the parent's destructors.
inline TChildRun RunInChild(const std::function<void(std::map<std::string, double>&)>& work) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        close(fds[0]);
        std::map<std::string, double> figures;
        figures["start_MB"] = PeakResidentMB();
        work(figures);
        figures["peak_MB"] = PeakResidentMB();
        std::string report;
        for (const auto& [name, value] : figures)
            report += name + " " + std::to_string(value) + "\n";
        for (size_t done = 0; done < report.size();) {
            const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0)
                _exit(2);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char chunk[512];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    TChildRun run;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    size_t start = 0;
    while (start < report.size()) {
        const size_t end = report.find('\n', start);
        const std::string line = report.substr(start, end - start);
        const size_t blank = line.find(' ');
        if (blank != std::string::npos)
            run.Figures[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
        start = end == std::string::npos ? report.size() : end + 1;
    }
    run.PeakMB = run.Figures["peak_MB"];
    run.StartMB = run.Figures["start_MB"];
    return run;
}

// Runs the work once per iteration in a child, takes the child's "seconds"
// as the iteration's time and shows every figure of the last run as a counter.
inline void MeasureInChild(benchmark::State& state,
                           const std::function<void(std::map<std::string, double>&)>& work) {
    TChildRun run;
    for (auto _ : state) {
        run = RunInChild(work);
        if (!run.Ok) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(run.Figures["seconds"]);
    }
    for (const auto& [name, value] : run.Figures)
        if (name != "seconds")
            state.counters[name] = value;
}

}  // namespace bench
