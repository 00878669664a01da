// A peer process for the transport's tests and benchmark. It binds a SAP in the namespace it inherits
// (CLI_QUIX_NAMESPACE) and plays one role, named by the first argument:
//
//   echo SELF PEER          tell PEER it is ready (opcode 1), then answer every message with its payload as an
//                           answer to it (reply-to, destination SAP 0), until opcode 9 comes
//   flood SELF PEER N       tell PEER it is ready, wait for opcode 2 (go), then send N numbered messages to PEER
//                           while a second thread receives N numbered messages from PEER in order; exit 0 when
//                           both are complete and in order
//   send SELF PEER N        send N numbered messages (opcode 100) to PEER, then opcode 101, and exit
//   dropper SELF PEER K N   tell PEER it is ready, receive one message, send K numbered messages (opcode 100)
//                           to PEER, drop the received message, send N-K more, then opcode 101, and exit
//   hold SELF PEER          tell PEER it is ready, then sleep without reading until killed
//   mutual SELF PEER N      tell PEER it is ready, wait for opcode 2 (go), send N numbered messages to PEER on
//                           the one thread, and only then receive N numbered messages from PEER in order
//   intruder SELF PEER FILE (run as root) send "hello" to PEER, become user nobody, send "intruder" to PEER
//                           through the same handle, then try as nobody what the namespace folder must refuse:
//                           bind SELF+1 there (exit 5 when it works), send a datagram to PEER's socket file
//                           (exit 6), bind a socket file of its own there (exit 7). Then bind SELF+1 in its own
//                           transport folder (CLI_QUIX_DIR unset), create FILE, and wait 3 s for a message on
//                           SELF+1: exit 0 when none was delivered, 3 when one was
//   pingpong RAW_NAME SELF PEER
//                           benchmark peer: bind SELF and the abstract socket RAW_NAME, tell PEER it is ready
//                           (opcode 1), then answer round trips on one thread, raw datagrams with the same bytes
//                           and quix messages with an ordinary send of the payload back to their sender. The
//                           first byte of every payload names the kind of the next round trip ('r' raw, any
//                           other byte quix; the first one is raw), so that both kinds wake the same thread
//                           and share its placement. Stops at a raw datagram of one byte or opcode 9.
//
// Exit status: 0 success, 2 bad arguments, 3 wrong data, 4 a transport call failed.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/quix/quix.h"

namespace {

constexpr int kReady = 1;
constexpr int kGo = 2;
constexpr int kStop = 9;
constexpr int kData = 100;
constexpr int kDone = 101;

int fail(const char* what) {
  fprintf(stderr, "quix_peer: %s: %s\n", what, strerror(errno));
  return 4;
}

int send_to(int h, quix_sap_t sap, int opcode, const void* payload, int length) {
  quix_addr_s to = {QUIX_NODE_LOCAL, sap};
  quix_msg_ref_s ref;
  if (quix_send(h, &to, opcode, payload, length, &ref, nullptr, nullptr) != 0) return -1;
  quix_drop(h, &ref);
  return 0;
}

int send_numbered(int h, quix_sap_t peer, uint32_t first, uint32_t count) {
  for (uint32_t i = first; i < first + count; ++i) {
    if (send_to(h, peer, kData, &i, sizeof i) != 0) return -1;
  }
  return 0;
}

int bind_or_die(quix_sap_t sap) {
  int h = quix_bind(QUIX_BIND_KIND_QUEUE, sap, nullptr, "quix_peer");
  if (h < 0) {
    fprintf(stderr, "quix_peer: bind %d: %s\n", (int)sap, strerror(errno));
    exit(4);
  }
  return h;
}

int role_echo(quix_sap_t self, quix_sap_t peer) {
  int h = bind_or_die(self);
  if (send_to(h, peer, kReady, nullptr, 0) != 0) return fail("ready");
  for (;;) {
    quix_msg_ref_s ref;
    if (quix_recv(h, &ref, nullptr) != 0) return fail("recv");
    if (quix_opc_get(&ref) == kStop) {
      quix_drop(h, &ref);
      return 0;
    }
    quix_addr_s back = {QUIX_NODE_LOCAL, 0};
    if (quix_send(h, &back, quix_opc_get(&ref), quix_payload_get(&ref),
                  quix_payload_size(&ref) > 0 ? quix_payload_size(&ref) : 0, nullptr, &ref, nullptr) != 0) {
      return fail("answer");
    }
    quix_drop(h, &ref);
  }
}

struct flood_rx {
  int handle;
  uint32_t count;
  int result;
};

void* flood_receiver(void* arg) {
  flood_rx* rx = static_cast<flood_rx*>(arg);
  rx->result = 0;
  for (uint32_t want = 0; want < rx->count; ++want) {
    quix_msg_ref_s ref;
    if (quix_recv(rx->handle, &ref, nullptr) != 0) {
      rx->result = fail("flood recv");
      return nullptr;
    }
    uint32_t got = 0;
    if (quix_payload_size(&ref) == (int)sizeof got) memcpy(&got, quix_payload_get(&ref), sizeof got);
    quix_drop(rx->handle, &ref);
    if (got != want) {
      fprintf(stderr, "quix_peer: flood: message %u came as %u\n", want, got);
      rx->result = 3;
      return nullptr;
    }
  }
  return nullptr;
}

int role_flood(quix_sap_t self, quix_sap_t peer, uint32_t count) {
  int h = bind_or_die(self);
  if (send_to(h, peer, kReady, nullptr, 0) != 0) return fail("ready");
  quix_msg_ref_s go;
  if (quix_recv(h, &go, nullptr) != 0 || quix_opc_get(&go) != kGo) return fail("go");
  quix_drop(h, &go);
  flood_rx rx = {h, count, 0};
  pthread_t t;
  pthread_create(&t, nullptr, flood_receiver, &rx);
  int sent = send_numbered(h, peer, 0, count);
  pthread_join(t, nullptr);
  if (sent != 0) return fail("flood send");
  return rx.result;
}

int role_send(quix_sap_t self, quix_sap_t peer, uint32_t count) {
  int h = bind_or_die(self);
  if (send_numbered(h, peer, 0, count) != 0) return fail("send");
  if (send_to(h, peer, kDone, nullptr, 0) != 0) return fail("done");
  return 0;
}

int role_dropper(quix_sap_t self, quix_sap_t peer, uint32_t before, uint32_t total) {
  int h = bind_or_die(self);
  if (send_to(h, peer, kReady, nullptr, 0) != 0) return fail("ready");
  quix_msg_ref_s held;
  if (quix_recv(h, &held, nullptr) != 0) return fail("recv");
  if (send_numbered(h, peer, 0, before) != 0) return fail("send before");
  if (quix_drop(h, &held) != 0) return fail("drop");
  if (send_numbered(h, peer, before, total - before) != 0) return fail("send after");
  if (send_to(h, peer, kDone, nullptr, 0) != 0) return fail("done");
  return 0;
}

int role_hold(quix_sap_t self, quix_sap_t peer) {
  int h = bind_or_die(self);
  if (send_to(h, peer, kReady, nullptr, 0) != 0) return fail("ready");
  for (;;) pause();
}

int role_mutual(quix_sap_t self, quix_sap_t peer, uint32_t count) {
  int h = bind_or_die(self);
  if (send_to(h, peer, kReady, nullptr, 0) != 0) return fail("ready");
  quix_msg_ref_s go;
  if (quix_recv(h, &go, nullptr) != 0 || quix_opc_get(&go) != kGo) return fail("go");
  quix_drop(h, &go);
  if (send_numbered(h, peer, 0, count) != 0) return fail("mutual send");
  flood_rx rx = {h, count, 0};
  flood_receiver(&rx);
  return rx.result;
}

// 0 when `call` failed with EACCES, else `status` (with what happened on standard error).
int refused(int rc, const char* what, int status) {
  if (rc != 0 && errno == EACCES) return 0;
  fprintf(stderr, "quix_peer: intruder: %s: %s\n", what, rc == 0 ? "allowed" : strerror(errno));
  return status;
}

int role_intruder(quix_sap_t self, quix_sap_t peer, const char* ready_file) {
  int h = bind_or_die(self);
  if (send_to(h, peer, kData, "hello", 6) != 0) return fail("hello");
  struct passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return fail("getpwnam nobody");
  if (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) return fail("setuid nobody");
  if (send_to(h, peer, kData, "intruder", 9) != 0) return fail("intruder");

  const char* dir = getenv("CLI_QUIX_DIR");
  const char* ns = getenv("CLI_QUIX_NAMESPACE");
  if (dir == nullptr || ns == nullptr) return 2;
  int inside = quix_bind(QUIX_BIND_KIND_QUEUE, self + 1, nullptr, "intruder");
  if (int st = refused(inside >= 0 ? 0 : -1, "bind in the namespace", 5)) return st;
  sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s/%s/%d", dir, ns, (int)peer);
  int raw = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ssize_t sent = sendto(raw, "junk", 4, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (int st = refused(sent >= 0 ? 0 : -1, "send to the peer's socket", 6)) return st;
  snprintf(a.sun_path, sizeof a.sun_path, "%s/%s/%d", dir, ns, (int)self + 2);
  int rc = bind(raw, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (int st = refused(rc, "bind a socket file in the namespace", 7)) return st;
  close(raw);

  unsetenv("CLI_QUIX_DIR");
  int h2 = bind_or_die(self + 1);
  int fd = open(ready_file, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return fail("ready file");
  close(fd);
  const quix_recv_options_s opts = quix_recv_options_make(3, 0);
  quix_msg_ref_s ref;
  if (quix_recv(h2, &ref, &opts) == 0) {
    quix_drop(h2, &ref);
    return 3;
  }
  return errno == ETIME ? 0 : fail("intruder recv");
}

int role_pingpong(const char* raw_name, quix_sap_t self, quix_sap_t peer) {
  int h = bind_or_die(self);
  int raw = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  size_t n = strlen(raw_name);
  if (n + 1 > sizeof a.sun_path) return 2;
  memcpy(a.sun_path + 1, raw_name, n);
  if (raw < 0 || bind(raw, reinterpret_cast<sockaddr*>(&a), (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + n)) != 0) {
    return fail("raw bind");
  }
  if (send_to(h, peer, kReady, nullptr, 0) != 0) return fail("ready");
  static char buf[QUIX_PAYLOAD_MAX];
  char next = 'r';
  for (;;) {
    if (next == 'r') {
      sockaddr_un from;
      socklen_t fl = sizeof from;
      ssize_t got = recvfrom(raw, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (got <= 1) return got == 1 ? 0 : fail("raw recv");
      next = buf[0];
      if (sendto(raw, buf, (size_t)got, 0, reinterpret_cast<sockaddr*>(&from), fl) != got) return fail("raw reply");
      continue;
    }
    quix_msg_ref_s ref;
    if (quix_recv(h, &ref, nullptr) != 0) return fail("recv");
    if (quix_opc_get(&ref) == kStop) return 0;
    quix_addr_s back = {QUIX_NODE_LOCAL, quix_sender_sap_get(&ref)};
    int size = quix_payload_size(&ref);
    next = size > 0 ? static_cast<const char*>(quix_payload_get(&ref))[0] : 'q';
    if (quix_send(h, &back, quix_opc_get(&ref), quix_payload_get(&ref), size > 0 ? size : 0, nullptr, nullptr,
                  nullptr) != 0) {
      return fail("reply");
    }
    quix_drop(h, &ref);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* role = argv[1];
  auto num = [&](int i) -> long { return i < argc ? strtol(argv[i], nullptr, 10) : -1; };
  if (strcmp(role, "echo") == 0 && argc == 4) return role_echo((quix_sap_t)num(2), (quix_sap_t)num(3));
  if (strcmp(role, "flood") == 0 && argc == 5) {
    return role_flood((quix_sap_t)num(2), (quix_sap_t)num(3), (uint32_t)num(4));
  }
  if (strcmp(role, "send") == 0 && argc == 5) {
    return role_send((quix_sap_t)num(2), (quix_sap_t)num(3), (uint32_t)num(4));
  }
  if (strcmp(role, "dropper") == 0 && argc == 6) {
    return role_dropper((quix_sap_t)num(2), (quix_sap_t)num(3), (uint32_t)num(4), (uint32_t)num(5));
  }
  if (strcmp(role, "hold") == 0 && argc == 4) return role_hold((quix_sap_t)num(2), (quix_sap_t)num(3));
  if (strcmp(role, "mutual") == 0 && argc == 5) {
    return role_mutual((quix_sap_t)num(2), (quix_sap_t)num(3), (uint32_t)num(4));
  }
  if (strcmp(role, "intruder") == 0 && argc == 5) {
    return role_intruder((quix_sap_t)num(2), (quix_sap_t)num(3), argv[4]);
  }
  if (strcmp(role, "pingpong") == 0 && argc == 5) {
    return role_pingpong(argv[2], (quix_sap_t)num(3), (quix_sap_t)num(4));
  }
  return 2;
}
