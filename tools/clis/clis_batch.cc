// Batches to a component and their acknowledgements.
#include "tools/clis/clis_batch.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include "cli_common/cli_msg_fields.h"
#include "tools/clis/clis_transport.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/cli_trace.h"
#include "platform/cmd/cmd_output.h"

namespace {


// A missing, empty or unreadable item gives "", so callers cannot tell these cases apart. strnlen
// stops at the first NUL but never goes past the item's length, so a value without a terminator is
// not overrun.
std::string text_of(const tlv_ptrs_c& items, const char* label) {
  const char* s = nullptr;
  tlv_c* t = items.find(TLV_TYPE_STRING, label);
  if (!t || t->length() == 0 || t->get_string(&s) != 1) return "";
  return std::string(s, strnlen(s, t->length()));
}

// The fq command as compared: without leading markers and blanks.
std::string bare(const std::string& fq) {
  size_t b = fq.find_first_not_of("\x19 ");
  return b == std::string::npos ? "" : fq.substr(b);
}

}  // namespace

bool clis_batch_payload(const std::vector<clis_batch_command_s>& commands, quix_sap_t reply_to, std::string* out) {
  tlv_ptrs_c batch;
  for (const clis_batch_command_s& c : commands) {
    // Checked before the cast below, which could cut a huge size short.
    if (c.bytes.size() > CLIS_BATCH_MESSAGE_MAX) return false;
    if (!batch.add(TLV_TYPE_BATCH, CLI_BATCHED_MESSAGE_FIELD, c.bytes.data(), static_cast<unsigned>(c.bytes.size()))) {
      return false;
    }
  }
  int32_t sap = reply_to;
  if (!batch.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &sap, 4)) return false;
  // Serialized into a buffer of the largest payload, then cut to the n bytes used; a list that
  // does not fit makes serialize fail.
  out->assign(QUIX_PAYLOAD_MAX, '\0');
  int n = batch.serialize(&(*out)[0], QUIX_PAYLOAD_MAX);
  if (n < 0) return false;
  out->resize(static_cast<size_t>(n));
  return true;
}

bool clis_read_ack(const char* payload, int length, std::vector<clis_ack_item_s>* out) {
  out->clear();
  tlv_ptrs_c acks;
  if (payload == nullptr || length < static_cast<int>(tlv_ptrs_c::kHeaderSize) ||
      acks.deserialize(payload, length) < 0) {
    return false;
  }
  int index = 0;
  while (const tlv_c* item = acks.find(TLV_TYPE_BATCH, CLI_BATCHED_MESSAGE_FIELD, &index)) {
    // Steps past the item just found, so that the next find goes on behind it.
    ++index;
    tlv_ptrs_c reply;
    clis_ack_item_s a;
    if (reply.deserialize(static_cast<const char*>(item->get()), static_cast<int>(item->length())) < 0) {
      // An unreadable reply still yields an item, without code or fq command, so one bad reply
      // does not cost the others.
      out->push_back(a);
      continue;
    }
    a.has_code = reply.get_integer(CLI_RETURN_FIELD, &a.code) == 1;
    a.output = text_of(reply, CLI_ERROR_STRING_FIELD);
    a.fq = text_of(reply, CLI_FQ_COMMAND_FIELD);
    out->push_back(a);
  }
  return true;
}

std::vector<clis_ack_s> clis_match_acks(const std::vector<clis_batch_command_s>& commands,
                                        const std::vector<clis_ack_item_s>& items) {
  std::vector<clis_ack_s> out(commands.size());
  // First command still open to a match. With commands A, B, A and items A, A, the first item
  // takes command 0 and sets this to 1; the second passes over B and takes command 2. B stays
  // unacknowledged and gets CLI_ERR_NO_RETURN_FIELD.
  size_t at = 0;
  for (const clis_ack_item_s& item : items) {
    // The command this item answers: the next one with its fq command (those passed over had no item).
    size_t c = at;
    while (c < commands.size() && bare(commands[c].fq) != bare(item.fq)) ++c;
    // An item that fits no remaining command is skipped without moving the position, so later
    // items can still match.
    if (c == commands.size()) continue;
    out[c].acknowledged = true;
    out[c].code = item.has_code ? item.code : CLI_ERR_NO_RETURN_FIELD;
    out[c].output = item.output;
    at = c + 1;
  }
  for (clis_ack_s& a : out) {
    if (!a.acknowledged) a.code = CLI_ERR_NO_RETURN_FIELD;
  }
  return out;
}

int clis_run_batch(shell_link_c& relay, quix_sap_t sap, uint32_t pid, const std::vector<clis_batch_command_s>& commands,
                   unsigned seconds, std::vector<clis_ack_s>* acks) {
  std::string payload;
  if (!clis_batch_payload(commands, relay.sap(), &payload)) return CLI_ERR_TOO_BIG;
  if (!relay.send_bytes(sap, QUIX_OPC_BATCH, payload.data(), static_cast<int>(payload.size()))) {
    return errno == EMSGSIZE ? CLI_ERR_TOO_BIG : CLI_ERR_DEAD_COMPONENT;
  }
  for (int64_t end = clis_now_seconds() + seconds;;) {
    quix_msg_ref_s ref;
    quix_recv_options_s opts = quix_recv_options_make(1, 0);
    if (quix_recv(relay.handle(), &ref, &opts) != 0) {
      if (errno != ETIME && errno != EINTR) return CLI_ERR_GENERAL;
      // Nothing arrived: the holder is checked before the deadline, so a component that went away
      // is reported as dead and not as timed out.
      if (clis_sap_holder(relay.handle(), sap) == 0) return CLI_ERR_DEAD_COMPONENT;
      if (clis_now_seconds() >= end) return CLI_ERR_TIMED_OUT;
      continue;
    }
    int opcode = quix_opc_get(&ref);
    // Compared by process and not by SAP: the component may answer from another SAP of its own,
    // but an acknowledgement from a different process is not taken.
    if (clis_sap_holder(relay.handle(), quix_sender_sap_get(&ref)) != static_cast<int32_t>(pid)) {
      cli_trace("dxc: batch to SAP %d: message from SAP %d of another process dropped", sap, quix_sender_sap_get(&ref));
    } else if (opcode == QUIX_OPC_BATCH_ACK) {
      std::vector<clis_ack_item_s> items;
      // The items hold their own copies of the text, so they outlive the message, which is dropped
      // next.
      bool ok = clis_read_ack(static_cast<const char*>(quix_payload_get(&ref)), quix_payload_size(&ref), &items);
      // Dropped at once: the component waits for the drop before it takes its next message.
      quix_drop(relay.handle(), &ref);
      if (!ok) return CLI_ERR_GENERAL;
      *acks = clis_match_acks(commands, items);
      return 0;
    } else if (opcode == CMD_OPC_COOKIE) {
      // A cookie message is answered with go-on and does not end the wait; the deadline stays the
      // same.
      uint32_t word = CMD_ANSWER_GO_ON;
      quix_send(relay.handle(), nullptr, CMD_OPC_ANSWER, &word, 4, nullptr, &ref, nullptr);
    }
    quix_drop(relay.handle(), &ref);
  }
}
