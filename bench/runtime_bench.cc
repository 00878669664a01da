// The component runtime between two processes, beside raw AF_UNIX datagrams between the same two processes:
//
//   BM_CommandRoundTrip  a command message to a component (tests/helpers/component_peer), its callback printing
//                        one line, the reply with its wait for the drop notice - beside a raw 64-byte datagram
//                        ping-pong with a thread of the same component process. Goal: at most 1.6 times raw
//                        (the reply's drop notice is a third datagram).
//   BM_PagedStreaming    3 MB of command output streamed in chunks of 30000 bytes, each answered by the paging
//                        handshake (the benchmark plays the pager) - beside 3 MB of raw 30000-byte datagrams sent
//                        by that thread as fast as they go, and beside raw 30000-byte datagrams each waiting for a
//                        4-byte answer as the paged chunks do. Goal: at least 0.7 of raw, in MB/s.
//
// Each iteration makes one of each kind, the order turning with every iteration, so that both share the machine
// state; reported are the medians and their ratio, and a summary at the end.
//
// Placement, as in quix_roundtrip_bench: --runtime_pin=cross (default) puts this process on one CPU and the
// component on another, --runtime_pin=same both on one, --runtime_pin=none leaves them to the scheduler.
//
//   runtime_bench [--runtime_pin=...] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <errno.h>
#include <ftw.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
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

#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_fields.h"
#include "platform/cmd/cmd_output.h"
#include "platform/quix/quix.h"

namespace {

constexpr quix_sap_t kServerSap = 297;
constexpr int kStreamBytes = 3000000;
constexpr int kChunk = 30000;

int g_handle = -1;         // commands out, replies and output in
int g_server = -1;         // the server SAP, for the component's tag data
int g_raw = -1;            // raw datagrams
sockaddr_un g_peer_raw;
quix_sap_t g_component = -1;
pid_t g_peer = -1;
int g_cpu_self = -1, g_cpu_peer = -1;
uint64_t g_turn = 0;
std::string g_dir;
std::vector<char> g_print_command, g_stream_command;

struct figures {
  double raw, runtime;  // ns per round trip, or MB/s
  double raw_answered;  // MB/s of raw datagrams that each wait for an answer
};
figures g_round_trip = {0, 0, 0}, g_streaming = {0, 0, 0};

int64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

double median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2.0;
}

std::string helper_path() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "component_peer";
  exe[n] = '\0';
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/tests/helpers/component_peer";
}

std::vector<char> form_of(const char* command, int bytes, bool filtered) {
  msg_c msg;
  msg.set(CLI_COMMAND_FIELD, command);
  msg.set("<bytes>", bytes);
  msg.set(CLI_COMMAND_LINE_FIELD, "show benchmark");
  msg.set(CLI_SENDER_SAP_FIELD, quix_sap_get(g_handle));
  if (filtered) msg.set(CLI_FILTER_NAME_FIELD, "/dev/pts/0");
  std::vector<char> form(32768);
  int n = msg.serialize(form.data(), (unsigned)form.size());
  form.resize(n > 0 ? (size_t)n : 0);
  return form;
}

bool send_command(const std::vector<char>& form) {
  quix_addr_s to = {QUIX_NODE_LOCAL, g_component};
  quix_msg_ref_s sent;
  if (quix_send(g_handle, &to, QUIX_OPC_CLI_COMMAND, form.data(), (int)form.size(), &sent, nullptr, nullptr) != 0) {
    return false;
  }
  quix_drop(g_handle, &sent);
  return true;
}

// Receives until the reply came, answering cookies; the text bytes seen go to `*bytes` (may be null).
bool until_reply(long* bytes) {
  for (;;) {
    quix_msg_ref_s ref;
    if (quix_recv(g_handle, &ref, nullptr) != 0) return false;
    const int opcode = quix_opc_get(&ref);
    if (opcode == CMD_OPC_TEXT && bytes != nullptr) *bytes += quix_payload_size(&ref);
    if (opcode == CMD_OPC_COOKIE) {
      const uint32_t go_on = CMD_ANSWER_GO_ON;
      quix_addr_s back = {QUIX_NODE_LOCAL, 0};
      quix_msg_ref_s sent;
      if (quix_send(g_handle, &back, CMD_OPC_ANSWER, &go_on, sizeof go_on, &sent, &ref, nullptr) == 0) {
        quix_drop(g_handle, &sent);
      }
    }
    quix_drop(g_handle, &ref);
    if (opcode == QUIX_OPC_CLI_COMMAND) return true;
  }
}

bool raw_ping() {
  char buf[64] = {'p'};
  if (sendto(g_raw, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&g_peer_raw), sizeof g_peer_raw) != sizeof buf) {
    return false;
  }
  return recv(g_raw, buf, sizeof buf, 0) == (ssize_t)sizeof buf;
}

// Raw 30000-byte datagrams from the component's raw thread; with `answered` each waits for a 4-byte answer.
bool raw_stream(int chunks, bool answered) {
  char go[16];
  int n = snprintf(go, sizeof go, "%c%d", answered ? 'P' : 'S', chunks);
  if (sendto(g_raw, go, (size_t)n, 0, reinterpret_cast<sockaddr*>(&g_peer_raw), sizeof g_peer_raw) != n) return false;
  static char buf[65536];
  const uint32_t answer = 1;
  for (int i = 0; i < chunks; ++i) {
    if (recv(g_raw, buf, sizeof buf, 0) != kChunk) return false;
    if (answered && sendto(g_raw, &answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&g_peer_raw),
                           sizeof g_peer_raw) != (ssize_t)sizeof answer) {
      return false;
    }
  }
  return true;
}

void BM_CommandRoundTrip(benchmark::State& state) {
  std::vector<double> raw, runtime;
  for (auto _ : state) {
    const uint64_t turn = g_turn++;
    for (int k = 0; k < 2; ++k) {
      const bool raw_turn = (turn + k) % 2 == 0;
      int64_t t0 = now_ns();
      bool ok = raw_turn ? raw_ping() : (send_command(g_print_command) && until_reply(nullptr));
      double dt = (double)(now_ns() - t0);
      if (!ok) {
        state.SkipWithError("round trip failed");
        return;
      }
      (raw_turn ? raw : runtime).push_back(dt);
    }
  }
  g_round_trip = {median(raw), median(runtime), 0};
  state.counters["raw_ns"] = g_round_trip.raw;
  state.counters["command_ns"] = g_round_trip.runtime;
  state.counters["ratio"] = g_round_trip.raw > 0 ? g_round_trip.runtime / g_round_trip.raw : 0;
}
BENCHMARK(BM_CommandRoundTrip)->MinTime(2.0)->UseRealTime();

void BM_PagedStreaming(benchmark::State& state) {
  std::vector<double> figures[3];  // raw, raw answered, paged
  for (auto _ : state) {
    const uint64_t turn = g_turn++;
    for (int k = 0; k < 3; ++k) {
      const int kind = (int)((turn + k) % 3);
      long bytes = 0;
      int64_t t0 = now_ns();
      bool ok = kind < 2 ? raw_stream(kStreamBytes / kChunk, kind == 1)
                         : (send_command(g_stream_command) && until_reply(&bytes));
      double seconds = (double)(now_ns() - t0) / 1e9;
      if (!ok || (kind == 2 && bytes != kStreamBytes)) {
        state.SkipWithError("streaming failed");
        return;
      }
      figures[kind].push_back((double)kStreamBytes / 1e6 / seconds);
    }
  }
  g_streaming = {median(figures[0]), median(figures[2]), median(figures[1])};
  state.counters["raw_MBps"] = g_streaming.raw;
  state.counters["raw_answered_MBps"] = g_streaming.raw_answered;
  state.counters["paged_MBps"] = g_streaming.runtime;
  state.counters["ratio"] = g_streaming.raw > 0 ? g_streaming.runtime / g_streaming.raw : 0;
  state.counters["ratio_answered"] = g_streaming.raw_answered > 0 ? g_streaming.runtime / g_streaming.raw_answered : 0;
}
BENCHMARK(BM_PagedStreaming)->MinTime(3.0)->UseRealTime();

bool start_component() {
  std::string ns = "rtbench_" + std::to_string(getpid());
  setenv("CLI_QUIX_NAMESPACE", ns.c_str(), 1);
  char tmpl[] = "/tmp/cli_rtbench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return false;
  g_dir = tmpl;
  setenv("CLI_STATE_DIR", g_dir.c_str(), 1);
  g_handle = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "runtime bench");
  g_server = quix_bind(QUIX_BIND_KIND_QUEUE, kServerSap, nullptr, "runtime bench server");
  g_raw = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un self;
  memset(&self, 0, sizeof self);
  self.sun_family = AF_UNIX;
  snprintf(self.sun_path, sizeof self.sun_path, "%s/bench.sock", g_dir.c_str());
  memset(&g_peer_raw, 0, sizeof g_peer_raw);
  g_peer_raw.sun_family = AF_UNIX;
  snprintf(g_peer_raw.sun_path, sizeof g_peer_raw.sun_path, "%s/peer.sock", g_dir.c_str());
  if (g_handle < 0 || g_server < 0 || g_raw < 0 || bind(g_raw, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    perror("runtime_bench: bind");
    return false;
  }
  int buffer = 4 << 20;
  setsockopt(g_raw, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);

  const std::string path = helper_path();
  const std::string raw_path = g_peer_raw.sun_path;
  g_peer = fork();
  if (g_peer == 0) {
    if (g_cpu_peer >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(g_cpu_peer, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    execl(path.c_str(), path.c_str(), "benchc", "--raw", raw_path.c_str(), (char*)nullptr);
    fprintf(stderr, "runtime_bench: exec %s: %s\n", path.c_str(), strerror(errno));
    _exit(127);
  }
  // The component announces itself with its tag data, which name its SAP.
  const quix_recv_options_s wait = quix_recv_options_make(20, 0);
  for (;;) {
    quix_msg_ref_s ref;
    if (quix_recv(g_server, &ref, &wait) != 0) {
      fprintf(stderr, "runtime_bench: the component did not come up\n");
      return false;
    }
    msg_c msg;
    msg.deserialize(static_cast<const char*>(quix_payload_get(&ref)), quix_payload_size(&ref));
    quix_drop(g_server, &ref);
    const char* command = nullptr;
    if (msg.get(CLI_COMMAND_FIELD, &command) && strcmp(command, CLI_ADD_COMP_TAG_DATA_COMMAND) == 0) {
      msg.get(CLI_COMPONENT_SAP_FIELD, &g_component);
      break;
    }
  }
  g_print_command = form_of("t_print", 40, false);
  g_stream_command = form_of("t_stream", kStreamBytes, true);
  // The raw thread binds its socket a moment after the start: wait until a ping comes back.
  for (int i = 0; i < 1000; ++i) {
    struct timeval short_wait = {0, 10000};
    setsockopt(g_raw, SOL_SOCKET, SO_RCVTIMEO, &short_wait, sizeof short_wait);
    if (raw_ping()) {
      struct timeval none = {0, 0};
      setsockopt(g_raw, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
      return true;
    }
    usleep(10000);
  }
  fprintf(stderr, "runtime_bench: the raw thread did not answer\n");
  return false;
}

void stop_component() {
  if (g_peer > 0) {
    kill(g_peer, SIGKILL);
    waitpid(g_peer, nullptr, 0);
  }
  if (g_handle >= 0) quix_unbind(g_handle, 0);
  if (g_server >= 0) quix_unbind(g_server, 0);
  if (g_raw >= 0) close(g_raw);
  // The sockets and the component's store files go with the directory.
  if (!g_dir.empty()) {
    nftw(
        g_dir.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
}

// Reads --runtime_pin and chooses the CPUs among those this process may use. False for a bad value.
bool choose_cpus(int* argc, char** argv) {
  std::string pin = "cross";
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (strncmp(argv[i], "--runtime_pin=", 14) == 0) {
      pin = argv[i] + 14;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  if (pin == "none") return true;
  if (pin != "cross" && pin != "same") return false;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return true;
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  }
  if (cpus.empty()) return true;
  g_cpu_self = cpus[0];
  g_cpu_peer = pin == "same" || cpus.size() < 2 ? cpus[0] : cpus[1];
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(g_cpu_self, &set);
  sched_setaffinity(0, sizeof set, &set);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!choose_cpus(&argc, argv)) {
    fprintf(stderr, "runtime_bench: --runtime_pin takes cross, same or none\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!start_component()) {
    stop_component();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  stop_component();
  benchmark::Shutdown();
  printf("placement: %s\n", g_cpu_self < 0 ? "not pinned"
                             : g_cpu_self == g_cpu_peer ? "both processes on one CPU"
                                                        : "the two processes on two CPUs");
  printf("command round trip: raw %.0f ns, command %.0f ns (ratio %.3f; goal at most 1.6)\n", g_round_trip.raw,
         g_round_trip.runtime, g_round_trip.raw > 0 ? g_round_trip.runtime / g_round_trip.raw : 0);
  printf("paged streaming: raw %.0f MB/s, paged %.0f MB/s (ratio %.3f; goal at least 0.7)\n", g_streaming.raw,
         g_streaming.runtime, g_streaming.raw > 0 ? g_streaming.runtime / g_streaming.raw : 0);
  printf("paged streaming beside raw datagrams that each wait for an answer: raw %.0f MB/s (ratio %.3f)\n",
         g_streaming.raw_answered, g_streaming.raw_answered > 0 ? g_streaming.runtime / g_streaming.raw_answered : 0);
  return 0;
}
