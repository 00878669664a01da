// Round trip of the quix transport against a raw AF_UNIX datagram ping-pong between the same two processes.
//
// The peer is tests/helpers/quix_peer in its "pingpong" role, started with fork and exec. Each iteration makes
// one raw round trip (sendto, recv), one quix round trip (send, receive of the reply, drops) with a blocking
// receive, and one with the receive timeout the library's queues use; the order of the three turns with every
// iteration, so that the figures share the same machine state. Reported per payload size: the median of each
// and the ratios quix/raw, and at the end one summary line per size.
//
// Same threads. The peer answers both kinds on one thread: the first payload byte of every round trip tells it
// which kind comes next. Two processes that ping-pong settle in one of two placements: both on one CPU (each
// wake-up a switch on that CPU) or each on its own CPU (each wake-up a cross-CPU wake, here several times
// dearer), and the scheduler keeps that placement per pair of threads. Were raw and quix answered by two peer
// threads, the two pairs could settle differently, and the ratio would compare placements instead of
// transports.
//
// Placement. The scheduler moves a pair from one placement to the other now and then; pinning fixes it:
//   --quix_pin=cross   (default) this process on one CPU, the peer on another: every hop wakes another CPU
//   --quix_pin=same    both on one CPU
//   --quix_pin=none    no pinning, as on a device
//
//   quix_roundtrip_bench [--quix_pin=...] [--benchmark_min_time=...]   (CLI_QUIX_NAMESPACE: a private name)
#include <benchmark/benchmark.h>
#include <errno.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/quix/quix.h"

namespace {

constexpr quix_sap_t kSelf = 1000;
constexpr quix_sap_t kPeer = 1001;
constexpr int kOpcode = 7038;

int g_handle = -1;        // receives without timeout
int g_handle_timed = -1;  // receives with the queues' timeout (its own handle, as a queue keeps its timeout)
int g_raw = -1;
sockaddr_un g_peer_raw;
socklen_t g_peer_raw_len = 0;
pid_t g_peer = -1;
// Round trips made so far: the position in the fixed interleaving of raw and quix round trips.
uint64_t g_trips = 0;
// CPUs for this process and the peer.
bench_support::placement g_placement;

struct summary {
  int size;
  double raw_ns, quix_ns, quix_timeout_ns;
};
std::vector<summary> g_summaries;

// What round trip `n` is: 0 raw, 1 quix, 2 quix with a timeout. In every group of three, each once, the first
// one moving one place on with every group.
unsigned trip_kind(uint64_t n) { return (unsigned)((n / 3 + n % 3) % 3); }

bool raw_round_trip(char* buf, int size) {
  if (sendto(g_raw, buf, (size_t)size, 0, reinterpret_cast<sockaddr*>(&g_peer_raw), g_peer_raw_len) != size) {
    return false;
  }
  return recv(g_raw, buf, (size_t)size, 0) == size;
}

bool quix_round_trip(int h, const char* buf, int size, const quix_recv_options_s* opts) {
  quix_addr_s to = {QUIX_NODE_LOCAL, kPeer};
  quix_msg_ref_s sent, got;
  if (quix_send(h, &to, kOpcode, buf, size, &sent, nullptr, nullptr) != 0) return false;
  quix_drop(h, &sent);
  if (quix_recv(h, &got, opts) != 0) return false;
  bool ok = quix_payload_size(&got) == size;
  quix_drop(h, &got);
  return ok;
}

void BM_RoundTrip(benchmark::State& state) {
  const int size = (int)state.range(0);
  std::vector<char> buf((size_t)size, 'x');
  const quix_recv_options_s timed = quix_recv_options_make(300, 0);
  std::vector<int64_t> raw, plain, with_timeout;
  for (auto _ : state) {
    for (unsigned k = 0; k < 3; ++k) {
      unsigned which = trip_kind(g_trips);
      buf[0] = trip_kind(g_trips + 1) == 0 ? 'r' : 'q';  // tells the peer where to wait next
      ++g_trips;
      int64_t t0 = bench_support::now_ns();
      bool ok = which == 0   ? raw_round_trip(buf.data(), size)
                : which == 1 ? quix_round_trip(g_handle, buf.data(), size, nullptr)
                             : quix_round_trip(g_handle_timed, buf.data(), size, &timed);
      int64_t dt = bench_support::now_ns() - t0;
      if (!ok) {
        state.SkipWithError("round trip failed");
        return;
      }
      (which == 0 ? raw : which == 1 ? plain : with_timeout).push_back(dt);
    }
  }
  using bench_support::median;
  double r = median(raw), q = median(plain), qt = median(with_timeout);
  state.counters["raw_ns"] = r;
  state.counters["quix_ns"] = q;
  state.counters["quix_timeout_ns"] = qt;
  state.counters["ratio"] = r > 0 ? q / r : 0;
  state.counters["ratio_timeout"] = r > 0 ? qt / r : 0;
  // The library calls this more than once per size while it sizes the run; the last call is the measured one.
  for (summary& s : g_summaries) {
    if (s.size == size) {
      s = {size, r, q, qt};
      return;
    }
  }
  g_summaries.push_back({size, r, q, qt});
}
BENCHMARK(BM_RoundTrip)->Arg(64)->Arg(1024)->Arg(32768)->Arg(128 * 1024)->MinTime(2.0)->UseRealTime();

bool start_peer() {
  std::string ns = "bench_" + std::to_string(getpid());
  setenv("CLI_QUIX_NAMESPACE", ns.c_str(), 1);
  std::string raw_name = "cli-quix-bench-raw/" + ns;

  g_handle = quix_bind(QUIX_BIND_KIND_QUEUE, kSelf, nullptr, "bench");
  g_handle_timed = quix_bind(QUIX_BIND_KIND_QUEUE, kSelf + 2, nullptr, "bench timed");
  g_raw = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un self;
  memset(&self, 0, sizeof self);
  self.sun_family = AF_UNIX;
  if (g_handle < 0 || g_handle_timed < 0 || g_raw < 0 || bind(g_raw, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) != 0) {
    perror("bench: bind");
    return false;
  }
  int sndbuf = 4 << 20;
  setsockopt(g_raw, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  memset(&g_peer_raw, 0, sizeof g_peer_raw);
  g_peer_raw.sun_family = AF_UNIX;
  memcpy(g_peer_raw.sun_path + 1, raw_name.data(), raw_name.size());
  g_peer_raw_len = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + raw_name.size());

  std::string path = bench_support::helper_path("quix_peer");
  g_peer = fork();
  if (g_peer == 0) {
    g_placement.pin_peer();
    execl(path.c_str(), path.c_str(), "pingpong", raw_name.c_str(), std::to_string(kPeer).c_str(),
          std::to_string(kSelf).c_str(), (char*)nullptr);
    fprintf(stderr, "bench: exec %s: %s\n", path.c_str(), strerror(errno));
    _exit(127);
  }
  // The peer tells when both of its sockets are bound; it then waits for a raw round trip, the first of the
  // interleaving.
  const quix_recv_options_s wait = quix_recv_options_make(10, 0);
  quix_msg_ref_s ready;
  if (quix_recv(g_handle, &ready, &wait) != 0 || quix_opc_get(&ready) != 1) {
    fprintf(stderr, "bench: the peer did not come up\n");
    return false;
  }
  quix_drop(g_handle, &ready);
  return true;
}

void stop_peer() {
  if (g_peer <= 0) return;
  char one = 0;
  sendto(g_raw, &one, 1, 0, reinterpret_cast<sockaddr*>(&g_peer_raw), g_peer_raw_len);
  quix_addr_s to = {QUIX_NODE_LOCAL, kPeer};
  quix_send(g_handle, &to, 9, nullptr, 0, nullptr, nullptr, nullptr);
  int status = 0;
  for (int i = 0; i < 200 && waitpid(g_peer, &status, WNOHANG) == 0; ++i) usleep(10000);
  kill(g_peer, SIGKILL);
  waitpid(g_peer, &status, 0);
  quix_unbind(g_handle, 0);
  quix_unbind(g_handle_timed, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int status = bench_support::run_with_peer(argc, argv, g_placement, "quix_pin", start_peer, stop_peer);
  if (status != 0) return status;
  for (const summary& s : g_summaries) {
    printf("round trip, %6d bytes: raw %.0f ns, quix %.0f ns (ratio %.3f), quix with timeout %.0f ns (ratio %.3f)\n",
           s.size, s.raw_ns, s.quix_ns, s.raw_ns > 0 ? s.quix_ns / s.raw_ns : 0, s.quix_timeout_ns,
           s.raw_ns > 0 ? s.quix_timeout_ns / s.raw_ns : 0);
  }
  return 0;
}
