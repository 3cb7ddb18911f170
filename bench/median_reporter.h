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
                !run.error_occurred)
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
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

    // The median real time per iteration of `name`, in its benchmark's time unit.
    bool medianTime(const std::string& name, double* time) const {
        const auto t = times_.find(name);
        if (t == times_.end()) return false;
        *time = t->second;
        return true;
    }

  private:
    std::map<std::string, double> times_;
};

} // namespace median_reporter
