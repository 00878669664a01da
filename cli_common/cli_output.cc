// The output calls of command callbacks: text into the running command's buffer, XML rows with the conversion
// walk, ISO 8601 durations, flushes, captured output, print streams and the stdio helpers.
#include "cli_common/cli_output.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>
#include <wchar.h>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_captured_output.h"
#include "cli_common/internal/cli_xml_walk.h"
#include "platform/cmd/cmd_output.h"
#include "platform/hevel/msglog.h"

extern "C" {
// A pointer, not a constant: title passes whatever it holds to printf with one string argument, so
// a replacement must contain exactly one string conversion. This one pads short labels to 65
// columns and cuts longer ones there, so the colons line up.
const char* title_fmt = "  %-65.65s: ";
}

namespace {

// Text up to this many bytes, the NUL included, is formatted without the heap.
const int kLocalText = 256;
// The raw print's local buffer.
const int kRawLocal = 252;
// XML output is flushed once the document holds this many bytes.
const uint32_t kXmlFlushSize = 30000;
// Returned by cli_get_output when there is no running command, and by cli_cmd_raw_printf for a
// null stream or format. cli_set_output reports a missing command with -1 instead.
const int kGeneralError = -500;

command_context_c* context_of(_cli_data_t* cdata) { return cli_context_of(cdata); }

// Text output: formatted straight into the command's buffer, where a text that fits costs no allocation and no
// copy (the buffer grows by doubling when it does not). Without a command the text is formatted and dropped.
int text_printf(_cli_data_t* cdata, const char* fmt, va_list ap, bool trace_delivery) {
  // A null format gives 0, whereas an empty text gives 1, because the result counts the
  // terminating NUL.
  if (fmt == nullptr) return 0;
  command_context_c* context = context_of(cdata);
  int length;
  if (context != nullptr) {
    print_buffer_c& buffer = context->output();
    // Kept as an offset and not as a pointer, because vappend may move the buffer when it grows.
    // The trace then starts at the text added by this call and leaves out earlier output.
    const unsigned before = buffer.length();
    length = buffer.vappend(fmt, ap);
    if (length >= 0 && trace_delivery && cli_component_g.delivering()) {
      cli_component_g.add_trace("Output: %s", buffer.c_str() + before);
    }
  } else {
    va_list copy;
    // The vsnprintf below uses up `ap`, so a text too long for the scratch buffer needs this copy
    // to be formatted a second time for the trace.
    va_copy(copy, ap);
    char scratch[kLocalText];
    length = vsnprintf(scratch, sizeof scratch, fmt, ap);
    if (length >= 0 && trace_delivery && cli_component_g.delivering()) {
      string_c text;
      // vsnprintf returns the length the full text would have. At 255 it fits into the 256 bytes
      // with its NUL and is copied; from 256 on the scratch text is cut short, so the whole is
      // formatted again.
      if (length < kLocalText ? text.copy(scratch, nullptr) : text.vformat(fmt, copy)) {
        cli_component_g.add_trace("Output: %s", text.c_str());
      }
    }
    va_end(copy);
  }
  // "abc" gives 4. A failed format gives 0, and so does INT_MAX, where adding one would overflow.
  return length < 0 || length == INT_MAX ? 0 : length + 1;
}

// False without a running command, which is why cli_new_vprintf then takes the text path.
bool is_xml(const command_context_c* context) {
  return context != nullptr && context->get_output_type() == command_context_c::kOutputXml;
}

// ---- the conversion walk ----

// What the length letters of a conversion say about its argument.
enum class width { plain, h, l, ll, j, z, t, big };

// Formats one value with a conversion that the walk rebuilt. `stars` must equal the number of '*'
// in `conv`, since each one makes the formatter read an int ahead of the value. A failure leaves
// an empty text, so the value still holds its place among the others.
template <typename T>
void format_one(string_c& out, const char* conv, int stars, const int* star, T value) {
  int ok;
  if (stars == 0) {
    ok = out.format(conv, value);
  } else if (stars == 1) {
    ok = out.format(conv, star[0], value);
  } else {
    ok = out.format(conv, star[0], star[1], value);
  }
  if (!ok) out = "";
}

// S and U must be the types that the length letters promise: reading an argument with the wrong
// size would shift every later one, the tags included. The argument is therefore taken even when
// `out` is null.
template <typename S, typename U>
void integer(string_c* out, const char* conv, int stars, const int* star, bool is_signed, va_list* ap) {
  if (is_signed) {
    S v = va_arg(*ap, S);
    if (out != nullptr) format_one(*out, conv, stars, star, v);
  } else {
    U v = va_arg(*ap, U);
    if (out != nullptr) format_one(*out, conv, stars, star, v);
  }
}

// Takes the argument of one conversion (letter `letter`, length `w`) and formats it into `out` (null: only
// taken).
void take_value(string_c* out, const char* conv, int stars, const int* star, char letter, width w, va_list* ap) {
  switch (letter) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
      // Only d and i are signed; o, u, x and X read the unsigned type of the same width.
      const bool s = letter == 'd' || letter == 'i';
      switch (w) {
        case width::l:
          integer<long, unsigned long>(out, conv, stars, star, s, ap);
          break;
        case width::ll:
        case width::big:
          integer<long long, unsigned long long>(out, conv, stars, star, s, ap);
          break;
        case width::j:
          integer<intmax_t, uintmax_t>(out, conv, stars, star, s, ap);
          break;
        case width::z:
          integer<ssize_t, size_t>(out, conv, stars, star, s, ap);
          break;
        case width::t:
          integer<ptrdiff_t, size_t>(out, conv, stars, star, s, ap);
          break;
        default:  // plain, h and hh arrive promoted to int
          integer<int, unsigned>(out, conv, stars, star, s, ap);
          break;
      }
      return;
    }
    case 'c':
    case 'C':
      // %lc and %C carry a wint_t, while a plain %c arrives promoted to int.
      if (w == width::l || letter == 'C') {
        wint_t v = va_arg(*ap, wint_t);
        if (out != nullptr) format_one(*out, conv, stars, star, v);
      } else {
        int v = va_arg(*ap, int);
        if (out != nullptr) format_one(*out, conv, stars, star, v);
      }
      return;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      // L and q share one width: it means long long for an integer conversion and long double
      // here. Any other length letter leaves a double, as a float is promoted when passed.
      if (w == width::big) {
        long double v = va_arg(*ap, long double);
        if (out != nullptr) format_one(*out, conv, stars, star, v);
      } else {
        double v = va_arg(*ap, double);
        if (out != nullptr) format_one(*out, conv, stars, star, v);
      }
      return;
    case 'n': {
      // The count is never written through the caller's pointer; the value is empty.
      (void)va_arg(*ap, void*);
      if (out != nullptr) *out = "";
      return;
    }
    case 's':
    case 'S':
    case 'p': {
      // Narrow strings, wide strings and plain pointers are all taken as one pointer; the letter
      // kept in `conv` decides how the formatter reads it.
      const void* v = va_arg(*ap, const void*);
      if (out == nullptr) return;
      format_one(*out, conv, stars, star, v);
      if (letter == 'p') return;
      // Trailing blanks and newlines are cut, keeping the first character.
      char* text = out->data();
      if (text == nullptr) return;
      // Blanks and newlines go in any mix: "up \n" becomes "up", while " \n" keeps its first
      // blank. Tabs stay.
      size_t n = strlen(text);
      while (n > 1 && (text[n - 1] == ' ' || text[n - 1] == '\n')) text[--n] = '\0';
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Renders the value of each conversion in `fmt` into its own text, in order. The list comes by
// pointer so that the caller can read on behind the last value, where the tags start.
// `conversions` counts all values taken, `kept` only those that found a slot, so a caller can tell
// when some were left out.
void cli_xml_walk(const char* fmt, va_list* ap, cli_xml_values& values) {
  values.kept = 0;
  values.conversions = 0;
  for (unsigned i = 0; i < CLI_XML_VALUES_MAX; ++i) values.text[i].release_str();
  if (fmt == nullptr) return;
  for (const char* p = fmt; *p != '\0'; ++p) {
    if (*p != '%') continue;
    if (p[1] == '\0') break;
    // Only "%%" written together is a literal percent sign, and it takes no argument.
    if (p[1] == '%') {
      ++p;
      continue;
    }
    // The conversion is rebuilt letter by letter so that it can be formatted alone. "%-8.3f" ends
    // up as "%f": each digit throws away what was collected before it, here the '-' and the '.'.
    fixed_string_c conv("%");
    int star[2] = {0, 0};
    int stars = 0;
    int ells = 0;
    width w = width::plain;
    char letter = '\0';
    const char* q = p + 1;
    for (; *q != '\0'; ++q) {
      const char c = *q;
      if (c == '*') {
        // The argument is taken before the limit of two is checked, and stays taken when a later
        // digit resets `stars`; otherwise the value behind it would be read from the wrong place.
        // "%.*s" keeps its star and so its precision.
        const int value = va_arg(*ap, int);
        if (stars < 2) {
          star[stars++] = value;
          conv += "*";
        }
      } else if (isdigit((unsigned char)c)) {
        // The conversion restarts after a digit: XML values carry no field width or precision.
        conv = "%";
        stars = 0;
        ells = 0;
        w = width::plain;
      } else if (c == 'l') {
        // One l means long, a second makes it long long: "%lu" reads an unsigned long, "%llu" an
        // unsigned long long.
        w = ++ells >= 2 ? width::ll : width::l;
        conv += "l";
      } else if (c == 'L' || c == 'q') {
        w = width::big;
        conv += c == 'L' ? "L" : "q";
      } else if (c == 'h' || c == 'j' || c == 'z' || c == 't') {
        w = c == 'h' ? width::h : c == 'j' ? width::j : c == 'z' ? width::z : width::t;
        const char letter_text[2] = {c, '\0'};
        conv += letter_text;
      } else if (strchr("diouxXcCsSpneEfFgGaA", c) != nullptr) {
        letter = c;
        const char letter_text[2] = {c, '\0'};
        conv += letter_text;
        break;
      } else {
        // Flags such as '#' or '+' and the precision's '.' pass through, so "%#x" stays as it is.
        const char other[2] = {c, '\0'};
        conv += other;
      }
    }
    if (letter == '\0') break;  // the format ends inside a conversion
    // Moves to the conversion letter; the loop's own increment then steps past it.
    p = q;
    // Once the slots are full, values are still taken but not formatted, so that the list ends up
    // at the first tag all the same.
    string_c* out = values.kept < CLI_XML_VALUES_MAX ? &values.text[values.kept] : nullptr;
    take_value(out, conv.c_str(), stars, star, letter, w, ap);
    if (out != nullptr && out->is_null()) *out = "";
    if (out != nullptr) ++values.kept;
    ++values.conversions;
  }
}

bool cli_xml_duration_text(const struct timespec* ts, int raw, fixed_string_c& out) {
  // The cast turns a negative nanosecond count into a huge one, so a single comparison rejects
  // both ends of the range.
  if (ts == nullptr || (unsigned long)ts->tv_nsec > 999999999ul) return false;
  const int64_t seconds = (int64_t)ts->tv_sec;
  const int64_t nanos = (int64_t)ts->tv_nsec;
  const int64_t total = seconds < 0 ? seconds * 1000000000LL - nanos : seconds * 1000000000LL + nanos;
  fixed_string_c text;
  // Raw means the plain count of nanoseconds: 1 s and 500000000 ns give "1500000000".
  if (raw) {
    text.format("%llu", (unsigned long long)total);
    out = text;
    return true;
  }
  // Fractions of a second are cut, not rounded: 999999999 ns alone give "PT0S".
  unsigned long long s = (unsigned long long)total / 1000000000ull;
  if (s == 0) {
    out = "PT0S";
    return true;
  }
  // Each unit is used only when the amount exceeds it: 86400 s is "PT24H", not "P1D".
  static const struct {
    // The sizes are in seconds and run from large to small, with a year of 360 days and a month of
    // 30. The order matters, as each unit works on what the larger ones left over.
    unsigned long long size;
    const char* letter;
    bool time;
  } kUnits[] = {{31104000ull, "Y", false}, {2592000ull, "M", false}, {86400ull, "D", false},
                {3600ull, "H", true},      {60ull, "M", true},       {1ull, "S", true}};
  text = "P";
  bool in_time = false;
  for (const auto& unit : kUnits) {
    // The T goes in once, ahead of the first time unit, and only if seconds remain: 172800 s is
    // "P2D" without it.
    if (unit.time && !in_time && s > 0) {
      text += "T";
      in_time = true;
    }
    // Seconds are the exception and are written whenever any are left. 60 s is not above a minute
    // and becomes "PT60S"; 90061 s becomes "P1DT1H1M1S".
    if (unit.size == 1 ? s == 0 : s <= unit.size) continue;
    fixed_string_c part;
    part.format("%llu%s", s / unit.size, unit.letter);
    text += part;
    s %= unit.size;
  }
  out = text;
  return true;
}

extern "C" {

// ---- text ----

int cli_vcmd_printf(_cli_data_t* cdata, const char* fmt, va_list ap) { return text_printf(cdata, fmt, ap, true); }

int cli_cmd_printf(_cli_data_t* cdata, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = cli_vcmd_printf(cdata, fmt, ap);
  va_end(ap);
  return n;
}

// Text meant for a terminal only: it is dropped with 0 when the command produces XML, and it is
// not added to the delivery trace.
int cli_vtty_printf(_cli_data_t* cdata, const char* fmt, va_list ap) {
  if (is_xml(context_of(cdata))) return 0;
  return text_printf(cdata, fmt, ap, false);
}

int cli_tty_printf(_cli_data_t* cdata, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = cli_vtty_printf(cdata, fmt, ap);
  va_end(ap);
  return n;
}

// One call serves both forms: the arguments are the values followed by one tag for each. The text
// path ignores the surplus tags, as printf does. The results differ: XML returns the number of
// values kept, text the length plus one.
int cli_new_vprintf(_cli_data_t* cdata, const char* fmt, va_list ap) {
  return is_xml(context_of(cdata)) ? cli_vxml_output(cdata, fmt, ap) : cli_vcmd_printf(cdata, fmt, ap);
}

int cli_new_printf(_cli_data_t* cdata, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = cli_new_vprintf(cdata, fmt, ap);
  va_end(ap);
  return n;
}

// ---- XML ----

int cli_vxml_output(_cli_data_t* cdata, const char* fmt, va_list ap) {
  // The arguments are read in two stretches through one list: the walk takes every value, then one
  // tag is read per kept value. Nothing is written and 0 returned when the command does not
  // produce XML, its output was stopped or the format is null.
  command_context_c* context = context_of(cdata);
  if (!is_xml(context) || context->output_stopped() || fmt == nullptr) return 0;
  cli_xml_values values;
  va_list walk;
  va_copy(walk, ap);
  cli_xml_walk(fmt, &walk, values);
  if (values.conversions > CLI_XML_VALUES_MAX) cli_trace("api: Number of XML TLVs exceeds the available space %s", fmt);
  cmd_prt_arg_t args[CLI_XML_VALUES_MAX];
  int tagged = 0;
  for (unsigned i = 0; i < values.kept; ++i) {
    // The list now stands behind the last value, so the first tag belongs to the first value. For
    // "%s %d" the order is name, count, name's tag, count's tag.
    const char* tag = va_arg(walk, const char*);
    // A null tag leaves its value out of the output but still uses up its turn, so the later pairs
    // stay matched.
    if (tag == nullptr) continue;
    const char* text = values.text[i].c_str();
    // The length includes the NUL. `tagged` moves on only on success, so a failed entry is
    // overwritten by the next and the array has no gaps. The texts belong to `values`, which stays
    // alive until after cmd_prt2.
    if (cmd_prt_arg_make_str(&args[tagged], tag, text, (uint32_t)strlen(text) + 1) == 0) ++tagged;
  }
  va_end(walk);
  cmd_handle_t* handle = context->get_xml_handle();
  if (handle != nullptr) cmd_prt2(handle, fmt, tagged, args, 0);
  uint32_t size = 0;
  // Flushing by size keeps a long run of rows from piling up in one document; below 30000 bytes
  // the rows wait for a later flush.
  if (handle != nullptr && cmd_req_get_tlv_size(handle, &size) == 0 && size >= kXmlFlushSize) {
    cli_cmd_printf_flush(cdata);
  }
  return (int)values.kept;
}

int cli_xml_output(_cli_data_t* cdata, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = cli_vxml_output(cdata, fmt, ap);
  va_end(ap);
  return n;
}

// The value comes before the tag, as cli_vxml_output expects.
int cli_xml_boolean(_cli_data_t* cdata, int value, const char* tag) {
  return cli_xml_output(cdata, "%s", value != 0 ? "true" : "false", tag);
}

int cli_xml_duration(_cli_data_t* cdata, const struct timespec* ts, int raw, const char* tag) {
  fixed_string_c text;
  // An invalid time writes no element at all.
  if (!cli_xml_duration_text(ts, raw, text)) return 0;
  return cli_xml_output(cdata, "%s", text.c_str(), tag);
}

int cli_output_is_xml(_cli_data_t* cdata) { return is_xml(context_of(cdata)) ? 1 : 0; }

// ---- flushing ----

int cli_flush(_cli_data_t* cdata) {
  command_context_c* context = context_of(cdata);
  return context != nullptr ? context->flush_output((int)command_context_c::kChunkSize) : 0;
}

int cli_more_output(_cli_data_t* cdata) { return cli_flush(cdata); }

int cli_cmd_printf_flush(_cli_data_t* cdata) {
  // Passes 0 to flush_output where cli_flush passes the chunk size; the XML path uses this one
  // when its document has grown large.
  command_context_c* context = context_of(cdata);
  return context != nullptr ? context->flush_output(0) : 0;
}

int cli_is_output_stop(_cli_data_t* cdata) {
  command_context_c* context = context_of(cdata);
  return context != nullptr && context->output_stopped() ? 1 : 0;
}

int cli_print_get_buflength(_cli_data_t* cdata) {
  command_context_c* context = context_of(cdata);
  return context != nullptr ? (int)context->output().length() : 0;
}

// ---- redirection ----

int cli_get_output(_cli_data_t* cdata) {
  command_context_c* context = context_of(cdata);
  if (context == nullptr) return kGeneralError;
  // A descriptor already set is returned as it is, so repeated calls share one capture file and a
  // redirection by cli_set_output is kept.
  if (context->output_file() >= 0) return context->output_file();
  fixed_string_c path;
  unsigned slot = 0;
  int fd = cli_captured_output_open(path, &slot);
  if (fd < 0) {
    syslog_write(LOG_CRIT, "cant open %s errno %d", path.c_str(), errno);
    return -1;
  }
  context->set_output_file(fd, true, slot);
  return fd;
}

int cli_set_output(_cli_data_t* cdata, int fd) {
  command_context_c* context = context_of(cdata);
  if (context == nullptr) return -1;
  // Flushed before the switch, so that what goes out here still reaches the previous destination.
  cli_flush(cdata);
  return context->set_output_file(fd, false);
}

void cli_close_output(_cli_data_t* cdata) {
  command_context_c* context = context_of(cdata);
  if (context != nullptr) context->close_output();
}

// The command argument is not used: the text goes straight to `stream`, past the command's buffer
// and the delivery trace.
int cli_cmd_raw_printf(_cli_data_t*, FILE* stream, const char* fmt, ...) {
  if (stream == nullptr || fmt == nullptr) return kGeneralError;
  va_list ap;
  va_start(ap, fmt);
  const int count = cli_vprintf_count(fmt, ap);
  int rc = 0;
  if (count > kRawLocal) {
    string_c text;
    if (text.vformat(fmt, ap)) {
      fputs(text.c_str(), stream);
    } else {
      rc = kGeneralError;
    }
  } else if (count > 0) {
    char text[kRawLocal];
    vsnprintf(text, sizeof text, fmt, ap);
    fputs(text, stream);
  }
  va_end(ap);
  return rc;
}

// ---- print streams ----

int cli_pstream_init(welo_pstream_t* record, _cli_data_t* cdata) {
  // `target` carries the command data through the record, and the entry points below hand it back
  // to the ordinary output calls. It must therefore be set together with the three entries.
  if (record == nullptr) return 0;
  record->printf_entry = cli_pstream_printf;
  record->vprintf_entry = cli_pstream_vprintf;
  record->more_output_entry = cli_pstream_more_output;
  record->target = cdata;
  return 1;
}

welo_pstream_t* cli_get_pstream(_cli_data_t* cdata) {
  command_context_c* context = context_of(cdata);
  if (context == nullptr) return nullptr;
  // The record lives inside the command's context and is filled afresh on each call. The caller
  // must not free it or use it after the context is gone.
  cli_pstream_init(&context->pstream(), cdata);
  return welo_pstream_is_valid(&context->pstream()) ? &context->pstream() : nullptr;
}

welo_pstream_t* cli_pstream_get_pstream(welo_pstream_t* record) {
  return welo_pstream_is_valid(record) ? record : nullptr;
}

int cli_pstream_vprintf(welo_pstream_t* record, const char* fmt, va_list ap) {
  // A null record prints as if there were no command: the text is formatted and dropped, and its
  // length plus one is still returned.
  return cli_vcmd_printf(record != nullptr ? static_cast<_cli_data_t*>(record->target) : nullptr, fmt, ap);
}

int cli_pstream_printf(welo_pstream_t* record, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = cli_pstream_vprintf(record, fmt, ap);
  va_end(ap);
  return n;
}

int cli_pstream_more_output(welo_pstream_t* record) {
  return record != nullptr ? cli_more_output(static_cast<_cli_data_t*>(record->target)) : 0;
}

// cli_pstream_init allocates nothing, so there is nothing to release.
int cli_pstream_cleanup(void) { return 1; }

// ---- stdio ----

int cli_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vfprintf(stdout, fmt, ap);
  va_end(ap);
  return n;
}

int cli_vsprintf(char* dst, const char* fmt, va_list ap) { return vsprintf(dst, fmt, ap); }

int cli_sprintf(char* dst, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsprintf(dst, fmt, ap);
  va_end(ap);
  return n;
}

void title(const char* fmt, ...) {
  string_c label;
  if (fmt != nullptr) {
    va_list ap;
    va_start(ap, fmt);
    // The label is formatted first and then passed as plain data, so percent signs in the finished
    // label are not read as conversions.
    label.vformat(fmt, ap);
    va_end(ap);
  }
  printf(title_fmt, label.c_str());
}

char* cli_linux_tmpnam(void*) {
  static char name[] = "/tmp/XXXXXX";
  // mkstemp replaces the six X's in the static buffer and needs them back for the next call. That
  // call also overwrites the name returned earlier, so a caller that keeps it must copy it.
  memcpy(name + sizeof "/tmp/" - 1, "XXXXXX", 6);
  int fd = mkstemp(name);
  if (fd < 0) return nullptr;
  // Only the descriptor is closed; the empty file stays, and removing it is up to the caller.
  close(fd);
  return name;
}

}  // extern "C"
