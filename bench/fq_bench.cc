// Splitting one multi-form configuration string into the single forms of all its commands
// (cli_fq_mult_to_single_array) at 1k, 10k and 100k commands. The cost must grow linearly with the size of
// the configuration: after the runs the program prints the time ratio between consecutive sizes (10x more
// commands each), which should stay at most 12.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "cli_common/cli_fq_tree.h"

namespace {

const char kOpen = '\x1e';
const char kClose = '\x1f';

// A configuration of `commands` commands in multi form: configuration mode holding interfaces, each with four
// commands of its own, the way a running configuration of a large switch looks.
std::string configuration(int commands) {
  std::string s;
  s += kOpen;
  s += "ex";
  s += kOpen;
  s += "conf";
  s += kOpen;
  for (int i = 0; i < commands / 4; ++i) {
    if (i > 0) s += '\n';
    s += "interface Ethernet" + std::to_string(1 + i / 48) + "/" + std::to_string(1 + i % 48);
    s += kOpen;
    s += "description uplink to rack " + std::to_string(i) + "\n";
    s += "mtu 9216\n";
    s += "switchport trunk allowed vlan 10,20,30-40\n";
    s += "no shutdown";
    s += kClose;
  }
  s += kClose;
  s += kClose;
  s += kClose;
  return s;
}

void BM_MultToSingleArray(benchmark::State& state) {
  const int commands = (int)state.range(0);
  const std::string fq = configuration(commands);
  for (auto _ : state) {
    string_array_c out;
    int n = cli_fq_mult_to_single_array(fq.c_str(), out);
    if (n != commands) {
      state.SkipWithError("wrong number of single forms");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * commands);
  state.SetBytesProcessed(state.iterations() * (int64_t)fq.size());
}
// Five repetitions of each size; the ratios use the median CPU time, which a busy machine disturbs least.
BENCHMARK(BM_MultToSingleArray)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The console report, remembering the median CPU time per iteration of each size for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        names_.push_back(r.run_name.str());
        seconds_.push_back(r.GetAdjustedCPUTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    for (size_t i = 1; i < seconds_.size(); ++i) {
      printf("ratio %s / %s: %.2f (goal: at most 12)\n", names_[i].c_str(), names_[i - 1].c_str(),
             seconds_[i] / seconds_[i - 1]);
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
