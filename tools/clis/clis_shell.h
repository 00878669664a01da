// The shell side of the CLI server: one session per shell (clic), the lines they type parsed against the
// grammar, the server's own commands run here, '?' help and TAB completion answered from the grammar.
//
// A command that a component owns goes to the component's SAP (from the registry) as a command message
// (opcode 7038) from a relay handle of its own, which names itself as the sender and the output SAP and asks
// for streamed output. What comes back is relayed to the shell in order: text chunks, XML documents and error
// notices as output, each paging cookie as a cookie of the shell's pager (whose answer goes back to the
// component), and the reply as the line's DONE. Only messages of the component's own process are taken on the
// relay handle. A component that is not registered, or that goes away, is "Dead component" (-18). Before the
// DONE the server waits until every request the command made of the configuration database is carried out, so
// that what the line changed is stored when the shell sees it done.
//
// A command marked per-member in its grammar is sent once per member of its range argument, each time as if
// the member alone had been typed; the mode it enters remembers the members, and every command typed in that
// mode is sent once per member too. The line's result is that of its first member that failed.
//
// Leaving a mode (exit, end, a line that only an enclosing mode takes, the end of the session) sends
// "_exit_<mode>_cmd" to every component that registered for that mode, with the mode's arguments.
//
// The server's own commands: configure, exit, end, "show cli components", "show cli sessions",
// "show cli interfaces", "show running-config" and "copy <file> running-config" (clis_apply.cc).
//
// While a command waits for the pager, requests of other shells are kept and served after it.
#ifndef TOOLS_CLIS_CLIS_SHELL_H
#define TOOLS_CLIS_CLIS_SHELL_H

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tools/clis/clis_requests.h"
#include "tools/common/cli_grammar.h"
#include "tools/common/cli_mode_stack.h"
#include "tools/common/cli_parser.h"
#include "tools/common/cli_shell_link.h"

class clis_shell_c {
 public:
  // Serves the sessions of `link` with what `state` holds; `host` is the host name of the prompts.
  clis_shell_c(clis_state_s& state, shell_link_c& link, const std::string& host);

  // Handles one message from `from` (a shell SAP), then every request kept meanwhile.
  void handle(const tlv_ptrs_c& request, quix_sap_t from);
  // Ends the sessions that components asked to end: each shell is told that its session is over.
  void end_sessions();

  // Seconds a component has to answer a command.
  static const unsigned kCommandSeconds = 300;

  // Number of open sessions.
  size_t sessions() const { return sessions_.size(); }

 private:
  struct session_s {
    explicit session_s(const grammar_c& g) : modes(g) {}
    mode_stack_c modes;
    session_info_s info;
    // Mode session data of the last reply, for the mode the session is in after the command.
    bool has_session_data = false;
    uint32_t session_data = 0;
  };
  // What one command message brought back.
  struct outcome_s {
    int code = 0;
    std::string error;
  };

  void serve(const tlv_ptrs_c& request, quix_sap_t from);
  void open(const tlv_ptrs_c& request, quix_sap_t from);
  void close(quix_sap_t from);
  void line(session_s& s, const tlv_ptrs_c& request, quix_sap_t from);
  void help(session_s& s, const tlv_ptrs_c& request, quix_sap_t from);
  void complete(session_s& s, const tlv_ptrs_c& request, quix_sap_t from);
  // Runs a command of the server's own; its return code.
  int run_builtin(session_s& s, const parse_result_s& r, quix_sap_t from, std::string* error);
  std::string show_components() const;
  std::string show_sessions() const;
  std::string show_interfaces() const;
  // Applies the configuration file `path` in batches (clis_apply.cc); its return code.
  int apply_file(session_s& s, const std::string& path, quix_sap_t from, std::string* error);

  // One command message a parsed line becomes: the result and line it is built from, and the member of the
  // range mode it is for (-1: none).
  struct form_s {
    const parse_result_s* result;
    std::string line;
    int member;
  };
  // The members of the per-member command `r` typed as `line` in `mode`, each parsed as typed alone (into
  // `members`, with the lines in `lines`); false (with the parser's error in `failed`) when one does not parse.
  // The caller holds the grammar's lock.
  bool expand(const std::string& mode, const parse_result_s& r, const std::string& line,
              std::vector<parse_result_s>* members, std::vector<std::string>* lines, parse_result_s* failed) const;
  // The messages of `r` typed as `line` in the current mode of `modes`: one; one per member of a per-member
  // command (whose results `members` receives); or one per member of the range mode the line is typed in.
  // False as expand. The caller holds the grammar's lock; `forms` points into `r` and `members`.
  bool plan(const mode_stack_c& modes, const parse_result_s& r, const std::string& line,
            std::vector<parse_result_s>* members, std::vector<form_s>* forms, parse_result_s* failed) const;
  // Sends the command to its component - once, or once per member - and relays what comes back; the
  // command's return code. `members` receives the member results of a per-member command.
  int dispatch(session_s& s, const parse_result_s& r, const std::string& line, quix_sap_t from, std::string* error,
               std::vector<parse_result_s>* members);
  // Sends the command message `items` to `comp` from `relay` and relays its output to `from`.
  outcome_s send_one(session_s& s, const clis_component_s& comp, shell_link_c& relay, tlv_ptrs_c& items,
                     quix_sap_t from);
  // Waits until the server's database requests received so far are carried out (see the file comment).
  void wait_for_database(shell_link_c& relay);
  // Tells the components registered for the modes of `before` that `after` no longer has that they were left.
  void notify_left(const std::vector<mode_frame_s>& before, const std::vector<mode_frame_s>& after);
  // Asks the shell at `to` whether the output goes on (its pager's answer); false for stop, or when the shell
  // does not answer.
  bool ask_pager(quix_sap_t to);
  void output(quix_sap_t to, const std::string& text);
  // Output of the server's own of any length, in chunks the shell pages; false when the user stopped it.
  bool paged_output(quix_sap_t to, const std::string& text);
  // Bytes of one chunk of paged_output.
  static const size_t kOutputChunk = 8192;
  void done(quix_sap_t to, session_s* s, int code, const std::string& error, bool end = false);

  clis_state_s& state_;
  const grammar_c& grammar_;
  std::mutex& grammar_lock_;
  parser_c parser_;
  shell_link_c& link_;
  std::string host_;
  std::map<quix_sap_t, std::unique_ptr<session_s>> sessions_;
  // Requests that came while a command waited for its pager.
  struct kept_s {
    tlv_ptrs_c items;
    quix_sap_t from = 0;
  };
  std::deque<kept_s> kept_;
};

// The text shown for a line the parser refused, the library's (cli_get_error2): with a prompt (an interactive
// session) a caret under the byte at `pos` and the error on the next line; without one the line quoted. `pos`
// npos: the line ended too early.
std::string clis_parse_error_text(const std::string& prompt, const std::string& line, size_t pos,
                                  const std::string& specific);

#endif
