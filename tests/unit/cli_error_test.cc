// test-label: threads
// Error texts: the code table, the caret under the failing column for prompts with non-printing sequences and
// several lines, the machine form and its global copy, the incomplete and syntax forms, the position too far
// to show, the rewritten-line append, and what a failed allocation leaves.
#include "cli_common/cli_error.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <string>
#include <thread>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_query.h"
#include "cli_common/cli_syslog.h"
#include "cli_common/cli_trace.h"
#include "platform/hevel/msglog.h"
#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"

namespace {

// Codes missing from the table, such as the gaps at -21 and -25 and positive values, give a text
// built from the signed number. INT_MIN checks the longest such number.
TEST(ErrorString, EveryCodeHasItsTextAndOthersTheirNumber) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "ok"},
      {CLI_ERR_NO_MEMORY, "Out of memory"},
      {-2, "Invalid component name"},
      {-3, "Invalid command type"},
      {-4, "Couldn't spawn component"},
      {CLI_ERR_SERVER, "Couldn't communicate with cli server"},
      {-6, "Invalid arg"},
      {-7, "Command name not found"},
      {-8, "Missing return field"},
      {-9, "Problems with message que"},
      {-10, "Can't open message que"},
      {-11, "Mode error"},
      {-12, "Mode doesn't exist"},
      {-13, "Message field error"},
      {-14, "Can not open filter"},
      {-15, "Ambiguous token"},
      {-16, "No token match"},
      {-17, "Token out of range"},
      {-18, "Dead component"},
      {-19, "Incomplete command"},
      {-20, "Invalid command"},
      {-22, "Msg too big to send"},
      {-23, "Invalid interface"},
      {-24, "File not found"},
      {-26, "Command timed out"},
      {-27, "Operation canceled"},
      {-28, "Ambiguous command"},
      {CLI_ERR_GENERAL, "General Error"},
      {-21, "Unknown error <-21>"},
      {-25, "Unknown error <-25>"},
      {-32, "Unknown error <-32>"},
      {-34, "Unknown error <-34>"},
      {-29, "Unknown error <-29>"},
      {2, "Unknown error <2>"},
      {INT_MIN, "Unknown error <-2147483648>"},
  };
  for (const auto& c : cases) EXPECT_STREQ(cli_get_error_string(c.code), c.text) << c.code;
}

// The built text lives in a buffer that belongs to the calling thread, so the pointer is good only
// until that thread next asks for a code without a text.
TEST(ErrorString, TheTextOfACodeWithoutOneIsTheCallingThreadsOwn) {
  const char* mine = cli_get_error_string(-21);
  std::string other;
  // The text is copied into a std::string inside the thread, because its buffer ends with the
  // thread. The join makes the copy complete before it is read.
  std::thread([&] { other = cli_get_error_string(-25); }).join();
  EXPECT_EQ(other, "Unknown error <-25>");
  EXPECT_STREQ(mine, "Unknown error <-21>") << "another thread's call leaves this thread's text alone";
  EXPECT_STREQ(cli_get_error_string(-29), "Unknown error <-29>");
  // `mine` still points at the same buffer, which now holds the text for -29.
  EXPECT_STREQ(mine, "Unknown error <-29>") << "this thread's next call overwrites it";
}

TEST(ErrorString, TheReasonIsTheCommandsReasonField) {
  command_context_c ctx;
  // A command without the reason field reads as reason 0 rather than as an error.
  EXPECT_EQ(cli_get_reason(cli_cdata_of(&ctx)), 0);
  ctx.msg().set(CLI_REASON_FIELD, 2);
  EXPECT_EQ(cli_get_reason(cli_cdata_of(&ctx)), 2);
}

// Every test starts with the process-wide switches off.
class ParserError : public ::testing::Test {
 protected:
  // The reset runs both before and after a test: the first shields it from switches left on
  // elsewhere in the process, the second keeps its own settings from leaking out.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    g_cli_machine_error = 0;
    g_cli_machine_error_str[0] = '\0';
    g_cli_suppress_syntax_error = 0;
    cli_set_cmdline_substituted(0);
    cli_debug_g = 0;
  }

  // The text for `line` failing at byte `at` (-1: the line ended early), starting from `before`.
  static std::string error(const char* prompt, const char* line, long at, const char* specific = nullptr,
                           const char* before = nullptr) {
    // NULs after the line, so that a position past its end still lies in the buffer.
    const std::string padded = line + std::string(16, '\0');
    // A null `before` starts from an empty text.
    string_c out(before);
    // A null position is how the function is told that the line ended early. Any other position
    // must point into the padded copy, so `at` may be at most 16 past the line's end.
    cli_get_error2(out, prompt, padded.c_str(), at < 0 ? nullptr : padded.c_str() + at, specific);
    return out.c_str();
  }
};

// The caret's column is the visible width of the prompt's last line plus the offset within the
// input row that failed. For "switch#" and byte 3 that is 7 + 3 = 10. Bytes between \x01 and \x02
// take no width, so the coloured "sw# " counts 4. In the two-row input, byte 16 is the second
// character of its row, which gives 4 + 1. A position up to four bytes past the end still gets its
// caret.
TEST_F(ParserError, TheCaretStandsUnderTheFailingColumnAsTheTerminalShowsIt) {
  const std::string invalid = "\n% Invalid command at '^' marker.";
  const struct {
    const char* what;
    const char* prompt;
    const char* line;
    long at;
    std::string text;
  } cases[] = {
      {"seven-character prompt, fourth byte", "switch#", "shw version", 3, std::string(10, ' ') + "^" + invalid},
      {"first byte", "sw# ", "x", 0, std::string(4, ' ') + "^" + invalid},
      {"colour sequences count nothing", "\x01\x1b[1;32m\x02sw\x01\x1b[0m\x02# ", "shw", 1,
       std::string(5, ' ') + "^" + invalid},
      {"only the last line of the prompt", "Last login: today\nsw(config)# ", "shw", 0,
       std::string(12, ' ') + "^" + invalid},
      {"after a carriage return", "banner\r\nsw# ", "shw", 2, std::string(6, ' ') + "^" + invalid},
      {"newline inside a hidden span", "\x01\x1b]0;title\x02top\n\x01\x1b[1m\x02sw# ", "shw", 0,
       std::string(4, ' ') + "^" + invalid},
      {"the line that holds the failure", "sw# ", "interface e1/1\n shutdwn", 16,
       std::string(4 + 1, ' ') + "^" + invalid},
      {"at the end of the line", "sw# ", "show", 4, std::string(8, ' ') + "^" + invalid},
      {"four bytes past its end", "sw# ", "show", 8, std::string(12, ' ') + "^" + invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.prompt, c.line, c.at), c.text) << c.what;
}

TEST_F(ParserError, TheParsersOwnTextReplacesTheDefaultWithoutItsNewline) {
  // The caret is at 4 + 5 = 9. The newline has to go because " at '^' marker." is joined to the
  // text on the same line.
  EXPECT_EQ(error("sw# ", "show foo", 5, "% Invalid input detected\n"),
            std::string(9, ' ') + "^\n% Invalid input detected at '^' marker.");
  // Only one newline goes; an empty text is no text.
  EXPECT_EQ(error("sw# ", "show foo", 5, "bad\n\n"), std::string(9, ' ') + "^\nbad\n at '^' marker.");
  // Once its newline is removed nothing is left of this text, so the default wording is used.
  EXPECT_EQ(error("sw# ", "show foo", 5, "\n"), std::string(9, ' ') + "^\n% Invalid command at '^' marker.");

  // The request debug bit makes the function trace the specific text. The trace is expected with
  // the newline already taken off.
  cli_debug_g = CLI_DEBUG_REQUEST;
  error("sw# ", "show foo", 5, "bad token\n");
  bool traced = false;
  // Other traces may be present, so the whole list is searched for the one line.
  for (const auto& r : cli_test::flow_traces()) {
    traced = traced || r.text.find("cli: [error msg]specific_error: 'bad token'\n") != std::string::npos;
  }
  EXPECT_TRUE(traced);
}

// Without a prompt there is no column to point at, so the message quotes the line instead. The new
// text replaces "earlier". The suppress switch affects only a failure with a position: that one
// leaves the output untouched, while an incomplete command is still told.
TEST_F(ParserError, WithoutAPositionOrAPromptTheLineIsNamed) {
  const struct {
    const char* what;
    const char* prompt;
    long at;
    unsigned suppress;
    std::string text;
  } cases[] = {
      {"ended early after a prompt", "sw# ", -1, 0, "Incomplete command"},
      {"ended early without a prompt", "", -1, 0, "Incomplete command 'show ip'\n"},
      {"failed without a prompt", "", 5, 0, "Syntax error while parsing 'show ip'\n"},
      {"failed without a prompt, suppressed", "", 5, 1, "earlier"},
      {"ended early, suppression does not matter", "", -1, 1, "Incomplete command 'show ip'\n"},
  };
  for (const auto& c : cases) {
    // Set anew for each case, since the switch is global and would otherwise carry over to the
    // next one.
    g_cli_suppress_syntax_error = c.suppress;
    EXPECT_EQ(error(c.prompt, "show ip", c.at, nullptr, "earlier"), c.text) << c.what;
  }
  g_cli_suppress_syntax_error = 1;
  // Suppressed with nothing there before, the output stays empty.
  EXPECT_EQ(error("", "show ip", 5), "");
}

// Byte 9 is five past the end of "show", one more than the furthest position that still gets a
// caret. Instead of a misleading marker the function logs a warning and keeps the earlier text.
TEST_F(ParserError, APositionTooFarPastItsLineIsLoggedAndShowsNothing) {
  cli_test::clear_log();
  EXPECT_EQ(error("sw# ", "show", 9, nullptr, "earlier"), "earlier");
  // Only the start of the message is compared, because the address after "at=" differs from run to
  // run.
  EXPECT_TRUE(cli_test::logged_starting("<<%CLI-4-WARN_ERR_LOC>> Cannot find exact error location cmd=show at="));
  // The message is rate-limited: a storm of the same failure logs only its burst.
  for (unsigned i = 0; i < SYSLOG_RATE_BURST + 4; ++i) error("sw# ", "show", 9);
  unsigned n = 0;
  for (const std::string& line : cli_test::log_texts()) n += line.find("WARN_ERR_LOC") != std::string::npos;
  // The first call above counts too, so there are SYSLOG_RATE_BURST + 5 failures. The burst is
  // logged and the rest are held back, which satisfies the lower bound of 4 below.
  EXPECT_EQ(n, SYSLOG_RATE_BURST);
  EXPECT_GE(syslog_msg_rate_limit_held(&msg_error_CLI_WARN_ERR_LOC), 4u);
}

// With the substituted flag set, the text already in the output, here the rewritten command, is
// kept and the caret block follows it. The column is still counted from the prompt: 4 + 1 = 5.
TEST_F(ParserError, ARewrittenLineGetsTheCaretAfterWhatIsThere) {
  cli_set_cmdline_substituted(1);
  EXPECT_EQ(error("sw# ", "shw", 1, nullptr, "alias: show\n"),
            "alias: show\n" + std::string(5, ' ') + "^\n% Invalid command at '^' marker.");
}

// In this form the marker is put into the line itself, just before the failing byte, and neither
// the prompt nor a caret column plays a part. A null position marks the start of the line. A
// position past the end is pulled back to the end, so byte 12 of a seven-byte line gives the same
// text as byte 7.
TEST_F(ParserError, TheMachineFormMarksTheFailingByteAndKeepsACopy) {
  cli_reset_parser_errors();
  // The fixture left the switch at 0, so it is this reset that turns the machine form on for the
  // calls below.
  EXPECT_EQ(g_cli_machine_error, 1u);
  const struct {
    const char* what;
    long at;
    const char* specific;
    const char* before;
    std::string text;
  } cases[] = {
      {"at the start", 0, nullptr, "", "% Invalid command at '===>' marker: ===>shw ver"},
      {"in the middle", 4, "% Invalid input", "", "% Invalid input at '===>' marker: shw ===>ver"},
      {"the line ended early", -1, nullptr, "", "% Invalid command at '===>' marker: ===>shw ver"},
      {"at the end", 7, nullptr, "", "% Invalid command at '===>' marker: shw ver===>"},
      {"past the end", 12, nullptr, "", "% Invalid command at '===>' marker: shw ver===>"},
      {"after earlier text", 0, nullptr, "x: ", "x: % Invalid command at '===>' marker: ===>shw ver"},
  };
  for (const auto& c : cases) {
    std::string text = error("sw# ", "shw ver", c.at, c.specific, c.before);
    EXPECT_EQ(text, c.text) << c.what;
    // The global copy holds the whole output, including the text that was there before, such as
    // "x: ".
    EXPECT_STREQ(g_cli_machine_error_str, c.text.c_str()) << c.what;
  }
  // The copy is cut to what its buffer holds.
  const std::string line(300, 'x');
  std::string text = error("sw# ", line.c_str(), 0);
  // One byte of the buffer is kept for the terminating null. The returned text is not cut, and the
  // copy must be its exact beginning.
  EXPECT_EQ(strlen(g_cli_machine_error_str), (size_t)CLI_MACHINE_ERROR_MAX - 1);
  EXPECT_EQ(text.compare(0, CLI_MACHINE_ERROR_MAX - 1, g_cli_machine_error_str), 0);

  // A second reset empties the copy, so a text from an earlier command cannot be taken for a new
  // one.
  cli_reset_parser_errors();
  EXPECT_STREQ(g_cli_machine_error_str, "");
}

// Both forms are swept, as each builds its text in its own way. `full` is made first without a
// fault, under the same switch, to give the expected result.
TEST_F(ParserError, ATextThatCannotBeBuiltLeavesTheOutputAsItWas) {
  static const char kLine[] = "shw";
  for (unsigned machine : {0u, 1u}) {
    g_cli_machine_error = machine;
    const std::string full = error("sw# ", "shw", 1, nullptr, "before ");
    struct state {
      string_c out{"before "};
    };
    // A run without a fault must give the full text. A run with one may give the full text or
    // leave "before " as it was, but nothing half built in between.
    cli_test::alloc_sweep<state>([](state&) {},
                                 [&](state& s) { cli_get_error2(s.out, "sw# ", kLine, kLine + 1, nullptr); },
                                 [&](state& s, const cli_test::alloc_fault& f) {
                                   std::string got = s.out.c_str();
                                   return f.none() ? got == full : got == full || got == "before ";
                                 });
  }
}

}  // namespace
