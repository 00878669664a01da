// The platform's show request: its form and the decision a receiving process takes on it.
#include "platform/cmd/cmd_show.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/hevel/hevel.h"

namespace {

// Threads of this process (entries of /proc/self/task); 0 when it cannot be read.
int thread_count() {
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return 0;
  int n = 0;
  while (struct dirent* e = readdir(d)) {
    // Thread entries have numeric names, so this leaves out only "." and "..".
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n;
}

void record_status(const cmd_show_request_s& req) {
  char text[160];
  // One byte longer than the field: a received text may fill all its bytes without a NUL, and the
  // copy must still end for %s.
  char who[sizeof req.text + 1];
  memcpy(who, req.text, sizeof req.text);
  who[sizeof req.text] = '\0';
  int n = snprintf(text, sizeof text, "show: pid %d, %d threads (asked by %s)", (int)getpid(), thread_count(),
                   who[0] != '\0' ? who : "?");
  if (n < 0) return;
  // snprintf returns the length the whole text would have had, so a result of 160 or more is cut
  // to 159, the characters actually stored; the event then adds one for the NUL.
  unsigned length = (unsigned)n < sizeof text ? (unsigned)n : (unsigned)sizeof text - 1;
  if (hevel_hist_event_subtype_check(CMD_SHOW_TRACE_EVENT, 0) == 0) {
    hevel_hist_event(CMD_SHOW_TRACE_EVENT, length + 1, text);
  }
}

}  // namespace

extern "C" {

int cmd_show_request_init(cmd_show_request_s* req, int kind, int32_t target_pid, const char* text) {
  if (req == nullptr) return -1;
  // Zeroing first leaves the reserved word 0 and the text's last byte NUL, which the strncpy below
  // relies on because it writes at most 47 bytes.
  memset(req, 0, sizeof *req);
  req->magic = CMD_SHOW_MAGIC;
  req->version = CMD_SHOW_VERSION;
  req->kind = (uint16_t)kind;
  req->target_pid = target_pid;
  if (text != nullptr) strncpy(req->text, text, sizeof req->text - 1);
  return 0;
}

int cmd_do_tarmin_show(quix_msg_ref_s* ref) {
  const void* payload = quix_payload_get(ref);
  if (ref == nullptr || quix_opc_get(ref) < 0) return CMD_SHOW_ERROR;
  cmd_show_request_s req;
  // Only a payload of exactly the record's size is copied, so the fields read below are all
  // present.
  if (payload == nullptr || quix_payload_size(ref) != (int)sizeof req) return CMD_SHOW_IGNORED;
  memcpy(&req, payload, sizeof req);
  if (req.magic != CMD_SHOW_MAGIC || req.version != CMD_SHOW_VERSION) return CMD_SHOW_IGNORED;
  if (req.target_pid != 0 && req.target_pid != (int32_t)getpid()) return CMD_SHOW_IGNORED;
  switch (req.kind) {
    case CMD_SHOW_PING:
      return CMD_SHOW_ANSWER_ONE;
    case CMD_SHOW_STATUS:
      // The status is recorded before the decision is returned, so an answer sent on that decision
      // follows the record.
      record_status(req);
      return CMD_SHOW_ANSWER_ZERO;
    case CMD_SHOW_CANCEL:
      return CMD_SHOW_CANCELLED;
    default:
      return CMD_SHOW_IGNORED;
  }
}

}  // extern "C"
