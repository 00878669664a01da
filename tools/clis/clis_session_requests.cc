// The requests that act on the server's sessions and configuration as a whole: the running configuration
// written into a file, configuration-file locks, the end of a terminal session, saved debug lines, inheritance
// attributes of modes, restart requests, and the acknowledgement of a batch whose sender is gone.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cli_common/cli_args.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/cli_trace.h"
#include "tools/clis/clis_requests.h"

namespace {

// Writes `text` into the file `path`, which must be an empty regular file of this user with one name (the
// file a component made for the answer): the server never follows a link, makes a file, or writes over one
// that holds something. 0, -24 when it cannot be opened, -6 when it is no such file, -500 when the write fails.
int write_answer_file(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    cli_trace("dxc: running configuration not written to '%s': %s", path.c_str(), strerror(errno));
    return CLI_ERR_FILE_NOT_FOUND;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 || st.st_size != 0) {
    cli_trace("dxc: running configuration not written to '%s': not an empty file of this user", path.c_str());
    ::close(fd);
    return CLI_ERR_INVALID_ARG;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == text.size();
  if (::close(fd) != 0) ok = false;
  if (!ok) cli_trace("dxc: running configuration to '%s' cut short: %s", path.c_str(), strerror(errno));
  return ok ? 0 : CLI_ERR_GENERAL;
}

int write_running(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string file = clis_text(m, CLI_FILENAME_FIELD);
  if (file.empty()) return CLI_ERR_INVALID_ARG;
  clis_running_options_s options;
  options.fq = clis_int(m, CLI_FQ_COMMAND_FIELD) == 1;
  options.suppressed = clis_int(m, "suppressed") == 1;
  if (clis_int(m, "local") == 1) {
    options.within = clis_line_key(clis_fq_elements(clis_text(m, CLI_FQ_PARENT_FIELD).c_str()));
  }
  return write_answer_file(file, clis_state_of(data)->config->running(options));
}

int lock_file(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  clis_lock_s l;
  l.file = clis_text(m, CLI_SESSION_FILENAME_FIELD);
  l.tty = clis_text(m, CLI_SESSION_TTY_FIELD);
  l.component = clis_text(m, CLI_SESSION_COMPONENT_FIELD);
  l.user = clis_text(m, CLI_SESSION_USERNAME_FIELD);
  l.pid = clis_uint(m, CLI_EPID_FIELD);
  if (l.file.empty() || l.pid == 0) return CLI_ERR_INVALID_ARG;
  clis_lock_s holder;
  if (clis_state_of(data)->sessions->lock(l, &holder)) return 0;
  // The refusal names the holder.
  m->set(CLI_SESSION_USERNAME_FIELD, holder.user.empty() ? "none" : holder.user.c_str());
  m->set(CLI_SESSION_TTY_FIELD, holder.tty.c_str());
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "clis", "lock of %s for %s refused: %s on %s holds it",
                 l.file.c_str(), l.tty.c_str(), holder.user.c_str(), holder.tty.c_str());
  return CLI_ERR_GENERAL;
}

int unlock_file(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string file = clis_text(m, CLI_SESSION_FILENAME_FIELD), tty = clis_text(m, CLI_SESSION_TTY_FIELD);
  int rc = clis_state_of(data)->sessions->unlock(file, tty, clis_uint(m, CLI_EPID_FIELD));
  if (rc != 0) cli_trace("dxc: unlock of '%s' from %s refused: %d", file.c_str(), tty.c_str(), rc);
  return rc;
}

int terminate_session(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string tty = clis_text(m, CLI_SESSION_TTY_FIELD);
  if (tty.empty() || !clis_state_of(data)->sessions->end(tty)) {
    cli_trace("dxc: no session on terminal '%s' to end", tty.c_str());
    return CLI_ERR_INVALID_ARG;
  }
  return 0;
}

// "_cli_save_debug_command": kept for the component whose command the line is, which asks for its debug lines
// back when it starts again ("_cli_send_my_debug_command").
int save_debug(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  clis_state_s* state = clis_state_of(data);
  clis_debug_line_s d;
  d.line = clis_text(m, CLI_COMMAND_LINE_FIELD);
  d.tty = clis_text(m, CLI_TTY_NAME_FIELD);
  if (d.line.empty()) return CLI_ERR_INVALID_ARG;
  {
    std::lock_guard<std::mutex> g(*state->grammar_lock);
    parser_c parser(*state->grammar);
    const grammar_mode_s* root = state->grammar->root();
    parse_result_s r = root ? parser.parse(root->name, d.line, true) : parse_result_s();
    if (r.code == CLI_PARSE_OK && r.command) d.component = r.command->component;
  }
  if (d.component.empty()) cli_trace("dxc: saved debug line '%s' belongs to no component's grammar", d.line.c_str());
  state->registry->save_debug(d);
  return 0;
}

int set_inherit(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string mode = clis_line_key(clis_fq_elements(clis_text(m, CLI_FQ_PARENT_FIELD).c_str()));
  return clis_state_of(data)->config->set_inherit(mode, clis_int(m, CLI_INHERIT_FIELD),
                                                  clis_int(m, CLI_INHERIT_PROPAGATE_FIELD));
}

// "_cli_restart_me_cmd": this server starts no processes, so it cannot restart one.
int restart_me(_cli_data_t* cdata, void*) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string who;
  for (unsigned i = 0; i < m->incoming().count(); ++i) {
    const tlv_c* t = m->incoming()[i];
    if (t && t->type() == TLV_TYPE_STRING && t->label()[0] != '_')
      who += (who.empty() ? "" : " ") + std::string(t->label());
  }
  cli_trace("dxc: restart of '%s' asked for, but this server starts no processes", who.c_str());
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "clis", "restart of '%s' not carried out", who.c_str());
  return CLI_ERR_SPAWN;
}

// An acknowledgement that reached the server because the batch's sender was gone (the library sends it here
// when a command of the batch failed): its failures are traced. It arrives undecoded and without a command
// name, so this handler serves the empty name; anything else of that name is no request.
int orphan_ack(_cli_data_t* cdata, void*) {
  msg_c* m = cli_cdata_to_msg(cdata);
  if (!m->is_batched() || !m->is_batch_ack() || m->batch_payload() == nullptr || m->batch_length() <= 0) {
    cli_trace("dxc: a request without a command name %s", "");
    return CLI_ERR_COMMAND_NOT_FOUND;
  }
  tlv_ptrs_c acks;
  int n = acks.deserialize(static_cast<const char*>(m->batch_payload()), m->batch_length());
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    const tlv_c* item = acks[i];
    tlv_ptrs_c reply;
    int code = 0;
    if (item == nullptr || item->type() != TLV_TYPE_BATCH ||
        reply.deserialize(static_cast<const char*>(item->get()), static_cast<int>(item->length())) < 0 ||
        !reply.get_integer(CLI_RETURN_FIELD, &code) || code >= 0) {
      continue;
    }
    const char* line = nullptr;
    reply.get_string(CLI_COMMAND_LINE_FIELD, &line);
    cli_trace("dxc: batch of a gone sender: '%s' failed with %d", line ? line : "", code);
    ++failed;
  }
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "clis",
                 "acknowledgement of %d commands for a gone sender, %d failed", n, failed);
  return 0;
}

const clis_handler_s kHandlers[] = {
    {CLI_WRITE_RUNNING_COMMAND, write_running}, {CLI_LOCK_CONFIG_FILE_CMD, lock_file},
    {CLI_UNLOCK_CONFIG_FILE_CMD, unlock_file},  {CLI_TERMINATE_SESSION_CMD, terminate_session},
    {CLI_SAVE_DEBUG_COMMAND, save_debug},       {CLI_SET_INHERIT_ATTRIBUTE_CMD, set_inherit},
    {CLI_RESTART_ME_CMD, restart_me},           {"", orphan_ack},
};

}  // namespace

int clis_register_session_requests(clis_state_s* state) {
  return clis_register_handlers(kHandlers, sizeof kHandlers / sizeof kHandlers[0], state);
}
