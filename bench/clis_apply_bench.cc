// The CLI server with a component that keeps configuration, as processes: how fast a configuration file goes
// through the server into the component, and how long a component takes to replay its stored lines when it
// starts again.
//
// The server (bin/clis of the build) and tests/helpers/config_component run in a private transport namespace
// and state directory, with the component's grammar (tests/unit/support/config_grammar.h).
//   apply/N    "copy <file> running-config" of a file of N new lines ("ip route <n>"), through clic: the lines
//              go to the component in batches, it records each, the server stores each and acknowledges the
//              batch; reported as lines per second (items_per_second)
//   restart/N  the component killed and started again with N lines stored: the time from its start until the
//              server lists it ready, which it is once its replay from its shared database has run every line;
//              restart/0 is the start alone
// Each is repeated; the figures are the medians (wall time).
// The closing lines give the lines per second of the largest file and the replay time of 10,000 lines (the
// restart with them, less the restart without any).
//
//   clis_apply_bench [--benchmark_repetitions=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/unit/support/config_grammar.h"

namespace {

char g_dir[] = "/tmp/cli-apply-bench-XXXXXX";
std::string g_bin;  // the build's bin/
pid_t g_server = -1, g_component = -1;
unsigned g_next_route = 1;
std::map<std::string, double> g_figures;  // benchmark name -> seconds per iteration

pid_t spawn(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// clic -c `line`: its output, or "" when it failed.
std::string clic(const std::string& line) {
  int out[2];
  if (pipe(out) != 0) return "";
  std::string path = g_bin + "clic";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(out[0]);
    close(out[1]);
    execl(path.c_str(), path.c_str(), "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

// Waits until the server lists the component process `pid` as ready.
bool ready(pid_t pid) {
  for (int64_t end = bench_support::now_ns() + 60000000000LL; bench_support::now_ns() < end;) {
    std::istringstream rows(clic("show cli components"));
    for (std::string row; std::getline(rows, row);) {
      std::istringstream w(row);
      std::string name, commands, lines, sap, p, state;
      w >> name >> commands >> lines >> sap >> p >> state;
      if (name == "cfgmgr" && p == std::to_string(pid) && state == "ready") return true;
    }
    usleep(2000);
  }
  return false;
}

bool start_component() {
  g_component = spawn(bench_support::helper_path("config_component"), {});
  return g_component > 0 && ready(g_component);
}

void kill_component() {
  if (g_component <= 0) return;
  kill(g_component, SIGKILL);
  waitpid(g_component, nullptr, 0);
  g_component = -1;
}

// A file of `n` lines that are not stored yet.
std::string file_of_routes(int n) {
  std::string path = std::string(g_dir) + "/routes.cfg";
  std::ofstream f(path);
  for (int i = 0; i < n; ++i) f << "ip route " << g_next_route++ << "\n";
  return path;
}

void apply(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = file_of_routes(n);
    state.ResumeTiming();
    std::string report = clic("copy " + path + " running-config");
    if (report.find(std::to_string(n) + " of " + std::to_string(n) + " lines applied") == std::string::npos) {
      state.SkipWithError("the file was not applied whole");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Makes the component hold exactly `n` lines: what is stored removed, then n lines applied.
bool store_lines(int n) {
  std::string text;
  std::istringstream running(clic("show running-config"));
  for (std::string line; std::getline(running, line);) {
    if (line.compare(0, 9, "ip route ") == 0) text += "no " + line + "\n";
  }
  std::string path = std::string(g_dir) + "/clear.cfg";
  std::ofstream(path) << text;
  if (!text.empty()) clic("copy " + path + " running-config");
  if (n > 0) clic("copy " + file_of_routes(n) + " running-config");
  std::string counts = clic("show cli components");
  return counts.find("cfgmgr") != std::string::npos;
}

void restart_with(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  bool ok = store_lines(n);
  if (!ok) {
    state.SkipWithError("the lines could not be stored");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    kill_component();
    state.ResumeTiming();
    if (!start_component()) {
      state.SkipWithError("the component did not come up");
      return;
    }
  }
}

class reporter_c : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (bench_support::is_figure(r, "median")) {
        // In the benchmarks' unit, milliseconds.
        g_figures[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime() / 1e3;
      }
    }
  }
};

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

int main(int argc, char** argv) {
  if (!mkdtemp(g_dir)) return 1;
  std::string grammar = std::string(g_dir) + "/grammar", state = std::string(g_dir) + "/state";
  mkdir(grammar.c_str(), 0700);
  mkdir(state.c_str(), 0700);
  std::ofstream(grammar + "/cfg.grammar") << cli_test::config_grammar();
  setenv("CLI_QUIX_NAMESPACE", ("apply-bench-" + std::to_string(getpid())).c_str(), 1);
  setenv("CLI_STATE_DIR", state.c_str(), 1);
  setenv("CLI_GRAMMAR_DIR", grammar.c_str(), 1);
  std::string helper = bench_support::helper_path("config_component");
  g_bin = helper.substr(0, helper.rfind("/tests/helpers/")) + "/bin/";

  int rc = 1;
  g_server = spawn(g_bin + "clis", {});
  bool up = false;
  for (int i = 0; i < 3000 && !up; ++i) {
    up = !clic("show cli components").empty();
    if (!up) usleep(10000);
  }
  if (up && start_component()) {
    // The restarts first, while the store holds only their lines; every iteration of a file adds new lines.
    benchmark::RegisterBenchmark("restart", restart_with)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)
        ->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
    benchmark::RegisterBenchmark("apply", apply)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
        ->UseRealTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly();
    benchmark::Initialize(&argc, argv);
    reporter_c reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double apply10k = g_figures.count("apply/10000") ? g_figures["apply/10000"] : 0;
    double with = g_figures.count("restart/10000") ? g_figures["restart/10000"] : 0;
    double without = g_figures.count("restart/0") ? g_figures["restart/0"] : 0;
    if (apply10k > 0) {
      printf("configuration file through clis: %.0f lines/s (10000 lines in %.0f ms)\n", 10000 / apply10k,
             apply10k * 1e3);
    }
    if (with > 0) {
      printf("replay of 10000 lines into a restarted component: %.0f ms (restart with them %.0f ms, without %.0f "
             "ms)\n",
             (with - without) * 1e3, with * 1e3, without * 1e3);
    }
    rc = 0;
  } else {
    fprintf(stderr, "clis_apply_bench: the server or the component did not come up\n");
  }
  kill_component();
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
  }
  nftw(g_dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  return rc;
}
