// The CLI's catalogue of system-log messages, their emission through the platform message log, and
// syslog_thread.
//
// Emission takes no lock of its own and allocates nothing, so that it works from any thread and when memory has
// run out: the parameter block is the calling thread's own (the platform keeps one per thread), and so is the
// buffer of the upper-cased facility name; the facility record is copied out of the platform in one call.
#include "cli_common/cli_syslog.h"

#include <ctype.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "cli_common/cli_malloc.h"
#include "platform/hevel/msglog.h"

// The records sit at the device's 32-bit target sizes there.
static_assert(sizeof(void*) != 4 || sizeof(cli_msg_component_t) == 8, "component record is 8 bytes");
static_assert(sizeof(void*) != 4 || sizeof(cli_syslog_msg_t) == 16, "syslog record is 16 bytes");
static_assert(sizeof(void*) != 4 || sizeof(cli_msg_error_t) == 44, "message record is 44 bytes");
static_assert(sizeof(void*) != 4 || offsetof(cli_syslog_msg_t, severity_word) == 12, "severity word at 12");
static_assert(sizeof(void*) != 4 || offsetof(cli_msg_error_t, severity) == 32, "severity byte at 32");
static_assert(sizeof(void*) != 4 || offsetof(cli_msg_error_t, syslog) == 36, "syslog record at 36");

// The header every full format starts with; its two conversions take the facility name and the severity.
#define CLI_SYSLOG_HEADER "<<%%%s-%d-"

extern "C" {

const cli_msg_component_t msg_component_CLI = {"CLI", 0};

#define CLI_SYSLOG_X_DEFINE(m, s, t)                                                                          \
  const cli_syslog_msg_t syslog_msg_CLI_##m = {#m, 0, CLI_SYSLOG_HEADER #m ">> " t, (uint32_t)(s) << 24};    \
  const cli_msg_error_t msg_error_CLI_##m = {&msg_component_CLI, #m, t, {0, 0, 0, 0, 0}, (s), 0, {0, 0}, \
                                             &syslog_msg_CLI_##m, 0};
CLI_SYSLOG_CATALOGUE(CLI_SYSLOG_X_DEFINE)
#undef CLI_SYSLOG_X_DEFINE

#define CLI_SYSLOG_X_LIST(m, s, t) &msg_error_CLI_##m,
const cli_msg_error_t* const cli_syslog_catalogue[CLI_SYSLOG_MESSAGES] = {CLI_SYSLOG_CATALOGUE(CLI_SYSLOG_X_LIST)};
#undef CLI_SYSLOG_X_LIST

}  // extern "C"

namespace {

// The upper-cased facility name of the message being emitted, per thread.
thread_local char g_facility_upper[HEVEL_FACILITY_NAME_MAX];

// Longest full format once its header is filled in.
constexpr size_t kFormatMax = 512;

// Builds in `out` the record's format with its header filled in: "<<%", the facility name (each '%' doubled),
// "-", the severity, "-", then the rest of the format unchanged, so that only the message's own conversions
// remain. False when the format does not start with the header or does not fit.
bool fill_header(char* out, size_t size, const char* format, const char* facility, int severity) {
  const size_t header = sizeof CLI_SYSLOG_HEADER - 1;
  if (strncmp(format, CLI_SYSLOG_HEADER, header) != 0) return false;
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 >= size) return false;
    out[n++] = c;
    return true;
  };
  bool ok = put('<') && put('<') && put('%') && put('%');
  for (const char* f = facility; ok && *f != '\0'; ++f) {
    ok = put(*f) && (*f != '%' || put('%'));
  }
  ok = ok && put('-') && put((char)('0' + severity)) && put('-');
  for (const char* r = format + header; ok && *r != '\0'; ++r) ok = put(*r);
  if (!ok) return false;
  out[n] = '\0';
  return true;
}

void fill_params(unsigned char* p) {
  memset(p, 0, SYSLOG_VMSG_PARAMS_SIZE);
  const uint32_t filled = 1;
  memcpy(p, &filled, sizeof filled);
  syslog_preamble(reinterpret_cast<char*>(p) + SYSLOG_PREAMBLE_OFFSET, SYSLOG_PREAMBLE_MAX);
  p[64] = 1;
  p[66] = ' ';
  p[67] = ' ';
}

}  // namespace

int cli_syslog_emit(const cli_msg_error_t* msg, const char* file, int line, ...) {
  if (msg == nullptr || msg->syslog == nullptr) return 0;
  const int severity = msg->severity;

  hevel_facility_t facility;
  if (!hevel_sys_facility(&facility)) {
    syslog_msg_rate_limit(msg, file, line);
    return 0;
  }
  if (facility.level < severity) return 0;
  if (syslog_msg_rate_limit(msg, file, line) != 1) return 0;

  unsigned char* params = syslog_vmsg_params;
  fill_params(params);

  size_t i = 0;
  for (; i + 1 < sizeof g_facility_upper && facility.name[i] != '\0'; ++i) {
    g_facility_upper[i] = (char)toupper((unsigned char)facility.name[i]);
  }
  g_facility_upper[i] = '\0';

  char format[kFormatMax];
  if (!fill_header(format, sizeof format, msg->syslog->format, g_facility_upper, severity)) return 0;
  va_list ap;
  va_start(ap, line);
  int n = brisa_omak_vsyslog(params, severity, format, ap);
  va_end(ap);
  if (n < 0) return 0;

  if (msg->flags & CLI_MSG_FLAG_TRACEBACK) syslog_traceback(params, g_facility_upper, severity, msg->mnemonic);
  return 1;
}

void cli_report_out_of_memory(const char* file, int line) {
  cli_syslog_emit(&msg_error_CLI_WARN_OUT_OF_MEMORY, file, line, file, line);
}

extern "C" int syslog_thread(int priority, const char* format, ...) {
  if (format == nullptr) return 0;

  // The thread's id as the device prints it: pthread_self read as a signed 32-bit number.
  const int tid = (int)(uintptr_t)pthread_self();
  int plen = snprintf(nullptr, 0, "%d:", tid);
  va_list ap;
  va_start(ap, format);
  int mlen = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (plen < 0 || mlen < 0) return 0;

  char* prefix = static_cast<char*>(cli_heap_malloc((size_t)plen + 1));
  char* message = static_cast<char*>(cli_heap_malloc((size_t)mlen + 1));
  int total = 0;
  if (prefix != nullptr && message != nullptr) {
    snprintf(prefix, (size_t)plen + 1, "%d:", tid);
    va_start(ap, format);
    vsnprintf(message, (size_t)mlen + 1, format, ap);
    va_end(ap);
    syslog_write(priority, "%s%s", prefix, message);
    total = plen + mlen;
  }
  cli_heap_free(prefix);
  cli_heap_free(message);
  return total;
}
