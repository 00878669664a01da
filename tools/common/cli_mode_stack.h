// The modes of one shell session in the CLI server, and the command message that a parsed line becomes.
//
// A session starts in the root mode ("exec"). A command that enters a mode pushes a frame holding the mode, its
// fully-qualified form (the parent's, the element marker 0x19 and the mode's element) and the arguments of the
// command that entered it; "exit" pops one frame, "end" returns to the root. Commands typed in a sub-mode carry
// the arguments of every frame above the root (but those of a mode with a fixed fq element, which the server's
// own command enters), labelled with the path of the mode in which they were typed, a
// ':' and their bare label ("/exec/configure:<interface>"), so that the component's mode getters find them.
#ifndef TOOLS_COMMON_CLI_MODE_STACK_H
#define TOOLS_COMMON_CLI_MODE_STACK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "cli_common/cli_tlv.h"
#include "tools/common/cli_grammar.h"
#include "tools/common/cli_parser.h"

struct mode_frame_s {
  const grammar_mode_s* mode = nullptr;
  std::string fq;                     // single form of the mode: "\x19" "ex" "\x19" "conf" "\x19" "interface ..."
  std::vector<parsed_item_s> args;    // items of the command that entered the mode, bare labels
  std::string entered_from;           // path of the mode in which that command was typed
  bool has_session_data = false;      // the component gave the mode session data in a reply
  uint32_t session_data = 0;
};

// Who typed a line: what the session's commands carry about their terminal and user.
struct session_info_s {
  std::string tty;         // terminal name; empty: not interactive
  std::string user;        // user of the session
  std::string session_id;  // the server's name for the session
};

class mode_stack_c {
 public:
  // A session in the grammar's root mode; `grammar` must have one and outlive the stack.
  explicit mode_stack_c(const grammar_c& grammar);

  const mode_frame_s& current() const { return frames_.back(); }
  mode_frame_s& current() { return frames_.back(); }
  const std::vector<mode_frame_s>& frames() const { return frames_; }

  // Parses `line` in the current mode; when it does not parse there, in each enclosing mode below the root in
  // turn, as a user leaving a sub-mode implicitly would. `frame` receives the index of the frame whose mode took
  // the line (the current one's when none did: the result is then the current mode's error).
  parse_result_s parse(const parser_c& parser, const std::string& line, size_t* frame) const;

  // What a command that succeeded does to the modes, after the stack was cut back to `frame` (as parse gave
  // it): entering (not for a "no" form), exit, end. False when it exits the root: the session is over.
  bool apply(const parse_result_s& r, size_t frame);

  // Leaves every frame above `frame`.
  void pop_to(size_t frame);

  // The prompt: the host, the mode's prompt text in parentheses (none in the root), "# ".
  std::string prompt(const std::string& host) const;

  // The items of the command message of `r`, parsed in the current mode from `line`: the command, its line
  // (without the output modifier), the mode path, fq command and parent, the output format, the session's
  // fields and mode session data, the enclosing modes' arguments, then the command's own items. 1, or 0 when an
  // item could not be added (`out` then holds those added before).
  int build_items(const parse_result_s& r, const std::string& line, const session_info_s& session,
                  tlv_ptrs_c* out) const;

 private:
  const grammar_c& grammar_;
  std::vector<mode_frame_s> frames_;
};

#endif
