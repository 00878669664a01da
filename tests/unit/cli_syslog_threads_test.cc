// test-label: threads
// Several threads log at once, through the catalogue, syslog_thread and flow traces, while another thread
// renames the facility: every line comes out whole, none is lost and none mixes two.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdint.h>
#include <syslog.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli_common/cli_syslog.h"
#include "cli_common/cli_trace.h"
#include "platform/hevel/msglog.h"
#include "tests/unit/support/capture.h"

namespace {

// A clock that moves one interval on at every look, so that the rate limiter never holds a line.
std::atomic<uint64_t> g_ticks{1};
uint64_t generous_clock() { return g_ticks.fetch_add(SYSLOG_RATE_INTERVAL_MS) + SYSLOG_RATE_INTERVAL_MS; }

// When `line` is `head` followed by a logger's text "t<thread>-<number>-" and 60 'x', stores "<thread>-<number>".
bool parse(const std::string& line, const std::string& head, std::string* key) {
  if (line.compare(0, head.size(), head) != 0) return false;
  const std::string body = line.substr(head.size());
  size_t d1 = body.find('-'), d2 = body.find('-', d1 + 1);
  if (body.size() < 2 || body[0] != 't' || d1 == std::string::npos || d2 == std::string::npos) return false;
  const std::string thread = body.substr(1, d1 - 1), number = body.substr(d1 + 1, d2 - d1 - 1);
  if (thread.empty() || number.empty() || thread.find_first_not_of("0123456789") != std::string::npos ||
      number.find_first_not_of("0123456789") != std::string::npos || body.substr(d2 + 1) != std::string(60, 'x')) {
    return false;
  }
  *key = thread + "-" + number;
  return true;
}

// The "function:line " head of a flow-trace line, or "" when there is none.
std::string flow_head(const std::string& line) {
  size_t sp = line.find(' ');
  if (sp == std::string::npos) return "";
  size_t colon = line.rfind(':', sp);
  if (colon == std::string::npos || colon + 1 == sp ||
      line.substr(colon + 1, sp - colon - 1).find_first_not_of("0123456789") != std::string::npos) {
    return "";
  }
  return line.substr(0, sp + 1);
}

TEST(SyslogThreads, ConcurrentLinesAreWholeAndNoneIsLost) {
  constexpr int kThreads = 6;
  constexpr int kEach = 150;
  const std::string pad(60, 'x');
  syslog_msg_rate_limit_clock_set(generous_clock);
  syslog_preamble_set("sw1");
  ASSERT_EQ(hevel_sys_facility_set("cli", 7), 0);
  cli_debug_flow_g = 1;
  cli_test::clear_log();

  std::atomic<bool> stop{false};
  std::thread renamer([&] {
    for (bool other = false; !stop.load(); other = !other) hevel_sys_facility_set(other ? "clitest" : "cli", 7);
  });
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string text = "t" + std::to_string(t) + "-" + std::to_string(i) + "-" + pad;
        EXPECT_EQ(CLI_SYSLOG(INFO, "cli_common/cli_test", text.c_str()), 1);
        syslog_thread(LOG_NOTICE, "%s", text.c_str());
        CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "nvdb", "%s", text.c_str());
      }
    });
  }
  for (std::thread& l : loggers) l.join();
  stop = true;
  renamer.join();
  cli_debug_flow_g = 0;
  syslog_msg_rate_limit_clock_set(nullptr);
  syslog_preamble_set(nullptr);
  hevel_sys_facility_set(HEVEL_FACILITY_DEFAULT, 7);

  std::map<std::string, int> seen;  // kind, thread and number -> times
  for (const cli_test::log_line& l : cli_test::log_lines()) {
    std::string key;
    size_t colon = l.text.find(':');
    const std::string tagged = colon != std::string::npos && colon > 0 &&
                                       l.text.substr(0, colon).find_first_not_of("-0123456789") == std::string::npos
                                   ? l.text.substr(0, colon + 1)
                                   : "";
    if (parse(l.text, "sw1  <<%CLI-6-INFO>> ", &key) || parse(l.text, "sw1  <<%CLITEST-6-INFO>> ", &key)) {
      EXPECT_EQ(l.priority, 6);
      ++seen["c" + key];
    } else if (!tagged.empty() && parse(l.text, tagged, &key)) {
      EXPECT_EQ(l.priority, LOG_NOTICE);
      ++seen["s" + key];
    } else if (!flow_head(l.text).empty() && parse(l.text, flow_head(l.text), &key)) {
      EXPECT_EQ(l.priority, LOG_DEBUG);
      ++seen["f" + key];
    } else {
      ADD_FAILURE() << "mangled line: " << l.text;
    }
  }
  EXPECT_EQ(seen.size(), 3u * kThreads * kEach);
  for (auto& s : seen) EXPECT_EQ(s.second, 1) << s.first;
  cli_test::clear_log();
}

TEST(SyslogThreads, EachThreadFillsItsOwnParameterBlock) {
  // A block filled by this thread is not the block another thread fills.
  syslog_vmsg_params[100] = 0x5A;
  unsigned char seen_there = 0xFF;
  std::thread other([&] {
    ASSERT_EQ(hevel_sys_facility_set("cli", 7), 0);
    CLI_SYSLOG(INFO, "f", "x");
    seen_there = syslog_vmsg_params[100];
  });
  other.join();
  EXPECT_EQ(seen_there, 0);
  EXPECT_EQ(syslog_vmsg_params[100], 0x5A);
  cli_test::clear_log();
}

}  // namespace
