// Dispatch of a shell's command to the component that owns it - once, or once per member of a range - and the
// relay of what the component sends back (its output protocol, platform/cmd/cmd_output.h, and its reply) to
// the shell; then the wait for the configuration database.
#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <vector>

#include "cli_common/cli_msg_fields.h"
#include "tools/clis/clis_transport.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_send.h"
#include "cli_common/cli_trace.h"
#include "platform/cmd/cmd_output.h"
#include "platform/im/if_index.h"
#include "platform/im/orle_range.h"
#include "tools/clis/clis_shell.h"
#include "tools/common/cli_shell_protocol.h"

namespace {

const int kDeadComponent = CLI_ERR_DEAD_COMPONENT;
const int kTimedOut = CLI_ERR_TIMED_OUT;
const int kGeneral = CLI_ERR_GENERAL;
// Seconds the server's own database requests take at most before a command is reported done anyway.
const unsigned kDatabaseSeconds = 30;
// Most members a range is sent to.
const size_t kMembersMax = 65536;


// The members of a range value, as the device writes each: interface names, or numbers.
bool range_members(const parsed_item_s& item, std::vector<std::string>* out) {
  // Returns false for a value of another type, one that fails its fit check, an interface index
  // that yields no name, or a member beyond kMembersMax. Names found before such a failure stay in
  // `out`, so a caller must not use the list unless the result is true.
  const char* v = item.value.data();
  size_t n = item.value.size();
  // The fit check has to come first: the count and the spans below are read straight out of the
  // value's bytes. They are copied with memcpy because a string's data need not be aligned for
  // these structures.
  if (item.type == TLV_TYPE_INTF_RANGE && orle_intf_range_fits(v, n)) {
    orle_intf_range_t_ r;
    memcpy(&r, v, ORLE_INTF_RANGE_HEADER);
    for (uint32_t i = 0; i < r.count; ++i) {
      orle_intf_mono_range_ span;
      memcpy(&span, v + ORLE_INTF_RANGE_HEADER + i * sizeof span, sizeof span);
      // The loop has no condition of its own: the first index is named before a next one is asked
      // for, so a span whose first and last are equal gives one member. It ends when the lookup
      // finds no further index in the span.
      for (uint32_t index = span.first;;) {
        char name[IF_INDEX_NAME_MAX];
        if (snprintf_if_index(name, sizeof name, index) <= 0 || out->size() >= kMembersMax) return false;
        out->push_back(name);
        if (if_index_get_next_if_index_in_range(span.first, span.last, index, &index) != 0) break;
      }
    }
    return true;
  }
  if (item.type == TLV_TYPE_INT_MULTI_RANGE && orle_int_multi_range_fits(v, n)) {
    orle_int_multi_range_ r;
    memcpy(&r, v, ORLE_INT_MULTI_RANGE_HEADER);
    for (uint32_t i = 0; i < r.count; ++i) {
      orle_int_mono_range_ span;
      memcpy(&span, v + ORLE_INT_MULTI_RANGE_HEADER + i * sizeof span, sizeof span);
      // The counter is 64 bits wide so that it can step past a last value at the top of the 32-bit
      // range and end the loop. A span of 10 to 12 gives "10", "11" and "12"; one whose first
      // exceeds its last gives nothing.
      for (int64_t id = span.first; id <= span.last; ++id) {
        if (out->size() >= kMembersMax) return false;
        out->push_back(std::to_string(id));
      }
    }
    return true;
  }
  return false;
}

}  // namespace

// Sends the shell an empty output text with the cookie set and waits for its pager answer. True
// needs an answer with a nonzero go field; a failed send or receive, a vanished shell and
// kCommandSeconds without an answer all give false, which send_one treats as a stop.
bool clis_shell_c::ask_pager(quix_sap_t to) {
  tlv_ptrs_c m;
  m.add_string(CLI_COMMAND_FIELD, CLIS_SHELL_OUTPUT);
  m.add_string(CLIS_SHELL_TEXT_FIELD, "");
  int one = 1;
  m.add(TLV_TYPE_INTEGER, CLIS_SHELL_COOKIE_FIELD, &one, 4);
  if (!link_.send(to, m)) return false;
  for (int64_t end = clis_now_seconds() + kCommandSeconds; clis_now_seconds() < end;) {
    tlv_ptrs_c request;
    quix_sap_t from;
    if (!link_.receive(&request, &from, 1)) {
      if (errno != ETIME && errno != EINTR) return false;
      if (clis_sap_holder(link_.handle(), to) == 0) return false;  // the shell went away
      continue;
    }
    if (from == to && shell_text(request, CLI_COMMAND_FIELD) == CLIS_SHELL_PAGER) {
      return shell_int(request, CLIS_SHELL_GO_FIELD, 0) != 0;
    }
    // This message is already off the queue, so it is put in kept_ with its sender; otherwise a
    // request that arrives during the pager wait would be lost.
    kept_.emplace_back();
    kept_.back().items = request;
    kept_.back().from = from;
  }
  return false;
}

// Writes the line once per member and parses each anew, so that every member gets its own argument
// list. For "vlan 10-12" the range item spans positions 5 to 10 (end exclusive), giving "vlan 10",
// "vlan 11" and "vlan 12". The caller holds the grammar's lock. On failure `members` may be partly
// filled.
bool clis_shell_c::expand(const std::string& mode, const parse_result_s& r, const std::string& line,
                          std::vector<parse_result_s>* members, std::vector<std::string>* lines,
                          parse_result_s* failed) const {
  members->clear();
  lines->clear();
  const parsed_item_s* range = nullptr;
  for (const parsed_item_s& item : r.items) {
    if (item.type == TLV_TYPE_INTF_RANGE || item.type == TLV_TYPE_INT_MULTI_RANGE) range = &item;
  }
  std::vector<std::string> names;
  if (!range || !range_members(*range, &names)) {
    failed->code = CLI_PARSE_INVALID;
    failed->error_pos = range ? range->begin : std::string::npos;
    failed->error_text = "% Too many members in this range";
    return false;
  }
  // The text from the first '|' on is left out of the member lines; without a '|', find gives npos
  // and the minimum keeps the whole line.
  std::string command = line.substr(0, std::min(line.find('|'), line.size()));
  for (const std::string& name : names) {
    std::string one = command.substr(0, range->begin) + name + command.substr(range->end);
    parse_result_s m = parser_.parse(mode, one);
    // A member's spelling could match another command than the range did; that is refused too, so
    // all members run the same command.
    if (m.code != CLI_PARSE_OK || m.command != r.command) {
      *failed = m;
      // A member that parsed well but as another command still carries the OK code. dispatch
      // returns this code to its caller, so it must not read as success.
      if (failed->code == CLI_PARSE_OK) failed->code = CLI_PARSE_INVALID;
      return false;
    }
    // The member was parsed without the text after '|', so the format comes from the parse of the
    // full line.
    m.output_format = r.output_format;
    members->push_back(m);
    lines->push_back(one);
  }
  return true;
}

// Chooses the messages to send: one per member for a per-member command, else one per member of
// the range mode the session is in, else a single one. The forms hold pointers to `r` or to
// elements of `members`, so both must stay unchanged while the forms are in use.
bool clis_shell_c::plan(const mode_stack_c& modes, const parse_result_s& r, const std::string& line,
                        std::vector<parse_result_s>* members, std::vector<form_s>* forms,
                        parse_result_s* failed) const {
  forms->clear();
  if (r.command->per_member) {
    std::vector<std::string> lines;
    if (!expand(modes.current().mode->name, r, line, members, &lines, failed)) return false;
    // The addresses are taken only after expand has filled the vector, because a growing vector
    // would move its elements.
    for (size_t i = 0; i < members->size(); ++i) forms->push_back(form_s{&(*members)[i], lines[i], -1});
  } else if (modes.range_members() > 0) {
    // In a mode opened on three members this gives three forms with the same parse and line, told
    // apart by member numbers 0, 1 and 2; -1 elsewhere means no range member.
    for (size_t i = 0; i < modes.range_members(); ++i) forms->push_back(form_s{&r, line, static_cast<int>(i)});
  } else {
    forms->push_back(form_s{&r, line, -1});
  }
  return true;
}

// Sends one command message and relays what comes back until the component's reply or a failure
// ends the loop. The sender fields are added to `items` itself, so each message is meant for one
// call.
clis_shell_c::outcome_s clis_shell_c::send_one(session_s& s, const clis_component_s& comp, shell_link_c& relay,
                                               tlv_ptrs_c& items, quix_sap_t from) {
  outcome_s out;
  const std::string& name = comp.name;
  quix_sap_t me = relay.sap();
  int32_t sap_word = me;
  items.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &sap_word, 4);
  items.add(TLV_TYPE_INTEGER, CLI_ORIG_SENDER_SAP_FIELD, &sap_word, 4);
  // Streamed output, whatever the session: a reply carries at most 120 characters of unstreamed output.
  std::string filter = s.info.tty.empty() ? "clic" : s.info.tty;
  items.add_string(CLI_FILTER_NAME_FIELD, filter.c_str());
  if (!relay.send(comp.sap, items)) {
    out.code = errno == EMSGSIZE ? CLI_ERR_TOO_BIG : kDeadComponent;
    out.error =
        errno == EMSGSIZE ? "% The command does not fit a message" : "% Component '" + name + "' is not running";
    return out;
  }

  std::set<quix_sap_t> trusted;  // SAPs found to belong to the component's process
  bool stopped = false;
  int64_t end = clis_now_seconds() + kCommandSeconds;
  for (;;) {
    quix_msg_ref_s ref;
    quix_recv_options_s opts = quix_recv_options_make(1, 0);
    if (quix_recv(relay.handle(), &ref, &opts) != 0) {
      if (errno != ETIME && errno != EINTR) {
        out.code = kGeneral;
        out.error = "% The CLI server lost the command: " + std::string(strerror(errno));
        return out;
      }
      // Checked before the deadline, so a component that exits is reported as gone soon after its
      // queue falls silent instead of after the full wait.
      if (clis_sap_holder(relay.handle(), comp.sap) == 0) {
        out.code = kDeadComponent;
        out.error = "% Component '" + name + "' went away";
        return out;
      }
      // The deadline is tested only when a receive brought no message, so a component that keeps
      // sending output is not cut off at kCommandSeconds.
      if (clis_now_seconds() >= end) {
        out.code = kTimedOut;
        out.error = "% Component '" + name + "' did not answer in time";
        return out;
      }
      continue;
    }
    quix_sap_t sender = quix_sender_sap_get(&ref);
    if (!trusted.count(sender)) {
      // The component may send from any queue of its process, so the process is compared, not the
      // SAP. A pid of 0 is refused outright, because a sender SAP without a holder also reads as 0
      // and would match.
      if (comp.pid == 0 || clis_sap_holder(relay.handle(), sender) != static_cast<int32_t>(comp.pid)) {
        cli_trace("dxc: relay of %s: message from SAP %d of another process dropped", name.c_str(), sender);
        quix_drop(relay.handle(), &ref);
        continue;
      }
      trusted.insert(sender);
    }
    int opcode = quix_opc_get(&ref);
    const char* payload = static_cast<const char*>(quix_payload_get(&ref));
    int size = quix_payload_size(&ref);
    std::string body = payload && size > 0 ? std::string(payload, static_cast<size_t>(size)) : std::string();
    if (opcode == CMD_OPC_TEXT || opcode == CMD_OPC_XML) {
      // After a stop the text is discarded, but the loop goes on, since the reply with the return
      // code is still to come.
      if (!stopped) output(from, body);
    } else if (opcode == CMD_OPC_NOK) {
      // The text starts after the first 4 bytes and ends at a NUL or at the end of the body,
      // whichever comes first. It is shown even after a stop.
      if (body.size() > 4)
        output(from, std::string(body.c_str() + 4, strnlen(body.c_str() + 4, body.size() - 4)) + "\n");
    } else if (opcode == CMD_OPC_COOKIE) {
      // Once stopped, later cookies are answered with a stop without asking the shell again. The
      // answer refers to the received message, so it goes out before that message is dropped
      // below.
      if (!stopped) stopped = !ask_pager(from);
      uint32_t word = stopped ? CMD_ANSWER_STOP : CMD_ANSWER_GO_ON;
      quix_send(relay.handle(), nullptr, CMD_OPC_ANSWER, &word, 4, nullptr, &ref, nullptr);
    } else if (opcode == QUIX_OPC_CLI_COMMAND) {
      tlv_ptrs_c reply;
      bool ok = payload && size > 0 && reply.deserialize(payload, size) >= 0;
      // This branch returns before the common drop at the end of the loop, so it drops the message
      // itself.
      quix_drop(relay.handle(), &ref);
      if (!ok) {
        out.code = kGeneral;
        out.error = "% Component '" + name + "' sent a reply that cannot be read";
        return out;
      }
      // A reply without a return field counts as a failure, not as 0.
      out.code = shell_int(reply, CLI_RETURN_FIELD, CLI_ERR_NO_RETURN_FIELD);
      std::string unstreamed = shell_text(reply, CLI_ERROR_STRING_FIELD);
      if (!unstreamed.empty() && !stopped) output(from, unstreamed);
      const void* data = nullptr;
      int length = 0;
      // The word is kept in the session and outlives this command; with several members the last
      // one that sends it wins, and a reply without it leaves the earlier value.
      if (reply.get(TLV_TYPE_DATA, CLI_MODE_SESSION_DATA_FIELD, &data, &length) == 1 && length >= 4) {
        uint32_t word;
        memcpy(&word, data, 4);
        s.session_data = word;
        s.has_session_data = true;
      }
      return out;
    }
    quix_drop(relay.handle(), &ref);
  }
}

// Returns nothing: a failed send or a missing answer is only traced, and the command's own result
// stands.
void clis_shell_c::wait_for_database(shell_link_c& relay) {
  tlv_ptrs_c m;
  int32_t me = relay.sap();
  if (!m.add_string(CLI_COMMAND_FIELD, CLI_WAIT_ON_NVDB) || !m.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &me, 4) ||
      !relay.send(CLI_SERVER_SAP, m)) {
    cli_trace("dxc: %s not sent: %s", CLI_WAIT_ON_NVDB, strerror(errno));
    return;
  }
  // A late reply from a component that timed out has the same opcode as the database's answer, so
  // the process holding the sender's SAP tells them apart.
  int32_t self = static_cast<int32_t>(getpid());
  for (int64_t end = clis_now_seconds() + kDatabaseSeconds; clis_now_seconds() < end;) {
    quix_msg_ref_s ref;
    quix_recv_options_s opts = quix_recv_options_make(1, 0);
    if (quix_recv(relay.handle(), &ref, &opts) != 0) {
      if (errno == ETIME || errno == EINTR) continue;
      break;
    }
    // The answer comes from a queue of this process; anything else on the relay is left over from the command.
    bool answer = quix_opc_get(&ref) == QUIX_OPC_CLI_COMMAND &&
                  clis_sap_holder(relay.handle(), quix_sender_sap_get(&ref)) == self;
    quix_drop(relay.handle(), &ref);
    if (answer) return;
  }
  cli_trace("dxc: the configuration database did not answer %s in %u s", CLI_WAIT_ON_NVDB, kDatabaseSeconds);
}

// Returns 0 only when every message sent was answered with 0. `members` receives the parsed
// members of a per-member command; for other commands it is left as it was passed in.
int clis_shell_c::dispatch(session_s& s, const parse_result_s& r, const std::string& line, quix_sap_t from,
                           std::string* error, std::vector<parse_result_s>* members) {
  const std::string& name = r.command->component;
  clis_component_s comp;
  if (!state_.registry->find(name, &comp)) {
    *error = "% Component '" + name + "' is not running";
    return kDeadComponent;
  }
  // The command messages: one, or one per member of the range.
  std::vector<form_s> forms;
  parse_result_s failed;
  bool planned;
  {
    // The lock covers the parsing only; held during the sends, it would block other users of the
    // grammar for as long as the component takes.
    std::lock_guard<std::mutex> g(grammar_lock_);
    planned = plan(s.modes, r, line, members, &forms, &failed);
  }
  if (!planned) {
    std::string prompt = s.info.tty.empty() ? "" : s.modes.prompt(host_);
    *error = clis_parse_error_text(prompt, line, failed.error_pos, failed.error_text);
    return failed.code;
  }
  struct message_s {
    tlv_ptrs_c items;
  };
  std::vector<std::unique_ptr<message_s>> messages;
  bool built = true;
  // All messages are built before the first is sent, so a failure here leaves no member half done.
  for (size_t i = 0; built && i < forms.size(); ++i) {
    messages.push_back(std::make_unique<message_s>());
    built = s.modes.build_items(*forms[i].result, forms[i].line, s.info, &messages.back()->items, forms[i].member) != 0;
  }
  if (!built) {
    *error = "% Out of memory";
    return CLI_ERR_NO_MEMORY;
  }
  shell_link_c relay;
  if (!relay.bind(QUIX_SAP_ANY, "clis relay")) {
    *error = "% The CLI server cannot bind a relay: " + std::string(strerror(errno));
    return kGeneral;
  }
  int code = 0;
  for (auto& items : messages) {
    outcome_s o = send_one(s, comp, relay, items->items, from);
    // The first failure decides the result, but later members still run: codes 0, 5, 7 give 5 with
    // its text. That text is empty when the component itself returned the code.
    if (o.code != 0 && code == 0) {
      code = o.code;
      *error = o.error;
    }
    // A component that went away takes no more members.
    if (o.code == kDeadComponent) break;
  }
  // Done after failures as well, since members before the failed one may have changed the
  // configuration.
  wait_for_database(relay);
  return code;
}
