// Configuration-line records against the command round trip, between the same two processes.
//
// The component is tests/helpers/client_peer, started with fork and exec; this process stands in for the CLI
// server at SAP 297 (tests/unit/support/server_side). Two kinds of work, interleaved so that both share the
// machine's state:
//   round_trip   one command message to the component, its callback (which does nothing), the reply with its
//                wait for drop: the command round trip of the runtime
//   record       the component's callback calls cli_add_command_line for configuration lines, one request to
//                the server each, which this process receives, decodes and keeps (the peer that records them);
//                a batch of records is one command, and its time divided by the records is the time of one
// Reported: the median of each, per record and per round trip, and record / round_trip (goal: at most 1.2).
//
// Placement, as in quix_roundtrip_bench: --record_pin=cross (default) puts this process on one CPU and the
// component on another, --record_pin=same both on one, --record_pin=none leaves them to the scheduler.
//
//   cli_record_bench [--record_pin=...] [--records_per_command=N] [--benchmark_min_time=...]
// (a private transport namespace and state directory)
#include <benchmark/benchmark.h>
#include <errno.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "cli_common/cli_msg_fields.h"
#include "tests/unit/support/server_side.h"

namespace {

using cli_test::server_side;

bench_support::placement g_where;
std::unique_ptr<server_side> g_server;
char g_state_dir[] = "/tmp/cli-record-bench-XXXXXX";
pid_t g_peer = -1;
quix_sap_t g_component = -1;
int g_records_per_command = 100;
// What the server kept of the records: their fq commands.
std::vector<std::string> g_kept;
// Work done so far: the position in the interleaving of the two kinds.
uint64_t g_runs = 0;

bool round_trip() {
  msg_c cmd;
  cmd.set(CLI_COMMAND_FIELD, "t_nop");
  server_side::outcome out;
  return g_server->run(g_component, cmd, out, server_side::pager(), 10000) &&
         cli_test::int_field(*out.reply, CLI_RETURN_FIELD) == 0;
}

// One command whose callback records `n` lines; every record is received and kept, then the reply comes.
bool records(int n) {
  msg_c cmd;
  cmd.set(CLI_COMMAND_FIELD, "t_call");
  cmd.set("<op>", "add_records");
  cmd.set("<n>", n);
  cmd.set(CLI_SENDER_SAP_FIELD, g_server->sap());
  if (g_server->send(g_component, QUIX_OPC_CLI_COMMAND, cmd) != 0) return false;
  g_kept.clear();
  for (int k = 0; k < n; ++k) {
    msg_c request;
    if (!g_server->next_request(request, nullptr, 10000)) return false;
    g_kept.push_back(cli_test::text_field(request, CLI_FQ_COMMAND_FIELD));
  }
  server_side::outcome out;
  return g_server->collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, 10000) &&
         g_kept.back() == "\x19hostname h" + std::to_string(n - 1);
}

double g_record_ns = 0, g_round_trip_ns = 0;

void BM_RecordAgainstRoundTrip(benchmark::State& state) {
  std::vector<int64_t> per_record, per_trip;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool record_now = (g_runs + (g_runs / 2)) % 2 == 0;
      ++g_runs;
      const int64_t t0 = bench_support::now_ns();
      const bool ok = record_now ? records(g_records_per_command) : round_trip();
      const int64_t dt = bench_support::now_ns() - t0;
      if (!ok) {
        state.SkipWithError(record_now ? "records failed" : "round trip failed");
        return;
      }
      if (record_now) {
        per_record.push_back(dt / g_records_per_command);
      } else {
        per_trip.push_back(dt);
      }
    }
  }
  g_record_ns = bench_support::median(per_record);
  g_round_trip_ns = bench_support::median(per_trip);
  state.counters["record_ns"] = g_record_ns;
  state.counters["round_trip_ns"] = g_round_trip_ns;
  state.counters["ratio"] = g_round_trip_ns > 0 ? g_record_ns / g_round_trip_ns : 0;
  state.counters["records_per_s"] = g_record_ns > 0 ? 1e9 / g_record_ns : 0;
}
BENCHMARK(BM_RecordAgainstRoundTrip)->MinTime(3.0)->UseRealTime();

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

bool start_peer() {
  setenv("CLI_QUIX_NAMESPACE", ("bench_rec_" + std::to_string(getpid())).c_str(), 1);
  if (mkdtemp(g_state_dir) == nullptr) {
    perror("bench: state directory");
    return false;
  }
  setenv("CLI_STATE_DIR", g_state_dir, 1);
  g_server.reset(new server_side);
  if (!g_server->ok() || !g_server->listen_as_server()) {
    fprintf(stderr, "bench: cannot bind the server's SAPs\n");
    return false;
  }
  const std::string path = bench_support::helper_path("client_peer");
  g_peer = fork();
  if (g_peer == 0) {
    g_where.pin_peer();
    execl(path.c_str(), path.c_str(), "bench", (char*)nullptr);
    fprintf(stderr, "bench: exec %s: %s\n", path.c_str(), strerror(errno));
    _exit(127);
  }
  g_component = g_server->wait_for_component("bench", 20000);
  if (g_component <= 0) {
    fprintf(stderr, "bench: the component did not come up\n");
    return false;
  }
  return true;
}

void stop_peer() {
  if (g_peer <= 0) return;
  msg_c quit;
  quit.set(CLI_COMMAND_FIELD, "t_quit");
  server_side::outcome out;
  if (g_component > 0) g_server->run(g_component, quit, out, server_side::pager(), 5000);
  int status = 0;
  for (int i = 0; i < 500 && waitpid(g_peer, &status, WNOHANG) == 0; ++i) usleep(10000);
  kill(g_peer, SIGKILL);
  waitpid(g_peer, &status, 0);
  g_server.reset();
  // The store the component opened goes with the state directory.
  nftw(g_state_dir, remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--records_per_command=", 22) == 0) {
      g_records_per_command = atoi(argv[i] + 22);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (g_records_per_command <= 0) {
    fprintf(stderr, "bench: --records_per_command takes a positive number\n");
    return 1;
  }
  int rc = bench_support::run_with_peer(argc, argv, g_where, "record_pin", start_peer, stop_peer);
  if (rc == 0) {
    printf("record request %.0f ns (%.0f per second), command round trip %.0f ns: ratio %.3f (goal: at most 1.2)\n",
           g_record_ns, g_record_ns > 0 ? 1e9 / g_record_ns : 0, g_round_trip_ns,
           g_round_trip_ns > 0 ? g_record_ns / g_round_trip_ns : 0);
  }
  return rc;
}
