// Splitting one multi-form configuration string into the single forms of all its commands
// (cli_fq_mult_to_single_array) at 1k, 10k and 100k commands. The cost must grow linearly with the size of
// the configuration: after the runs the program prints the time ratio between consecutive sizes (10x more
// commands each), which should stay at most 12 (see size_ratios.h for how the sizes are timed).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/size_ratios.h"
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
}  // namespace

int main(int argc, char** argv) {
  size_ratios::repeated(benchmark::RegisterBenchmark("BM_MultToSingleArray", BM_MultToSingleArray)
                            ->Arg(1000)
                            ->Arg(10000)
                            ->Arg(100000)
                            ->Unit(benchmark::kMillisecond),
                        7);
  return size_ratios::run(argc, argv, 12.0);
}
