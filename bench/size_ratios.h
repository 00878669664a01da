// The time ratio between consecutive sizes of a benchmark family, for the programs whose goal is linear growth
// (10 times the input, at most `limit` times the time).
//
// Every size is repeated and the fastest repetition counts: what other processes do to the shared caches and
// memory only ever adds time. The repetitions of all sizes run interleaved in random order (unless the command
// line says otherwise), so a machine that slows down for a while slows every size alike instead of the one
// that happened to run then.
#ifndef CLI_BENCH_SIZE_RATIOS_H
#define CLI_BENCH_SIZE_RATIOS_H

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace size_ratios {

inline double fastest(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// The repetitions and the statistic that every family of such a program registers with.
template <typename B>
B* repeated(B* b, int repetitions) {
  return b->Repetitions(repetitions)->ReportAggregatesOnly(true)->ComputeStatistics("min", fastest);
}

// Keeps the fastest time of every size, by family (a single run's time when the command line asked for one
// repetition), and prints their ratios in the order of the sizes.
class reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (!bench_support::is_figure(r, "min")) continue;
      times_[r.run_name.function_name][atol(r.run_name.args.c_str())] = r.GetAdjustedCPUTime();
    }
  }

  // Prints the ratio between consecutive sizes, marking those above `limit`; false when there is one.
  bool print_ratios(double limit) const {
    bool ok = true;
    printf("\nTime ratio between consecutive sizes (fastest repetition; goal: at most %.0f)\n", limit);
    for (const auto& family : times_) {
      const auto& sizes = family.second;
      if (sizes.size() < 2) continue;
      for (auto prev = sizes.begin(), it = std::next(prev); it != sizes.end(); prev = it++) {
        const double ratio = it->second / prev->second;
        printf("  %-28s %7ld -> %-7ld %6.2f%s\n", family.first.c_str(), prev->first, it->first, ratio,
               ratio > limit ? "  <-- above the goal" : "");
        if (ratio > limit) ok = false;
      }
    }
    return ok;
  }

 private:
  std::map<std::string, std::map<long, double>> times_;
};

// Runs the registered benchmarks and prints the ratios. A ratio above the goal is reported, not turned into a
// failure: a busy machine can cause it.
inline int run(int argc, char** argv, double limit) {
  bool interleave_given = false;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0) interleave_given = true;
  }
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleave_given) args.insert(args.begin() + 1, interleave);
  int n = (int)args.size();
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  reporter r;
  benchmark::RunSpecifiedBenchmarks(&r);
  benchmark::Shutdown();
  r.print_ratios(limit);
  return 0;
}

}  // namespace size_ratios

#endif  // CLI_BENCH_SIZE_RATIOS_H
