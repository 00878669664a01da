// How the client layer makes a request: one fresh message, its fields written in the order of the request's
// table, one send to the destination component, and the answer read back from the same message. Each request
// builder is then a short list of field calls that reads as its table row:
//
//     cli_request_c req(CLI_DB_DEL_COMMAND_LINE);
//     req.add(CLI_FQ_COMMAND_FIELD, fq_cmd).add(CLI_IS_INTERACTIVE_FIELD, (int)interactive);
//     if (req.send("clis", kNoWait) != CLI_OK) cli_trace("ser: Failed to delete command: %s", fq_cmd);
//
// A field that cannot be written (out of memory) is remembered, and the request is then not sent at all: a
// receiver never sees half a request. add appends (msg_c::add), set replaces an earlier item of the same label
// and type (msg_c::set); both take a null text as "". The command name, reason and sender SAP are written by
// the send (cli_send.h), after the builder's fields.
//
// Also here: the post of a message to the component's own command queue, through which the readiness marker
// and the replay requests reach the CLI thread behind every message posted before them.
#ifndef CLI_COMMON_INTERNAL_CLI_REQUEST_H
#define CLI_COMMON_INTERNAL_CLI_REQUEST_H

#include <stdint.h>

#include "cli_common/cli_msg.h"
#include "cli_common/cli_result.h"

class cli_request_c {
 public:
  // Whether a send waits for the reply.
  static constexpr unsigned kNoWait = 0;
  static constexpr unsigned kWait = 1;

  // A request named `name` (the command the receiver runs), with no fields yet.
  explicit cli_request_c(const char* name) : name_(name), complete_(true) {}
  cli_request_c(const cli_request_c&) = delete;
  cli_request_c& operator=(const cli_request_c&) = delete;

  // ---- fields, in the order they are called ----

  // A text (TLV_TYPE_STRING).
  cli_request_c& add(const char* label, const char* text) { return took(msg_.add(label, text)); }
  cli_request_c& set(const char* label, const char* text) { return took(msg_.set(label, text)); }
  // A signed integer (TLV_TYPE_INTEGER); SAP numbers travel so too.
  cli_request_c& add(const char* label, int value) { return took(msg_.add(label, value)); }
  cli_request_c& set(const char* label, int value) { return took(msg_.set(label, value)); }
  // An unsigned integer (TLV_TYPE_UINTEGER).
  cli_request_c& set(const char* label, unsigned value) { return took(msg_.set(label, value)); }
  // `length` bytes of `value` under `type`.
  cli_request_c& add(int type, const char* label, const void* value, unsigned length) {
    return took(msg_.add(type, label, value, length));
  }
  cli_request_c& set(int type, const char* label, const void* value, unsigned length) {
    return took(msg_.set(type, label, value, length));
  }
  // The same, only when `when` holds ("only when given" in a request's table).
  template <typename... Args>
  cli_request_c& add_if(bool when, Args... args) {
    return when ? add(args...) : *this;
  }
  template <typename... Args>
  cli_request_c& set_if(bool when, Args... args) {
    return when ? set(args...) : *this;
  }

  // True while every field was written.
  bool complete() const { return complete_; }

  // ---- sending ----

  // Sends the request to the component `dest` (cli_send_command with reason 2, no filter), waiting for the
  // reply when `wait`. CLI_ERR_FIELD when a field could not be written (nothing is sent); else the send's
  // result (cli_send.h).
  int send(const char* dest, unsigned wait);
  // The same to the CLI server.
  int send_clis(unsigned wait) { return send("clis", wait); }

  // ---- the answer, after a send that waited ----

  // True when a reply came: it carries CLI_RETURN_FIELD.
  bool answered() const;
  // The reply's integer (TLV_TYPE_INTEGER) or unsigned (TLV_TYPE_UINTEGER) `label`, or `absent`.
  int answer_int(const char* label, int absent) const;
  unsigned answer_unsigned(const char* label, unsigned absent) const;
  // The reply's text `label`, or `absent`.
  const char* answer_text(const char* label, const char* absent) const;

  // The message itself (the request, and after a waited send the reply).
  msg_c& msg() { return msg_; }

 private:
  cli_request_c& took(int ok) {
    if (!ok) complete_ = false;
    return *this;
  }

  const char* name_;
  bool complete_;
  msg_c msg_;
};

// Posts `msg` without waiting to the component's own command queue, from a queue opened for this call, so that
// the CLI thread runs it after every message posted before. CLI_OK; CLI_ERR_QUEUE when the component has no
// command SAP yet, the queue cannot be opened or the send fails (traced).
int cli_post_to_self(msg_c& msg);

#endif
