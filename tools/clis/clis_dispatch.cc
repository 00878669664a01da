// Dispatch of a shell's command to the component that owns it, and the relay of what the component sends back
// (its output protocol, platform/cmd/cmd_output.h, and its reply) to the shell.
#include <errno.h>
#include <string.h>
#include <time.h>

#include <set>
#include <vector>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"
#include "platform/cmd/cmd_output.h"
#include "tools/clis/clis_shell.h"
#include "tools/common/cli_shell_protocol.h"

namespace {

const int kDeadComponent = -18;  // "Dead component"
const int kTimedOut = -26;       // "Command timed out"
const int kGeneral = -500;

int64_t now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

// The process that holds `sap`, or 0 when nobody does.
int32_t owner_of(int handle, quix_sap_t sap) {
  quix_sap_info_s info;
  memset(&info, 0, sizeof info);
  info.sap = sap;
  info.version = 1;
  if (quix_sap_info_get_for_sap(handle, &info) != 0) return 0;
  return info.owner_pid;
}

// A bound relay handle, released at the end of the command.
class relay_c {
 public:
  relay_c() { handle_ = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "clis relay"); }
  ~relay_c() {
    if (handle_ >= 0) quix_unbind(handle_, 0);
  }
  relay_c(const relay_c&) = delete;
  relay_c& operator=(const relay_c&) = delete;
  int handle() const { return handle_; }
  quix_sap_t sap() const { return quix_sap_get(handle_); }

 private:
  int handle_ = -1;
};

}  // namespace

bool clis_shell_c::ask_pager(quix_sap_t to) {
  tlv_ptrs_c m;
  m.add_string(CLI_COMMAND_FIELD, CLIS_SHELL_OUTPUT);
  m.add_string(CLIS_SHELL_TEXT_FIELD, "");
  int one = 1;
  m.add(TLV_TYPE_INTEGER, CLIS_SHELL_COOKIE_FIELD, &one, 4);
  if (!link_.send(to, m)) return false;
  for (int64_t end = now_seconds() + kCommandSeconds; now_seconds() < end;) {
    tlv_ptrs_c request;
    quix_sap_t from;
    if (!link_.receive(&request, &from, 1)) {
      if (errno != ETIME && errno != EINTR) return false;
      if (owner_of(link_.handle(), to) == 0) return false;  // the shell went away
      continue;
    }
    if (from == to && shell_text(request, CLI_COMMAND_FIELD) == CLIS_SHELL_PAGER) {
      return shell_int(request, CLIS_SHELL_GO_FIELD, 0) != 0;
    }
    kept_.emplace_back();
    kept_.back().items = request;
    kept_.back().from = from;
  }
  return false;
}

int clis_shell_c::dispatch(session_s& s, const parse_result_s& r, const std::string& line, quix_sap_t from,
                           std::string* error) {
  const std::string& name = r.command->component;
  clis_component_s comp;
  if (!registry_.find(name, &comp)) {
    *error = "% Component '" + name + "' is not running";
    return kDeadComponent;
  }
  relay_c relay;
  if (relay.handle() < 0) {
    *error = "% The CLI server cannot bind a relay: " + std::string(strerror(errno));
    return kGeneral;
  }
  tlv_ptrs_c items;
  if (!s.modes.build_items(r, line, s.info, &items)) {
    *error = "% Out of memory";
    return -1;
  }
  quix_sap_t me = relay.sap();
  int32_t sap_word = me;
  items.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &sap_word, 4);
  items.add(TLV_TYPE_INTEGER, CLI_ORIG_SENDER_SAP_FIELD, &sap_word, 4);
  // Streamed output, whatever the session: a reply carries at most 120 characters of unstreamed output.
  std::string filter = s.info.tty.empty() ? "clic" : s.info.tty;
  items.add_string(CLI_FILTER_NAME_FIELD, filter.c_str());
  std::vector<char> buf(QUIX_PAYLOAD_MAX);
  int n = items.serialize(buf.data(), static_cast<unsigned>(buf.size()));
  if (n < 0) {
    *error = "% The command does not fit a message";
    return -22;
  }
  quix_addr_s to = {QUIX_NODE_LOCAL, comp.sap};
  if (quix_send(relay.handle(), &to, QUIX_OPC_CLI_COMMAND, buf.data(), n, nullptr, nullptr, nullptr) != 0) {
    *error = "% Component '" + name + "' is not running";
    return kDeadComponent;
  }

  std::set<quix_sap_t> trusted;  // SAPs found to belong to the component's process
  bool stopped = false;
  int64_t end = now_seconds() + kCommandSeconds;
  for (;;) {
    quix_msg_ref_s ref;
    quix_recv_options_s opts = quix_recv_options_make(1, 0);
    if (quix_recv(relay.handle(), &ref, &opts) != 0) {
      if (errno != ETIME && errno != EINTR) {
        *error = "% The CLI server lost the command: " + std::string(strerror(errno));
        return kGeneral;
      }
      if (owner_of(relay.handle(), comp.sap) == 0) {
        *error = "% Component '" + name + "' went away";
        return kDeadComponent;
      }
      if (now_seconds() >= end) {
        *error = "% Component '" + name + "' did not answer in time";
        return kTimedOut;
      }
      continue;
    }
    quix_sap_t sender = quix_sender_sap_get(&ref);
    if (!trusted.count(sender)) {
      if (comp.pid == 0 || owner_of(relay.handle(), sender) != static_cast<int32_t>(comp.pid)) {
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
      if (!stopped) output(from, body);
    } else if (opcode == CMD_OPC_NOK) {
      if (body.size() > 4) output(from, std::string(body.c_str() + 4, strnlen(body.c_str() + 4, body.size() - 4)) + "\n");
    } else if (opcode == CMD_OPC_COOKIE) {
      if (!stopped) stopped = !ask_pager(from);
      uint32_t word = stopped ? CMD_ANSWER_STOP : CMD_ANSWER_GO_ON;
      quix_send(relay.handle(), nullptr, CMD_OPC_ANSWER, &word, 4, nullptr, &ref, nullptr);
    } else if (opcode == QUIX_OPC_CLI_COMMAND) {
      tlv_ptrs_c reply;
      bool ok = payload && size > 0 && reply.deserialize(payload, size) >= 0;
      quix_drop(relay.handle(), &ref);
      if (!ok) {
        *error = "% Component '" + name + "' sent a reply that cannot be read";
        return kGeneral;
      }
      int code = shell_int(reply, CLI_RETURN_FIELD, -8);
      std::string unstreamed = shell_text(reply, CLI_ERROR_STRING_FIELD);
      if (!unstreamed.empty() && !stopped) output(from, unstreamed);
      const void* data = nullptr;
      int length = 0;
      if (reply.get(TLV_TYPE_DATA, CLI_MODE_SESSION_DATA_FIELD, &data, &length) == 1 && length >= 4) {
        uint32_t word;
        memcpy(&word, data, 4);
        s.session_data = word;
        s.has_session_data = true;
      }
      return code;
    }
    quix_drop(relay.handle(), &ref);
  }
}
