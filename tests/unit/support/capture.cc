// Reading back what the library traced and logged: the event history through the platform's read-back calls,
// and the message log through a capture sink installed when the program starts.
#include "tests/unit/support/capture.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <mutex>

#include "cli_common/cli_trace.h"
#include "platform/hevel/hevel.h"
#include "platform/hevel/msglog.h"

namespace cli_test {

namespace {

// The captured lines, under their own lock (the platform calls the sink one line at a time, but tests read
// while other threads may still log).
struct log_store {
  std::mutex lock;
  std::vector<log_line> lines;
};

log_store& store() {
  static log_store* s = new log_store;  // never destroyed: threads may log during exit
  return *s;
}

void sink(int priority, const char* line, void*) {
  log_store& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  s.lines.push_back(log_line{priority, line});
}

// Installs the sink before main, so that nothing a test logs reaches the system log.
struct installer {
  installer() { syslog_sink_set(sink, nullptr); }
} g_installer;

// The records of history `uuid` under the trace event, as (subtype, bytes).
template <typename F>
void each_record(unsigned uuid, F f) {
  unsigned n = hevel_hist_count();
  for (unsigned i = 0; i < n; ++i) {
    unsigned who = 0, event = 0, subtype = 0, length = 0;
    char buf[HEVEL_RECORD_MAX + 1];
    int got = hevel_hist_read_uuid(i, &who, &event, &subtype, buf, HEVEL_RECORD_MAX, &length);
    if (got < 5 || who != uuid || event != CLI_TRACE_EVENT) continue;
    buf[got] = '\0';
    uint32_t word;
    memcpy(&word, buf, 4);
    f(subtype, word, buf + 4);
  }
}

}  // namespace

std::vector<std::string> traces() {
  std::vector<std::string> out;
  each_record(HEVEL_UUID_SELF, [&](unsigned, uint32_t word, const char* text) {
    if (word == CLI_TRACE_SUBTYPE) out.emplace_back(text);
  });
  return out;
}

void clear_traces() { hevel_hist_clear(); }

bool traced(const std::string& text) {
  std::vector<std::string> t = traces();
  return std::find(t.begin(), t.end(), text) != t.end();
}

std::vector<flow_record> flow_traces() {
  std::vector<flow_record> out;
  each_record(CLI_FLOW_UUID, [&](unsigned subtype, uint32_t, const char* text) {
    out.push_back(flow_record{subtype, text});
  });
  return out;
}

std::vector<std::string> history_texts(unsigned uuid) {
  std::vector<std::string> out;
  each_record(uuid, [&](unsigned, uint32_t, const char* text) {
    const char* after_tid = text[0] == '[' ? strstr(text, "]: ") : nullptr;
    out.emplace_back(after_tid != nullptr ? after_tid + 3 : text);
  });
  return out;
}

std::vector<log_line> log_lines() {
  log_store& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.lines;
}

std::vector<std::string> log_texts() {
  std::vector<std::string> out;
  for (const log_line& l : log_lines()) out.push_back(l.text);
  return out;
}

bool logged_starting(const std::string& prefix) {
  for (const std::string& line : log_texts()) {
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool logged(const std::string& text) {
  std::vector<std::string> t = log_texts();
  return std::find(t.begin(), t.end(), text) != t.end();
}

void clear_log() {
  {
    log_store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    s.lines.clear();
  }
  syslog_msg_rate_limit_reset();
}

}  // namespace cli_test
