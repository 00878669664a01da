// What the benchmarks of walks over a shared-database store share: the plain ordered scan of the store's SQLite
// table that a walk is measured against, and a reporter that keeps the fastest repetition of every benchmark for
// the ratios a program prints at the end. What other processes do to the caches only ever adds time, so the
// fastest repetition counts.
#ifndef CLI_BENCH_SDB_SCAN_H
#define CLI_BENCH_SDB_SCAN_H

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace sdb_scan {

// The store file `path` opened read-only on a connection of its own; the program ends when it cannot be.
inline sqlite3* open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    exit(1);
  }
  return db;
}

// Per iteration, one SELECT key, data ... ORDER BY key over the store's table, stepped to the end, reading both
// blobs of every row; an error when a pass does not read `rows` rows.
inline void ordered_scan(benchmark::State& state, const std::string& path, long rows) {
  sqlite3* db = open(path);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT key, data FROM records ORDER BY key", -1, &stmt, nullptr);
  for (auto _ : state) {
    sqlite3_reset(stmt);
    long n = 0, bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++n;
      benchmark::DoNotOptimize(sqlite3_column_blob(stmt, 0));
      bytes += sqlite3_column_bytes(stmt, 0);
      benchmark::DoNotOptimize(sqlite3_column_blob(stmt, 1));
      bytes += sqlite3_column_bytes(stmt, 1);
    }
    if (n != rows) state.SkipWithError("the scan did not read every record");
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * rows);
}

inline double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// 7 repetitions in milliseconds, reporting their fastest.
template <typename B>
B* repeated(B* b) {
  return b->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->ComputeStatistics("min", fastest);
}

// Keeps the fastest time of every benchmark, by name.
class fastest_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "min") continue;
      const double t = r.GetAdjustedRealTime();
      auto it = fastest_.find(r.run_name.function_name);
      if (it == fastest_.end() || t < it->second) fastest_[r.run_name.function_name] = t;
    }
  }
  // The fastest time of `name`; 0 when it did not run.
  double time(const std::string& name) const {
    auto it = fastest_.find(name);
    return it != fastest_.end() ? it->second : 0.0;
  }

 private:
  std::map<std::string, double> fastest_;
};

}  // namespace sdb_scan

#endif
