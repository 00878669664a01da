// Message log of the platform: facility record, rate limiter, parameter block and preamble, header writers,
// back traces and the destinations of lines.
#include "platform/hevel/msglog.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdarg.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"

namespace {

using cli_test::log_lines;
using cli_test::log_texts;

// The injected clock of the rate limiter.
uint64_t g_now_ms = 0;
// Time moves only when a test changes g_now_ms, so the limiter's intervals can be crossed to the
// millisecond without sleeping.
uint64_t test_clock() { return g_now_ms; }

// Gives each test a fixed start time and an empty capture, and afterwards takes back the clock,
// preamble and facility. These are process-wide settings, so whatever a test changes beyond them,
// such as the log file, it must undo itself.
class MsgLog : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now_ms = 1000000;
    syslog_msg_rate_limit_clock_set(test_clock);
    cli_test::clear_log();
  }
  void TearDown() override {
    syslog_msg_rate_limit_clock_set(nullptr);
    syslog_preamble_set(nullptr);
    hevel_sys_facility_set(HEVEL_FACILITY_DEFAULT, 7);
    cli_test::clear_log();
  }

  // Asks the limiter `n` times for `key` and returns how many passed.
  static int passes(const void* key, int n) {
    int passed = 0;
    // The limiter answers 1 for a pass and 0 for a held message, so the sum is the number of
    // passes.
    for (int i = 0; i < n; ++i) passed += syslog_msg_rate_limit(key, "f", 1);
    return passed;
  }

  // Builds a parameter block by hand: a non-zero first word marks it as filled, the preamble text
  // lies at its offset, byte 64 asks for the preamble, and bytes 66 and 67 are the two characters
  // put between preamble and line.
  static std::vector<unsigned char> filled_params(const char* preamble) {
    std::vector<unsigned char> p(SYSLOG_VMSG_PARAMS_SIZE, 0);
    uint32_t one = 1;
    memcpy(p.data(), &one, 4);
    // strncpy pads a short preamble with NULs and adds none when the text fills the whole field.
    strncpy((char*)p.data() + SYSLOG_PREAMBLE_OFFSET, preamble, SYSLOG_PREAMBLE_MAX);
    p[64] = 1;
    p[66] = ' ';
    p[67] = ' ';
    return p;
  }
};

// First in the file: the record a process has before anything sets it.
TEST_F(MsgLog, ProcessHasADefaultFacility) {
  // The defaults hold only when the environment sets neither value, so the test is skipped where
  // one is set.
  if (getenv("CLI_SYSLOG_FACILITY") != nullptr || getenv("CLI_SYSLOG_LEVEL") != nullptr) GTEST_SKIP();
  hevel_facility_t f;
  ASSERT_EQ(hevel_sys_facility(&f), 1);
  EXPECT_STREQ(f.name, HEVEL_FACILITY_DEFAULT);
  EXPECT_EQ(f.level, 7);
}

TEST_F(MsgLog, FacilityIsSetCutAndRemoved) {
  hevel_facility_t f;
  ASSERT_EQ(hevel_sys_facility_set("bgp", 5), 0);
  ASSERT_EQ(hevel_sys_facility(&f), 1);
  EXPECT_STREQ(f.name, "bgp");
  EXPECT_EQ(f.level, 5);

  const std::string longname(50, 'n');
  // A name that is too long is cut, not refused: one byte of HEVEL_FACILITY_NAME_MAX is kept for
  // the NUL.
  ASSERT_EQ(hevel_sys_facility_set(longname.c_str(), 0), 0);
  ASSERT_EQ(hevel_sys_facility(&f), 1);
  EXPECT_EQ(std::string(f.name), longname.substr(0, HEVEL_FACILITY_NAME_MAX - 1));

  struct {
    const char* name;
    int level;
  } bad[] = {{"", 3}, {"x", -1}, {"x", 8}};
  for (auto& b : bad) {
    errno = 0;
    EXPECT_EQ(hevel_sys_facility_set(b.name, b.level), -1) << b.name << " " << b.level;
    EXPECT_EQ(errno, EINVAL);
  }
  ASSERT_EQ(hevel_sys_facility(&f), 1);  // a refused set changes nothing
  EXPECT_EQ(f.level, 0);

  // A null name removes the facility. From then on the getter returns 0 and leaves the caller's
  // record alone, which the 'z' fill makes visible.
  ASSERT_EQ(hevel_sys_facility_set(nullptr, 0), 0);
  memset(&f, 'z', sizeof f);
  EXPECT_EQ(hevel_sys_facility(&f), 0);
  EXPECT_EQ(hevel_sys_facility(nullptr), 0);
  EXPECT_EQ(f.name[0], 'z');  // untouched
}

TEST_F(MsgLog, RateLimitLetsABurstThroughThenHoldsToTheSteadyRate) {
  // The limiter tells records apart by address, so the value of this byte plays no part; being
  // static, the address stays the same through the test.
  static const char record = 0;
  EXPECT_EQ(passes(&record, 25), (int)SYSLOG_RATE_BURST);
  EXPECT_EQ(syslog_msg_rate_limit_held(&record), 25 - SYSLOG_RATE_BURST);

  // One pass per interval from then on, and nothing for part of one.
  struct {
    uint64_t advance_ms;
    int asks;
    int passed;
  } steps[] = {
      {SYSLOG_RATE_INTERVAL_MS - 1, 3, 0},
      {1, 3, 1},
      {SYSLOG_RATE_INTERVAL_MS / 2, 3, 0},
      {SYSLOG_RATE_INTERVAL_MS / 2, 3, 1},
      {4 * SYSLOG_RATE_INTERVAL_MS, 10, 4},
      {3600 * 1000, 30, (int)SYSLOG_RATE_BURST},  // a long quiet time earns no more than a burst
  };
  for (auto& s : steps) {
    g_now_ms += s.advance_ms;
    EXPECT_EQ(passes(&record, s.asks), s.passed) << "after " << s.advance_ms << " ms";
  }
}

TEST_F(MsgLog, QuietTimeWithAFullAllowanceEarnsNothing) {
  static const char record = 0;
  ASSERT_EQ(passes(&record, 1), 1);
  g_now_ms += 100 * SYSLOG_RATE_INTERVAL_MS;  // allowance back to full long ago
  // This request takes one from a full allowance. Half an interval later nothing has been earned,
  // so BURST - 1 remain. If earning were still reckoned from the first request, the quiet
  // intervals would leave credit behind and the count would come out higher.
  ASSERT_EQ(passes(&record, 1), 1);
  g_now_ms += SYSLOG_RATE_INTERVAL_MS / 2;
  EXPECT_EQ(passes(&record, 20), (int)SYSLOG_RATE_BURST - 1);
}

TEST_F(MsgLog, RecordsHaveTheirOwnAllowanceAndResetRestoresIt) {
  static const char a = 0, b = 0;
  EXPECT_EQ(passes(&a, 20), (int)SYSLOG_RATE_BURST);
  EXPECT_EQ(passes(&b, 3), 3);
  // The times are unsigned, so subtracting a later time from an earlier one would wrap to a huge
  // span and refill the allowance; the zero below rules that out.
  g_now_ms -= 5000;  // a clock that goes back earns nothing and breaks nothing
  EXPECT_EQ(passes(&a, 1), 0);
  syslog_msg_rate_limit_reset();
  EXPECT_EQ(syslog_msg_rate_limit_held(&a), 0u);
  EXPECT_EQ(passes(&a, 20), (int)SYSLOG_RATE_BURST);
  // A null key has no record to count against and is held.
  EXPECT_EQ(syslog_msg_rate_limit(nullptr, "f", 1), 0);
}

TEST_F(MsgLog, RecordsBeyondTheTableShareOneAllowance) {
  // The two extra keys find the table full, since each of the others takes a record of its own
  // first.
  static char keys[SYSLOG_RATE_RECORDS + 2];
  for (unsigned i = 0; i < SYSLOG_RATE_RECORDS; ++i) ASSERT_EQ(passes(&keys[i], 1), 1);
  char* x = &keys[SYSLOG_RATE_RECORDS];
  char* y = &keys[SYSLOG_RATE_RECORDS + 1];
  EXPECT_EQ(passes(x, SYSLOG_RATE_BURST), (int)SYSLOG_RATE_BURST);
  // y has not asked before, yet gets nothing, because x has used up the allowance they share.
  EXPECT_EQ(passes(y, 1), 0);
  EXPECT_EQ(passes(&keys[0], 1), 1);  // a tracked record keeps its own
}

TEST_F(MsgLog, HeaderLineCarriesThePreambleTheBlockAsksFor) {
  std::vector<unsigned char> p = filled_params("sw1");
  // In the format, "%%" prints the percent sign and the "%s" after it takes the facility. The
  // return value counts the preamble and its two separating spaces as well.
  EXPECT_EQ(brisa_omak_syslog(p.data(), 4, "<<%%%s-%d-WARN>> x=%d", "CLI", 4, 7),
            (int)strlen("sw1  <<%CLI-4-WARN>> x=7"));
  p[64] = 0;  // preamble not asked for
  brisa_omak_syslog(p.data(), 3, "<<%%%s-%d-ERR>> y", "CLI", 3);
  p[64] = 1;
  uint32_t zero = 0;
  // With its first word zero the block counts as not filled, and the preamble is left out even
  // though byte 64 asks for it.
  memcpy(p.data(), &zero, 4);  // block not filled
  brisa_omak_syslog(p.data(), 6, "plain");
  brisa_omak_syslog(nullptr, 6, "no block");

  std::vector<cli_test::log_line> l = log_lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].text, "sw1  <<%CLI-4-WARN>> x=7");
  EXPECT_EQ(l[0].priority, 4);
  EXPECT_EQ(l[1].text, "<<%CLI-3-ERR>> y");
  EXPECT_EQ(l[2].text, "plain");
  EXPECT_EQ(l[3].text, "no block");
}

TEST_F(MsgLog, PreambleOfFortyCharactersNeedsNoNul) {
  // Forty characters fill the field completely, so the reader has to stop at the field's size and
  // cannot rely on a terminator.
  const std::string forty(SYSLOG_PREAMBLE_MAX, 'p');
  std::vector<unsigned char> p = filled_params(forty.c_str());
  p[SYSLOG_PREAMBLE_OFFSET + SYSLOG_PREAMBLE_MAX] = 'X';  // byte 64 region starts right after; must not leak
  p[64] = 1;
  brisa_omak_syslog(p.data(), 5, "m");
  ASSERT_EQ(log_texts().size(), 1u);
  EXPECT_EQ(log_texts()[0], forty + "  m");
}

// The writer under test takes a va_list, which only a variadic function can produce, so this
// wrapper exists to pass one on, even with a null format.
int vsyslog_of(int severity, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = brisa_omak_vsyslog(nullptr, severity, fmt, ap);
  va_end(ap);
  return n;
}

TEST_F(MsgLog, WritersRefuseBadArguments) {
  // The calls are made while the table is being initialised, so all of them have run before the
  // loop starts. The check on the captured lines after it therefore covers every refused call at
  // once.
  struct {
    const char* what;
    int rc;
  } cases[] = {
      {"severity 8", brisa_omak_syslog(nullptr, 8, "x")},
      {"severity -1", brisa_omak_syslog(nullptr, -1, "x")},
      {"null format", vsyslog_of(3, nullptr)},
      {"omak severity", omak_syslog(9, "x")},
      {"traceback null mnemonic", syslog_traceback(nullptr, "CLI", 3, nullptr)},
      {"traceback severity", syslog_traceback(nullptr, "CLI", 8, "M")},
      {"backtrace null name", syslog_backtrace(nullptr, 2)},
      {"backtrace depth 0", syslog_backtrace("reset", 0)},
  };
  for (auto& c : cases) EXPECT_EQ(c.rc, -1) << c.what;
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MsgLog, LongLinesAreCutByHeaderWritersButWrittenWholeByTheWritePoint) {
  const std::string text(3000, 'a');
  // The header writer returns the length after the cut, unlike snprintf, which would report 3000.
  EXPECT_EQ(brisa_omak_syslog(nullptr, 5, "%s", text.c_str()), SYSLOG_LINE_MAX - 1);
  EXPECT_EQ(syslog_write(LOG_INFO, "%s", text.c_str()), 3000);
  std::vector<std::string> t = log_texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], text.substr(0, SYSLOG_LINE_MAX - 1));
  EXPECT_EQ(t[1], text);
}

TEST_F(MsgLog, OmakSyslogWritesThePlainText) {
  EXPECT_EQ(omak_syslog(2, "Couldn't open SDB %d(%s)", -5, "Input/output error"),
            (int)strlen("Couldn't open SDB -5(Input/output error)"));
  std::vector<cli_test::log_line> l = log_lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].priority, 2);
  EXPECT_EQ(l[0].text, "Couldn't open SDB -5(Input/output error)");
}

// Number of frames in a back-trace line: the words after the colon.
size_t frames_after(const std::string& line, const std::string& head) {
  EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
  std::istringstream rest(line.substr(head.size()));
  size_t n = 0;
  // Reading by words skips runs of blanks, so the spacing between frames does not affect the
  // count.
  for (std::string w; rest >> w;) ++n;
  return n;
}

TEST_F(MsgLog, TracebackAndBacktraceNameTheirFrames) {
  // With an empty preamble the separating spaces are dropped too: the line is expected to start
  // directly with its header, although the block asks for a preamble.
  std::vector<unsigned char> p = filled_params("");
  EXPECT_GT(syslog_traceback(p.data(), "CLI", 4, "WARN_OUT_OF_MEMORY"), 0);
  EXPECT_GT(syslog_backtrace("reset", 2), 0);
  std::vector<cli_test::log_line> l = log_lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].priority, 4);
  EXPECT_GE(frames_after(l[0].text, "<<%CLI-4-WARN_OUT_OF_MEMORY>> Traceback:"), 2u);
  EXPECT_EQ(l[1].priority, LOG_WARNING);
  // The depth argument gives the number of frames written exactly, whereas the trace above is only
  // held to a minimum of two.
  EXPECT_EQ(frames_after(l[1].text, "Backtrace reset:"), 2u);
}

TEST_F(MsgLog, BacktraceIsRateLimitedByName) {
  static const char name[] = "reset";
  int written = 0;
  // A held back trace returns 0 and a written one its positive length, so comparing with zero
  // counts the lines that went out.
  for (int i = 0; i < 15; ++i) written += syslog_backtrace(name, 1) > 0;
  EXPECT_EQ(written, (int)SYSLOG_RATE_BURST);
  EXPECT_EQ(syslog_backtrace(name, 1), 0);
}

TEST_F(MsgLog, PreambleIsCopiedCutAndRemoved) {
  char buf[64];
  syslog_preamble_set("vdc2");
  EXPECT_EQ(syslog_preamble(buf, sizeof buf), 4u);
  EXPECT_STREQ(buf, "vdc2");
  memset(buf, 'z', sizeof buf);
  // The copy is limited to the size given and returns what it stored: with room for two it writes
  // 'v' and 'd'. Callers must use the returned length, because a terminator appears only when
  // there is space for it.
  EXPECT_EQ(syslog_preamble(buf, 2), 2u);  // no room for a NUL: none is written
  EXPECT_EQ(buf[2], 'z');
  syslog_preamble_set(std::string(60, 'q').c_str());
  EXPECT_EQ(syslog_preamble(buf, sizeof buf), (size_t)SYSLOG_PREAMBLE_MAX);
  // An empty text removes the preamble just as a null pointer does in the fixture.
  syslog_preamble_set("");
  EXPECT_EQ(syslog_preamble(buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
}

// A file that cannot be opened reads as an empty string, so callers compare against non-empty text
// to prove that it exists.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(MsgLog, LogFileGetsOneRecordPerLineBesideTheCapture) {
  cli_test::temp_dir dir;
  const std::string path = dir.path() + "/log";
  ASSERT_EQ(syslog_file_set(path.c_str()), 0);
  // An inner newline becomes a space and the final one ends the record, so one call stays one
  // line. The blank already before the newline explains the two spaces in the expected "a:1
  // quix_bind".
  syslog_write(LOG_DEBUG, "a:%d \nquix_bind failed 0x%x\n", 1, 255);
  omak_syslog(2, "second");
  // An unusable path is refused and the file stays the destination.
  EXPECT_EQ(syslog_file_set((dir.path() + "/missing/log").c_str()), -1);
  omak_syslog(3, "third");
  ASSERT_EQ(syslog_file_set(nullptr), 0);
  omak_syslog(3, "not in the file");
  EXPECT_EQ(read_file(path), "<7>a:1  quix_bind failed 0xff\n<2>second\n<3>third\n");
  // The capture sees all four lines, including the one written after the file was closed, so it
  // works independently of the file.
  EXPECT_EQ(log_texts().size(), 4u);
  EXPECT_EQ(log_texts()[0], "a:1 \nquix_bind failed 0xff\n");  // the capture keeps the line as given
}

// A log file that is not a plain file of our own is refused without following, waiting or writing.
class LogFileRefusal : public MsgLog {
 protected:
  // One way for a log path to be unusable, with both results it must give: the errno of a direct
  // call and the wording used when the path comes from the environment.
  struct refusal_case {
    const char* what;
    std::function<std::string()> make;  // plants the case and returns the path to log to
    int err;
    const char* why;                    // what the setting's fallback says on standard error
  };

  std::vector<refusal_case> cases() {
    // The folder name is copied into each lambda, because the lambdas run after this function has
    // returned and its locals are gone.
    const std::string d = dir_.path();
    std::vector<refusal_case> c = {
        {"a symbolic link to our own file",
         [d] {
           close(open((d + "/target").c_str(), O_CREAT | O_WRONLY, 0600));
           symlink((d + "/target").c_str(), (d + "/link").c_str());
           return d + "/link";
         },
         ELOOP, "is a symbolic link"},
        {"a symbolic link to nowhere",
         [d] {
           symlink((d + "/created").c_str(), (d + "/dangling").c_str());
           return d + "/dangling";
         },
         ELOOP, "is a symbolic link"},
        {"a FIFO nobody reads",
         [d] {
           // Opening a FIFO for writing without waiting fails with ENXIO when it has no reader; a
           // waiting open would hang here.
           mkfifo((d + "/fifo").c_str(), 0600);
           return d + "/fifo";
         },
         ENXIO, "is a FIFO or socket nobody reads"},
        {"a directory",
         [d] {
           mkdir((d + "/dir").c_str(), 0700);
           return d + "/dir";
         },
         EISDIR, "is a directory"},
        {"a file others may write",
         [d] {
           close(open((d + "/open").c_str(), O_CREAT | O_WRONLY, 0600));
           // The mode is set by chmod because the umask could remove the write bits from the mode
           // given to open.
           chmod((d + "/open").c_str(), 0666);
           return d + "/open";
         },
         EACCES, "may be written by other users"},
        {"a file the group may write",
         [d] {
           close(open((d + "/group").c_str(), O_CREAT | O_WRONLY, 0600));
           chmod((d + "/group").c_str(), 0620);
           return d + "/group";
         },
         EACCES, "may be written by other users"},
    };
    struct passwd* nobody = getpwnam("nobody");
    // Only root can give a file away, so this case is added only when the tests run as root and
    // the user exists.
    if (geteuid() == 0 && nobody != nullptr) {
      // The number is copied out because getpwnam returns storage that a later call may overwrite.
      uid_t uid = nobody->pw_uid;
      c.push_back({"another user's file",
                   [d, uid] {
                     close(open((d + "/theirs").c_str(), O_CREAT | O_WRONLY, 0600));
                     // A group of -1 tells chown to leave the group unchanged, so the owner alone
                     // makes the difference.
                     chown((d + "/theirs").c_str(), uid, (gid_t)-1);
                     return d + "/theirs";
                   },
                   EACCES, "belongs to another user"});
    }
    return c;
  }

  // Total bytes of the regular files in the test folder: nothing may have been written to any of them.
  long bytes_written() {
    long total = 0;
    for (const char* name : {"target", "created", "open", "group", "theirs"}) {
      struct stat st;
      // lstat does not follow links, so each file is counted under its own name only. The name
      // "created" is in the list because it would appear if the dangling link had been followed.
      if (lstat((dir_.path() + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
    }
    return total;
  }

  cli_test::temp_dir dir_;
};

TEST_F(LogFileRefusal, SetRefusesEachCaseAndKeepsTheEarlierDestination) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    std::string path = c.make();
    errno = 0;
    int64_t start = cli_test::now_ms();
    EXPECT_EQ(syslog_file_set(path.c_str()), -1);
    EXPECT_EQ(errno, c.err);
    EXPECT_LT(cli_test::now_ms() - start, 1000) << "the open must not wait";
    // A line is logged after every refusal, so that a destination opened by mistake would receive
    // bytes and show up in the total below.
    syslog_write(LOG_INFO, "not for %s", c.what);
  }
  EXPECT_EQ(bytes_written(), 0);
  struct stat st;
  EXPECT_NE(lstat((dir_.path() + "/created").c_str(), &st), 0) << "a link to nowhere creates nothing";

  // A FIFO that somebody reads opens, and is refused before a byte is written.
  int reader = open((dir_.path() + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  errno = 0;
  EXPECT_EQ(syslog_file_set((dir_.path() + "/fifo").c_str()), -1);
  // With a reader present the open itself succeeds, so the error is no longer ENXIO but comes from
  // the check of the file's type.
  EXPECT_EQ(errno, EINVAL);
  syslog_write(LOG_INFO, "not for the fifo");
  char byte;
  // A result of 0 means end of file: nothing was written and no writer still holds the FIFO. Had
  // the refused descriptor stayed open, this read would return -1 instead.
  EXPECT_EQ(read(reader, &byte, 1), 0) << "the FIFO got nothing";
  close(reader);

  // A new file is made for the owner alone.
  const std::string fresh = dir_.path() + "/fresh";
  ASSERT_EQ(syslog_file_set(fresh.c_str()), 0);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must give nothing to group
  // or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  syslog_write(LOG_INFO, "kept");
  ASSERT_EQ(syslog_file_set(nullptr), 0);
  EXPECT_EQ(read_file(fresh), "<6>kept\n");
}

TEST_F(LogFileRefusal, SettingThatCannotBeUsedIsReportedOnceAndLogsGoToSyslog) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    std::string path = c.make();
    std::string err = dir_.path() + "/stderr";
    setenv("CLI_SYSLOG_FILE", path.c_str(), 1);
    // The setting is tried in a separate helper process, which inherits the environment variable
    // and starts without any log destination chosen by this test.
    int status = cli_test::run_helper("msglog_peer", {err, "a line"}, 10000);
    // The variable is removed at once, so that later helpers do not inherit an unusable path.
    unsetenv("CLI_SYSLOG_FILE");
    EXPECT_EQ(status, 0);
    // The whole of standard error is compared, so a second report or any other output would fail
    // the case as surely as a missing one.
    EXPECT_EQ(read_file(err), "msglog: CLI_SYSLOG_FILE " + path + " " + c.why + ": logging to syslog(3) instead\n");
  }
  EXPECT_EQ(bytes_written(), 0);
}

}  // namespace
