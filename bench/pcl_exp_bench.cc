// Benchmark of the policy-expression parser: parse and prefix form (and the tree's destruction) of expressions
// of 1k, 10k and 100k terms, in two shapes: a flat mix of operators and short groups, and a chain nested as
// deep as it is long. After the runs it prints the time ratio between consecutive sizes of each shape; linear
// growth keeps every ratio near 10 (the goal is at most 12; a larger one is marked; see size_ratios.h for how
// the sizes are timed).
#include <benchmark/benchmark.h>
#include <string>
#include <utility>

#include "bench/size_ratios.h"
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

}  // namespace

int main(int argc, char** argv) {
  for (auto shape : {std::make_pair("parse_and_prefix/mixed", mixed), std::make_pair("parse_and_prefix/nested", nested)}) {
    size_ratios::repeated(benchmark::RegisterBenchmark(shape.first, parse_and_prefix, shape.second)
                              ->Arg(1000)
                              ->Arg(10000)
                              ->Arg(100000)
                              ->Unit(benchmark::kMicrosecond),
                          7);
  }
  return size_ratios::run(argc, argv, 12.0);
}
