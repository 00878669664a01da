// Reading back what the library traced and logged, for assertions in tests.
//
// Traces: the records of the process's own event history (cli_trace) and of the CLI server's history (flow
// traces), read from the platform ring.
//
// Message log: every test program that uses these calls captures its message log from the start: each
// line the platform would write to syslog(3) (catalogue messages, syslog_thread, flow-trace lines, back traces,
// omak_syslog) is kept here instead, with its priority. A log file set by CLI_SYSLOG_FILE still receives them.
// clear_log() also resets the platform's rate limiter, so that a test which logs the same message many times
// (failure injection at every allocation point, say) sees each one after clearing.
#ifndef TESTS_UNIT_SUPPORT_CAPTURE_H
#define TESTS_UNIT_SUPPORT_CAPTURE_H

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace cli_test {

// Texts of the library's trace records in the event history, oldest first.
std::vector<std::string> traces();
// Forgets every record of the event history.
void clear_traces();
// True when some trace text equals `text`.
bool traced(const std::string& text);

// One flow-trace record of the CLI server's event history: its level and text ("[tid]: area: text").
struct flow_record {
  unsigned level;
  std::string text;
};
// The flow-trace records, oldest first.
std::vector<flow_record> flow_traces();

// The texts of the trace records of the event history `uuid` (a component's trace buffer, say), oldest first,
// each without the "[thread id]: " in front.
std::vector<std::string> history_texts(unsigned uuid);

// One captured line of the message log.
struct log_line {
  int priority;  // as given to syslog(3): severity, optionally ORed with a facility
  std::string text;
};
// The captured lines, oldest first.
std::vector<log_line> log_lines();
// Only their texts.
std::vector<std::string> log_texts();
// True when some captured line equals `text`.
bool logged(const std::string& text);
// True when some captured line starts with `prefix`.
bool logged_starting(const std::string& prefix);
// Forgets the captured lines and resets the rate limiter.
void clear_log();

// What `print` writes to `stream` (standard output or standard error of this process) while it runs.
template <typename F>
std::string output_of(FILE* stream, F print) {
  fflush(stream);
  const int fd = fileno(stream);
  int saved = dup(fd);
  FILE* file = tmpfile();
  dup2(fileno(file), fd);
  print();
  fflush(stream);
  dup2(saved, fd);
  close(saved);
  std::string text;
  rewind(file);
  for (int c; (c = fgetc(file)) != EOF;) text += (char)c;
  fclose(file);
  return text;
}

// What `print` writes to this process's standard error while it runs.
template <typename F>
std::string stderr_of(F print) {
  return output_of(stderr, print);
}

// What `print` writes to this process's standard output while it runs.
template <typename F>
std::string stdout_of(F print) {
  return output_of(stdout, print);
}

}  // namespace cli_test

#endif
