// A component process for the runtime's tests and benchmarks: it starts the library with cli_init under the
// name it is given (its tag data reach the test's stand-in server at SAP 297 of the inherited namespace, which
// tells the test the component's SAP), registers the commands below and serves them until "t_quit".
//
//   component_peer NAME [--thread-limit] [--output-hook] [--no-exit] [--raw SOCKET]
//
//   NAME             the component's name; "clis" runs as the CLI server (its serial thread starts at once)
//   --thread-limit   after start-up no more threads can be created (transient commands then run on the CLI
//                    thread)
//   --output-hook    the component has an output hook (its output is streamed without a filter name)
//   --no-exit        at "t_quit" main returns without cli_exit_thread (the destructor ends the CLI thread)
//   --raw SOCKET     for benchmarks: a thread of its own serves raw AF_UNIX datagrams at the path SOCKET, beside
//                    the library, on the same processors: a datagram that starts with 'S' and a decimal count N
//                    is answered with N datagrams of 30000 bytes; one with 'P' and N the same, each sent only
//                    once the answer (any datagram) to the one before came; any other one is sent back as it came
//
// Commands (arguments are TLV items of the command message):
//   t_print     "<bytes>" N, "<rc>" R: prints N bytes of the pattern 'a' + i % 26, returns R (default 0)
//   t_paged     "<lines>" N: prints N lines of 100 bytes, flushing after each, until output stops; returns the
//               number of lines printed
//   t_stream    "<bytes>" N: prints N bytes in pieces of 1000, flushing after each piece (output streams in
//               chunks of 30000 while it is printed); returns 0
//   t_exit      returns 2 (ends the CLI thread without a reply)
//   t_hooked    prints "ran" (registered with the hooks enabled; the pre-hook refuses when "deny" is given)
//   t_counts    prints "callback=C pre=P post=Q" of t_hooked's runs and hook calls
//   t_thread    prints "name=<thread name> cli=<1 when on the CLI thread>"
//   t_sleep     "<ms>" N: sleeps N ms, then prints "slept"
//   t_xml       "<case>" name: the XML output cases of the tests
//   t_capture   captures its output in the file and prints text with binary bytes around it
//   t_supstate  "<state>" N: sets the supervisor state
//   t_quit      lets main call cli_exit_thread; after it returned, main sends "t_exited" to SAP 297 with
//               "<joined>" (1: the CLI thread was joined) and "<unbound>" (1: the command SAP no longer takes
//               messages)
//   _cli_db_add_command, _cli_db_del_command_line (serialized in "clis"): "<seq>" N: sleep 10 ms, print
//               "serial=<on the serial thread> locked=<g_clis_load_mutex held> overlap=<another ran at once>",
//               return N
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <string>
#include <thread>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_output.h"
#include "platform/sysmgr/sysmgr.h"
#include "platform/threads/tarmin.h"

namespace {

sem_t g_quit;
std::atomic<int> g_callbacks{0}, g_pre{0}, g_post{0};
std::atomic<int> g_in_serial{0};

void sleep_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

const msg_c& msg_of(_cli_data_t* cdata) { return cli_context_of(cdata)->msg(); }

int int_arg(_cli_data_t* cdata, const char* label, int missing) {
  int value = missing;
  msg_of(cdata).get(label, &value);
  return value;
}

std::string text_arg(_cli_data_t* cdata, const char* label) {
  const char* text = nullptr;
  return msg_of(cdata).get(label, &text) ? text : "";
}

bool has_keyword(_cli_data_t* cdata, const char* label) {
  return msg_of(cdata).has_tlv(TLV_TYPE_ANY, label) != 0;
}

bool on_cli_thread() {
  unsigned long cli = 0;
  cli_get_thread(&cli);
  return cli != 0 && pthread_equal((pthread_t)cli, pthread_self());
}

std::string thread_name() {
  char name[32] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

int t_print(_cli_data_t* cdata, void*) {
  const int bytes = int_arg(cdata, "<bytes>", 0);
  char piece[1001];
  for (int done = 0; done < bytes;) {
    int n = bytes - done < 1000 ? bytes - done : 1000;
    for (int i = 0; i < n; ++i) piece[i] = (char)('a' + (done + i) % 26);
    piece[n] = '\0';
    cli_cmd_printf(cdata, "%s", piece);
    done += n;
  }
  return int_arg(cdata, "<rc>", 0);
}

int t_paged(_cli_data_t* cdata, void*) {
  const int lines = int_arg(cdata, "<lines>", 0);
  int printed = 0;
  while (printed < lines && !cli_is_output_stop(cdata)) {
    cli_cmd_printf(cdata, "line %05d %s\n", printed, std::string(88, '.').c_str());
    ++printed;
    cli_flush(cdata);
  }
  return printed;
}

int t_stream(_cli_data_t* cdata, void*) {
  const int bytes = int_arg(cdata, "<bytes>", 0);
  static const std::string piece(1000, 's');
  for (int done = 0; done < bytes && !cli_is_output_stop(cdata); done += 1000) {
    cli_cmd_printf(cdata, "%s", piece.c_str());
    cli_flush(cdata);
  }
  return 0;
}

int t_exit(_cli_data_t*, void*) { return 2; }

int t_hooked(_cli_data_t* cdata, void*) {
  ++g_callbacks;
  cli_cmd_printf(cdata, "ran");
  return 0;
}

int pre_hook(_cli_data_t* cdata, void*) {
  ++g_pre;
  return has_keyword(cdata, "deny") ? -1 : 0;
}

int post_hook(_cli_data_t*, void*) {
  ++g_post;
  return 0;
}

int t_counts(_cli_data_t* cdata, void*) {
  cli_cmd_printf(cdata, "callback=%d pre=%d post=%d", g_callbacks.load(), g_pre.load(), g_post.load());
  return 0;
}

int t_thread(_cli_data_t* cdata, void*) {
  cli_cmd_printf(cdata, "name=%s cli=%d", thread_name().c_str(), on_cli_thread() ? 1 : 0);
  return 0;
}

int t_sleep(_cli_data_t* cdata, void*) {
  sleep_ms(int_arg(cdata, "<ms>", 0));
  cli_cmd_printf(cdata, "slept");
  return 0;
}

int t_xml(_cli_data_t* cdata, void*) {
  const std::string which = text_arg(cdata, "<case>");
  if (which == "widths") return cli_xml_output(cdata, "%-10s %5d", "ab ", 7, "name", "count");
  if (which == "escaping") {
    return cli_xml_output(cdata, "<%s> & \"%s\"", "a<b>&\"c\"'", "\x01\xff ok", "tag<1>", "tag&2");
  }
  if (which == "types") {
    return cli_xml_output(cdata, "%ld %lld %zu %p %c %.2f %u", (long)-5, (long long)1 << 40, (size_t)77,
                          (void*)0x10, 'x', 2.5, 4000000000u, "l", "ll", "z", "p", "c", "f", "u");
  }
  if (which == "null-tag") return cli_xml_output(cdata, "%s %s", "kept", "dropped", "a", (const char*)nullptr);
  if (which == "many") {
    int total = 0;
    for (int i = 0; i < 2000; ++i) total += cli_xml_output(cdata, "%d %s", i, "some value text", "index", "text");
    return total;
  }
  if (which == "text-mode") return cli_tty_printf(cdata, "plain");
  return -1;
}

int t_capture(_cli_data_t* cdata, void*) {
  if (cli_get_output(cdata) < 0) return -1;
  cli_cmd_printf(cdata, "first line\n");
  cli_cmd_printf(cdata, "ab\n");  // a run shorter than four characters
  cli_cmd_printf(cdata, "%c%c%cbinary-run%c", 1, 2, 0x7f, 3);
  cli_flush(cdata);
  cli_cmd_printf(cdata, "tail text");
  return 0;
}

int t_supstate(_cli_data_t* cdata, void*) {
  sysmgr_supstate_set(int_arg(cdata, "<state>", 1));
  return 0;
}

int t_quit(_cli_data_t*, void*) {
  sem_post(&g_quit);
  return 0;
}

int serialized(_cli_data_t* cdata, void*) {
  const bool overlap = g_in_serial.fetch_add(1) != 0;
  const bool locked = pthread_mutex_trylock(&g_clis_load_mutex) == EBUSY;
  sleep_ms(10);
  cli_cmd_printf(cdata, "serial=%d locked=%d overlap=%d", thread_name() == "clis-serial-thr" ? 1 : 0,
                 locked ? 1 : 0, overlap ? 1 : 0);
  g_in_serial.fetch_sub(1);
  return int_arg(cdata, "<seq>", 0);
}

int output_hook(char*) { return 1; }

// The raw datagram server of --raw.
void serve_raw(std::string path) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un self;
  memset(&self, 0, sizeof self);
  self.sun_family = AF_UNIX;
  snprintf(self.sun_path, sizeof self.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    perror("component_peer: raw bind");
    return;
  }
  static char buf[65536];
  static char chunk[30000];
  memset(chunk, 'r', sizeof chunk);
  for (;;) {
    sockaddr_un from;
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(fd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0) continue;
    if (buf[0] == 'S' || buf[0] == 'P') {
      buf[n] = '\0';
      const bool paged = buf[0] == 'P';
      for (long i = atol(buf + 1); i > 0; --i) {
        sendto(fd, chunk, sizeof chunk, 0, reinterpret_cast<sockaddr*>(&from), length);
        if (paged) recv(fd, buf, sizeof buf, 0);
      }
    } else {
      sendto(fd, buf, (size_t)n, 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }
}

// Tells the test's server that main is done, and how the CLI thread ended.
void report_exit(bool joined) {
  msg_que_c probe;
  probe.set_destination_sap(cli_component_g.command_sap());
  int unbound = 0;
  if (probe.open(1, 0, nullptr)) {
    msg_c ping;
    ping.set(CLI_COMMAND_FIELD, "t_ping");
    unbound = probe.send(&ping, 0) == msg_que_c::kPeerUnbound ? 1 : 0;
  }
  msg_c msg;
  msg.set(CLI_COMMAND_FIELD, "t_exited");
  msg.set("<joined>", joined ? 1 : 0);
  msg.set("<unbound>", unbound);
  probe.set_destination_sap(297);
  probe.send(&msg, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: component_peer NAME [--thread-limit] [--output-hook] [--no-exit]\n");
    return 2;
  }
  const char* name = argv[1];
  bool thread_limit = false, hook = false, no_exit = false;
  const char* raw = nullptr;
  for (int i = 2; i < argc; ++i) {
    thread_limit |= strcmp(argv[i], "--thread-limit") == 0;
    hook |= strcmp(argv[i], "--output-hook") == 0;
    no_exit |= strcmp(argv[i], "--no-exit") == 0;
    if (strcmp(argv[i], "--raw") == 0 && i + 1 < argc) raw = argv[++i];
  }
  if (raw != nullptr) std::thread(serve_raw, std::string(raw)).detach();
  sem_init(&g_quit, 0, 0);
  if (strcmp(name, "clis") == 0) g_clis_all_plugin_loaded = 1;
  if (hook) cli_component_g.set_output_hook(output_hook);

  // Commands are registered before cli_init announces the component, so that none of the test's commands
  // can arrive before its callback.
  cli_register_cmd("t_print", t_print, nullptr);
  cli_register_cmd("t_paged", t_paged, nullptr);
  cli_register_cmd("t_stream", t_stream, nullptr);
  cli_register_cmd("t_exit", t_exit, nullptr);
  cli_register_cmd("t_hooked", t_hooked, nullptr);
  cli_register_cmd_hook("t_hooked");
  cli_register_pre_hook(pre_hook, nullptr);
  cli_register_post_hook(post_hook, nullptr);
  cli_register_cmd("t_counts", t_counts, nullptr);
  cli_register_cmd("t_thread", t_thread, nullptr);
  cli_register_cmd("t_sleep", t_sleep, nullptr);
  cli_register_cmd("t_xml", t_xml, nullptr);
  cli_register_cmd("t_capture", t_capture, nullptr);
  cli_register_cmd("t_supstate", t_supstate, nullptr);
  cli_register_cmd("t_quit", t_quit, nullptr);
  cli_register_cmd(CLI_DB_ADD_COMMAND, serialized, nullptr);
  cli_register_cmd(CLI_DB_DEL_COMMAND_LINE, serialized, nullptr);
  // The cap leaves room for the threads of start-up alone (the CLI thread, and the serial thread of "clis"): it
  // is set before cli_init announces the component, so that no command can come before it.
  if (thread_limit) tarmin_pthread_limit_set(tarmin_pthread_live() + (strcmp(name, "clis") == 0 ? 2 : 1));
  // A shared database that cannot be opened (a build without SQLite has none) leaves the component serving.
  const int init = cli_init(name, "", nullptr);
  if (init != 0 && init != -500) return 3;

  while (sem_wait(&g_quit) != 0 && errno == EINTR) {
  }
  if (no_exit) return 0;
  cli_exit_thread();
  report_exit(!cli_component_g.thread_started());
  return 0;
}
