// The shell side of the CLI server: one session per shell (clic), the lines they type parsed against the
// grammar, the server's own commands run here, '?' help and TAB completion answered from the grammar.
//
// Commands that components own are not yet dispatched: such a line is answered with "Dead component" (-18)
// and a message that names the component, and enters no mode.
#ifndef TOOLS_CLIS_CLIS_SHELL_H
#define TOOLS_CLIS_CLIS_SHELL_H

#include <map>
#include <memory>
#include <string>

#include "tools/common/cli_grammar.h"
#include "tools/common/cli_mode_stack.h"
#include "tools/common/cli_parser.h"
#include "tools/common/cli_shell_link.h"

class clis_shell_c {
 public:
  // Serves the sessions of `link` against `grammar`; `host` is the host name of the prompts.
  clis_shell_c(const grammar_c& grammar, shell_link_c& link, const std::string& host);

  // Handles one message from `from` (a shell SAP).
  void handle(const tlv_ptrs_c& request, quix_sap_t from);

  // Number of open sessions.
  size_t sessions() const { return sessions_.size(); }

 private:
  struct session_s {
    explicit session_s(const grammar_c& g) : modes(g) {}
    mode_stack_c modes;
    session_info_s info;
  };

  void open(const tlv_ptrs_c& request, quix_sap_t from);
  void line(session_s& s, const tlv_ptrs_c& request, quix_sap_t from);
  void help(session_s& s, const tlv_ptrs_c& request, quix_sap_t from);
  void complete(session_s& s, const tlv_ptrs_c& request, quix_sap_t from);
  // Runs a command of the server's own; its return code.
  int run_builtin(session_s& s, const parse_result_s& r, quix_sap_t from, std::string* error);
  void output(quix_sap_t to, const std::string& text);
  void done(quix_sap_t to, session_s* s, int code, const std::string& error, bool end = false);

  const grammar_c& grammar_;
  parser_c parser_;
  shell_link_c& link_;
  std::string host_;
  std::map<quix_sap_t, std::unique_ptr<session_s>> sessions_;
};

// The text shown for a line the parser refused: with a prompt (an interactive session) a caret under the byte
// at `pos` and the error on the next line; without one the line quoted. `pos` npos: the line ended too early.
std::string clis_parse_error_text(const std::string& prompt, const std::string& line, size_t pos,
                                  const std::string& specific);

#endif
