// Starting helper programs as separate processes, and the private run environment of a test.
#include "tests/unit/support/process.h"

#include <errno.h>
#include <string.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

namespace cli_test {

// Builds argument vectors, forks and execs them, and reaps the children within a time limit.
// Helper commands gain the build's prefix on the way, while run_program takes its words as given
// and connects pipes to the three standard streams. Both routes make the vector before fork, and
// wait_helper turns the child's end into one integer. The remaining code gives a test its own
// directory, clock and names.
std::string helper_path(const std::string& name) {
  return !name.empty() && name[0] == '/' ? name : std::string(CLI_TEST_HELPER_DIR) + "/" + name;
}

std::string tool_path(const std::string& name) { return std::string(CLI_TEST_TOOLS_DIR) + "/" + name; }

std::vector<std::string> helper_command(const std::string& name, const std::vector<std::string>& args) {
  // The prefix is a CMake list: words separated by ';'.
  std::vector<std::string> argv_s;
  std::string prefix = CLI_TEST_HELPER_PREFIX;
  std::stringstream ss(prefix);
  std::string word;
  while (std::getline(ss, word, ';')) {
    // Empty words are dropped, so an empty prefix leaves just the helper's path before the
    // arguments, and "a;;b" gives the words a and b.
    if (!word.empty()) argv_s.push_back(word);
  }
  argv_s.push_back(helper_path(name));
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  return argv_s;
}

// Each entry points at a string's own characters, so `words` must stay alive and unchanged until
// exec.
std::vector<char*> exec_vector(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& s : words) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  return argv;
}

void exec_or_exit(char* const* argv) {
  execvp(argv[0], argv);
  fprintf(stderr, "exec %s: %s\n", argv[0], strerror(errno));
  // _exit skips the exit handlers and the stdio buffers that the child copied from its parent.
  _exit(127);
}

pid_t spawn_helper(const std::string& name, const std::vector<std::string>& args) {
  if (access(helper_path(name).c_str(), X_OK) != 0) return -1;
  std::vector<std::string> argv_s = helper_command(name, args);
  std::vector<char*> argv = exec_vector(argv_s);
  pid_t pid = fork();
  if (pid == 0) exec_or_exit(argv.data());
  return pid;
}

int wait_helper(pid_t pid, int timeout_ms) {
  // To waitpid and kill, -1 means any child or every process that may be signalled, so the result
  // of a failed spawn must stop here.
  if (pid <= 0) return -1;
  for (int waited = 0;; waited += 5) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A child killed by SIGKILL, number 9, gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0 && errno != EINTR) return -1;
    // The limit counts the 5 ms sleeps, not the clock. A limit of 0 looks once, then kills a child
    // that still runs.
    if (waited >= timeout_ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

int run_helper(const std::string& name, const std::vector<std::string>& args, int timeout_ms) {
  return wait_helper(spawn_helper(name, args), timeout_ms);
}

run_s run_program(const std::vector<std::string>& words, const std::string& input, int timeout_ms) {
  run_s r;
  std::vector<std::string> argv_s = words;
  std::vector<char*> argv = exec_vector(argv_s);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A child that kept in[1] would hold its own input open and never read the end of it.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    exec_or_exit(argv.data());
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is a few lines: it fits the pipe, so writing it all first cannot wait on the child.
  if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    r.err = "cannot write the input\n";
  }
  close(in[1]);
  struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  int64_t deadline = now_ms() + timeout_ms;
  while (open_fds > 0 && now_ms() < deadline) {
    // Short waits bring the loop back to the deadline even when the program prints nothing.
    if (poll(p, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP alone; the read then returns 0 and the stream counts as
      // finished.
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[8192];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        close(p[i].fd);
        p[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& q : p) {
    if (q.fd >= 0) close(q.fd);
  }
  // Output still open at the deadline: the program is stopped at once.
  r.status = wait_helper(pid, open_fds > 0 ? 0 : 10000);
  return r;
}

temp_dir::temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/cli_test_XXXXXX";
  if (mkdtemp(&tmpl[0]) != nullptr) path_ = tmpl;
}

temp_dir::~temp_dir() {
  if (path_.empty()) return;
  // Contents go before their directory, which must be empty to be removed. Symbolic links are
  // removed themselves and not followed.
  nftw(
      path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);  // a signal may end it early, as some tests want
}

std::string unique_name(const std::string& stem) {
  static std::atomic<unsigned> serial{0};
  std::ostringstream os;
  // The pid separates processes, the serial separates calls, and the time separates runs that get
  // the same pid.
  os << stem << "_" << getpid() << "_" << serial.fetch_add(1) << "_" << (unsigned)time(nullptr);
  return os.str();
}

}  // namespace cli_test
