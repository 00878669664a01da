// clic, the shell of the CLI server.
//
// Usage: clic [-c "line"]
//   interactive (standard input and output are terminals): line editing, '?' help, TAB completion, the prompt
//   with host and mode, and paged output ("--More--": space, Enter, q);
//   -c "line": runs one line; otherwise lines are read from standard input, one command each.
// Exit status: 0 every line succeeded; otherwise that of the first line that failed: 1 the command failed,
// 2 the line was refused by the parser; 3 the server is not there or stopped answering; 64 bad usage.
// Settings: CLI_QUIX_NAMESPACE (the transport's namespace), CLI_CLIC_HISTORY (history file; unset: none).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli_common/cli_msg_fields.h"
#include "tools/clic/clic_input.h"
#include "tools/clic/clic_pager.h"
#include "tools/common/cli_parser.h"
#include "tools/common/cli_shell_link.h"
#include "tools/common/cli_shell_protocol.h"

namespace {

const int kExitFailed = 1;
const int kExitRefused = 2;
const int kExitNoServer = 3;
const int kExitUsage = 64;

// Seconds to wait for the server's answer: quick requests, and a command (components have 300 s).
const unsigned kQuickWait = 10;
const unsigned kCommandWait = 330;

class shell_c {
 public:
  shell_c(bool interactive) : interactive_(interactive), pager_(0, 1, interactive ? pager_c::terminal_rows(1) : 0) {}

  // Binds the shell's SAP and opens the session. False with a message on standard error.
  bool connect() {
    if (!link_.bind(QUIX_SAP_ANY, "clic")) {
      fprintf(stderr, "clic: cannot bind a SAP: %s\n", strerror(errno));
      return false;
    }
    tlv_ptrs_c done;
    if (!request(CLIS_SHELL_OPEN, nullptr, kQuickWait, &done)) return false;
    prompt_ = shell_text(done, CLIS_SHELL_PROMPT_FIELD, "# ");
    return true;
  }

  void close() {
    tlv_ptrs_c m;
    m.add_string(CLI_COMMAND_FIELD, CLIS_SHELL_CLOSE);
    link_.send(CLIS_SHELL_SAP, m);
  }

  // Runs one line; its exit status. `over` is set when the session ended (exit in exec mode).
  int run(const std::string& line, bool* over) {
    tlv_ptrs_c done;
    pager_.start();
    if (!request(CLIS_SHELL_LINE, line.c_str(), kCommandWait, &done)) return kExitNoServer;
    int code = shell_int(done, CLI_RETURN_FIELD, -8);
    std::string error = shell_text(done, CLI_ERROR_STRING_FIELD);
    if (!error.empty()) {
      if (error.back() != '\n') error += "\n";
      fputs(error.c_str(), interactive_ ? stdout : stderr);
      fflush(interactive_ ? stdout : stderr);
    }
    prompt_ = shell_text(done, CLIS_SHELL_PROMPT_FIELD, prompt_.c_str());
    *over = shell_int(done, CLIS_SHELL_END_FIELD, 0) != 0;
    if (code == 0) return 0;
    bool refused = code == CLI_PARSE_INVALID || code == CLI_PARSE_INCOMPLETE || code == CLI_PARSE_AMBIGUOUS ||
                   code == CLI_PARSE_OUT_OF_RANGE;
    return refused ? kExitRefused : kExitFailed;
  }

  std::string help(const std::string& line) {
    tlv_ptrs_c done;
    if (!request(CLIS_SHELL_HELP, line.c_str(), kQuickWait, &done)) return "% The CLI server does not answer\n";
    std::string error = shell_text(done, CLI_ERROR_STRING_FIELD);
    return error.empty() ? shell_text(done, CLIS_SHELL_TEXT_FIELD) : error;
  }

  std::vector<std::string> complete(const std::string& line, size_t* start) {
    tlv_ptrs_c done;
    std::vector<std::string> words;
    if (!request(CLIS_SHELL_COMPLETE, line.c_str(), kQuickWait, &done)) return words;
    *start = static_cast<size_t>(shell_int(done, CLIS_SHELL_WORD_START_FIELD, static_cast<int>(line.size())));
    int index = 0;
    while (const tlv_c* t = done.find(TLV_TYPE_STRING, CLIS_SHELL_WORD_FIELD, &index)) {
      const char* s = nullptr;
      if (t->get_string(&s) == 1) words.push_back(std::string(s, strnlen(s, t->length())));
      ++index;
    }
    return words;
  }

  const std::string& prompt() const { return prompt_; }

 private:
  // Sends a request and takes what the server sends until its DONE: output goes through the pager, and every
  // cookie is answered. False with a message when the server is not there or does not answer in `wait`.
  bool request(const char* kind, const char* line, unsigned wait, tlv_ptrs_c* done) {
    tlv_ptrs_c m;
    m.add_string(CLI_COMMAND_FIELD, kind);
    if (line) m.add_string(CLI_COMMAND_LINE_FIELD, line);
    if (interactive_ && ttyname(0)) m.add_string(CLI_TTY_NAME_FIELD, ttyname(0));
    if (!link_.send(CLIS_SHELL_SAP, m)) {
      fprintf(stderr, "clic: the CLI server is not running (%s)\n", strerror(errno));
      return false;
    }
    for (;;) {
      quix_sap_t from;
      if (!link_.receive(done, &from, wait)) {
        if (errno == EINTR) continue;
        fprintf(stderr, "clic: the CLI server does not answer (%s)\n", strerror(errno));
        return false;
      }
      if (from != CLIS_SHELL_SAP) continue;
      std::string what = shell_text(*done, CLI_COMMAND_FIELD);
      if (what == CLIS_SHELL_DONE) return true;
      if (what != CLIS_SHELL_OUTPUT) continue;
      bool go = pager_.write(shell_text(*done, CLIS_SHELL_TEXT_FIELD));
      if (shell_int(*done, CLIS_SHELL_COOKIE_FIELD, 0)) {
        tlv_ptrs_c answer;
        answer.add_string(CLI_COMMAND_FIELD, CLIS_SHELL_PAGER);
        int word = go ? 1 : 0;
        answer.add(TLV_TYPE_INTEGER, CLIS_SHELL_GO_FIELD, &word, 4);
        link_.send(CLIS_SHELL_SAP, answer);
      }
    }
  }

  bool interactive_;
  shell_link_c link_;
  pager_c pager_;
  std::string prompt_;
};

void usage() { fprintf(stderr, "usage: clic [-c \"line\"]\n"); }

}  // namespace

int main(int argc, char** argv) {
  const char* one_line = nullptr;
  int opt;
  while ((opt = getopt(argc, argv, "c:h")) != -1) {
    if (opt == 'c') {
      one_line = optarg;
    } else {
      usage();
      return opt == 'h' ? 0 : kExitUsage;
    }
  }
  if (optind != argc) {
    usage();
    return kExitUsage;
  }
  bool interactive = !one_line && isatty(0) && isatty(1);
  shell_c shell(interactive);
  if (!shell.connect()) return kExitNoServer;

  int status = 0;
  bool over = false;
  if (one_line) {
    status = shell.run(one_line, &over);
  } else if (interactive) {
    clic_input_hooks_s hooks;
    hooks.help = [&](const std::string& line) { return shell.help(line); };
    hooks.complete = [&](const std::string& line, size_t* start) { return shell.complete(line, start); };
    const char* history = getenv("CLI_CLIC_HISTORY");
    clic_input_start(hooks, history ? history : "");
    std::string line;
    while (!over && clic_input_read(shell.prompt(), &line)) {
      int s = shell.run(line, &over);
      if (s == kExitNoServer) {
        status = s;
        break;
      }
    }
    clic_input_stop();
    if (!over) printf("\n");
  } else {
    std::string line;
    while (!over && std::getline(std::cin, line)) {
      int s = shell.run(line, &over);
      if (status == 0) status = s;
      if (s == kExitNoServer) break;
    }
  }
  if (!over && status != kExitNoServer) shell.close();
  return status;
}
