// Starting helper programs as separate processes, and the private run environment of a test.
//
// Helpers are the executables built from tests/helpers/. They are started with fork and exec through the
// command prefix of the build (empty on the host, the emulator with its sysroot for the cross build), never by
// forking a process that runs threads without exec.
#ifndef TESTS_UNIT_SUPPORT_PROCESS_H
#define TESTS_UNIT_SUPPORT_PROCESS_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace cli_test {

// Full path of the helper program `name`; an absolute path names a program itself.
std::string helper_path(const std::string& name);
// Full path of the tool `name` (clis, clic) of this build.
std::string tool_path(const std::string& name);
// The words that start helper `name` with `args` through the build's command prefix (for a test that starts
// it itself, for example on a pseudo-terminal).
std::vector<std::string> helper_command(const std::string& name, const std::vector<std::string>& args);

// The argument vector of `words` for exec, null-terminated; it points into `words`. Made before fork, so that
// the child of a process that runs threads allocates nothing.
std::vector<char*> exec_vector(std::vector<std::string>& words);
// Replaces the calling process (a child just forked) with the program of `argv` (from exec_vector); when that
// fails, says why on standard error and exits with 127.
[[noreturn]] void exec_or_exit(char* const* argv);

// Starts helper `name` with `args`; the child inherits the environment. Returns its pid, or -1 with errno set
// (ENOENT or EACCES when the helper program is missing or not executable, checked before the start so that the
// cross build, whose emulator would start and then fail, reports it the same way).
pid_t spawn_helper(const std::string& name, const std::vector<std::string>& args);

// Waits for `pid` at most `timeout_ms` milliseconds; returns its exit status (0..255), 128 + signal when it was
// killed by a signal, or -1 on timeout (the child is then killed and reaped).
int wait_helper(pid_t pid, int timeout_ms = 30000);

// Runs helper `name` to its end and returns wait_helper's result.
int run_helper(const std::string& name, const std::vector<std::string>& args, int timeout_ms = 30000);

// What a program printed and how it ended.
struct run_s {
  int status = -1;  // exit status, 128 + signal, or -1 when it did not end in time (it was then killed)
  std::string out, err;
};

// Runs `argv` (the build's prefix included when the caller wants it: helper_command) with `input` on its
// standard input, to its end or at most `timeout_ms`, collecting its standard output and error.
run_s run_program(const std::vector<std::string>& argv, const std::string& input = "", int timeout_ms = 60000);

// A temporary directory removed with its contents when the object goes away.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Milliseconds of the monotonic clock, and a sleep of `ms` milliseconds (a signal ends it early), for tests that
// wait on other processes.
int64_t now_ms();
void sleep_ms(int ms);

// A name unique to this test process and call, for private namespaces and segment names.
std::string unique_name(const std::string& stem);

}  // namespace cli_test

#endif
