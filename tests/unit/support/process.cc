// Starting helper programs as separate processes, and the private run environment of a test.
#include "tests/unit/support/process.h"

#include <errno.h>
#include <string.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

namespace cli_test {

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
    if (!word.empty()) argv_s.push_back(word);
  }
  argv_s.push_back(helper_path(name));
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  return argv_s;
}

pid_t spawn_helper(const std::string& name, const std::vector<std::string>& args) {
  if (access(helper_path(name).c_str(), X_OK) != 0) return -1;
  std::vector<std::string> argv_s = helper_command(name, args);
  std::vector<char*> argv;
  for (std::string& s : argv_s) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    fprintf(stderr, "exec %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  return pid;
}

int wait_helper(pid_t pid, int timeout_ms) {
  if (pid <= 0) return -1;
  for (int waited = 0;; waited += 5) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0 && errno != EINTR) return -1;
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

temp_dir::temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/cli_test_XXXXXX";
  if (mkdtemp(&tmpl[0]) != nullptr) path_ = tmpl;
}

temp_dir::~temp_dir() {
  if (path_.empty()) return;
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
  os << stem << "_" << getpid() << "_" << serial.fetch_add(1) << "_" << (unsigned)time(nullptr);
  return os.str();
}

}  // namespace cli_test
