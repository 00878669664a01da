// Error texts: the code table, and the caret and machine forms of a rejected command line.
//
// The rejected-line texts are built whole in one block before `out` is touched, so that a failed allocation
// leaves `out` as it was instead of half-written.
#include "cli_common/cli_error.h"

#include <stdio.h>
#include <string.h>

#include "cli_common/cli_args.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_query.h"
#include "cli_common/cli_syslog.h"
#include "cli_common/cli_trace.h"

extern "C" {
uint32_t g_cli_machine_error = 0;
char g_cli_machine_error_str[CLI_MACHINE_ERROR_MAX];
uint32_t g_cli_suppress_syntax_error = 0;
}

namespace {

const char kSource[] = "cli_common/cli_error";

struct code_text {
  int code;
  const char* text;
};

const code_text kTexts[] = {
    {CLI_OK, "ok"},
    {CLI_ERR_NO_MEMORY, "Out of memory"},
    {CLI_ERR_COMPONENT_NAME, "Invalid component name"},
    {CLI_ERR_COMMAND_TYPE, "Invalid command type"},
    {CLI_ERR_SPAWN, "Couldn't spawn component"},
    {CLI_ERR_SERVER, "Couldn't communicate with cli server"},
    {CLI_ERR_INVALID_ARG, "Invalid arg"},
    {CLI_ERR_COMMAND_NOT_FOUND, "Command name not found"},
    {CLI_ERR_NO_RETURN_FIELD, "Missing return field"},
    {CLI_ERR_QUEUE, "Problems with message que"},
    {CLI_ERR_QUEUE_OPEN, "Can't open message que"},
    {CLI_ERR_MODE, "Mode error"},
    {CLI_ERR_NO_SUCH_MODE, "Mode doesn't exist"},
    {CLI_ERR_FIELD, "Message field error"},
    {CLI_ERR_FILTER_OPEN, "Can not open filter"},
    {CLI_ERR_AMBIGUOUS_TOKEN, "Ambiguous token"},
    {CLI_ERR_NO_TOKEN_MATCH, "No token match"},
    {CLI_ERR_TOKEN_RANGE, "Token out of range"},
    {CLI_ERR_DEAD_COMPONENT, "Dead component"},
    {CLI_ERR_INCOMPLETE_COMMAND, "Incomplete command"},
    {CLI_ERR_INVALID_COMMAND, "Invalid command"},
    {CLI_ERR_TOO_BIG, "Msg too big to send"},
    {CLI_ERR_INVALID_INTERFACE, "Invalid interface"},
    {CLI_ERR_FILE_NOT_FOUND, "File not found"},
    {CLI_ERR_TIMED_OUT, "Command timed out"},
    {CLI_ERR_CANCELED, "Operation canceled"},
    {CLI_ERR_AMBIGUOUS_COMMAND, "Ambiguous command"},
    {CLI_ERR_GENERAL, "General Error"},
};

// Text of a code without an entry; one per thread, so that two threads formatting such codes do not write
// into each other's text.
thread_local char g_unknown_text[32];

const char kDefaultError[] = "% Invalid command";
// How far past the end of its line a failing position may lie and still get a caret.
const size_t kPastEndSlack = 4;

// A block of the general heap that is released when it goes out of scope.
class scratch {
 public:
  explicit scratch(size_t size) : p_(static_cast<char*>(cli_malloc(CLI_MALLOC_HEAP, (unsigned)size, CLI_MTRACK_ANY))) {}
  ~scratch() { cli_free(CLI_MALLOC_HEAP, p_); }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  char* get() const { return p_; }

 private:
  char* p_;
};

// Characters of the prompt's last line as the terminal shows them: a prompt with non-printing sequences (0x01
// to 0x02) counts only what lies outside them; a newline or a carriage return starts the count again.
size_t prompt_width(const char* prompt) {
  size_t width = 0;
  if (strchr(prompt, '\x01') != nullptr) {
    bool hidden = false;
    for (const char* p = prompt; *p != '\0'; ++p) {
      if (*p == '\x01') {
        hidden = true;
      } else if (*p == '\x02') {
        hidden = false;
      } else if (*p == '\n' || *p == '\r') {
        width = 0;
      } else if (!hidden) {
        ++width;
      }
    }
    return width;
  }
  const char* last = strrchr(prompt, '\n');
  last = last != nullptr ? last + 1 : prompt;
  const char* cr = strrchr(last, '\r');
  if (cr != nullptr) last = cr + 1;
  return strlen(last);
}

// The machine form: the error, " at '===>' marker: ", the line with "===>" before the byte at `at`, appended to
// `out`; g_cli_machine_error_str then receives the whole of `out`.
void machine_form(string_c& out, const char* error, const char* line, size_t length, size_t at) {
  static const char kMarkerText[] = " at '===>' marker: ";
  static const char kMarker[] = "===>";
  size_t size = strlen(error) + sizeof kMarkerText - 1 + length + sizeof kMarker - 1 + 1;
  scratch text(size);
  if (text.get() == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return;
  }
  snprintf(text.get(), size, "%s%s%.*s%s%s", error, kMarkerText, (int)at, line, kMarker, line + at);
  unsigned before = out.length();
  out += text.get();
  if (out.length() == before && text.get()[0] != '\0') return;  // out of memory, reported by the string
  snprintf(g_cli_machine_error_str, sizeof g_cli_machine_error_str, "%s", out.c_str());
}

}  // namespace

extern "C" const char* cli_get_error_string(int code) {
  for (const code_text& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  snprintf(g_unknown_text, sizeof g_unknown_text, "Unknown error <%d>", code);
  return g_unknown_text;
}

extern "C" int cli_get_reason(_cli_data_t* cdata) {
  int reason = 0;
  cli_get_integer(cdata, CLI_REASON_FIELD, &reason);
  return reason;
}

extern "C" void cli_reset_parser_errors(void) {
  g_cli_machine_error = 1;
  g_cli_machine_error_str[0] = '\0';
}

void cli_get_error2(string_c& out, const char* prompt, const char* line, const char* pos, const char* specific) {
  if (prompt == nullptr) prompt = "";
  if (line == nullptr) line = "";

  // The parser's own text without one trailing newline.
  string_c specific_text;
  if (specific != nullptr) {
    specific_text = specific;
    unsigned n = specific_text.length();
    if (n > 0 && specific_text.data()[n - 1] == '\n') specific_text.data()[n - 1] = '\0';
    CLI_FLOW_TRACE(CLI_DEBUG_REQUEST, CLI_FLOW_LEVEL_INFO, "cli", "[error msg]specific_error: '%s'\n",
                   specific_text.c_str());
  }
  const char* error = specific_text.length() > 0 ? specific_text.c_str() : kDefaultError;

  const size_t length = strlen(line);
  // A failing position as an offset into the line; one before the line counts as lying past its end.
  size_t at = 0;
  bool too_far = false;
  if (pos != nullptr) {
    if (pos < line || (size_t)(pos - line) > length + kPastEndSlack) {
      too_far = true;
    } else {
      at = (size_t)(pos - line);
    }
  }

  if (g_cli_machine_error) {
    // A position past the end of the line marks its end.
    machine_form(out, error, line, length, too_far || at > length ? length : at);
    return;
  }
  if (pos == nullptr) {
    if (prompt[0] != '\0') {
      out = "Incomplete command";
    } else {
      out.format("Incomplete command '%s'\n", line);
    }
    return;
  }
  if (prompt[0] == '\0') {
    if (!g_cli_suppress_syntax_error) out.format("Syntax error while parsing '%s'\n", line);
    return;
  }
  if (too_far) {
    CLI_SYSLOG(WARN_ERR_LOC, kSource, line, (const void*)line, (const void*)pos);
    return;
  }

  // The failing line starts after the last newline before the failing position.
  size_t start = at < length ? at : length;
  while (start > 0 && line[start - 1] != '\n') --start;
  const size_t column = prompt_width(prompt) + (at - start);

  static const char kCaretEnd[] = " at '^' marker.";
  size_t size = column + 2 + strlen(error) + sizeof kCaretEnd;
  scratch text(size);
  if (text.get() == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return;
  }
  memset(text.get(), ' ', column);
  snprintf(text.get() + column, size - column, "^\n%s%s", error, kCaretEnd);
  if (cli_cmdline_substituted_g) {
    out += text.get();
  } else {
    out = text.get();
  }
}

void cli_get_error(string_c& out, const char* prompt, const char* line, const char* pos) {
  cli_get_error2(out, prompt, line, pos, nullptr);
}
