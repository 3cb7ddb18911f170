// A console reporter that keeps the median real time of each benchmark, so that a program can
// compare two of them after the runs (on a shared machine single runs vary too much).
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace median_reporter {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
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

    // The median real time of a benchmark, in its own time unit; false when it has none.
    bool medianTime(const std::string& name, double* time) const { return find(times_, name, time); }

    // The median real time of one run of a benchmark, in seconds; false when it has none.
    bool medianSeconds(const std::string& name, double* seconds) const {
        return find(seconds_, name, seconds);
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
