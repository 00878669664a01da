// A peer process for the message queue's tests. It opens a msg_que_c on the SAP SELF in the namespace it
// inherits (CLI_QUIX_NAMESPACE), tells the test's queue on TEST that it is ready (a message whose command is
// "ready", from SELF), and plays one role, named by the first argument:
//
//   echo SELF TEST                answer every message with a reply to its CLI_SENDER_SAP_FIELD that carries
//                                 a copy of each of its items and CLI_RETURN_FIELD = their count, sent with
//                                 wait-for-drop; a message whose command is "stop" ends the peer
//   dropper SELF TEST N MODE      receive one message and keep it; send N messages of opcode 4242 to its
//                                 sender from SELF, then by MODE: "drop" drops it, "answer" first sends a
//                                 command message (7038) to the sender and then drops it, "hold" never drops it
//                                 and waits until killed
//   hold SELF TEST MS             stay bound for MS milliseconds without reading, then exit
//
// Exit status: 0 success, 2 bad arguments, 3 wrong data, 4 a queue call failed.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_que.h"

namespace {

constexpr int kOtherOpcode = 4242;

int fail(const char* what, int result) {
  fprintf(stderr, "msg_peer: %s: %d (%s)\n", what, result, strerror(errno));
  return 4;
}

void sleep_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Opens `queue` on `self` and tells `test` that the peer is ready.
int open_and_announce(msg_que_c& queue, quix_sap_t self, quix_sap_t test) {
  queue.set_source_sap(self);
  if (!queue.open(1, 0, "msg_peer")) return fail("open", 0);
  msg_c ready;
  ready.set(CLI_COMMAND_FIELD, "ready");
  ready.set(CLI_SENDER_SAP_FIELD, self);
  queue.set_destination_sap(test);
  int rc = queue.send(&ready, 0);
  return rc == 0 ? 0 : fail("ready", rc);
}

int role_echo(msg_que_c& queue) {
  for (;;) {
    msg_c msg;
    msg.set_timeout(60);
    int rc = queue.receive(&msg, 0, nullptr);
    if (rc != 0) return fail("receive", rc);
    const char* command = nullptr;
    if (msg.get(CLI_COMMAND_FIELD, &command) && strcmp(command, "stop") == 0) return 0;
    quix_sap_t sender = 0;
    if (!msg.get(CLI_SENDER_SAP_FIELD, &sender)) return 3;
    msg_c reply;
    reply.set_timeout(10);
    for (unsigned i = 0; i < msg.incoming().count(); ++i) reply.add(*msg.incoming().data()[i]);
    reply.set(CLI_RETURN_FIELD, (int)msg.incoming().count());
    queue.set_destination_sap(sender);
    rc = queue.send(&reply, 1);
    if (rc != 0) return fail("reply", rc);
  }
}

int role_dropper(msg_que_c& queue, int others, const char* mode) {
  msg_c msg;
  msg.set_timeout(60);
  int rc = queue.receive(&msg, 1, nullptr);
  if (rc != 0) return fail("receive", rc);
  // Everything goes out through the handle that will drop, so it reaches the sender before the notice.
  queue.set_destination_sap(quix_sender_sap_get(&msg.ref()));
  queue.set_send_opcode(kOtherOpcode);
  for (int i = 0; i < others; ++i) {
    msg_c other;
    other.set("n", i);
    if ((rc = queue.send(&other, 0)) != 0) return fail("other", rc);
  }
  queue.set_send_opcode(QUIX_OPC_CLI_COMMAND);
  if (strcmp(mode, "hold") == 0) {
    sleep_ms(60000);
    return 0;
  }
  if (strcmp(mode, "answer") == 0) {
    msg_c answer;
    answer.set(CLI_RETURN_FIELD, 0);
    if ((rc = queue.send(&answer, 0)) != 0) return fail("answer", rc);
  } else if (strcmp(mode, "drop") != 0) {
    return 2;
  }
  if (queue.drop_msg(&msg.ref()) != 0) return fail("drop", -1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const char* role = argv[1];
  const quix_sap_t self = atoi(argv[2]);
  const quix_sap_t test = atoi(argv[3]);
  msg_que_c queue;
  int rc = open_and_announce(queue, self, test);
  if (rc != 0) return rc;
  if (strcmp(role, "echo") == 0) return role_echo(queue);
  if (strcmp(role, "dropper") == 0 && argc == 6) return role_dropper(queue, atoi(argv[4]), argv[5]);
  if (strcmp(role, "hold") == 0 && argc == 5) {
    sleep_ms(atol(argv[4]));
    return 0;
  }
  return 2;
}
