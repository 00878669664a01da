// Trace facility: area trace records and their gates, debug print, flow traces and their gates and forms.
#include "cli_common/cli_trace.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "platform/hevel/hevel.h"
#include "tests/unit/support/capture.h"

namespace {

// The trace gates, debug words and captured records outlive a single test, so the fixture resets
// them both before and after each one; otherwise a test that closes a gate would affect whatever
// runs next.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Leaves area records kept, debug print off and all three debug words zero, then drops what was
  // captured. FlowTraceGates also calls it between table rows, so it must stay complete enough to
  // separate cases within one test.
  static void reset() {
    hevel_hist_event_subtype_set(CLI_TRACE_EVENT, CLI_TRACE_SUBTYPE, 1);
    hevel_debug_print_set(0);
    cli_debug_g = clis_debug_all_g = cli_debug_flow_g = 0;
    cli_test::clear_traces();
    cli_test::clear_log();
  }
  // Flow record texts start with the kernel id of the tracing thread, so call this on the thread
  // that traced.
  static std::string tid() { return "[" + std::to_string((unsigned)syscall(SYS_gettid)) + "]: "; }
};

TEST_F(Trace, RecordIsWordHundredThenTextAndNul) {
  cli_trace("api: Invalid name in cli_init %s", "(null)");
  ASSERT_EQ(hevel_hist_count(), 1u);
  unsigned char buf[HEVEL_RECORD_MAX];
  unsigned event = 0, length = 0;
  const std::string text = "api: Invalid name in cli_init (null)";
  // Four bytes of leading word, the text and one NUL: the 36 characters here give a record of 41
  // bytes.
  ASSERT_EQ(hevel_hist_read(0, &event, buf, sizeof buf, &length), (int)text.size() + 5);
  EXPECT_EQ(event, CLI_TRACE_EVENT);
  EXPECT_EQ(length, text.size() + 5);
  uint32_t word;
  // Copied out because a byte buffer promises no alignment for a uint32_t.
  memcpy(&word, buf, 4);
  EXPECT_EQ(word, 100u);
  EXPECT_EQ(std::string((char*)buf + 4), text);
  EXPECT_EQ(buf[4 + text.size()], 0);
  EXPECT_TRUE(cli_test::traced(text));
}

TEST_F(Trace, LongMessageIsCutTo512BytesWithItsNul) {
  const std::string text = "log: " + std::string(700, 'x');
  cli_trace("%s", text.c_str());
  unsigned char buf[HEVEL_RECORD_MAX];
  unsigned length = 0;
  // The limit covers the text and its NUL but not the leading word: of 705 characters 511 stay,
  // and 4 + 511 + 1 makes 516 bytes.
  ASSERT_EQ(hevel_hist_read(0, nullptr, buf, sizeof buf, &length), CLI_TRACE_MAX - 1 + 5);
  EXPECT_EQ(length, (unsigned)(CLI_TRACE_MAX + 4));
  EXPECT_EQ(buf[4 + CLI_TRACE_MAX - 1], 0);
  EXPECT_EQ(cli_test::traces().at(0), text.substr(0, CLI_TRACE_MAX - 1));
}

// All four combinations run because the gates are independent: a message can be printed without
// being kept.
TEST_F(Trace, GatesOfRecordAndDebugPrint) {
  struct {
    bool kept;
    bool print;
  } cases[] = {{true, false}, {false, false}, {false, true}, {true, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kept " << c.kept << " print " << c.print);
    cli_test::clear_traces();
    hevel_hist_event_subtype_set(CLI_TRACE_EVENT, CLI_TRACE_SUBTYPE, c.kept);
    hevel_debug_print_set(c.print);
    ::testing::internal::CaptureStderr();
    cli_trace("sta: state %d", 3);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cli_test::traced("sta: state 3"), c.kept);
    EXPECT_EQ(hevel_hist_count(), c.kept ? 1u : 0u);
    // The print adds the newline itself; the message has none.
    EXPECT_EQ(printed, c.print ? "sta: state 3\n" : "");
  }
}

TEST_F(Trace, DebugWordsAreThe32BitWordsOfTheDevice) {
  EXPECT_EQ(sizeof cli_debug_g, 4u);
  EXPECT_EQ(sizeof clis_debug_all_g, 4u);
  EXPECT_EQ(sizeof cli_debug_flow_g, 4u);
}

// A gated bit needs a match in cli_debug_g, which then opens both the event and the log.
// CLI_FLOW_ALWAYS records its event regardless, but logs only when one of the other two words is
// set; even a full cli_debug_g does not make it log. With several bits in the mask, one match is
// enough, as the last row shows.
TEST_F(Trace, FlowTraceGates) {
  struct {
    uint32_t bit;
    uint32_t debug, all, flow;
    bool event, log;
  } cases[] = {
      {CLI_FLOW_ALWAYS, 0, 0, 0, true, false},
      {CLI_FLOW_ALWAYS, 0, 1, 0, true, true},
      {CLI_FLOW_ALWAYS, 0, 0, 1, true, true},
      {CLI_FLOW_ALWAYS, 0xFFFFFFFFu, 0, 0, true, false},
      {CLI_DEBUG_REQUEST, 0, 1, 1, false, false},  // a gated trace needs its bit
      {CLI_DEBUG_REQUEST, CLI_DEBUG_QUEUE | CLI_DEBUG_FLOW, 0, 0, false, false},
      {CLI_DEBUG_REQUEST, CLI_DEBUG_REQUEST, 0, 0, true, true},
      {CLI_DEBUG_QUEUE, 0xFFFFFFFFu, 0, 0, true, true},
      {CLI_DEBUG_QUEUE | CLI_DEBUG_FLOW, CLI_DEBUG_FLOW, 0, 0, true, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bit " << c.bit << " debug " << c.debug << " all " << c.all
                                      << " flow " << c.flow);
    reset();
    cli_debug_g = c.debug;
    clis_debug_all_g = c.all;
    cli_debug_flow_g = c.flow;
    CLI_FLOW_TRACE(c.bit, CLI_FLOW_LEVEL_INFO, "cli", "Sending cmd:%s reason:%d \n", "x", 1);
    EXPECT_EQ(cli_test::flow_traces().size(), c.event ? 1u : 0u);
    EXPECT_EQ(cli_test::log_lines().size(), c.log ? 1u : 0u);
    EXPECT_TRUE(cli_test::traces().empty());  // never in the process's own trace records
  }
}

TEST_F(Trace, FlowTraceForms) {
  cli_debug_flow_g = 1;
  // Must stay directly above the first trace, with the second right after it: the expected log
  // texts contain these line numbers.
  const int line = __LINE__ + 1;
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "send_que->send failed %x\n", 0x1f);
  // An empty category drops the "name: " prefix altogether, and a text without a newline gets
  // none.
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_RX, "", "comp-quix-rx opc - from sap %d cmd %s", 297, "show");

  std::vector<cli_test::flow_record> f = cli_test::flow_traces();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].level, CLI_FLOW_LEVEL_FAIL);
  EXPECT_EQ(f[0].text, tid() + "nvdb: send_que->send failed 1f\n");
  EXPECT_EQ(f[1].level, CLI_FLOW_LEVEL_RX);
  EXPECT_EQ(f[1].text, tid() + "comp-quix-rx opc - from sap 297 cmd show");

  std::vector<cli_test::log_line> l = cli_test::log_lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].priority, LOG_DEBUG);
  // The log form carries the calling function and line in place of the thread id and category.
  EXPECT_EQ(l[0].text, "TestBody:" + std::to_string(line) + " send_que->send failed 1f\n");
  EXPECT_EQ(l[1].text, "TestBody:" + std::to_string(line + 1) + " comp-quix-rx opc - from sap 297 cmd show");

  // The record: the level word, the text and its NUL.
  unsigned char buf[HEVEL_RECORD_MAX];
  unsigned uuid = 0, length = 0;
  ASSERT_GT(hevel_hist_read_uuid(0, &uuid, nullptr, nullptr, buf, sizeof buf, &length), 0);
  EXPECT_EQ(uuid, CLI_FLOW_UUID);
  EXPECT_EQ(length, f[0].text.size() + 5);
  uint32_t word;
  memcpy(&word, buf, 4);
  EXPECT_EQ(word, CLI_FLOW_LEVEL_FAIL);
}

TEST_F(Trace, FlowRecordIsCutLikeAreaTraces) {
  cli_flow_event(CLI_FLOW_LEVEL_INFO, "nvdb", "%s", std::string(900, 'y').c_str());
  std::vector<cli_test::flow_record> f = cli_test::flow_traces();
  ASSERT_EQ(f.size(), 1u);
  // The thread id and category count towards the limit, so they shorten the room for the message.
  EXPECT_EQ(f[0].text.size(), (size_t)CLI_TRACE_MAX - 1);
  EXPECT_EQ(f[0].text.compare(0, tid().size() + 6, tid() + "nvdb: "), 0);
}

// The words are all zero here, yet both calls produce output: the gates are applied by
// CLI_FLOW_TRACE, so code calling these functions directly must do its own gating. A null category
// acts like an empty one.
TEST_F(Trace, FlowPiecesIgnoreTheDebugWords) {
  cli_flow_event(CLI_FLOW_LEVEL_RX, nullptr, "rx %d", 1);
  cli_flow_syslog("run", 42, "rx %d", 1);
  ASSERT_EQ(cli_test::flow_traces().size(), 1u);
  EXPECT_EQ(cli_test::flow_traces()[0].text, tid() + "rx 1");
  EXPECT_TRUE(cli_test::logged("run:42 rx 1"));
}

}  // namespace
