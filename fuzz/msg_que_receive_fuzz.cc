// Fuzz target: the dispatch of msg_que_c::receive on one raw datagram. The first byte chooses the opcode (a
// command, a show request, a batch, a batch acknowledgement, an answer, or the 16-bit opcode in the next two
// bytes) and whether the message is kept; the rest is the payload. The harness sends it from its own handle to
// its own non-blocking queue, in a transport namespace of its own, so that every answer and every message
// passed on goes to a destination the harness owns. A batch that names a sender is acknowledged, and the
// acknowledgement waits until its receiver dropped it: a thread of the harness drops whatever reaches the
// harness's handle at once, so that nothing waits for long.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_que.h"

namespace {

struct harness {
  msg_que_c queue;
  int handle = -1;

  harness() {
    char ns[64];
    snprintf(ns, sizeof ns, "msg_que_receive_fuzz_%d", (int)getpid());
    setenv("CLI_QUIX_NAMESPACE", ns, 1);
    if (!queue.open(1, 0, "fuzz queue")) abort();
    queue.set_non_blocking(1);
    handle = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "fuzz sender");
    if (handle < 0) abort();
    std::thread(&harness::sink, this).detach();
  }

  // Takes and drops whatever reaches the harness's own handle (show answers, messages passed on,
  // acknowledgements), as it comes.
  void sink() {
    for (;;) {
      quix_msg_ref_s ref;
      if (quix_recv(handle, &ref, nullptr) == 0) quix_drop(handle, &ref);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static harness* h = new harness;  // lives as long as the process
  if (size < 1 || size > 65536) return 0;
  const uint8_t choice = data[0];
  const bool keep = (choice & 0x80) != 0;
  const uint8_t* payload = data + 1;
  size_t length = size - 1;
  int opcode;
  switch ((choice & 0x7f) % 6) {
    case 0: opcode = QUIX_OPC_CLI_COMMAND; break;
    case 1: opcode = QUIX_OPC_SHOW_REQUEST; break;
    case 2: opcode = QUIX_OPC_BATCH; break;
    case 3: opcode = QUIX_OPC_BATCH_ACK; break;
    case 4: opcode = QUIX_OPC_ANSWER; break;
    default:
      if (length < 2) return 0;
      opcode = payload[0] | payload[1] << 8;
      payload += 2;
      length -= 2;
  }

  quix_addr_s to = {QUIX_NODE_LOCAL, h->queue.source_sap()};
  quix_msg_ref_s sent;
  if (quix_send(h->handle, &to, opcode, payload, (int)length, &sent, nullptr, nullptr) != 0) abort();
  quix_drop(h->handle, &sent);

  msg_c msg;
  const int rc = h->queue.receive(&msg, keep ? 1 : 0, nullptr);
  if (rc == 0) {
    if (msg.is_batched()) {
      // An acknowledgement goes on as it came, then its receiver drops it.
      if (msg.batch_length() != (int)length) abort();
      h->queue.set_destination_sap(quix_sap_get(h->handle));
      if (h->queue.send(&msg, 0) != 0) abort();
      h->queue.drop_msg(&msg.ref());
    } else if (keep) {
      h->queue.drop_msg(&msg.ref());
    }
  }
  h->queue.clear();
  return 0;
}
