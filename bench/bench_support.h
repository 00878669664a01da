// What the benchmark programs share: a monotonic clock, medians, the path of a peer program, the run whose time
// a program reports, and the placement of a benchmark and its peer process on CPUs.
#ifndef CLI_BENCH_BENCH_SUPPORT_H
#define CLI_BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>
#include <limits.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench_support {

inline int64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// The median of `v` (sorted in place); 0 for none.
inline double median(std::vector<int64_t>& v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? (double)v[m] : (double)(v[m - 1] + v[m]) / 2.0;
}

// A helper program of the build: beside the benchmark's build folder, in tests/helpers.
inline std::string helper_path(const char* name) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return name;
  exe[n] = '\0';
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/tests/helpers/" + name;
}

// True for the run whose time stands for its family: the one run of a family that ran once, or the aggregate
// named `aggregate` ("min", "median") of one that was repeated.
inline bool is_figure(const benchmark::BenchmarkReporter::Run& r, const char* aggregate) {
  typedef benchmark::BenchmarkReporter::Run Run;
  if (r.error_occurred || r.iterations == 0) return false;
  const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
  return single || (r.run_type == Run::RT_Aggregate && r.aggregate_name == aggregate);
}

// Where a benchmark and its peer process run, chosen with --<flag>=cross|same|none:
//   cross  (default) this process on one CPU, the peer on another: every hop wakes another CPU
//   same   both on one CPU
//   none   no pinning, as on a device
// The scheduler moves a ping-ponging pair between these now and then; pinning fixes the placement.
struct placement {
  int self = -1;  // CPU of this process; -1: not pinned
  int peer = -1;  // CPU for the peer, which pins itself with pin_peer() after fork

  // Reads and removes the flag from the command line and pins this process. False for a bad value.
  bool choose(int* argc, char** argv, const char* flag) {
    const std::string prefix = std::string("--") + flag + "=";
    std::string pin = "cross";
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
      if (strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
        pin = argv[i] + prefix.size();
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
    self = cpus[0];
    peer = pin == "same" || cpus.size() < 2 ? cpus[0] : cpus[1];
    pin_to(self);
    return true;
  }

  // In the peer's process, between fork and exec.
  void pin_peer() const {
    if (peer >= 0) pin_to(peer);
  }

  const char* describe() const {
    return self < 0 ? "not pinned" : self == peer ? "both processes on one CPU" : "the two processes on two CPUs";
  }

 private:
  static void pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
};

// The main of a benchmark that ping-pongs with a peer process: chooses the placement (--<flag>), then runs the
// registered benchmarks between start() (false: the peer did not come up) and stop(). The exit status.
template <typename Start, typename Stop>
int run_with_peer(int argc, char** argv, placement& where, const char* flag, Start start, Stop stop) {
  if (!where.choose(&argc, argv, flag)) {
    fprintf(stderr, "bench: --%s takes cross, same or none\n", flag);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!start()) {
    stop();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  stop();
  benchmark::Shutdown();
  printf("placement: %s\n", where.describe());
  return 0;
}

}  // namespace bench_support

#endif  // CLI_BENCH_BENCH_SUPPORT_H
