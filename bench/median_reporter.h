// A console reporter that keeps the median time of each benchmark, so that a program can compare
// two of them after the runs (on a shared machine single runs vary too much).
//
// The time kept is processor time: a loaded machine stretches real time two to five times and
// unevenly between two sides, while the processor time of the same work stays put. A benchmark
// whose work runs on threads of its own (a loader's device thread, the rasteriser's threads)
// measures the whole process's time (MeasureProcessCPUTime), so that both sides of a ratio count
// all their work. A benchmark that sets its own iteration time (UseManualTime) keeps that time:
// it says itself what it measures.
#pragma once
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace median_reporter {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                const double time = run.run_name.time_type == "manual_time"
                                        ? run.GetAdjustedRealTime()
                                        : run.GetAdjustedCPUTime();
                times_[run.run_name.function_name] = time;
                seconds_[run.run_name.function_name] =
                    time / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // The throughput of `measured` relative to `baseline` (throughput is inversely proportional
    // to the time per run); false when either has no median.
    bool throughputRatio(const std::string& measured, const std::string& baseline,
                         double* ratio) const {
        const auto m = times_.find(measured), b = times_.find(baseline);
        if (m == times_.end() || b == times_.end()) return false;
        *ratio = b->second / m->second;
        return true;
    }

    // The median time of a benchmark (processor time, see above), in its own time unit; false
    // when it has none.
    bool medianTime(const std::string& name, double* time) const {
        return find(times_, name, time);
    }

    // The median time of one run of a benchmark (processor time, see above), in seconds; false
    // when it has none.
    bool medianSeconds(const std::string& name, double* seconds) const {
        return find(seconds_, name, seconds);
    }

    // Runs each named benchmark in a process of its own (a fork of this one, before any of them
    // has run), so that no side meets what another left behind: settings, match state, warm
    // caches. Names the command line's filter leaves out are skipped. The medians come back to
    // this reporter; the children print their own rows.
    // `afterInChild`, when given, runs in each child after its benchmark (to print what it
    // gathered).
    void runEachInOwnProcess(const std::vector<std::string>& names,
                             void (*afterInChild)() = nullptr) {
        const std::string filter = benchmark::GetBenchmarkFilter();
        for (const std::string& name : names) {
            if (!filter.empty() && filter != "all" && !std::regex_search(name, std::regex(filter)))
                continue;
            int fds[2];
            if (pipe(fds) != 0) return;
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                close(fds[0]);
                MedianReporter own;
                benchmark::RunSpecifiedBenchmarks(&own, "^" + name + "(/|$)");
                if (afterInChild) afterInChild();
                std::fflush(stdout);
                for (const auto& [key, time] : own.times_) {
                    char line[512];
                    const int n = std::snprintf(line, sizeof line, "%s %.17g %.17g\n", key.c_str(),
                                                time, own.seconds_[key]);
                    if (n > 0 && write(fds[1], line, size_t(n)) != n) break;
                }
                close(fds[1]);
                _exit(0);
            }
            close(fds[1]);
            std::string text;
            char buffer[512];
            ssize_t got;
            while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
                text.append(buffer, size_t(got));
            close(fds[0]);
            if (child > 0) waitpid(child, nullptr, 0);
            size_t at = 0;
            while (at < text.size()) {
                const size_t end = text.find('\n', at);
                char key[400];
                double time = 0.0, seconds = 0.0;
                if (std::sscanf(text.c_str() + at, "%399s %lg %lg", key, &time, &seconds) == 3) {
                    times_[key] = time;
                    seconds_[key] = seconds;
                }
                if (end == std::string::npos) break;
                at = end + 1;
            }
        }
    }

  private:
    static bool find(const std::map<std::string, double>& medians, const std::string& name,
                     double* value) {
        const auto it = medians.find(name);
        if (it == medians.end()) return false;
        *value = it->second;
        return true;
    }

    std::map<std::string, double> times_;
    std::map<std::string, double> seconds_;
};

} // namespace median_reporter
