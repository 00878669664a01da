// Syslog catalogue: the records, the emission steps (facility level, rate limiter, parameter block, header,
// back trace) and syslog_thread.
#include "cli_common/cli_syslog.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <set>
#include <string>

#include "cli_common/cli_malloc.h"
#include "cli_common/cli_string.h"
#include "platform/hevel/msglog.h"
#include "tests/unit/support/capture.h"

namespace {

using cli_test::log_lines;
using cli_test::log_texts;

// The only time the rate limiter sees while a test runs. It stands still unless a test moves it,
// so an allowance never refills by itself between two emissions.
uint64_t g_now_ms = 0;
uint64_t test_clock() { return g_now_ms; }

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now_ms = 5000000;
    syslog_msg_rate_limit_clock_set(test_clock);
    // Level 7 lets severities 0 to 7 through, so a line is dropped for its level only in a test
    // that lowers it.
    ASSERT_EQ(hevel_sys_facility_set("cli", 7), 0);
    syslog_preamble_set(nullptr);
    cli_test::clear_log();
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body early but still runs TearDown, so an armed fault can't
    // reach the next test's allocations.
    cli_alloc_fault_disarm();
    syslog_msg_rate_limit_clock_set(nullptr);
    syslog_preamble_set(nullptr);
    hevel_sys_facility_set(HEVEL_FACILITY_DEFAULT, 7);
    cli_test::clear_log();
  }
};

TEST_F(Catalogue, EveryRecordIsConsistent) {
  // Adding or removing a record means changing this count too.
  ASSERT_EQ(CLI_SYSLOG_MESSAGES, 28);
  std::set<std::string> mnemonics;
  for (const cli_msg_error_t* m : cli_syslog_catalogue) {
    SCOPED_TRACE(m->mnemonic);
    // insert() reports false in `second` for a mnemonic already in the set, which is how
    // duplicates show.
    EXPECT_TRUE(mnemonics.insert(m->mnemonic).second);
    EXPECT_EQ(m->component, &msg_component_CLI);
    // Must stop the test here, since the checks below read through this pointer.
    ASSERT_NE(m->syslog, nullptr);
    EXPECT_STREQ(m->syslog->mnemonic, m->mnemonic);
    // The format is rebuilt from the record's own mnemonic and text, so the two copies can't drift
    // apart. "%%%s-%d-" prints a percent sign, the facility and the severity, as in "%CLI-4-".
    EXPECT_EQ(std::string(m->syslog->format), std::string("<<%%%s-%d-") + m->mnemonic + ">> " + m->text);
    // The severity sits in the top byte: severity 4 gives 0x04000000.
    EXPECT_EQ(m->syslog->severity_word, (uint32_t)m->severity << 24);
    EXPECT_EQ(m->syslog->zero, 0u);
    EXPECT_EQ(m->flags, 0);  // no message asks for a back trace
    for (uint32_t z : m->zero) EXPECT_EQ(z, 0u);
    EXPECT_EQ(m->zero_bytes[0] | m->zero_bytes[1], 0);
    EXPECT_EQ(m->zero_end, 0u);
  }
  EXPECT_STREQ(msg_component_CLI.name, "CLI");
  EXPECT_EQ(msg_component_CLI.zero, 0u);

  // The loop above compares records only with themselves. These literals pin real severities and
  // texts, so a change made in both halves of a record is still caught.
  struct {
    const cli_msg_error_t* msg;
    int severity;
    const char* text;
  } spots[] = {
      {&msg_error_CLI_WARN_OUT_OF_MEMORY, 4, "Out of memory %s:%d"},
      {&msg_error_CLI_ERROR_OUT_OF_MEMORY, 3, "Out of memory %s:%d"},
      {&msg_error_CLI_FATAL, 2, "Fatal error: %s"},
      {&msg_error_CLI_NVDB_FAILED, 7, "Failed to add '%s' to NVDB (in mode %s)"},
      {&msg_error_CLI_WRITE_MEM, 6, "Running configuration saved"},
      {&msg_error_CLI_DATAXCHG, 3, "%s %s"},
  };
  for (auto& s : spots) {
    EXPECT_EQ(s.msg->severity, s.severity) << s.msg->mnemonic;
    EXPECT_STREQ(s.msg->text, s.text);
  }
  EXPECT_STREQ(syslog_msg_CLI_WRITE_MEM.format, "<<%%%s-%d-WRITE_MEM>> Running configuration saved");
}

TEST_F(Catalogue, OutOfMemoryNamesTheSourceAndLine) {
  // Has to stay directly above the macro call: the message carries the line the macro stands on,
  // and that is computed here as the next one.
  const int line = __LINE__ + 1;
  CLI_OUT_OF_MEMORY("cli_common/cli_string");
  std::vector<cli_test::log_line> l = log_lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].priority, 4);
  EXPECT_EQ(l[0].text, "<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_string:" + std::to_string(line));
}

TEST_F(Catalogue, FailedAllocationOfAClassOperationIsLogged) {
  // Makes the first allocation fail, which is the copy of "abc" in the constructor. The object
  // then holds a null string rather than a partial one.
  cli_alloc_fault_arm(1, false);
  string_c s("abc");
  cli_alloc_fault_disarm();
  EXPECT_EQ(s.str(), nullptr);
  std::vector<std::string> t = log_texts();
  ASSERT_EQ(t.size(), 1u);
  const std::string head = "<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_string:";
  // Only the text before the line number is fixed. The number itself just has to be positive, so
  // edits to the string source don't break this test.
  ASSERT_EQ(t[0].compare(0, head.size(), head), 0) << t[0];
  EXPECT_GT(atoi(t[0].c_str() + head.size()), 0) << t[0];
}

// Covers strings mixed with an integer, no arguments at all, and two strings. A return of 1 means
// that one line was written.
TEST_F(Catalogue, MessagesOfEveryArgumentShape) {
  EXPECT_EQ(CLI_SYSLOG(LOG, "cli_common/cli_api", "Commit", "clis", 12, "done"), 1);
  EXPECT_EQ(CLI_SYSLOG(WRITE_MEM, "cli_common/cli_api"), 1);
  EXPECT_EQ(CLI_SYSLOG(DATAXCHG, "cli_common/cli_api", "Error receiving message:", "Command timed out"), 1);
  EXPECT_EQ(log_texts(), (std::vector<std::string>{
                             "<<%CLI-6-LOG>> Commit from clis 12: done",
                             "<<%CLI-6-WRITE_MEM>> Running configuration saved",
                             "<<%CLI-3-DATAXCHG>> Error receiving message: Command timed out",
                         }));
}

TEST_F(Catalogue, FacilityLevelBelowTheSeverityDropsWithoutSpendingTheAllowance) {
  // The message has severity 4 and is written when the level is at least that: level 3 drops it,
  // level 4 is the first to let it through.
  struct {
    int level;
    bool logged;
  } cases[] = {{3, false}, {0, false}, {4, true}, {7, true}};
  for (auto& c : cases) {
    cli_test::clear_log();
    ASSERT_EQ(hevel_sys_facility_set("cli", c.level), 0);
    EXPECT_EQ(cli_syslog_emit(&msg_error_CLI_WARN_OUT_OF_MEMORY, "f", 1, "f", 1), c.logged ? 1 : 0) << c.level;
    EXPECT_EQ(log_lines().size(), c.logged ? 1u : 0u) << c.level;
  }
  // Twenty drops at level 3 leave the whole burst for level 4.
  cli_test::clear_log();
  ASSERT_EQ(hevel_sys_facility_set("cli", 3), 0);
  for (int i = 0; i < 20; ++i) CLI_OUT_OF_MEMORY("x");
  ASSERT_EQ(hevel_sys_facility_set("cli", 4), 0);
  // The clock has not moved since the drops, so any allowance they had used would be missing from
  // this count. The two lines logged by the loop above don't count either, so the calls in between
  // have to leave the record with a full allowance.
  for (int i = 0; i < 20; ++i) CLI_OUT_OF_MEMORY("x");
  EXPECT_EQ(log_lines().size(), SYSLOG_RATE_BURST);
}

TEST_F(Catalogue, WithoutAFacilityOnlyTheRateLimiterIsAsked) {
  // A null name leaves no facility to log under, so emission returns 0. The limiter is still
  // charged: of 15 calls, the first SYSLOG_RATE_BURST use up the allowance and the rest are
  // counted as held.
  ASSERT_EQ(hevel_sys_facility_set(nullptr, 0), 0);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(cli_syslog_emit(&msg_error_CLI_WARN_OUT_OF_MEMORY, "x", 1, "x", 1), 0);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(syslog_msg_rate_limit_held(&msg_error_CLI_WARN_OUT_OF_MEMORY), 15 - SYSLOG_RATE_BURST);
}

TEST_F(Catalogue, EmissionIsRateLimitedPerMessage) {
  int written = 0;
  for (int i = 0; i < 25; ++i) written += cli_syslog_emit(&msg_error_CLI_MQ, "f", 1, "a", "b");
  EXPECT_EQ(written, (int)SYSLOG_RATE_BURST);
  // Another record still has its own allowance after the first one has run out.
  EXPECT_EQ(cli_syslog_emit(&msg_error_CLI_API, "f", 1, "other", "message"), 1);
  // One interval gives back a single line, not a new burst: the next emission passes and the one
  // after it is held. With the line from the other record, that makes the burst plus two.
  g_now_ms += SYSLOG_RATE_INTERVAL_MS;
  EXPECT_EQ(cli_syslog_emit(&msg_error_CLI_MQ, "f", 1, "a", "b"), 1);
  EXPECT_EQ(cli_syslog_emit(&msg_error_CLI_MQ, "f", 1, "a", "b"), 0);
  EXPECT_EQ(log_lines().size(), SYSLOG_RATE_BURST + 2);
}

TEST_F(Catalogue, ParameterBlockIsFilledAndItsPreambleLeadsTheLine) {
  syslog_preamble_set("sw1");
  // Filled with a nonzero pattern first, so a byte that emission fails to set or clear shows up in
  // the loop below.
  memset(syslog_vmsg_params, 0xAB, sizeof syslog_vmsg_params);
  ASSERT_EQ(CLI_SYSLOG(INFO, "f", "hello"), 1);
  const unsigned char* p = syslog_vmsg_params;
  uint32_t word0;
  memcpy(&word0, p, 4);
  EXPECT_EQ(word0, 1u);
  EXPECT_EQ(std::string((const char*)p + 24), "sw1");
  EXPECT_EQ(p[64], 1);
  EXPECT_EQ(p[66], ' ');
  EXPECT_EQ(p[67], ' ');
  for (size_t i = 4; i < SYSLOG_VMSG_PARAMS_SIZE; ++i) {
    // Skips the bytes checked above. Byte 27, the NUL after "sw1", is not skipped and so must be
    // zero like the rest.
    if ((i >= 24 && i < 27) || i == 64 || i == 66 || i == 67) continue;
    ASSERT_EQ(p[i], 0) << "byte " << i;
  }
  // The two spaces after the preamble match bytes 66 and 67 of the block.
  EXPECT_EQ(log_texts().at(0), "sw1  <<%CLI-6-INFO>> hello");
}

TEST_F(Catalogue, FacilityNameIsUpperCasedAndNeverReadAsAFormat) {
  ASSERT_EQ(hevel_sys_facility_set("vlan_mgr", 7), 0);
  CLI_SYSLOG(WARNING, "f", "w");
  // The name has to reach the formatter as an argument. Were it pasted into the format, its "%s"
  // and "%n" would consume arguments that were never passed.
  ASSERT_EQ(hevel_sys_facility_set("a%s%n", 7), 0);
  CLI_SYSLOG(WARNING, "f", "w");
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"<<%VLAN_MGR-4-WARNING>> w", "<<%A%S%N-4-WARNING>> w"}));
}

TEST_F(Catalogue, BackTraceFollowsWhenTheRecordAsksForOne) {
  // Works on a copy, because the catalogue's own record must keep its flags at zero for the
  // consistency test.
  cli_msg_error_t traced = msg_error_CLI_FATAL;
  traced.flags = CLI_MSG_FLAG_TRACEBACK;
  ASSERT_EQ(cli_syslog_emit(&traced, "f", 1, "boom"), 1);
  std::vector<std::string> t = log_texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], "<<%CLI-2-FATAL>> Fatal error: boom");
  // rfind() from position 0 is a "starts with" test. What follows the prefix is left unchecked.
  EXPECT_EQ(t[1].rfind("<<%CLI-2-FATAL>> Traceback: ", 0), 0u) << t[1];
}

TEST_F(Catalogue, RecordsThatCannotBeEmittedAreRefused) {
  // A format without the "<<%%%s-%d-" header that the catalogue's formats begin with.
  cli_syslog_msg_t bare = {"BARE", 0, "no header %s", 3u << 24};
  cli_msg_error_t foreign = msg_error_CLI_INFO;
  foreign.syslog = &bare;
  cli_msg_error_t orphan = msg_error_CLI_INFO;
  orphan.syslog = nullptr;
  EXPECT_EQ(cli_syslog_emit(&foreign, "f", 1, "x"), 0);
  EXPECT_EQ(cli_syslog_emit(&orphan, "f", 1, "x"), 0);
  EXPECT_EQ(cli_syslog_emit(nullptr, "f", 1), 0);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(Catalogue, SyslogThreadTagsTheLineWithTheThread) {
  // The thread id is narrowed to int, so it may print as a negative number. The same cast is
  // needed here to get the same digits.
  const std::string prefix = std::to_string((int)(uintptr_t)pthread_self()) + ":";
  // The return value counts the whole line, thread prefix included.
  EXPECT_EQ(syslog_thread(LOG_ERR, "Unable to %s %d", "bind", 7), (int)(prefix.size() + strlen("Unable to bind 7")));
  std::vector<cli_test::log_line> l = log_lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].priority, LOG_ERR);
  EXPECT_EQ(l[0].text, prefix + "Unable to bind 7");
}

TEST_F(Catalogue, SyslogThreadLogsNothingWhenTheLineCannotBeBuilt) {
  EXPECT_EQ(syslog_thread(LOG_ERR, nullptr), 0);
  // Building the line takes more than one allocation. Failing the first and then the second shows
  // that neither leaves a partial line in the log.
  for (unsigned point = 1; point <= 2; ++point) {
    cli_alloc_fault_arm(point, false);
    EXPECT_EQ(syslog_thread(LOG_ERR, "x %d", 1), 0) << "allocation " << point;
  }
  cli_alloc_fault_disarm();
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
