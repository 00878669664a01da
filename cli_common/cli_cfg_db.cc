// Configuration command-line records: the request builders (one request each, fields in the order of their
// table in cli_cfg_db.h), the command-side wrappers that build fq commands from the running command, the
// existence tests answered from the component's shared database, and the wait until that database is
// populated.
//
// The SDB walks keep one record in memory at a time and end their iterator on every way out.
#include "cli_common/cli_cfg_db.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "cli_common/cli_args.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_query.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_sdb_key.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_request.h"
#include "platform/sdb/sdb.h"
#include "platform/sysmgr/syserr.h"
#include "platform/tsp/tsp.h"

namespace {

// Pause between two probes of the readiness wait.
const useconds_t kProbePauseUs = 100000;

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// ---- the running command ----

// What the wrappers take from the running command's message.
struct running_command {
  msg_c* msg;
  const char* dest;      // CLI_ALTERNATE_NV_DB_FIELD, or "clis"
  unsigned interactive;  // the command came from a terminal
};

// The running command of `cdata`; false (traced with the operation's name) for a handle without a message.
bool running(_cli_data_t* cdata, const char* op, running_command* out) {
  out->msg = cli_cdata_to_msg(cdata);
  if (out->msg == nullptr) {
    cli_trace("api: Invalid cdata %s", op);
    return false;
  }
  out->dest = "clis";
  out->msg->get(CLI_ALTERNATE_NV_DB_FIELD, &out->dest);
  out->interactive = cli_is_interactive(cdata) ? 1 : 0;
  return true;
}

// The command text formatted from `fmt`; false (traced) for a null format or when it cannot be formatted.
bool format_text(const char* op, fixed_string_c& text, const char* fmt, va_list ap) {
  if (fmt == nullptr || !text.vformat(fmt, ap)) {
    cli_trace("api: Invalid arg %s", op);
    return false;
  }
  return true;
}

// How a wrapper forms the fq command of a command text: relative to the running command's mode (add or
// delete form), or under a VRF's mode.
enum fq_form { kAddForm, kDeleteForm, kVrfForm };

// The fq command of `text` for the running command: relative to its mode (add: configuration mode when it
// names none; delete: nothing without a mode), or an fq command already (add: put under configuration mode;
// delete: unchanged). False (traced) when no request is to be made.
bool running_fq(const running_command& rc, fq_form form, const char* op, const char* text, fixed_string_c& fq) {
  if (!cli_fq_is_multi(text)) {
    const char* parent = nullptr;
    rc.msg->get(CLI_FQ_PARENT_FIELD, &parent);
    if (form == kAddForm) {
      if (parent == nullptr) parent = CLI_FQ_CONF_PREFIX;
    } else {
      if (parent == nullptr) {
        cli_trace("dxc: Missing CLI_FQ_PARENT_FIELD %s", op);
        return false;
      }
      parent = cli_fq_get_conf(parent);
    }
    if (cli_fq_append_cmd(parent, text, fq) == nullptr) {
      cli_trace("dxc: Couldn't build the fq command of %s", op);
      return false;
    }
    return true;
  }
  if (form == kDeleteForm) {
    fq = text;
    return true;
  }
  if (cli_fq_is_single(text)) return fq.format("%s%s", CLI_FQ_CONF_PREFIX, text) != 0;
  fixed_string_c single;
  if (!cli_fq_mult_to_single(text, single)) {
    cli_trace("dxc: Couldn't build the fq command of %s", op);
    return false;
  }
  return fq.format("%s%s", CLI_FQ_CONF_PREFIX, single.c_str()) != 0;
}

// The fq command of `text` under "vrf context <vrf>" (configuration mode itself for "default").
bool vrf_fq(const char* vrf, const char* text, fixed_string_c& fq) {
  fixed_string_c mode_cmd, mode;
  if (vrf != nullptr && strcmp(vrf, "default") != 0) mode_cmd.format("vrf context %s", vrf);
  return cli_fq_append_cmd(CLI_FQ_CONF_PREFIX, mode_cmd.c_str(), mode) != nullptr &&
         cli_fq_append_cmd(mode.c_str(), text, fq) != nullptr;
}

// The running command of `cdata` and the fq command of the text formatted from `fmt` (under `vrf` for the VRF
// form); false (traced) when no request is to be made.
bool wrapper_fq(_cli_data_t* cdata, const char* op, fq_form form, const char* vrf, const char* fmt, va_list ap,
                running_command* rc, fixed_string_c& fq) {
  fixed_string_c text;
  if (!running(cdata, op, rc) || !format_text(op, text, fmt, ap)) return false;
  return form == kVrfForm ? vrf_fq(vrf, text.c_str(), fq) : running_fq(*rc, form, op, text.c_str(), fq);
}

// ---- the shared database ----

// The fq command text with its leading element markers and blanks skipped.
const char* fq_body(const char* fq) {
  while (*fq == FQ_ELEMENT_MARKER || *fq == ' ') ++fq;
  return fq;
}

// True when the record `data` stores the fq command `wanted` (both compared without leading markers and blanks).
bool record_has_fq(const ruv_datum_& data, const char* wanted) {
  tlv_ptrs_c record;
  if (record.deserialize((const char*)data.ptr, data.length) < 0) return false;
  const void* args_bytes = nullptr;
  int args_length = 0;
  if (!record.get(TLV_TYPE_DATA, CLI_ARGS_FIELD, &args_bytes, &args_length)) return false;
  tlv_ptrs_c args;
  if (args.deserialize((const char*)args_bytes, args_length) < 0) return false;
  const char* fq = nullptr;
  return args.get_string(CLI_FQ_COMMAND_FIELD, &fq) && strcmp(fq_body(fq), fq_body(wanted)) == 0;
}

// What an existence walk compares each record by.
enum exists_form { kLineForm, kNameForm };

// The existence walk over the component's records, from the pattern of its identifier and tag. Line form: 1
// when a record stores the fq command `wanted`. Name form: with `count` 0, 1 when a record's key has the
// command name `wanted`; with `count` non-zero, the number of such records. The first record that does not
// match the pattern ends the walk before it is compared: it is another component's (the next one in key
// order), and its lines are not this component's configuration.
int sdb_exists(exists_form form, const char* wanted, int count) {
  component_c& c = cli_component_g;
  const char* where = form == kLineForm ? "cli_sdb_exists_command_line" : "cli_sdb_exists_command_name";
  cli_sdb_key_c pattern((int)c.uuid(), c.tag());
  cli_sdb_wait_populated();
  char buf[cli_sdb_key_c::kBufferSize];
  ruv_datum_ start;
  if (pattern.get_sdb_key(&start, buf, sizeof buf) < 0) return 0;
  sdb_iterator_s it = {};
  int rc = sdb_iterator_init(&it, c.config_uri(), &start, SDB_ITER_AT_KEY);
  if (rc != 0) {
    c.add_trace("Couldn't init iterator, %d(%s)in %s", rc, syserr2str((uint32_t)rc), where);
    return 0;
  }
  int found = 0;
  ruv_datum_ key, data;
  for (rc = sdb_getkey(&it, &key, &data); rc == 0; rc = sdb_getnext(&it, &key, &data)) {
    cli_sdb_key_c record;
    const bool parsed = record.set_cli_sdb_key(&key) != 0;
    if (!(pattern == record)) {
      c.add_trace("No more cmds to look at in this mode.(%s)", wanted);
      sdb_iterator_done(&it);
      return found;
    }
    if (form == kLineForm) {
      if (record_has_fq(data, wanted)) {
        c.add_trace("cli_exists_command_line: %s, found", wanted);
        sdb_iterator_done(&it);
        return 1;
      }
    } else if (parsed && strcmp(record.command(), wanted) == 0) {
      if (count == 0) {
        sdb_iterator_done(&it);
        return 1;
      }
      ++found;
    }
  }
  if (rc != SDB_END_OF_RECORDS) c.add_trace("Error %d(%s)", rc, syserr2str((uint32_t)rc));
  sdb_iterator_done(&it);
  return found;
}

// One look at the first record of the component's SDB: populated when it holds CLI_SDB_READY_FIELD = 0.
bool sdb_populated_now(component_c& c) {
  sdb_iterator_s it = {};
  int rc = sdb_iterator_init(&it, c.config_uri(), nullptr, SDB_ITER_FIRST);
  if (rc != 0) {
    c.add_trace("SDB is not open %d(%s)", rc, syserr2str((uint32_t)rc));
    return false;
  }
  bool populated = false;
  ruv_datum_ key, data;
  if (sdb_getkey(&it, &key, &data) == 0) {
    tlv_ptrs_c record;
    int ready = 1;
    populated = record.deserialize((const char*)data.ptr, data.length) >= 0 &&
                record.get_integer(CLI_SDB_READY_FIELD, &ready) && ready == 0;
  }
  sdb_iterator_done(&it);
  return populated;
}

}  // namespace

// ---- request builders ----

extern "C" void cli_db_add_command_line(const char* dest, const char* fq_cmd, const char* comment,
                                        unsigned int interactive) {
  if (fq_cmd == nullptr) {
    cli_trace("api: fq_cmd was null %s", __func__);
    return;
  }
  const char* fq = cli_fq_get_conf(fq_cmd);
  cli_request_c req(CLI_DB_ADD_COMMAND);
  req.add(CLI_FQ_COMMAND_FIELD, fq)
      .add_if(comment != nullptr, CLI_COMMENT_FIELD, comment)
      .add(CLI_IS_INTERACTIVE_FIELD, (int)interactive);
  if (req.send(dest, cli_request_c::kNoWait) != CLI_OK) cli_trace("ser: Failed to add command: %s", fq);
}

extern "C" void cli_db_del_command_line(const char* dest, const char* fq_cmd, unsigned int interactive) {
  if (fq_cmd == nullptr) {
    cli_trace("api: fq_cmd was null %s", __func__);
    return;
  }
  cli_request_c req(CLI_DB_DEL_COMMAND_LINE);
  req.add(CLI_FQ_COMMAND_FIELD, fq_cmd).add(CLI_IS_INTERACTIVE_FIELD, (int)interactive);
  if (req.send(dest, cli_request_c::kNoWait) != CLI_OK) cli_trace("ser: Failed to delete command: %s", fq_cmd);
}

extern "C" void cli_db_set_command_line(const char* dest, const char* command_line, const char* fq_cmd) {
  cli_request_c req(CLI_DB_SET_COMMAND_LINE);
  req.add(CLI_FQ_COMMAND_FIELD, fq_cmd).add(CLI_COMMAND_LINE_FIELD, command_line);
  if (req.send(dest, cli_request_c::kNoWait) != CLI_OK) {
    cli_trace("ser: Failed to set command: %s", text_or_empty(command_line));
  }
}

extern "C" void cli_db_handle_command_line(const char* dest, const char* fq_cmd, const char* comment,
                                           unsigned int crypt) {
  if (fq_cmd == nullptr) {
    cli_trace("api: fq_cmd was null %s", __func__);
    return;
  }
  cli_request_c req(CLI_DB_HANDLE_COMMAND);
  req.add(CLI_FQ_COMMAND_FIELD, fq_cmd).add(CLI_COMMENT_FIELD, comment).add(CLI_COMMAND_CRYPT_FIELD, (int)crypt);
  if (req.send(dest, cli_request_c::kNoWait) != CLI_OK) cli_trace("ser: Failed to handle command: %s", fq_cmd);
}

extern "C" void cli_db_del_command_name(const char* dest, const char* fq_parent, const char* cmd_name,
                                        const char* key, const char* key_value, unsigned int interactive) {
  if (fq_parent == nullptr) {
    cli_trace("api: fq_parent was null %s", __func__);
    return;
  }
  if (cmd_name == nullptr) {
    cli_trace("api: cmd_name was null %s", __func__);
    return;
  }
  cli_request_c req(CLI_DB_DEL_COMMAND_NAME);
  req.add(CLI_FQ_PARENT_FIELD, cli_fq_get_conf(fq_parent))
      .add(CLI_COMMAND_NAME_FIELD, cmd_name)
      .add_if(key != nullptr, CLI_KEY_FIELD, key)
      .add_if(key != nullptr, CLI_KEY_VALUE_FIELD, key_value)
      .add(CLI_IS_INTERACTIVE_FIELD, (int)interactive);
  if (req.send(dest, cli_request_c::kNoWait) != CLI_OK) {
    cli_trace("ser: Failed to delete command by name: %s", cmd_name);
  }
}

extern "C" int cli_db_dispatch_negate_commands(const char* dest, const char* fq_cmd, const char* mode,
                                               unsigned int negate_all) {
  if (fq_cmd == nullptr) {
    cli_trace("api: fq_cmd was null %s", __func__);
    return CLI_ERR_GENERAL;
  }
  cli_request_c req(CLI_DB_DISPATCH_NEGATE_COMMANDS);
  req.add(CLI_FQ_COMMAND_FIELD, fq_cmd).add(CLI_MODE_FIELD, mode).add(CLI_NEGATE_ALL_FIELD, (int)negate_all);
  return req.send(dest, cli_request_c::kNoWait);
}

extern "C" int cli_db_exists_command_line(const char* dest, const char* fq_cmd) {
  if (fq_cmd == nullptr) {
    cli_trace("api: fq_cmd was null %s", __func__);
    return 0;
  }
  if (cli_component_g.sdb_open()) return sdb_exists(kLineForm, fq_cmd, 0);
  cli_request_c req(CLI_DB_EXISTS_COMMAND_LINE);
  req.add(CLI_FQ_COMMAND_FIELD, fq_cmd);
  if (req.send(dest, cli_request_c::kWait) != CLI_OK) {
    cli_trace("ser: Failed to send cli_db_exists_command_line %s", fq_cmd);
    return 0;
  }
  return req.answer_int(CLI_COMMAND_EXISTS_FIELD, 0);
}

extern "C" int cli_exists_command_name_in_vrf(_cli_data_t*, const char* fq_cmd, const char* mode,
                                              const char* vrf) {
  cli_request_c req(CLI_DB_EXISTS_COMMAND);
  req.add(CLI_FQ_COMMAND_FIELD, fq_cmd)
      .add_if(mode != nullptr, CLI_MODE_FIELD, mode)
      .add_if(vrf != nullptr && strcmp(vrf, "default") != 0, CLI_VRF_NAME_FIELD, vrf);
  if (req.send_clis(cli_request_c::kWait) != CLI_OK) {
    cli_trace("ser: Failed to send cli_db_exists_command_line %s", text_or_empty(fq_cmd));
    return 0;
  }
  return req.answer_int(CLI_COMMAND_EXISTS_FIELD, 0);
}

extern "C" int cli_purge_my_named_cmd(const char* cmd_name, const char* component, const char* tag) {
  if (cmd_name == nullptr) {
    cli_component_g.add_trace("Invalid command provided");
    return CLI_ERR_GENERAL;
  }
  cli_request_c req(CLI_PURGE_MY_NAMED_CMD);
  req.set(CLI_COMPONENT_FIELD, component)
      .set(CLI_TAG_FIELD, tag)
      .set(CLI_COMMAND_NAME_FIELD, cmd_name)
      .set(CLI_EPID_FIELD, (unsigned)getpid())
      .set(CLI_COMPONENT_SAP_FIELD, cli_component_g.command_sap());
  req.send_clis(cli_request_c::kNoWait);
  return CLI_OK;
}

// ---- command-side wrappers ----

extern "C" void cli_add_command_line(_cli_data_t* cdata, const char* fmt, ...) {
  running_command rc;
  fixed_string_c fq;
  va_list ap;
  va_start(ap, fmt);
  const bool formed = wrapper_fq(cdata, __func__, kAddForm, nullptr, fmt, ap, &rc, fq);
  va_end(ap);
  if (formed) cli_db_add_command_line(rc.dest, fq.c_str(), nullptr, rc.interactive);
}

extern "C" void cli_add_command_line_for_vrf(_cli_data_t* cdata, const char* vrf, const char* fmt, ...) {
  running_command rc;
  fixed_string_c fq;
  va_list ap;
  va_start(ap, fmt);
  const bool formed = wrapper_fq(cdata, __func__, kVrfForm, vrf, fmt, ap, &rc, fq);
  va_end(ap);
  if (formed) cli_db_add_command_line(rc.dest, fq.c_str(), nullptr, rc.interactive);
}

extern "C" void cli_vdel_command_line(_cli_data_t* cdata, const char* fmt, va_list ap) {
  running_command rc;
  fixed_string_c fq;
  if (wrapper_fq(cdata, "cli_del_command_line", kDeleteForm, nullptr, fmt, ap, &rc, fq)) {
    cli_db_del_command_line(rc.dest, fq.c_str(), rc.interactive);
  }
}

extern "C" void cli_del_command_line(_cli_data_t* cdata, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  cli_vdel_command_line(cdata, fmt, ap);
  va_end(ap);
}

extern "C" void cli_del_command_line_for_vrf(_cli_data_t* cdata, const char* vrf, const char* fmt, ...) {
  running_command rc;
  fixed_string_c fq;
  va_list ap;
  va_start(ap, fmt);
  const bool formed = wrapper_fq(cdata, __func__, kVrfForm, vrf, fmt, ap, &rc, fq);
  va_end(ap);
  if (formed) cli_db_del_command_line(rc.dest, cli_fq_get_conf(fq.c_str()), rc.interactive);
}

extern "C" int cli_exists_command_line(_cli_data_t* cdata, const char* fmt, ...) {
  running_command rc;
  fixed_string_c fq;
  va_list ap;
  va_start(ap, fmt);
  const bool formed = wrapper_fq(cdata, __func__, kDeleteForm, nullptr, fmt, ap, &rc, fq);
  va_end(ap);
  return formed ? cli_db_exists_command_line(rc.dest, fq.c_str()) : 0;
}

extern "C" void cli_set_command_line(_cli_data_t* cdata, const char* fmt, ...) {
  component_c& c = cli_component_g;
  msg_c* msg = cli_cdata_to_msg(cdata);
  if (msg == nullptr) {
    cli_trace("api: Invalid cdata %s", __func__);
    return;
  }
  fixed_string_c line;
  if (fmt != nullptr) {
    va_list ap;
    va_start(ap, fmt);
    line.vformat(fmt, ap);
    va_end(ap);
  }
  if (msg->set(CLI_COMMAND_LINE_FIELD, line.c_str())) {
    c.add_trace("Command line set to '%s'", line.c_str());
  } else {
    cli_trace("api: Couldn't add cli_set_command_line: %s", line.c_str());
  }
  if (!c.delivering()) return;
  running_command rc;
  if (!running(cdata, __func__, &rc)) return;
  const char* fq = nullptr;
  if (!msg->get(CLI_FQ_COMMAND_FIELD, &fq)) {
    c.add_trace("Couldn't add cli_set_command_line<%s>, no fq_cmd", line.c_str());
    cli_trace("api: Couldn't add cli_set_command_line, no fq_cmd %s", line.c_str());
    return;
  }
  cli_db_set_command_line(rc.dest, line.c_str(), fq);
}

extern "C" void cli_del_command_current(_cli_data_t* cdata) {
  const char* line = cli_get_command_line(cdata);
  if (line != nullptr) cli_del_command_line(cdata, "%s", line);
}

extern "C" void cli_del_command_name(_cli_data_t* cdata, const char* cmd_name) {
  running_command rc;
  if (!running(cdata, __func__, &rc)) return;
  const char* parent = nullptr;
  if (!rc.msg->get(CLI_FQ_PARENT_FIELD, &parent)) {
    cli_trace("dxc: Couldn't set CLI_FQ_PARENT_FIELD %s", __func__);
    return;
  }
  cli_db_del_command_name(rc.dest, parent, cmd_name, nullptr, nullptr, rc.interactive);
}

extern "C" void cli_del_command_name_all(_cli_data_t* cdata, const char* cmd_name) {
  running_command rc;
  if (!running(cdata, __func__, &rc)) return;
  const char* parent = nullptr;
  if (!cli_get_string(cdata, CLI_FQ_PARENT_FIELD, &parent)) {
    cli_trace("dxc: Couldn't set CLI_FQ_PARENT_FIELD %s", __func__);
    return;
  }
  cli_db_del_command_name(rc.dest, parent, cmd_name, nullptr, nullptr, rc.interactive);
}

extern "C" void cli_del_command_name_key(_cli_data_t* cdata, const char* cmd_name, const char* key,
                                         const char* key_value) {
  if (key == nullptr || key_value == nullptr) {
    cli_trace("api: Invalid arg %s", __func__);
    return;
  }
  running_command rc;
  if (!running(cdata, __func__, &rc)) return;
  const char* parent = nullptr;
  if (!rc.msg->get(CLI_FQ_PARENT_FIELD, &parent)) {
    cli_trace("dxc: Couldn't find CLI_FQ_PARENT_FIELD %s", __func__);
    return;
  }
  cli_db_del_command_name(rc.dest, parent, cmd_name, key, key_value, rc.interactive);
}

extern "C" void cli_add_fq_command_line(const char* cmd) {
  fixed_string_c fq;
  if (cli_fq_append_cmd(CLI_FQ_CONF_PREFIX, cmd, fq) == nullptr) {
    cli_trace("api: Invalid arg %s", __func__);
    return;
  }
  cli_db_add_command_line("clis", fq.c_str(), nullptr, 0);
}

extern "C" void cli_del_fq_command_line(const char* fq_cmd) { cli_db_del_command_line("clis", fq_cmd, 0); }

extern "C" void cli_create_fq_command(char* buf, size_t size, const char* fmt, ...) {
  if (buf == nullptr || size == 0) return;
  const size_t used = strnlen(buf, size);
  if (used >= size) {
    buf[size - 1] = '\0';
    return;
  }
  fixed_string_c text;
  if (fmt != nullptr) {
    va_list ap;
    va_start(ap, fmt);
    text.vformat(fmt, ap);
    va_end(ap);
  }
  snprintf(buf + used, size - used, "%c%s", FQ_ELEMENT_MARKER, text.c_str());
}

extern "C" int cli_exists_command_name(_cli_data_t*, const char* cmd_name, int count) {
  if (cmd_name == nullptr) return 0;
  return sdb_exists(kNameForm, cmd_name, count);
}

// ---- the shared database ----

extern "C" int cli_sdb_wait_populated(void) {
  component_c& c = cli_component_g;
  if (c.sdb_populated()) return CLI_OK;
  if (!c.sdb_open()) {
    // No SDB was opened, so nothing can populate it: waiting would never end.
    cli_trace("sta: SDB not open: not waiting for it to be populated %s", "");
    return CLI_ERR_GENERAL;
  }
  c.add_trace("Waiting for SDB to become populated.");
  while (!sdb_populated_now(c)) {
    tsp_before_yield();
    usleep(kProbePauseUs);
    tsp_after_yield();
  }
  c.set_sdb_populated(1);
  c.add_trace("SDB is now ready.");
  return CLI_OK;
}
