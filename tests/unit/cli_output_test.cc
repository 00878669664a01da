// test-label: threads
// The output calls on command contexts of this process: text with its counts, the XML conversion walk and
// durations, flush thresholds with a pager on a thread of its own, captured output (its directory, the file's
// safety, the printable text sent at the end), raw prints, print streams, the stdio helpers. XML documents
// themselves are checked in cli_output_xml_test.cc.
#include "cli_common/cli_output.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/internal/cli_xml_walk.h"
#include "platform/cmd/cmd_output.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/component_process.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/server_side.h"

namespace {

using cli_test::server_side;

// Fixture that gives each test a new command context and a server side borrowed from the private
// run. Tests call the C output functions through cdata() and read what is still buffered through
// buffer(). When text has to leave the command, a test gives the context the server's sap, or a
// descriptor, and looks at what arrives there. The context is allocated in the constructor,
// checked in SetUp and deleted in TearDown.
class Output : public ::testing::Test {
 protected:
  Output() : server_(run_.server()), context_(new (CLI_MALLOC_HEAP, CLI_MTRACK_CMDCTX) command_context_c) {}
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    ASSERT_NE(context_, nullptr);
    cli_test::clear_log();
  }
  // Runs even when an assertion in SetUp failed, and deleting a null context does nothing. The
  // variable is process-wide, so leaving it set would send a later test's captured file into a
  // directory of this one.
  void TearDown() override {
    delete context_;
    unsetenv("CLI_OUTPUT_DIR");
  }

  _cli_data_t* cdata() { return cli_cdata_of(context_); }
  // Copies up to the first NUL, so it shows text only; cli_print_get_buflength gives the length
  // kept by the buffer.
  std::string buffer() const { return context_->output().c_str(); }

  // Must stay declared before server_: members initialise in declaration order, and the reference
  // is taken from this object.
  cli_test::private_run run_;
  server_side& server_;
  command_context_c* context_;
};

// ---- text ----

TEST_F(Output, TextCountsTheNulAndCostsNoAllocationWhileItFitsTheBuffer) {
  EXPECT_EQ(cli_cmd_printf(cdata(), "%s", "hello"), 6);
  EXPECT_EQ(buffer(), "hello");
  // 254 and 255 characters print without an allocation, 5000 characters need the heap. The
  // returned count follows the same rule in all three cases, for example 255 + 1 = 256.
  const std::string short_text(254, 's'), long_text(255, 'l'), beyond(5000, 'b');
  struct {
    const std::string& text;
    bool heap;
  } cases[] = {{short_text, false}, {long_text, false}, {beyond, true}};
  for (const auto& c : cases) {
    context_->output().reset();
    // Armed just before the print and disarmed just after it, so allocations made by the test's
    // own strings and expectations stay out of the count.
    cli_alloc_fault_arm(0, false);
    const int count = cli_cmd_printf(cdata(), "%s", c.text.c_str());
    const unsigned allocations = cli_alloc_fault_seen();
    cli_alloc_fault_disarm();
    EXPECT_EQ(count, (int)c.text.size() + 1);
    EXPECT_EQ(allocations != 0, c.heap) << c.text.size();
    EXPECT_EQ(buffer(), c.text);
    EXPECT_EQ(cli_print_get_buflength(cdata()), (int)c.text.size());
  }
  EXPECT_EQ(cli_cmd_printf(nullptr, "%d", 1234), 5) << "a null handle formats and keeps nothing";
  // A null format gives 0, not the 1 that an empty text with its NUL would count.
  EXPECT_EQ(cli_cmd_printf(cdata(), nullptr), 0);
}

TEST_F(Output, TextAndXmlCallsEachWriteOnlyInTheirFormat) {
  context_->set_output_type(command_context_c::kOutputXml);
  EXPECT_EQ(cli_output_is_xml(cdata()), 1);
  EXPECT_EQ(cli_tty_printf(cdata(), "tty"), 0);
  // The arguments after the values are tags, one for each conversion. One "%s" makes one value, so
  // the answer is 1 here, while text mode answers with characters plus the NUL.
  EXPECT_EQ(cli_new_printf(cdata(), "%s", "value", "tag"), 1) << "XML: the number of values";
  // The accepted XML value does not show up in the text buffer.
  EXPECT_EQ(buffer(), "");
  EXPECT_EQ(cli_cmd_printf(cdata(), "raw"), 4) << "cli_cmd_printf writes text whatever the format";

  context_->output().reset();
  context_->set_output_type(command_context_c::kOutputText);
  EXPECT_EQ(cli_output_is_xml(cdata()), 0);
  EXPECT_EQ(cli_xml_output(cdata(), "%s", "value", "tag"), 0);
  EXPECT_EQ(cli_xml_boolean(cdata(), 1, "flag"), 0);
  EXPECT_EQ(cli_tty_printf(cdata(), "%s", "tty "), 5);
  // In text mode no tag is needed: the call prints like cli_cmd_printf and returns 3 + 1 = 4.
  EXPECT_EQ(cli_new_printf(cdata(), "%s", "new"), 4);
  EXPECT_EQ(buffer(), "tty new");
}

TEST_F(Output, TextPrintedWhileDeliveringIsAlsoTraced) {
  const unsigned kHistory = 0x4242;
  // The history must be set before the prints, as it is where the traced line is looked up
  // afterwards.
  cli_component_g.set_trace_buffer(kHistory, 7, 9);
  cli_component_g.set_delivering(1);
  cli_cmd_printf(cdata(), "interface %s", "Ethernet1/1");
  cli_tty_printf(cdata(), "not traced");
  cli_component_g.set_delivering(0);
  cli_cmd_printf(cdata(), "after");
  // Exactly one entry: the tty print made during delivery and the print made after delivery ended
  // both leave no trace.
  EXPECT_EQ(cli_test::history_texts(kHistory), std::vector<std::string>{"Output: interface Ethernet1/1"});
}

// ---- the XML conversion walk ----

struct walked {
  std::vector<std::string> values;
  // Counts the conversions met, including those whose values were not kept, so it can be larger
  // than values.size().
  unsigned conversions;
  std::string after;  // the argument that follows the values: the walk took exactly its own
};

// The walk gets the address of the va_list, so its progress is visible here and the next va_arg
// yields the first argument it left. Each call must therefore end with one extra string; without
// it that va_arg would read past the arguments.
walked walk(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  cli_xml_values values;
  cli_xml_walk(fmt, &ap, values);
  walked w;
  for (unsigned i = 0; i < values.kept; ++i) w.values.push_back(values.text[i].c_str());
  w.conversions = values.conversions;
  w.after = va_arg(ap, const char*);
  va_end(ap);
  return w;
}

// A literal width or precision is dropped: "%5d" of 7 gives "7" and "%.2f" of 2.5 gives
// "2.500000". A width or precision passed through '*' is applied, so 5 and "ab" give "   ab".
// Trailing white space goes as well, but a value of blanks alone keeps one blank.
TEST(XmlWalk, EachConversionTakesItsArgumentByItsTypeAndLosesItsWidth) {
  // Its address goes to "%n", which must take the argument to stay in step and yields an empty
  // value, but must not store through it.
  int untouched = 77;
  const struct {
    walked got;
    std::vector<std::string> values;
  } cases[] = {
      {walk("%-10s %5d", "ab ", 7, "end"), {"ab", "7"}},
      {walk("%s|%s", "   ", "x\n\n", "end"), {" ", "x"}},
      {walk("100%% %s", "sure", "end"), {"sure"}},
      {walk("%ld %lld %zu %hd %hhu %c", -5L, 1LL << 40, (size_t)77, 3, 250, 'x', "end"),
       {"-5", "1099511627776", "77", "3", "250", "x"}},
      {walk("%jd %td %lx %llX %p", (intmax_t)-9, (ptrdiff_t)-2, 0xabcL, 0xFFULL, (void*)0x10, "end"),
       {"-9", "-2", "abc", "FF", "0x10"}},
      {walk("%.2f %Lf %e %g", 2.5, (long double)1.5L, 100.0, 0.5, "end"),
       {"2.500000", "1.500000", "1.000000e+02", "0.5"}},
      {walk("[%*s] [%.*s]", 5, "ab", 2, "abcdef", "end"), {"   ab", "ab"}},
      {walk("%n%s", &untouched, "next", "end"), {"", "next"}},
      {walk("no conversion", "end"), {}},
      {walk("cut %", "end"), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.values, c.values);
    // "%%" and a lone '%' at the end take no argument. One argument too many or too few would
    // shift everything read after it, which in an XML call is the tags.
    EXPECT_EQ(c.got.after, "end") << "the walk took one argument per conversion (and per '*')";
  }
  EXPECT_EQ(untouched, 77) << "%n writes nothing";
}

// The twentieth value is not stored, yet its argument still has to be taken: otherwise the walk
// would stop in front of 20 and the caller would read that number as its first tag.
TEST(XmlWalk, MoreThan19ConversionsKeep19AndTakeEveryArgument) {
  walked w = walk("%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                  12, 13, 14, 15, 16, 17, 18, 19, 20, "end");
  EXPECT_EQ(w.conversions, 20u);
  ASSERT_EQ(w.values.size(), 19u);
  EXPECT_EQ(w.values.back(), "19");
  EXPECT_EQ(w.after, "end");
}

// Because the amount must exceed the unit, 60 seconds stay "PT60S" and 86400 stay "PT24H". 90061
// is 86400 + 3600 + 60 + 1, hence "P1DT1H1M1S". Months count 30 days and years 360: 34560000
// seconds are 400 days, which leave 40 after one year and 10 after one month. Fractions of a
// second are dropped, except in raw form, which is the total in nanoseconds.
TEST(XmlDuration, IsoTextUsesAUnitOnlyWhenTheAmountExceedsIt) {
  const struct {
    long long seconds;
    long nanos;
    int raw;
    const char* text;  // null: refused
  } cases[] = {
      {0, 0, 0, "PT0S"},
      {0, 500000000, 0, "PT0S"},
      {60, 0, 0, "PT60S"},
      {3600, 0, 0, "PT60M"},
      {86400, 0, 0, "PT24H"},
      {90061, 0, 0, "P1DT1H1M1S"},
      {31104000, 0, 0, "P12M"},
      {34560000, 0, 0, "P1Y1M10D"},
      {1, 5, 1, "1000000005"},
      {1, 1000000000, 0, nullptr},
      {1, -1, 1, nullptr},
  };
  for (const auto& c : cases) {
    struct timespec ts;
    ts.tv_sec = (time_t)c.seconds;
    ts.tv_nsec = c.nanos;
    // Starts with known text, so a refused time, with nanoseconds below 0 or at 1000000000, can be
    // seen to leave the target as it was.
    fixed_string_c text("untouched");
    const bool made = cli_xml_duration_text(&ts, c.raw, text);
    EXPECT_EQ(made, c.text != nullptr) << c.seconds << " " << c.nanos;
    EXPECT_STREQ(text.c_str(), c.text != nullptr ? c.text : "untouched");
  }
  fixed_string_c text;
  EXPECT_FALSE(cli_xml_duration_text(nullptr, 0, text));
  EXPECT_EQ(cli_xml_duration(nullptr, nullptr, 0, "t"), 0);
}

// ---- flushing, with a pager on a thread of its own ----

class Paging : public Output {
 protected:
  // The flushing side needs the pager's answer to learn whether to go on, so the pager cannot run
  // on the test's own thread. The sap is set before the thread starts and before any test prints.
  void SetUp() override {
    Output::SetUp();
    context_->set_output_sap(server_.sap());
    pager_ = std::thread([this] { server_.collect(seen_, pager_rules_, QUIX_OPC_CLI_COMMAND, 20000); });
  }
  // Ends the pager: a message of the reply's opcode ends its collection.
  void stop_pager() {
    // Makes a second call harmless: tests stop the pager before they look at seen_, and TearDown
    // stops it again.
    if (!pager_.joinable()) return;
    int handle = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "paging test");
    quix_addr_s to = {QUIX_NODE_LOCAL, server_.sap()};
    quix_msg_ref_s sent;
    if (quix_send(handle, &to, QUIX_OPC_CLI_COMMAND, nullptr, 0, &sent, nullptr, nullptr) == 0) {
      quix_drop(handle, &sent);
    }
    // The handle stays bound until the collection has ended. After the join, seen_ belongs to the
    // test's thread alone.
    pager_.join();
    quix_unbind(handle, 0);
  }
  // The pager must end first: destroying a std::thread that is still joinable terminates the
  // process, and the thread uses the server side and members of this fixture.
  void TearDown() override {
    stop_pager();
    Output::TearDown();
  }

  server_side::pager pager_rules_;
  // Filled by the pager thread, so read it only after stop_pager() has joined that thread.
  server_side::outcome seen_;
  std::thread pager_;
};

// With 29999 bytes cli_flush answers 1 but sends nothing; the added "y" makes 30000 and
// cli_more_output sends them all. cli_cmd_printf_flush then sends a single byte, as its threshold
// is zero.
TEST_F(Paging, FlushSendsOnlyOnce30000BytesAreBufferedAndTheZeroThresholdSendsWhatIsThere) {
  cli_cmd_printf(cdata(), "%s", std::string(29999, 'x').c_str());
  EXPECT_EQ(cli_flush(cdata()), 1);
  EXPECT_EQ(cli_print_get_buflength(cdata()), 29999) << "kept";
  cli_cmd_printf(cdata(), "y");
  EXPECT_EQ(cli_more_output(cdata()), 1);
  EXPECT_EQ(cli_print_get_buflength(cdata()), 0);
  cli_cmd_printf(cdata(), "z");
  EXPECT_EQ(cli_cmd_printf_flush(cdata()), 1);
  EXPECT_EQ(cli_cmd_printf_flush(cdata()), 1) << "nothing buffered";
  stop_pager();
  // Each real flush is a text followed by a cookie. The flush of an empty buffer left no event,
  // and the last "reply" is the message stop_pager() sent.
  EXPECT_EQ(seen_.events, (std::vector<std::string>{"text", "cookie", "text", "cookie", "reply"}));
  ASSERT_EQ(seen_.chunks.size(), 2u);
  EXPECT_EQ(seen_.chunks[0], std::string(29999, 'x') + "y");
  EXPECT_EQ(seen_.chunks[1], "z");
}

TEST_F(Paging, AStopDiscardsEveryLaterFlushUntilTheContextIsReset) {
  // The pager answers the first cookie with a stop, which the flush below reports as 0.
  pager_rules_.stop_at_cookie = 1;
  cli_cmd_printf(cdata(), "%s", std::string(30000, 'x').c_str());
  EXPECT_EQ(cli_flush(cdata()), 0);
  EXPECT_EQ(cli_is_output_stop(cdata()), 1);
  cli_cmd_printf(cdata(), "more");
  EXPECT_EQ(cli_cmd_printf_flush(cdata()), 0);
  EXPECT_EQ(cli_print_get_buflength(cdata()), 0) << "discarded";
  context_->reset();
  EXPECT_EQ(cli_is_output_stop(cdata()), 0) << "a stop belongs to its command";
  stop_pager();
  // "more" never went out: once stopped, a flush empties the buffer without sending a text or a
  // cookie.
  EXPECT_EQ(seen_.events, (std::vector<std::string>{"text", "cookie", "reply"}));
}

// The answers are not all 0: cli_get_output gives -500, which differs from the -1 of a file that
// could not be opened, cli_set_output gives -1, and cli_get_pstream gives null. For
// cli_close_output it is enough that the call returns.
TEST(OutputNullHandle, CallsOnANullHandleAnswerZero) {
  EXPECT_EQ(cli_flush(nullptr), 0);
  EXPECT_EQ(cli_more_output(nullptr), 0);
  EXPECT_EQ(cli_cmd_printf_flush(nullptr), 0);
  EXPECT_EQ(cli_is_output_stop(nullptr), 0);
  EXPECT_EQ(cli_print_get_buflength(nullptr), 0);
  EXPECT_EQ(cli_output_is_xml(nullptr), 0);
  EXPECT_EQ(cli_get_output(nullptr), -500);
  EXPECT_EQ(cli_set_output(nullptr, 3), -1);
  EXPECT_EQ(cli_get_pstream(nullptr), nullptr);
  cli_close_output(nullptr);
}

// ---- captured output ----

std::string captured_path(const std::string& dir) { return dir + "/output_" + std::to_string(getpid()); }

std::string read_file(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return "<none>";
  // The character is held in an int, as a char could not tell the byte 0xff from EOF.
  for (int c; (c = fgetc(f)) != EOF;) text += (char)c;
  fclose(f);
  return text;
}

TEST_F(Output, CapturedOutputIsSentBackAsItsPrintableRunsWhenTheOutputCloses) {
  cli_test::temp_dir dir;
  setenv("CLI_OUTPUT_DIR", dir.path().c_str(), 1);
  const std::string path = captured_path(dir.path());
  {
    // Much longer than what the command writes, so if the file were not emptied on opening, a tail
    // of 'Z' would appear in the text sent back.
    FILE* stale = fopen(path.c_str(), "w");  // an earlier command's longer file
    ASSERT_NE(stale, nullptr);
    fputs(std::string(500, 'Z').c_str(), stale);
    fclose(stale);
  }
  // Needed before the close, which sends the captured text to this sap.
  context_->set_output_sap(server_.sap());
  const int fd = cli_get_output(cdata());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(cli_get_output(cdata()), fd) << "a second redirection keeps the file";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // "ab" is too short a run to be kept, while "binary-run" is long enough and is cut out by the
  // control bytes around it. A tab counts as printable, so "tail\ttext" below stays one run.
  cli_cmd_printf(cdata(), "first line\nab\n%c%c%cbinary-run%c", 1, 2, 0x7f, 3);
  // Far below 30000 bytes, but with a file in place the flush writes at once.
  EXPECT_EQ(cli_flush(cdata()), 1);
  EXPECT_EQ(cli_print_get_buflength(cdata()), 0) << "written to the file";
  // Left in the buffer on purpose: the close has to write it before it reads the file back.
  cli_cmd_printf(cdata(), "tail\ttext");
  cli_close_output(cdata());
  EXPECT_EQ(context_->output_file(), -1);
  EXPECT_EQ(access(path.c_str(), F_OK), -1) << "removed";

  server_side::outcome out;
  server_side::pager pager;
  // False because no reply follows: closing the output sends the text alone, and the collection
  // ends without the opcode it waits for.
  EXPECT_FALSE(server_.collect(out, pager, QUIX_OPC_CLI_COMMAND, 300));
  EXPECT_EQ(out.text(), "first line\nbinary-run\ntail\ttext\n") << "what strings(1) keeps, no stale bytes";
}

TEST_F(Output, CommandsThatCaptureAtTheSameTimeEachKeepTheirOwnText) {
  cli_test::temp_dir dir;
  setenv("CLI_OUTPUT_DIR", dir.path().c_str(), 1);
  // Three commands of the process (the CLI thread's, a transient thread's, ...) capture at once.
  std::unique_ptr<command_context_c> others[] = {std::unique_ptr<command_context_c>(new (CLI_MALLOC_HEAP, CLI_MTRACK_CMDCTX) command_context_c),
                                                std::unique_ptr<command_context_c>(new (CLI_MALLOC_HEAP, CLI_MTRACK_CMDCTX) command_context_c)};
  // The fixture owns the first context and the unique_ptrs own the other two; these pointers only
  // give all three one loop.
  command_context_c* contexts[] = {context_, others[0].get(), others[1].get()};
  const char* const names[] = {"alpha", "bravo", "charlie"};
  std::vector<std::string> paths;
  for (command_context_c* c : contexts) {
    c->set_output_sap(server_.sap());
    ASSERT_GE(cli_get_output(cli_cdata_of(c)), 0);
  }
  for (const std::string& f : {std::string("/output_") + std::to_string(getpid()),
                               "/output_" + std::to_string(getpid()) + "-1", "/output_" + std::to_string(getpid()) + "-2"}) {
    paths.push_back(dir.path() + f);
    EXPECT_EQ(access(paths.back().c_str(), F_OK), 0) << "the first keeps the plain name: " << f;
  }
  // The contexts take turns, so a shared file would mix their lines. Only the first round is
  // flushed; the second is still buffered when each output closes.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3; ++i) {
      cli_cmd_printf(cli_cdata_of(contexts[i]), "%s line %d\n", names[i], round);
      if (round == 0) {
        EXPECT_EQ(cli_flush(cli_cdata_of(contexts[i])), 1) << "written to its file";
      }
    }
  }
  // The middle one ends first; a command that captures then takes the name it gave back.
  cli_close_output(cli_cdata_of(contexts[1]));
  EXPECT_EQ(access(paths[1].c_str(), F_OK), -1);
  EXPECT_EQ(access(paths[0].c_str(), F_OK), 0) << "the others' files stay";
  command_context_c late;
  // "-1" is free again while the plain name and "-2" are in use, so the late command gets "-1".
  ASSERT_GE(cli_get_output(cli_cdata_of(&late)), 0);
  EXPECT_EQ(access(paths[1].c_str(), F_OK), 0);
  // Gives the name back before the last loop, which expects all three to be gone. This context
  // printed nothing, so it adds no chunk below.
  late.reset();
  cli_close_output(cli_cdata_of(contexts[0]));
  cli_close_output(cli_cdata_of(contexts[2]));
  for (const std::string& p : paths) EXPECT_EQ(access(p.c_str(), F_OK), -1) << p;

  server_side::outcome out;
  EXPECT_FALSE(server_.collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, 300));
  // The chunks come in the order of closing, not of opening, each with both of its lines.
  EXPECT_EQ(out.chunks, (std::vector<std::string>{"bravo line 0\nbravo line 1\n", "alpha line 0\nalpha line 1\n",
                                                  "charlie line 0\ncharlie line 1\n"}));
}

TEST_F(Output, CapturedOutputRefusesALinkAndTheContextClosesWhatItOpened) {
  cli_test::temp_dir dir;
  setenv("CLI_OUTPUT_DIR", dir.path().c_str(), 1);
  const std::string path = captured_path(dir.path());
  const std::string target = dir.path() + "/target";
  FILE* f = fopen(target.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("precious", f);
  fclose(f);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(cli_get_output(cdata()), -1);
  // ELOOP is the error open gives when it is told not to follow a link and finds one.
  EXPECT_TRUE(cli_test::logged("cant open " + path + " errno " + std::to_string(ELOOP)));
  // The target was neither emptied nor written through the link.
  EXPECT_EQ(read_file(target), "precious");
  // The link has to go, or the next cli_get_output would fail on the same name.
  ASSERT_EQ(unlink(path.c_str()), 0);

  // A captured file the command never closed is closed and removed with the command.
  const int fd = cli_get_output(cdata());
  ASSERT_GE(fd, 0);
  context_->reset();
  // F_GETFD fails on a descriptor that is not open, which shows that reset() closed it.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
}

TEST_F(Output, CapturedOutputWorksWithoutSetUp) {
  cli_test::temp_dir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  unsetenv("CLI_OUTPUT_DIR");
  struct stat st;
  // The expected place depends on the machine: /volatile if it is a directory this user can write
  // and search, otherwise a directory under TMPDIR named after the effective user.
  const bool device_dir = stat("/volatile", &st) == 0 && S_ISDIR(st.st_mode) && access("/volatile", W_OK | X_OK) == 0;
  const std::string dir = device_dir ? "/volatile" : tmp.path() + "/cli-volatile-" + std::to_string(geteuid());
  const int fd = cli_get_output(cdata());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(access(captured_path(dir).c_str(), F_OK), 0);
  if (!device_dir) {
    // lstat looks at the name itself, so a link placed there would not pass for the directory.
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a private directory";
  }
  // Closes and removes the captured file while its directory still exists. TMPDIR is cleared here
  // because TearDown clears only CLI_OUTPUT_DIR.
  context_->reset();
  unsetenv("TMPDIR");
}

TEST_F(Output, SetOutputHandsTheDescriptorToTheCommand) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  cli_cmd_printf(cdata(), "to the pipe");
  // The answer is the descriptor replaced, and -1 means there was none.
  EXPECT_EQ(cli_set_output(cdata(), fds[1]), -1);
  EXPECT_EQ(cli_flush(cdata()), 1);
  char text[32] = {0};
  // 11 bytes is the text without its NUL; one byte of the array is held back so that it stays
  // terminated.
  EXPECT_EQ(read(fds[0], text, sizeof text - 1), 11);
  EXPECT_STREQ(text, "to the pipe");
  context_->reset();  // closes the write end it owns now
  // A pipe reports its end only when no write end is open, so 0 proves that reset() closed it; a
  // leaked one would block this read.
  EXPECT_EQ(read(fds[0], text, sizeof text), 0) << "the write end is closed";
  close(fds[0]);

  // A captured file handed back is the caller's: its name is removed and free for the next command.
  cli_test::temp_dir dir;
  setenv("CLI_OUTPUT_DIR", dir.path().c_str(), 1);
  const int captured = cli_get_output(cdata());
  ASSERT_GE(captured, 0);
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(cli_set_output(cdata(), fds[1]), captured);
  EXPECT_EQ(access(captured_path(dir.path()).c_str(), F_OK), -1);
  EXPECT_NE(fcntl(captured, F_GETFD), -1) << "still open, and the caller's";
  close(captured);
  command_context_c next;
  ASSERT_GE(cli_get_output(cli_cdata_of(&next)), 0);
  EXPECT_EQ(access(captured_path(dir.path()).c_str(), F_OK), 0);
  // Closes the second pipe's write end, which the command has owned since cli_set_output; the read
  // end stays with the test.
  context_->reset();
  close(fds[0]);
}

// ---- raw prints, print streams, stdio ----

TEST(OutputRaw, RawPrintWritesTheWholeTextToTheStream) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  const std::string text(300, 'r');
  // Success is 0 here, not a character count. The command handle may be null, but the stream may
  // not, as the last call shows.
  EXPECT_EQ(cli_cmd_raw_printf(nullptr, f, "%s|%d", text.c_str(), 5), 0);
  EXPECT_EQ(cli_cmd_raw_printf(nullptr, f, "%s", "short"), 0);
  rewind(f);
  std::string back;
  for (int c; (c = fgetc(f)) != EOF;) back += (char)c;
  fclose(f);
  // The two prints join directly, so no NUL was written between them.
  EXPECT_EQ(back, text + "|5short");
  EXPECT_EQ(cli_cmd_raw_printf(nullptr, nullptr, "%s", "x"), -500);
}

TEST_F(Output, PrintStreamPrintsIntoTheCommand) {
  welo_pstream_t* stream = cli_get_pstream(cdata());
  ASSERT_EQ(stream, &context_->pstream());
  EXPECT_EQ(welo_pstream_is_valid(stream), 1);
  // The entry counts like cli_cmd_printf: "a=1 " is 4 characters plus the NUL.
  EXPECT_EQ(stream->printf_entry(stream, "%s=%d ", "a", 1), 5);
  EXPECT_EQ(cli_pstream_printf(stream, "%s", "b"), 2);
  EXPECT_EQ(stream->more_output_entry(stream), 1);
  EXPECT_EQ(buffer(), "a=1 b");
  // Guards the layout: one more field would change the size for code that holds such a structure
  // itself.
  EXPECT_EQ(sizeof(welo_pstream_t), 4 * sizeof(void*)) << "four pointer-sized words";

  welo_pstream_t mine;
  EXPECT_EQ(cli_pstream_init(&mine, cdata()), 1);
  EXPECT_EQ(cli_pstream_get_pstream(&mine), &mine);
  // A stream without this entry is not accepted, and cli_pstream_get_pstream answers null as it
  // does for a null stream.
  mine.vprintf_entry = nullptr;
  EXPECT_EQ(cli_pstream_get_pstream(&mine), nullptr);
  EXPECT_EQ(cli_pstream_get_pstream(nullptr), nullptr);
  EXPECT_EQ(cli_pstream_init(nullptr, cdata()), 0);
  EXPECT_EQ(cli_pstream_cleanup(), 1);
}

// A title is two blanks, the text padded to 65 columns, then ": ". "Interfaces 3" has 12
// characters and so gets 53 blanks.
TEST(OutputStdio, TitleAndTemporaryNames) {
  EXPECT_EQ(cli_test::output_of(stdout, [] { title("%s %d", "Interfaces", 3); }),
            "  Interfaces 3" + std::string(65 - 12, ' ') + ": ");
  EXPECT_EQ(cli_test::output_of(stdout, [] { title("%s", std::string(80, 'w').c_str()); }),
            "  " + std::string(65, 'w') + ": ") << "cut at 65";
  EXPECT_EQ(cli_test::output_of(stdout, [] { cli_printf("%d-%s", 4, "x"); }), "4-x");
  char buf[32];
  // Counts like sprintf, without the NUL, unlike cli_cmd_printf.
  EXPECT_EQ(cli_sprintf(buf, "%02d", 7), 2);
  EXPECT_STREQ(buf, "07");

  // Copied into a string at once, so the comparison holds even if the second call reuses the
  // storage.
  std::string first = cli_linux_tmpnam(nullptr);
  EXPECT_EQ(first.size(), strlen("/tmp/") + 6);
  EXPECT_EQ(first.rfind("/tmp/", 0), 0u);
  struct stat st;
  // The call has already created the file, not just made up a name, so whoever asks for one must
  // also unlink it.
  EXPECT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  std::string second = cli_linux_tmpnam(nullptr);
  EXPECT_NE(first, second);
  unlink(first.c_str());
  unlink(second.c_str());
}

}  // namespace
