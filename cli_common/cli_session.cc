// Sessions, locks, the running configuration, restart and debug save: each one request to the CLI server, its
// fields in the order of its table in cli_session.h.
//
// The running configuration's temporary file belongs to this call until the request succeeded: on every
// failure it is removed again, so that no empty file is left behind.
#include "cli_common/cli_session.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "cli_common/cli_args.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_query.h"
#include "cli_common/cli_result.h"
#include "cli_common/internal/cli_request.h"
#include "platform/str/str_util.h"

namespace {

// Labels of the running-configuration request that are not message fields of their own.
const char kSuppressedLabel[] = "suppressed";
const char kLocalLabel[] = "local";

unsigned process_id() { return (unsigned)getpid(); }

// The base name of the terminal on `fd`, or "unknown" when it is none.
void terminal_of(int fd, fixed_string_c& out) {
  char path[256];
  if (ttyname_r(fd, path, sizeof path) == 0) {
    out = str_basename(path);
  } else {
    out = "unknown";
  }
}

bool starts_with(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

}  // namespace

int cli_get_running_config(fixed_string_c& file, const char* fq_parent, unsigned int fq, unsigned int suppressed) {
  char name[CLI_TMPNAM_SIZE];
  if (cli_tmpnam(name) == nullptr) return CLI_ERR_FILE_NOT_FOUND;
  cli_request_c req(CLI_WRITE_RUNNING_COMMAND);
  req.add(CLI_FILENAME_FIELD, name)
      .add_if(fq != 0, CLI_FQ_COMMAND_FIELD, 1)
      .add_if(suppressed != 0, kSuppressedLabel, 1)
      .add_if(fq_parent != nullptr, CLI_FQ_PARENT_FIELD, fq_parent)
      .add_if(fq_parent != nullptr, kLocalLabel, 1);
  int rc = req.send_clis(cli_request_c::kWait);
  // A request that timed out counts as sent; but then the server has not said that it wrote the file.
  if (rc == CLI_OK && !req.answered()) rc = CLI_ERR_TIMED_OUT;
  if (rc == CLI_OK) {
    file = name;
  } else {
    unlink(name);
  }
  return rc;
}

int cli_lock_config_file(const char* file, const char* user, fixed_string_c& holder_user,
                         fixed_string_c& holder_tty) {
  fixed_string_c tty, fullname;
  terminal_of(STDOUT_FILENO, tty);
  cli_component_g.get_fullname(fullname);
  cli_request_c req(CLI_LOCK_CONFIG_FILE_CMD);
  req.set(CLI_SESSION_FILENAME_FIELD, file)
      .add(CLI_SESSION_TTY_FIELD, tty.c_str())
      .add(CLI_SESSION_COMPONENT_FIELD, fullname.c_str())
      .add(CLI_SESSION_USERNAME_FIELD, user)
      .set(CLI_EPID_FIELD, process_id());
  if (req.send_clis(cli_request_c::kWait) == CLI_OK && req.answered()) return 1;
  holder_user = req.answer_text(CLI_SESSION_USERNAME_FIELD, "none");
  holder_tty = req.answer_text(CLI_SESSION_TTY_FIELD, "");
  return 0;
}

extern "C" int cli_get_rc_suppressed(char* file) {
  if (file == nullptr) return CLI_ERR_INVALID_ARG;
  file[0] = '\0';
  fixed_string_c name;
  int rc = cli_get_running_config(name, nullptr, 0, 1);
  if (rc == CLI_OK) snprintf(file, CLI_RC_FILE_NAME_MAX, "%s", name.c_str());
  return rc;
}

extern "C" int cli_unlock_config_file(const char* file) {
  fixed_string_c tty;
  terminal_of(STDIN_FILENO, tty);
  cli_request_c req(CLI_UNLOCK_CONFIG_FILE_CMD);
  req.set(CLI_SESSION_FILENAME_FIELD, file).add(CLI_SESSION_TTY_FIELD, tty.c_str()).set(CLI_EPID_FIELD, process_id());
  req.send_clis(cli_request_c::kNoWait);
  return 1;
}

extern "C" int cli_terminate_session(const char* tty) {
  cli_request_c req(CLI_TERMINATE_SESSION_CMD);
  req.set(CLI_SESSION_TTY_FIELD, tty);
  return req.send_clis(cli_request_c::kWait) == CLI_OK && req.answered() ? 1 : 0;
}

extern "C" void cli_save_debug_cmd(const char* line, const char* tty) {
  cli_request_c req(CLI_SAVE_DEBUG_COMMAND);
  req.add(CLI_COMMAND_LINE_FIELD, line).add_if(tty != nullptr, CLI_TTY_NAME_FIELD, tty);
  req.send_clis(cli_request_c::kNoWait);
}

extern "C" int cli_set_inherit_attribute(_cli_data_t* cdata, int inherit, int propagate) {
  msg_c* msg = cli_cdata_to_msg(cdata);
  if (msg == nullptr) return 0;
  fixed_string_c mode;
  const char* parent = nullptr;
  const char* fq = nullptr;
  if (msg->get(CLI_FQ_PARENT_FIELD, &parent)) {
    mode = parent;
  } else if (msg->get(CLI_FQ_COMMAND_FIELD, &fq)) {
    fixed_string_c command;
    if (!cli_fq_split(fq, mode, command)) return 0;
  } else {
    return 0;
  }
  const char* below = cli_fq_get_conf(mode.c_str());
  cli_request_c req(CLI_SET_INHERIT_ATTRIBUTE_CMD);
  req.add(CLI_FQ_PARENT_FIELD, below).add(CLI_INHERIT_FIELD, inherit).add(CLI_INHERIT_PROPAGATE_FIELD, propagate);
  cli_component_g.add_trace("Updating inherit mode for '%s' (len %d) %s (%s)", below, (int)strlen(below),
                            inherit ? "yes" : "no", propagate ? "progogate" : "no propogate");
  req.send_clis(cli_request_c::kNoWait);
  return 1;
}

extern "C" int cli_restart_me(void) {
  component_c& c = cli_component_g;
  const char* name = c.name();
  const char* tag = c.tag();
  c.add_trace("Restarting %s", name);
  cli_request_c req(CLI_RESTART_ME_CMD);
  if (starts_with(name, "isis_lumet")) {
    req.set("lumet", "lumet").set("domain", "domain");
  } else {
    req.set(name, name);
    const char* tag_label = starts_with(name, "bgp")     ? "<as>"
                            : starts_with(name, "eigrp") ? "<eigrp-ptag>"
                            : tag[0] != '\0'             ? "<tag>"
                                                         : nullptr;
    req.set_if(tag_label != nullptr, tag_label, tag);
  }
  if (!req.complete()) return CLI_ERR_FIELD;
  req.send_clis(cli_request_c::kNoWait);
  return CLI_OK;
}
