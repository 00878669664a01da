// A message through the queue between two processes, against the transport round trip it rides on.
//
// The peer is tests/helpers/quix_peer in its "echo" role: it answers every message with its payload, as an answer
// to it. Each iteration makes two round trips with the same 16-item command message, in an order that turns with
// every iteration so that both share the same machine state:
//
//   transport   quix_send of the message's byte form (serialized once beforehand), quix_recv of the answer with
//               the timeout a queue's receive uses, both references dropped
//   queue       msg_que_c::send of the message (serialized into the queue's send block, default timeout of 300
//               seconds) and msg_que_c::receive of the answer into a message (decoded, dropped)
//
// Reported: the median of each and the ratio queue / transport; goal: at most 1.10 (what the queue adds on top of
// the transport: building the byte form, decoding the answer, the timeout's alarm handling). The placement of the
// two processes is chosen as for quix_roundtrip_bench (bench_support.h): a round trip on one CPU is several times
// cheaper than one that wakes another CPU, so the queue's share of it is larger there.
//
//   msg_que_bench [--que_pin=cross|same|none] [--benchmark_min_time=...]   (a private transport namespace)
#include <benchmark/benchmark.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/command_message.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_que.h"
#include "platform/quix/quix.h"

namespace {

constexpr quix_sap_t kQueueSap = 1100;
constexpr quix_sap_t kRawSap = 1101;
constexpr quix_sap_t kPeerSap = 1102;
constexpr int kReady = 1;
constexpr int kStop = 9;

msg_que_c* g_queue = nullptr;
int g_raw = -1;
pid_t g_peer = -1;
msg_c* g_msg = nullptr;
std::vector<char> g_form;
double g_transport_ns = 0, g_queue_ns = 0;
bench_support::placement g_placement;

bool transport_round_trip(const quix_recv_options_s* options) {
  quix_addr_s to = {QUIX_NODE_LOCAL, kPeerSap};
  quix_msg_ref_s sent, got;
  if (quix_send(g_raw, &to, QUIX_OPC_CLI_COMMAND, g_form.data(), (int)g_form.size(), &sent, nullptr, nullptr) != 0) {
    return false;
  }
  quix_drop(g_raw, &sent);
  if (quix_recv(g_raw, &got, options) != 0) return false;
  const bool ok = quix_payload_size(&got) == (int)g_form.size();
  quix_drop(g_raw, &got);
  return ok;
}

bool queue_round_trip() {
  if (g_queue->send(g_msg, 0) != 0) return false;
  msg_c reply;
  return g_queue->receive(&reply, 0, nullptr) == 0 &&
         static_cast<const msg_c&>(reply).incoming().count() == command_message::kFieldCount;
}

void BM_QueueAgainstTransport(benchmark::State& state) {
  const quix_recv_options_s options = quix_recv_options_make(msg_c::kDefaultTimeout, 0);
  std::vector<int64_t> transport, queue;
  uint64_t n = 0;
  for (auto _ : state) {
    for (unsigned k = 0; k < 2; ++k) {
      const bool queue_turn = ((n + k) & 1) != 0;
      int64_t t0 = bench_support::now_ns();
      bool ok = queue_turn ? queue_round_trip() : transport_round_trip(&options);
      int64_t dt = bench_support::now_ns() - t0;
      if (!ok) {
        state.SkipWithError("round trip failed");
        return;
      }
      (queue_turn ? queue : transport).push_back(dt);
    }
    ++n;
  }
  g_transport_ns = bench_support::median(transport);
  g_queue_ns = bench_support::median(queue);
  state.counters["transport_ns"] = g_transport_ns;
  state.counters["queue_ns"] = g_queue_ns;
  state.counters["ratio"] = g_transport_ns > 0 ? g_queue_ns / g_transport_ns : 0;
}
BENCHMARK(BM_QueueAgainstTransport)->MinTime(2.0)->UseRealTime();

bool start_peer() {
  std::string ns = "bench_q" + std::to_string(getpid());
  setenv("CLI_QUIX_NAMESPACE", ns.c_str(), 1);
  g_queue = new (CLI_MALLOC_HEAP, CLI_MTRACK_MSGQ) msg_que_c();
  if (g_queue == nullptr) return false;
  g_queue->set_source_sap(kQueueSap);
  g_queue->set_destination_sap(kPeerSap);
  g_raw = quix_bind(QUIX_BIND_KIND_QUEUE, kRawSap, nullptr, "bench raw");
  if (!g_queue->open(1, 0, "bench queue") || g_raw < 0) {
    perror("bench: bind");
    return false;
  }
  std::string path = bench_support::helper_path("quix_peer");
  g_peer = fork();
  if (g_peer == 0) {
    g_placement.pin_peer();
    execl(path.c_str(), path.c_str(), "echo", std::to_string(kPeerSap).c_str(), std::to_string(kRawSap).c_str(),
          (char*)nullptr);
    fprintf(stderr, "bench: exec %s: %s\n", path.c_str(), strerror(errno));
    _exit(127);
  }
  const quix_recv_options_s wait = quix_recv_options_make(10, 0);
  quix_msg_ref_s ready;
  if (quix_recv(g_raw, &ready, &wait) != 0 || quix_opc_get(&ready) != kReady) {
    fprintf(stderr, "bench: the peer did not come up\n");
    return false;
  }
  quix_drop(g_raw, &ready);
  g_msg = new (CLI_MALLOC_HEAP, CLI_MTRACK_MSG) msg_c();
  if (g_msg == nullptr) return false;
  command_message::build(*g_msg);
  g_form.resize(msg_que_c::kSendBlockSize);
  int n = g_msg->serialize(g_form.data(), (unsigned)g_form.size());
  if (n <= 0) return false;
  g_form.resize((size_t)n);
  return true;
}

void stop_peer() {
  if (g_peer > 0) {
    quix_addr_s to = {QUIX_NODE_LOCAL, kPeerSap};
    quix_send(g_raw, &to, kStop, nullptr, 0, nullptr, nullptr, nullptr);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(g_peer, &status, WNOHANG) == 0; ++i) usleep(10000);
    kill(g_peer, SIGKILL);
    waitpid(g_peer, &status, 0);
  }
  if (g_raw >= 0) quix_unbind(g_raw, 0);
  delete g_queue;
  delete g_msg;
}

}  // namespace

int main(int argc, char** argv) {
  int status = bench_support::run_with_peer(argc, argv, g_placement, "que_pin", start_peer, stop_peer);
  if (status != 0) return status;
  const double ratio = g_transport_ns > 0 ? g_queue_ns / g_transport_ns : 0;
  printf("16-item message, %zu bytes: transport round trip %.0f ns, queue send + receive %.0f ns, ratio %.3f "
         "(goal: at most 1.10)%s\n",
         g_form.size(), g_transport_ns, g_queue_ns, ratio, ratio > 1.10 ? "  <-- above the goal" : "");
  return 0;
}
