// The server side of a component for tests and benchmarks: commands out, output, cookies, replies and
// acknowledgements in.
#include "tests/unit/support/server_side.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_tlv.h"
#include "platform/cmd/cmd_output.h"

namespace cli_test {

namespace {

// Plays the server's part towards a component over two transport handles. Commands leave through
// the first, and collect reads what comes back there, sorts it into an outcome and answers paging
// cookies until the awaited kind arrives. The second, bound by listen_as_server, takes the
// requests of components, which next_request decodes and answer replies to. A message reference is
// dropped on the handle it came from, after its payload has been used. Time limits become
// deadlines on the monotonic clock, so repeated waits share one limit.
int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Receives on `handle` within `timeout_ms`. The transport's timeout counts whole seconds: the last second is
// waited for in short looks instead, so that a test that expects nothing waits no longer than it says.
bool receive(int handle, quix_msg_ref_s* ref, int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    // With 2500 ms left, the transport waits 2 whole seconds, and the remaining half second is
    // spent in looks 2 ms apart.
    const bool look = left < 1000;
    quix_recv_options_s options = quix_recv_options_make(look ? 0 : (uint32_t)(left / 1000), look ? 1 : 0);
    if (quix_recv(handle, ref, &options) == 0) return true;
    // EAGAIN is a look that found nothing. EINTR and ETIME go round again at once and leave the
    // decision to the deadline; another error ends the wait early.
    if (errno == EAGAIN) {
      struct timespec pause = {0, 2 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    } else if (errno != EINTR && errno != ETIME) {
      return false;
    }
  }
}

// An empty payload gives an empty message, not a null pointer, so callers can read fields from the
// result directly.
std::shared_ptr<msg_c> decode(const void* payload, int size) {
  auto msg = std::make_shared<msg_c>();
  if (payload != nullptr && size > 0) msg->deserialize(static_cast<const char*>(payload), size);
  return msg;
}

}  // namespace

// An absent item and one whose value equals `missing` look the same to the caller.
int int_field(const msg_c& msg, const char* label, int missing) {
  int value = 0;
  return msg.get(label, &value) ? value : missing;
}

std::string text_field(const msg_c& msg, const char* label) {
  const char* text = nullptr;
  return msg.get(label, &text) ? text : "<absent>";
}

std::string server_side::outcome::text() const {
  std::string all;
  for (const std::string& c : chunks) all += c;
  return all;
}

// Counts the entries of `events`, which lets collect number the cookie it has just added.
int server_side::outcome::cookies() const {
  int n = 0;
  for (const std::string& e : events) n += e == "cookie" ? 1 : 0;
  return n;
}

// server_handle_ stays -1 until listen_as_server binds it; next_request and answer test for that
// and fail without it.
server_side::server_side() : server_handle_(-1) {
  handle_ = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "server_side");
}

server_side::~server_side() {
  if (handle_ >= 0) quix_unbind(handle_, 0);
  if (server_handle_ >= 0) quix_unbind(server_handle_, 0);
}

quix_sap_t server_side::sap() const { return handle_ >= 0 ? quix_sap_get(handle_) : -1; }

bool server_side::listen_as_server(quix_sap_t sap) {
  // A second call keeps the first binding, even when it names another SAP.
  if (server_handle_ >= 0) return true;
  server_handle_ = quix_bind(QUIX_BIND_KIND_QUEUE, sap, nullptr, "server_side server");
  return server_handle_ >= 0;
}

bool server_side::next_request(msg_c& msg, int* opcode, int timeout_ms) {
  if (server_handle_ < 0) return false;
  quix_msg_ref_s ref;
  if (!receive(server_handle_, &ref, timeout_ms)) return false;
  if (opcode != nullptr) *opcode = quix_opc_get(&ref);
  // Emptied first, so that a request without a payload does not show the items of the one before.
  msg.reset();
  if (quix_payload_size(&ref) > 0) {
    msg.deserialize(static_cast<const char*>(quix_payload_get(&ref)), quix_payload_size(&ref));
  }
  quix_drop(server_handle_, &ref);
  return true;
}

// Requests passed over here are taken off the queue, so a later next_request does not see them.
quix_sap_t server_side::wait_for_component(const std::string& name, int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return -1;
    msg_c msg;
    // Each try gets what is left of the whole limit, so a stream of other requests cannot extend
    // the wait.
    if (!next_request(msg, nullptr, (int)left)) return -1;
    if (text_field(msg, CLI_COMMAND_FIELD) == CLI_ADD_COMP_TAG_DATA_COMMAND &&
        text_field(msg, CLI_COMPONENT_FIELD) == name) {
      // Tag data that carries no SAP gives -1 as well, the same result as a timeout.
      return int_field(msg, CLI_COMPONENT_SAP_FIELD, -1);
    }
  }
}

int server_side::answer(const msg_c& request, const msg_c& reply) {
  int to = 0;
  if (server_handle_ < 0 || !request.get(CLI_SENDER_SAP_FIELD, &to) || to <= 0) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char> form = form_of(reply);
  quix_addr_s address = {QUIX_NODE_LOCAL, to};
  quix_msg_ref_s sent;
  if (form.empty() || quix_send(server_handle_, &address, QUIX_OPC_CLI_COMMAND, form.data(), (int)form.size(),
                                &sent, nullptr, nullptr) != 0) {
    return -1;
  }
  quix_drop(server_handle_, &sent);
  return 0;
}

int server_side::send_raw(quix_sap_t to, int opcode, const void* payload, int length) {
  quix_addr_s address = {QUIX_NODE_LOCAL, to};
  quix_msg_ref_s sent;
  if (quix_send(handle_, &address, opcode, payload, length, &sent, nullptr, nullptr) != 0) return -1;
  quix_drop(handle_, &sent);
  return 0;
}

int server_side::send(quix_sap_t to, int opcode, const msg_c& msg) {
  std::vector<char> form = form_of(msg);
  // form_of returns an empty form when serializing yields no bytes; without this test an empty
  // command would be sent.
  if (form.empty()) {
    errno = EMSGSIZE;
    return -1;
  }
  return send_raw(to, opcode, form.data(), (int)form.size());
}

bool server_side::run(quix_sap_t to, msg_c& cmd, outcome& out, const pager& p, int timeout_ms) {
  int sender = 0;
  if (!cmd.get(CLI_SENDER_SAP_FIELD, &sender)) cmd.set(CLI_SENDER_SAP_FIELD, sap());
  if (send(to, QUIX_OPC_CLI_COMMAND, cmd) != 0) return false;
  return collect(out, p, QUIX_OPC_CLI_COMMAND, timeout_ms);
}

// Each round takes one message, records its kind and unpacks it; kinds other than `until` are kept
// and the wait goes on. `out` is added to and not cleared, so after a timeout it holds what came
// so far, and a reused outcome goes on counting cookies from its old entries.
bool server_side::collect(outcome& out, const pager& p, int until, int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    int64_t left = deadline - now_ms();
    quix_msg_ref_s ref;
    if (left <= 0 || !receive(handle_, &ref, (int)left)) return false;
    const int opcode = quix_opc_get(&ref);
    const void* payload = quix_payload_get(&ref);
    // A negative size becomes 0, because the casts to size_t below would turn it into a huge
    // length.
    const int size = quix_payload_size(&ref) > 0 ? quix_payload_size(&ref) : 0;
    bool done = false;
    switch (opcode) {
      case CMD_OPC_TEXT:
        out.events.push_back("text");
        out.chunks.emplace_back(static_cast<const char*>(payload), (size_t)size);
        break;
      case CMD_OPC_XML:
        out.events.push_back("xml");
        out.xml.emplace_back(static_cast<const char*>(payload), (size_t)size);
        break;
      case CMD_OPC_NOK: {
        out.events.push_back("nok");
        int32_t code = 0;
        // Copied as bytes, since the payload need not be aligned for an int32_t. A notice shorter
        // than 4 bytes keeps code 0 and an empty text.
        if (size >= 4) memcpy(&code, payload, 4);
        out.noks.emplace_back(code, size > 4 ? std::string(static_cast<const char*>(payload) + 4) : "");
        break;
      }
      case CMD_OPC_COOKIE: {
        out.events.push_back("cookie");
        if (p.answer) {
          // This cookie is already in `events`, so the count is its own number, starting at 1.
          // With stop_at_cookie 2 the first cookie gets "go on" and the second "stop"; 0 matches
          // none.
          const uint32_t word = p.stop_at_cookie == out.cookies() ? CMD_ANSWER_STOP : CMD_ANSWER_GO_ON;
          quix_addr_s back = {QUIX_NODE_LOCAL, 0};
          quix_msg_ref_s sent;
          // The answer is tied to the cookie's message through `ref`, which must therefore still
          // be held here and is dropped after the switch.
          if (quix_send(handle_, &back, CMD_OPC_ANSWER, &word, sizeof word, &sent, &ref, nullptr) == 0) {
            quix_drop(handle_, &sent);
          }
        }
        break;
      }
      case QUIX_OPC_BATCH_ACK: {
        out.events.push_back("ack");
        out.acked = true;
        tlv_ptrs_c items;
        if (size > 0) items.deserialize(static_cast<const char*>(payload), size);
        for (unsigned i = 0; i < items.count(); ++i) {
          const tlv_c* item = items.data()[i];
          // Each item holds a whole message in its own byte form, so it takes a second decoding
          // after the list's.
          out.acks.push_back(decode(item->get(), (int)item->length()));
        }
        done = until == QUIX_OPC_BATCH_ACK;
        break;
      }
      case QUIX_OPC_CLI_COMMAND:
        out.events.push_back("reply");
        out.reply = decode(payload, size);
        done = until == QUIX_OPC_CLI_COMMAND;
        break;
      default:
        out.events.push_back("other:" + std::to_string(opcode));
        break;
    }
    quix_drop(handle_, &ref);
    if (done) return true;
  }
}

// Serializes into a buffer of the largest payload and cuts it to the bytes used. A result of 0 or
// less gives an empty form, which send and answer treat as a failure.
std::vector<char> server_side::form_of(const msg_c& msg) {
  std::vector<char> form(QUIX_PAYLOAD_MAX);
  int n = msg.serialize(form.data(), (unsigned)form.size());
  form.resize(n > 0 ? (size_t)n : 0);
  return form;
}

std::vector<char> server_side::batch_of_forms(const std::vector<std::vector<char>>& forms, quix_sap_t sender,
                                              bool sender_first) {
  tlv_ptrs_c items;
  // For a sender of 300 and two forms, `sender_first` gives the order sender, form, form;
  // otherwise the sender comes last. At most one of the two tests on `sender` adds the item.
  if (sender != 0 && sender_first) items.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &sender, 4);
  for (const std::vector<char>& f : forms) {
    items.add(TLV_TYPE_BATCH, CLI_BATCHED_MESSAGE_FIELD, f.data(), (unsigned)f.size());
  }
  if (sender != 0 && !sender_first) items.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &sender, 4);
  std::vector<char> form(QUIX_PAYLOAD_MAX);
  int n = items.serialize(form.data(), (unsigned)form.size());
  form.resize(n > 0 ? (size_t)n : 0);
  return form;
}

// Each command is serialized by itself before packing, so its item can be decoded apart from the
// others.
std::vector<char> server_side::batch(const std::vector<const msg_c*>& commands, quix_sap_t sender, bool sender_first) {
  std::vector<std::vector<char>> forms;
  for (const msg_c* c : commands) forms.push_back(form_of(*c));
  return batch_of_forms(forms, sender, sender_first);
}

}  // namespace cli_test
