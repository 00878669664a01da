// command_context_c: running one command (routing fields, hooks, callback, reply), moving its output on
// (captured file, XML document, paged text chunks) and the replies of failed and exiting commands.
//
// Order towards the receiver: every chunk, document and notice of a command is sent, on the thread that runs
// it, before its reply; each send returns only once the message is queued at the receiver, so the receiver
// reads them in that order.
#include "cli_common/cli_command_context.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "cli_common/cli_component.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_output.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_captured_output.h"
#include "cli_common/internal/cli_runtime_wiring.h"
#include "platform/hevel/msglog.h"
#include "platform/sysmgr/sysmgr_plexa.h"
#include "platform/tsp/tsp.h"

namespace {

// Bind attributes of the flush handle.
const uint32_t kFlushBindAttributes[QUIX_BIND_ATTR_WORDS] = {1, 0, 1024, 0, 0, 15};
// The wait of XML output for a receiver that is behind: at most 100 looks, 250 ms apart, while it has more than
// 50 messages pending.
const int kXmlRetries = 100;
const uint32_t kXmlPendingMax = 50;
const long kRetryPauseMs = 250;
// Longest error text of an XML command, the NUL included.
const unsigned kNokTextMax = 200;
// Blocks in which a captured file is read back, the NUL included; and the shortest printable run kept.
const unsigned kReadBlock = 4096;
const unsigned kMinimumRun = 4;

void pause_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  tsp_before_yield();
  nanosleep(&ts, nullptr);
  tsp_after_yield();
}

// Writes all `n` bytes of `p` to `fd`; false with errno when a write fails.
bool write_all(int fd, const char* p, size_t n) {
  tsp_before_yield();
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      tsp_after_yield();
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  tsp_after_yield();
  return true;
}

bool flow_traced() { return (__atomic_load_n(&cli_debug_g, __ATOMIC_RELAXED) & CLI_DEBUG_FLOW) != 0; }

// The bytes strings(1) prints by default: ASCII graphic characters, blank and tab.
bool printable(unsigned char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; }

// Collects text into blocks of kReadBlock - 1 bytes and hands each full block on.
class block_writer {
 public:
  explicit block_writer(command_context_c& context) : context_(context), used_(0) {}
  void put(const char* s, unsigned n) {
    while (n > 0) {
      unsigned room = (unsigned)sizeof block_ - 1 - used_;
      unsigned take = n < room ? n : room;
      memcpy(block_ + used_, s, take);
      used_ += take;
      s += take;
      n -= take;
      if (used_ == sizeof block_ - 1) flush();
    }
  }
  void flush() {
    if (used_ == 0) return;
    block_[used_] = '\0';
    cli_cmd_printf(cli_cdata_of(&context_), "%s", block_);
    used_ = 0;
  }

 private:
  command_context_c& context_;
  char block_[kReadBlock];
  unsigned used_;
};

}  // namespace

// ---- life ----

command_context_c::command_context_c()
    : output_file_(-1),
      output_captured_(0),
      captured_slot_(0),
      output_type_(kOutputText),
      output_handle_(nullptr),
      sender_sap_(0),
      output_sap_(0),
      flush_handle_(-1),
      output_stopped_(0) {
  memset(&pstream_, 0, sizeof pstream_);
  reset();
}

command_context_c::~command_context_c() {
  reset();
  if (flush_handle_ >= 0) quix_unbind(flush_handle_, 0);
}

void command_context_c::reset() {
  output_.reset();
  if (output_file_ >= 0) close_output_file(false);
  release_handle();
  msg_.reset();
  output_stopped_ = 0;
}

void command_context_c::release_handle() {
  if (output_handle_ == nullptr) return;
  cmd_handle_release(output_handle_);
  output_handle_ = nullptr;
}

int command_context_c::set_output_file(int fd, bool captured, unsigned slot) {
  if (output_captured_) forget_captured_file();
  int previous = output_file_;
  output_file_ = fd;
  output_captured_ = fd >= 0 && captured ? 1 : 0;
  captured_slot_ = output_captured_ ? slot : 0;
  return previous;
}

void command_context_c::forget_captured_file() {
  fixed_string_c path;
  if (cli_captured_output_path(path, captured_slot_) == 0) unlink(path.c_str());
  cli_captured_output_release(captured_slot_);
  output_captured_ = 0;
  captured_slot_ = 0;
}

// ---- running a command ----

int command_context_c::call_command(unsigned is_server, unsigned no_reply, unsigned no_wait,
                                    msg_que_c* reply_queue) {
  component_c& component = cli_component_g;
  sender_sap_ = 0;
  msg_.get(CLI_SENDER_SAP_FIELD, &sender_sap_);
  output_sap_ = sender_sap_;
  msg_.get(CLI_ORIG_SENDER_SAP_FIELD, &output_sap_);
  const char* filter = nullptr;
  msg_.get(CLI_FILTER_NAME_FIELD, &filter);
  // Name and line are copied: the callback may change the message they lie in.
  const char* text = nullptr;
  const bool has_name = msg_.get(CLI_COMMAND_FIELD, &text) != 0;
  fixed_string_c name(has_name ? text : "");
  text = nullptr;
  const bool has_line = msg_.get(CLI_COMMAND_LINE_FIELD, &text) != 0;
  fixed_string_c line(has_line ? text : "");
  const bool streamed = filter != nullptr || component.output_hook() != nullptr;
  int result = has_name ? 0 : kNoCommand;

  int index = 0;
  if (msg_.get(CLI_COMPONENT_INDEX_FIELD, &index)) cmd_set_comp_index(index);
  output_type_ = kOutputText;
  msg_.get(CLI_OUTPUT_FORMAT_FIELD, &output_type_);
  if (filter != nullptr) open_output(filter);
  component.more_output(nullptr);
  g_tarmin_xml_sap = output_sap_;
  release_handle();
  output_handle_ = output_type_ == kOutputXml ? cmd_handle_get_xml() : cmd_handle_get_text();

  bool post_hook_due = false;
  command_c* command = has_name ? component.find_command(name.c_str()) : nullptr;
  if (!has_name) {
    component.add_trace("Failed to find command name in thecommand");
  } else if (command == nullptr) {
    component.add_trace("No command registered for command '%s'", name.c_str());
  } else if (component.call_pre_hook(this, command->hook_enabled()) != 0) {
    result = kNoCommand;
  } else {
    component.add_trace("Calling callback '%s' for '%s'", name.c_str(), line.c_str());
    result = command->callback()(cli_cdata_of(this), command->data());
    component.add_trace("Callback '%s' returned %d", name.c_str(), result);
    post_hook_due = command->hook_enabled() != 0;
  }

  msg_.set(CLI_RETURN_FIELD, result);
  msg_.set(CLI_ORIGINAL_COMMAND_FIELD, line.c_str());
  if (streamed) {
    flush_output((int)kChunkSize);
    close_output();
  } else {
    char error_string[kErrorStringMax + 1];
    size_t n = output_.length() < kErrorStringMax ? output_.length() : kErrorStringMax;
    memcpy(error_string, output_.c_str(), n);
    error_string[n] = '\0';
    msg_.set(CLI_ERROR_STRING_FIELD, error_string);
  }
  if (component.pre_hook().callback() != nullptr && post_hook_due) component.call_post_hook(this);

  if (result == CLI_EXIT_COMPONENT) {
    if (flow_traced()) cli_trace("sta: %s: client return CLI_EXIT_COMPONENT", component.name());
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "nvdb", "component returned 'exit'");
  } else if (sender_sap_ != 0 && !no_reply) {
    send_reply(result, is_server, no_wait, reply_queue, has_line ? line.c_str() : nullptr);
  }
  release_handle();
  g_tarmin_xml_sap = 0;
  return result;
}

void command_context_c::send_reply(int result, unsigned is_server, unsigned no_wait, msg_que_c* reply_queue,
                                   const char* line) {
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "nvdb", "terminate transaction\n");
  msg_que_c* own = nullptr;
  msg_que_c* queue = reply_queue;
  if (queue != nullptr) {
    queue->clear();
  } else {
    own = new (CLI_MALLOC_HEAP, CLI_MTRACK_MSGQ) msg_que_c;
    if (own == nullptr || !own->open(1, 0, nullptr)) {
      CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "openning up sender que <%s>", "reply");
    }
    queue = own;
  }
  if (queue != nullptr && queue->is_open()) {
    queue->set_destination_sap(sender_sap_);
    int rc = queue->send(&msg_, no_wait ? 0 : 1);
    if (rc != 0) {
      CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "terminate transaction failed\n");
      CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "error sending reply <%d>", rc);
      if (rc == msg_que_c::kPeerUnbound && result == kGeneralError && !is_server && line != nullptr) {
        // The requester is gone and the command failed: its line must not stay stored.
        if (cli_runtime_wiring_g.del_command_line != nullptr) {
          cli_runtime_wiring_g.del_command_line(cli_cdata_of(this), "%s", line);
        } else {
          cli_trace("sta: stored line of a failed command kept: no client layer (%s)", line);
        }
      }
    }
  }
  delete own;
  msg_.outgoing().reset();
}

// ---- output ----

int command_context_c::bind_flush_handle() {
  if (flush_handle_ >= 0) return 0;
  int handle = quix_bind(QUIX_BIND_KIND_OUTPUT, QUIX_SAP_ANY, kFlushBindAttributes, "cli_flush_output");
  if (handle < 0) return (int)(kBindFailure | ((uint32_t)errno & 0xfffu));
  flush_handle_ = handle;
  return 0;
}

void command_context_c::stop_output() {
  output_stopped_ = 1;
  output_.clear();
}

int command_context_c::flush_output(int threshold) {
  if (output_stopped_) {
    output_.clear();
    return 0;
  }
  int rc = bind_flush_handle();
  if (rc != 0) return rc;
  if (output_file_ >= 0) return flush_to_file();
  if (output_type_ == kOutputXml) return flush_xml();
  return flush_text(threshold > 0 ? (unsigned)threshold : 0);
}

int command_context_c::flush_to_file() {
  const bool written = write_all(output_file_, output_.c_str(), output_.length());
  const bool broken_pipe = !written && errno == EPIPE;
  output_.clear();
  if (broken_pipe) close_output();
  return written ? 1 : 0;
}

int command_context_c::flush_xml() {
  const quix_addr_s to = {QUIX_NODE_LOCAL, output_sap_};
  cmd_prt_send_to(output_handle_, &to);
  quix_sap_info_s info;
  int retries = 0;
  int lookup;
  while ((lookup = get_quix_dest_sap_info(&info)) == 0 && info.pending > kXmlPendingMax && retries < kXmlRetries) {
    pause_ms(kRetryPauseMs);
    ++retries;
  }
  int code = 0;
  if (msg_.get(CLI_RETURN_FIELD, &code) && code != 0 && output_.length() != 0) {
    char text[kNokTextMax];
    snprintf(text, sizeof text, "%.*s [error code = %d]", (int)output_.length(), output_.c_str(), code);
    cmd_send_nok_to_addr(output_handle_, &to, flush_handle_, code, text);
    output_.clear();
  }
  if (retries >= kXmlRetries || lookup != 0) {
    CLI_FLOW_TRACE(CLI_DEBUG_QUEUE, CLI_FLOW_LEVEL_FAIL, "", "Stopped command retry:%d, ret_sap_info:%d\n", retries,
                   lookup);
    syslog_write(LOG_CRIT, "Stopped command retry:%d, ret_sap_info:%d\n", retries, lookup);
    stop_output();
    return 0;
  }
  return 1;
}

int command_context_c::flush_text(unsigned threshold) {
  const unsigned length = output_.length();
  if (length == 0 || length < threshold) return 1;
  char* text = output_;
  const quix_addr_s to = {QUIX_NODE_LOCAL, output_sap_};
  const uint32_t cookie = 1;
  for (unsigned offset = 0; offset < length;) {
    const unsigned n = length - offset < kChunkSize ? length - offset : kChunkSize;
    const char saved = text[offset + n];
    text[offset + n] = '\0';
    int rc;
    for (;;) {
      rc = cmd_prt_raw_extended(output_handle_, text + offset, &to, flush_handle_);
      memset(&g_sap_info, 0, sizeof g_sap_info);
      g_sap_info.sap = output_sap_;
      g_sap_info.version = 1;
      g_sap_info.device_context = (uint8_t)(sysmgr_plexa_get() - 1);
      if (rc == 0) {
        rc = cmd_prt_send_cookie_to_extended(output_handle_, 0, 0, &to, &cookie, flush_handle_,
                                             cmd_prt_receive_resp);
      }
      if (rc == 0 || rc == CMD_PRT_STOPPED || errno != EBUSY) break;
      pause_ms(kRetryPauseMs);
    }
    text[offset + n] = saved;
    if (rc != 0) {
      stop_output();
      return 0;
    }
    offset += n;
  }
  // The storage stays for the next chunks of a command that streams; the end of the command releases it.
  output_.clear();
  return 1;
}

void command_context_c::close_output_file(bool keep_text) {
  const int fd = output_file_;
  const bool captured = output_captured_ != 0;
  // The read-back below flushes into the output again, which must not go to the file.
  output_file_ = -1;
  fixed_string_c path;
  if (captured && cli_captured_output_path(path, captured_slot_) != 0) path = "";
  if (captured && keep_text && !output_stopped_) {
    // What was printed since the last flush belongs after what the file holds, so it goes into the file first;
    // then the file is read back through the descriptor it was written to (no path is opened a second time).
    write_all(fd, output_.c_str(), output_.length());
    output_.reset();
    if (lseek(fd, 0, SEEK_SET) != 0) {
      syslog_write(LOG_CRIT, "cant open %s", path.c_str());
    } else {
      filter_captured(fd);
    }
  }
  close(fd);
  if (captured) forget_captured_file();
}

void command_context_c::filter_captured(int fd) {
  block_writer out(*this);
  char run[kMinimumRun];
  unsigned run_length = 0;
  char block[kReadBlock - 1];
  for (;;) {
    tsp_before_yield();
    ssize_t n = read(fd, block, sizeof block);
    tsp_after_yield();
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char c = (unsigned char)block[i];
      if (!printable(c)) {
        if (run_length >= kMinimumRun) out.put("\n", 1);
        run_length = 0;
      } else if (run_length >= kMinimumRun) {
        out.put(&block[i], 1);
      } else {
        // A run is written once it is long enough to be kept; until then it waits in `run`.
        run[run_length++] = (char)c;
        if (run_length == kMinimumRun) out.put(run, kMinimumRun);
      }
    }
    // Long captured output goes on in paged chunks instead of piling up here.
    out.flush();
    if (output_.length() >= kChunkSize) flush_output((int)kChunkSize);
    if (output_stopped_) return;
  }
  if (run_length >= kMinimumRun) out.put("\n", 1);
  out.flush();
}

void command_context_c::close_output() {
  if (flow_traced()) {
    cli_trace("sta: %s: closing output %d", "close_output", (int)output_file_);
    CLI_FLOW_TRACE(CLI_DEBUG_FLOW, CLI_FLOW_LEVEL_INFO, "", "closing output %d", (int)output_file_);
  }
  if (output_file_ >= 0) close_output_file(true);
  if (output_stopped_) {
    // The receiver wants no more of this command.
    output_.reset();
    return;
  }
  const quix_addr_s to = {QUIX_NODE_LOCAL, output_sap_};
  if (output_type_ == kOutputXml) {
    cmd_prt_send_to(output_handle_, &to);
    return;
  }
  if (output_.length() == 0) return;
  for (;;) {
    int rc = cmd_prt_raw(output_handle_, output_.c_str(), &to);
    if (rc == 0) rc = cmd_prt_send_to(output_handle_, &to);
    if (rc != 0 && errno == EBUSY) {
      pause_ms(kRetryPauseMs);
      continue;
    }
    break;
  }
  output_.reset();
}

int command_context_c::open_output(const char*) { return 1; }

void command_context_c::output_error(const char* text) {
  msg_que_c queue;
  const char* filter = nullptr;
  msg_.get(CLI_FILTER_NAME_FIELD, &filter);
  if (filter != nullptr) open_output(filter);
  output_ += text != nullptr ? text : "";
  msg_.set(CLI_RETURN_FIELD, kGeneralError);
  if (filter != nullptr) {
    flush_output((int)kChunkSize);
    close_output();
  }
  if (output_sap_ == 0) return;
  queue.set_destination_sap(output_sap_);
  if (!queue.open(1, 0, nullptr)) {
    cli_trace("mq:  error openning up sender que %s", "output_error");
  } else if (queue.send(&msg_, 0) != 0) {
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "error sending reply %s", "output_error");
  }
  msg_.outgoing().reset();
  queue.close();
}

void command_context_c::reply_exiting() {
  if (sender_sap_ == 0) return;
  msg_c reply;
  reply.set(CLI_RETURN_FIELD, CLI_EXIT_COMPONENT);
  msg_que_c queue;
  queue.set_destination_sap(sender_sap_);
  if (!queue.open(1, 0, nullptr)) {
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "error openning sender que <%d>", (int)sender_sap_);
    return;
  }
  if (queue.send(&reply, 0) != 0) {
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "error sending reply <%d>", (int)sender_sap_);
  }
}

int command_context_c::get_quix_dest_sap_info(quix_sap_info_s* info) {
  memset(info, 0, sizeof *info);
  if (output_sap_ == 0) return 0;
  info->sap = output_sap_;
  info->version = 1;
  info->device_context = (uint8_t)(sysmgr_plexa_get() - 1);
  return quix_sap_info_get_for_sap(flush_handle_, info);
}
