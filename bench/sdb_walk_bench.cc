// build-requires: sqlite
// The replay's walk over a store against a plain ordered scan of the same SQLite table.
//
// The store holds 100,000 records with keys of a realistic form (record keys of 50 components, each with
// configuration, VRF and interface lines) and 120 bytes of data each. Three walks read every record, key and
// data, in key order:
//   restarted_walk   the replay's walk: after each record the iterator is restarted at the key just read (from a
//                    copy, as the replay serializes the key again) and the next record is read; sdb_* calls
//   ordered_scan     one SELECT key, data ... ORDER BY key stepped to the end on a connection of its own
//   fresh_query      what a restart costs without the kept statement: a new range query per record (reset,
//                    bind the key just read, step), on a connection of its own
// Each is repeated 7 times and the fastest counts; the end prints restarted_walk / ordered_scan (goal: at most
// 1.5) and fresh_query / ordered_scan.
//
//   sdb_walk_bench [--benchmark_repetitions=N]      (the store lies in a temporary state directory)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/sdb_scan.h"
#include "cli_common/cli_sdb_key.h"
#include "platform/sdb/sdb.h"

namespace {

const int kRecords = 100000;
const char kUri[] = "bench:/running-config";

std::string g_dir;
std::string g_path;

// Writes the records once.
void fill_store() {
  std::vector<std::vector<unsigned char>> keys;
  std::string data(120, 'd');
  for (int comp = 0; keys.size() < (size_t)kRecords; ++comp) {
    for (int line = 0; line < 2000 && keys.size() < (size_t)kRecords; ++line) {
      cli_sdb_key_c key(100 + comp, comp % 3 == 0 ? "" : "1");
      if (line % 4 == 0) {
        key.set_conf_mode();
      } else if (line % 4 == 1) {
        key.set_vrf_mode(("vrf-" + std::to_string(line % 97)).c_str());
      } else {
        key.set_if_mode(("Ethernet" + std::to_string(1 + line % 8) + "/" + std::to_string(1 + line / 8)).c_str());
      }
      key.set_nvgen_index((short)(line % 300));
      key.set_command(("cmd-" + std::to_string(line % 50)).c_str());
      key.set_fq_command(("\x19" "ex\x19" "conf\x19" "command number " + std::to_string(line)).c_str());
      char buf[cli_sdb_key_c::kBufferSize];
      ruv_datum_ d;
      int n = key.get_sdb_key(&d, buf, sizeof buf);
      keys.emplace_back(buf, buf + n);
    }
  }
  std::vector<sdb_record_s> records;
  for (auto& k : keys) {
    records.push_back(sdb_record_s{{k.data(), (int32_t)k.size()}, {&data[0], (int32_t)data.size()}});
  }
  if (sdb_write_many(kUri, records.data(), records.size()) != 0) {
    fprintf(stderr, "sdb_walk_bench: cannot write the store\n");
    exit(1);
  }
}

void restarted_walk(benchmark::State& state) {
  std::vector<unsigned char> at;
  for (auto _ : state) {
    sdb_iterator_s it = {};
    ruv_datum_ key, data;
    int rc = sdb_iterator_init(&it, kUri, nullptr, SDB_ITER_FIRST);
    rc = rc != 0 ? rc : sdb_getkey(&it, &key, &data);
    long n = 0, bytes = 0;
    while (rc == 0) {
      ++n;
      bytes += data.length;
      const unsigned char* k = static_cast<const unsigned char*>(key.ptr);
      at.assign(k, k + key.length);
      ruv_datum_ start = {at.data(), (int32_t)at.size()};
      rc = sdb_iterator_init(&it, kUri, &start, SDB_ITER_AT_KEY);
      rc = rc != 0 ? rc : sdb_getnext(&it, &key, &data);
    }
    sdb_iterator_done(&it);
    if (rc != SDB_END_OF_RECORDS || n != kRecords) state.SkipWithError("walk did not read every record");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void ordered_scan(benchmark::State& state) { sdb_scan::ordered_scan(state, g_path, kRecords); }

void fresh_query(benchmark::State& state) {
  sqlite3* db = sdb_scan::open(g_path);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT key, data FROM records WHERE key > ?1 ORDER BY key", -1, &stmt, nullptr);
  std::vector<unsigned char> at;
  for (auto _ : state) {
    at.clear();
    long n = 0;
    for (;;) {
      sqlite3_reset(stmt);
      sqlite3_bind_blob(stmt, 1, at.empty() ? "" : (const char*)at.data(), (int)at.size(), SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) != SQLITE_ROW) break;
      ++n;
      const unsigned char* k = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0));
      at.assign(k, k + sqlite3_column_bytes(stmt, 0));
      benchmark::DoNotOptimize(sqlite3_column_blob(stmt, 1));
    }
    if (n != kRecords) state.SkipWithError("query walk did not read every record");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/sdb_walk_bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  setenv("CLI_STATE_DIR", g_dir.c_str(), 1);
  if (sdb_open(kUri, SDB_OPEN_READ | SDB_OPEN_WRITE, 261, 0, 0) != 0) return 1;
  char path[512];
  sdb_store_path(kUri, path, sizeof path);
  g_path = path;
  fill_store();

  sdb_scan::repeated(benchmark::RegisterBenchmark("restarted_walk", restarted_walk));
  sdb_scan::repeated(benchmark::RegisterBenchmark("ordered_scan", ordered_scan));
  sdb_scan::repeated(benchmark::RegisterBenchmark("fresh_query", fresh_query));
  benchmark::Initialize(&argc, argv);
  sdb_scan::fastest_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double scan = reporter.time("ordered_scan");
  if (scan > 0) {
    printf("\nrestarted_walk / ordered_scan = %.2f (goal: at most 1.5)\n", reporter.time("restarted_walk") / scan);
    printf("fresh_query / ordered_scan    = %.2f\n", reporter.time("fresh_query") / scan);
  }

  sdb_close(kUri);
  for (const char* suffix : {"", "-wal", "-shm", "-chg"}) unlink((g_path + suffix).c_str());
  return rmdir(g_dir.c_str()) == 0 ? 0 : 1;
}
