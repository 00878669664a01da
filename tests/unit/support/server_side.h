// The server side of a component, for tests and benchmarks: a small stand-in for the CLI server that sends
// command messages and batches to a component process, plays the pager (collects text chunks and XML
// documents, answers paging cookies, can stop the output) and collects replies and acknowledgements; and that
// can take the requests components send to the server's SAP (tag data, and whatever a test wants to see).
//
// It speaks the component's protocols as they are written down: commands and replies (opcode 7038, TLV lists,
// cli_msg_fields.h), batches (50178/50179, cli_msg_que.h) and command output (platform/cmd/cmd_output.h).
// Everything goes through one transport handle on a free SAP, which is where the component's replies and output
// come back; the server SAP is a second handle, bound on demand.
//
// The run's transport namespace is the process's (CLI_QUIX_NAMESPACE): a test sets its private one first. Not
// thread-safe: one thread drives a server_side. No GoogleTest inside, so that benchmarks use it too.
#ifndef TESTS_UNIT_SUPPORT_SERVER_SIDE_H
#define TESTS_UNIT_SUPPORT_SERVER_SIDE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli_common/cli_msg.h"
#include "platform/quix/quix.h"

namespace cli_test {

// The integer item `label` of `msg` (its incoming list), or `missing`.
int int_field(const msg_c& msg, const char* label, int missing = -999999);
// The text item `label` of `msg`, or "<absent>".
std::string text_field(const msg_c& msg, const char* label);

class server_side {
 public:
  // How the pager answers paging cookies.
  struct pager {
    // Answer "stop" to the cookie with this number (1 = the first); 0: never stop.
    int stop_at_cookie = 0;
    // false: never answer (the component then waits, as behind a user who does not page on).
    bool answer = true;
  };

  // What came back for a command, in arrival order.
  struct outcome {
    // One entry per message: "text", "cookie", "xml", "nok", "reply", "ack", "other:<opcode>".
    std::vector<std::string> events;
    std::vector<std::string> chunks;                 // text chunks
    std::vector<std::string> xml;                    // XML documents
    std::vector<std::pair<int, std::string>> noks;   // error notices: code, text
    std::shared_ptr<msg_c> reply;                    // the reply, decoded; null until it came
    bool acked = false;                              // an acknowledgement came
    std::vector<std::shared_ptr<msg_c>> acks;        // its items, each decoded
    // The text of all chunks.
    std::string text() const;
    // Cookies answered or seen.
    int cookies() const;
  };

  // The handle on a free SAP; ok() says whether it could be bound.
  server_side();
  ~server_side();
  server_side(const server_side&) = delete;
  server_side& operator=(const server_side&) = delete;

  bool ok() const { return handle_ >= 0; }
  // listen_as_server succeeded.
  bool listening() const { return server_handle_ >= 0; }
  // The SAP replies and output come back to.
  quix_sap_t sap() const;

  // Binds the CLI server's SAP, to take the requests components send there. false when it cannot be bound.
  bool listen_as_server(quix_sap_t sap = 297);
  // The next message that reached the server SAP, decoded into `msg`; its opcode into `*opcode` (may be null).
  // false when none came within `timeout_ms`.
  bool next_request(msg_c& msg, int* opcode, int timeout_ms);
  // Answers `request` (as next_request gave it): `reply`'s outgoing items as one command message (7038) to the
  // request's CLI_SENDER_SAP_FIELD, from the server SAP. 0, or -1 with errno (EINVAL: the request awaits no
  // answer).
  int answer(const msg_c& request, const msg_c& reply);
  // Waits at the server SAP for the tag data of the component `name` ("_cli_add_comp_tag_data_command"),
  // skipping other requests; its command SAP, or -1 when it did not come within `timeout_ms`.
  quix_sap_t wait_for_component(const std::string& name, int timeout_ms);

  // Sends the outgoing items of `msg` as one message of `opcode` to `to`: 0, or -1 with errno.
  int send(quix_sap_t to, int opcode, const msg_c& msg);
  int send_raw(quix_sap_t to, int opcode, const void* payload, int length);
  // Sends the command `cmd` (CLI_SENDER_SAP_FIELD = sap() is added unless it has one) and collects its output
  // and reply into `out`. false when no reply came within `timeout_ms`.
  bool run(quix_sap_t to, msg_c& cmd, outcome& out, const pager& p, int timeout_ms = 5000);
  bool run(quix_sap_t to, msg_c& cmd, outcome& out) { return run(to, cmd, out, pager()); }
  // Collects what arrives at sap() until a message of `until` (7038: a reply; 50179: an acknowledgement) came,
  // answering cookies as `p` says. false on timeout.
  bool collect(outcome& out, const pager& p, int until, int timeout_ms);

  // The byte form of a batch: each command message's byte form as a "_CLI_BATCHED_MESSAGE_FIELD" item, then,
  // when `sender` is not 0, "_CLI_SENDER_SAP_FIELD". `sender_first` puts the sender item in front instead.
  static std::vector<char> batch(const std::vector<const msg_c*>& commands, quix_sap_t sender,
                                 bool sender_first = false);
  // The same with every command given as its byte form.
  static std::vector<char> batch_of_forms(const std::vector<std::vector<char>>& forms, quix_sap_t sender,
                                          bool sender_first = false);
  // The byte form of the outgoing items of `msg`.
  static std::vector<char> form_of(const msg_c& msg);

 private:
  int handle_;
  int server_handle_;
};

}  // namespace cli_test

#endif
