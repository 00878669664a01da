// Benchmark of the policy-expression parser: parse and prefix form (and the tree's destruction) of expressions
// of 1k, 10k and 100k terms, in two shapes: a flat mix of operators and short groups, and a chain nested as
// deep as it is long. After the runs it prints the time ratio between consecutive sizes of each shape; linear
// growth keeps every ratio near 10 (the goal is at most 12; a larger one is marked).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli_common/cli_pcl_exp.h"

namespace {

// "(p0 && !p1 || (p2 && p3) || ...)": groups of four terms with every operator and a NOT.
std::string mixed(int terms) {
  std::string s = "(";
  for (int i = 0; i < terms; ++i) {
    const std::string name = "policy" + std::to_string(i);
    switch (i % 4) {
      case 0: s += (i > 0 ? " || " : "") + name; break;
      case 1: s += " && !" + name; break;
      case 2: s += " || (" + name; break;
      default: s += " and " + name + ")"; break;
    }
  }
  if (terms % 4 == 3) s += ")";
  s += ")";
  return s;
}

// "(p0 && (p1 || (p2 && ...)))": every term one group deeper.
std::string nested(int terms) {
  std::string s;
  for (int i = 0; i < terms - 1; ++i) s += "(policy" + std::to_string(i) + (i % 2 ? " || " : " && ");
  s += "(policy" + std::to_string(terms - 1) + std::string(terms, ')');
  return s;
}

void parse_and_prefix(benchmark::State& state, std::string (*shape)(int)) {
  const int terms = (int)state.range(0);
  const std::string text = shape(terms);
  {
    exp_c check;
    const char* where;
    if (check.parse(text.c_str(), where) != 0) {
      state.SkipWithError("the generated expression does not parse");
      return;
    }
  }
  for (auto _ : state) {
    exp_c e;
    const char* where;
    string_c out;
    benchmark::DoNotOptimize(e.parse(text.c_str(), where));
    benchmark::DoNotOptimize(e.prefix(out));
    benchmark::DoNotOptimize(out.c_str());
  }
  state.SetItemsProcessed(state.iterations() * terms);
  state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}

double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Seven repetitions each. The ratios use the fastest repetition: what other processes do to the shared caches
// and memory only ever adds time, and the largest size suffers from it most.
BENCHMARK_CAPTURE(parse_and_prefix, mixed, mixed)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)->ReportAggregatesOnly(true)->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(parse_and_prefix, nested, nested)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)->ReportAggregatesOnly(true)->ComputeStatistics("min", fastest);

// Keeps the time of every size, by shape, in the order of the sizes: the fastest of the repetitions, or the
// one run's time when the command line asked for a single repetition.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool fastest_run = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
      if ((!single && !fastest_run) || r.iterations == 0) continue;
      times_[r.run_name.function_name].emplace_back(r.run_name.args, r.GetAdjustedRealTime());
    }
  }

  // Prints the ratio between consecutive sizes, marking those above `limit`; false when there is one.
  bool print_ratios(double limit) const {
    bool ok = true;
    printf("\nTime ratio between consecutive sizes (goal: at most %.0f)\n", limit);
    for (const auto& shape : times_) {
      for (size_t i = 1; i < shape.second.size(); ++i) {
        const double ratio = shape.second[i].second / shape.second[i - 1].second;
        printf("  %-28s %7s -> %-7s %6.2f%s\n", shape.first.c_str(), shape.second[i - 1].first.c_str(),
               shape.second[i].first.c_str(), ratio, ratio > limit ? "  <-- above the goal" : "");
        if (ratio > limit) ok = false;
      }
    }
    return ok;
  }

 private:
  std::map<std::string, std::vector<std::pair<std::string, double>>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A ratio above the goal is reported, not turned into a failure: a busy machine can cause it.
  reporter.print_ratios(12.0);
  return 0;
}
