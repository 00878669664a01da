// The shell side of the CLI server: one session per shell (clic), the lines they type parsed against the
// grammar, the server's own commands run here, '?' help and TAB completion answered from the grammar.
//
// A command that a component owns goes to the component's SAP (from the registry) as a command message
// (opcode 7038) from a relay handle of its own, which names itself as the sender and the output SAP and asks
// for streamed output. What comes back is relayed to the shell in order: text chunks, XML documents and error
// notices as output, each paging cookie as a cookie of the shell's pager (whose answer goes back to the
// component), and the reply as the line's DONE. Only messages of the component's own process are taken on the
// relay handle. A component that is not registered, or that goes away, is "Dead component" (-18).
//
// While a command waits for the pager, requests of other shells are kept and served after it.
#ifndef TOOLS_CLIS_CLIS_SHELL_H
#define TOOLS_CLIS_CLIS_SHELL_H

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tools/clis/clis_registry.h"
#include "tools/common/cli_grammar.h"
#include "tools/common/cli_mode_stack.h"
#include "tools/common/cli_parser.h"
#include "tools/common/cli_shell_link.h"

class clis_shell_c {
 public:
  // Serves the sessions of `link` against `grammar`, whose dynamic parts `grammar_lock` guards, dispatching to
  // the components of `registry`; `host` is the host name of the prompts.
  clis_shell_c(const grammar_c& grammar, std::mutex& grammar_lock, const clis_registry_c& registry,
               shell_link_c& link, const std::string& host);

  // Handles one message from `from` (a shell SAP), then every request kept meanwhile.
  void handle(const tlv_ptrs_c& request, quix_sap_t from);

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

  void serve(const tlv_ptrs_c& request, quix_sap_t from);
  void open(const tlv_ptrs_c& request, quix_sap_t from);
  void line(session_s& s, const tlv_ptrs_c& request, quix_sap_t from);
  void help(session_s& s, const tlv_ptrs_c& request, quix_sap_t from);
  void complete(session_s& s, const tlv_ptrs_c& request, quix_sap_t from);
  // Runs a command of the server's own; its return code.
  int run_builtin(session_s& s, const parse_result_s& r, quix_sap_t from, std::string* error);
  // Sends the command to its component and relays what comes back; the command's return code.
  int dispatch(session_s& s, const parse_result_s& r, const std::string& line, quix_sap_t from, std::string* error);
  // Asks the shell at `to` whether the output goes on (its pager's answer); false for stop, or when the shell
  // does not answer.
  bool ask_pager(quix_sap_t to);
  void output(quix_sap_t to, const std::string& text);
  void done(quix_sap_t to, session_s* s, int code, const std::string& error, bool end = false);

  const grammar_c& grammar_;
  std::mutex& grammar_lock_;
  const clis_registry_c& registry_;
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
