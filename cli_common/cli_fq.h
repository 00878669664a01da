// Fully-qualified ("fq") command strings: a configuration command named together with the chain of
// mode-entering commands above it, so that it can be stored, compared and replayed apart from the terminal
// that typed it. This file holds the two string forms, the lexer that turns either form into tokens, the
// conversions between the forms, and the calls that read a mode's identifier (interface, VLAN, VRF, routing
// process, ...) out of an fq string.
//
// Forms (the marker bytes are single bytes inside otherwise printable text):
//   single form  FQ_ELEMENT_MARKER e1 FQ_ELEMENT_MARKER e2 ... FQ_ELEMENT_MARKER en: e1..en-1 are the
//                mode-entering commands from the top, en the command itself. No block markers, no newline.
//   multi form   after leading white space it begins with FQ_OPEN_MARKER or FQ_ELEMENT_MARKER, and its
//                FQ_OPEN_MARKER / FQ_CLOSE_MARKER bytes balance with never more closers than openers. A block
//                (open, commands, close) holds the commands of the mode entered by the command before it;
//                sibling commands are separated by newlines. An element marker opens a level that is never
//                closed, so a single-form string is also a multi-form string.
// A command text runs up to the next marker or newline; white space around it is not part of it. A newline
// directly after a backslash (not as the first byte of the text) belongs to the text.
//
// All calls work on their arguments and local objects only and may run on any thread. None of them reads
// past the terminating NUL of its arguments, whatever bytes they hold.
#ifndef CLI_COMMON_CLI_FQ_H
#define CLI_COMMON_CLI_FQ_H

#include <stdint.h>

#include "cli_common/cli_string.h"

// Marker bytes.
#define FQ_ELEMENT_MARKER '\x19'  // introduces each element of the single form
#define FQ_OPEN_MARKER '\x1e'     // opens the block of the mode entered by the command before it
#define FQ_CLOSE_MARKER '\x1f'    // closes the innermost open block

// The single form of configuration mode: the element "ex" then the element "conf" (8 bytes). In a
// configuration session the second element continues with "igure session name <name>".
#define CLI_FQ_CONF_PREFIX "\x19" "ex" "\x19" "conf"
#define CLI_FQ_CONF_PREFIX_LEN 8
#define CLI_FQ_SESSION_TAIL "igure session name"

// Tokens of the lexer.
enum fq_token_t {
  FQ_ERROR = -1,  // unbalanced markers (or the lexer could not copy its string or a command text)
  FQ_END = 0,     // end of the string with every block closed
  FQ_PUSH = 1,    // an opening marker or an element marker
  FQ_POP = 2,     // a closing marker
  FQ_CMD = 3,     // a command text, delivered trimmed
};

// Lexer of fq strings in either form. It keeps its own copy of the string, so the caller's string may change
// or go away after set_fq_cmd. Reusable: set_fq_cmd restarts it on a new string.
class fq_lexer_c {
 public:
  // An empty string (the first token is FQ_END), depth 0.
  fq_lexer_c();
  fq_lexer_c(const fq_lexer_c&) = delete;
  fq_lexer_c& operator=(const fq_lexer_c&) = delete;

  // Copies `fq` (null reads as ""), puts the position at its start and the depth at 0. 1, or 0 when the copy
  // cannot be made (the out-of-memory message is logged and every get_next then gives FQ_ERROR).
  int set_fq_cmd(const char* fq);

  // The next token. `text` is emptied first and receives the command text for FQ_CMD. At FQ_END and FQ_ERROR
  // the position stays, so further calls give the same answer ("lex: Mismatched braces " is traced for each
  // FQ_ERROR of unbalanced markers). A closing marker without an opener lowers the depth on every call.
  int get_next(fixed_string_c& text);

  // Count of open blocks; negative after a closing marker that had no opener.
  int depth() const { return depth_; }

 private:
  // The lexer's copy of the string and the offset of the next byte to read in it.
  fixed_string_c fq_;
  uint32_t pos_;
  // Open blocks.
  int depth_;
  // The copy could not be made.
  bool broken_;
};

// The name of a token ("FQ_ERROR", "FQ_END", "FQ_PUSH", "FQ_POP", "FQ_CMD"); "UNK" for any other value.
const char* cli_fq_tok_to_str(int token);

// 1 when `fq` is in multi form (a single-form string is too); 0 otherwise and for null. No allocation.
int cli_fq_is_multi(const char* fq);

// 1 when `fq` holds an element marker and no block marker or newline; 0 otherwise and for null.
int cli_fq_is_single(const char* fq);

// `out` = the single form of the first command chain of `fq`: the first command of each block, down to the
// first closing marker or the first sibling. A single-form string converts to itself with its elements
// trimmed. 1, or 0 for null or when the lexer gives FQ_ERROR first (`out` then holds what was built).
int cli_fq_mult_to_single(const char* fq, fixed_string_c& out);

// The single form of `fq` split at its last element marker: `parent` the elements before it (single form or
// empty), `cmd` the text after it. 1, or 0 when the conversion fails or gives no element (`parent` then holds
// the converted string and `cmd` is left alone).
int cli_fq_split(const char* fq, fixed_string_c& parent, fixed_string_c& cmd);

// `out` = `parent`, an element marker, `cmd`: the single form of a command of the mode `parent` names.
// Returns the text of `out`; null (with `out` left alone) when `parent` is not in single form, when `cmd` is
// null or `out` cannot hold the result. A null parent also traces "api: Invalid fq_parent ".
const char* cli_fq_append_cmd(const char* parent, const char* cmd, fixed_string_c& out);

// `out` = the command of `fq`, the text after the last element marker of its single form (as cli_fq_split
// gives it). Returns the text of `out`; null when there is none (`out` is then left alone).
const char* cli_fq_get_command(const char* fq, fixed_string_c& out);

// Splits the single form of `fq` after the element that holds the first occurrence of `keyword` (plain,
// case-sensitive substring search): `before` = the elements up to and including that one, `after` = the
// elements behind it (without the marker between). 1, or 0 when the keyword does not occur, lies in the last
// element, or an argument is null. When `fq` is not already single, its converted single form is first
// written into `before`.
int cli_fq_split_keyword(const char* fq, fixed_string_c& before, fixed_string_c& after, const char* keyword);

// The single form of `fq` relative to configuration mode: for a string that begins with CLI_FQ_CONF_PREFIX,
// a pointer into `fq` behind the prefix (and behind white space and the session name of a configuration
// session), or the constant one-byte string of an element marker when nothing follows. Any other string is
// returned as it is; null gives null.
const char* cli_fq_get_conf(const char* fq);

// ---- Field extraction ----
//
// Each call works on the path of `fq`: its single form with the configuration prefix removed
// (cli_fq_get_conf) and leading element markers and blanks skipped. The keyword is compared ignoring ASCII
// case and must start the path and be followed by a blank, unless the call says otherwise (keywords searched
// "anywhere" are found by a substring search that also ignores case). After the keyword the value is read by
// one of these rules, white space first skipped:
//   number      a run of 1 to 99 decimal digits;
//   word        the bytes up to the next white space or element marker (may be empty);
//   interface   a word; a word without digits followed by one blank and a digit takes the next word too, so
//               "Ethernet 1/1" gives "Ethernet1/1" (that next word only when it is at most 99 bytes);
//   rest        every byte up to the next element marker, blanks included, 1 to 99 bytes.
// Each returns 1 when the value was found, else 0 with the output left alone (cli_fq_get_vlan sets "").

// "mirlo domain", number: `id` = its value. 0 also when the value does not fit an int.
int cli_fq_get_mirlo_id(const char* fq, int& id);
// "vlan", then "configuration", number: `id` = its value. 0 also when the value does not fit an int.
int cli_fq_get_vlan_id(const char* fq, int& id);
// As cli_fq_get_vlan_id, `out` = the id printed with %d; `out` = "" on failure.
int cli_fq_get_vlan(const char* fq, fixed_string_c& out);
// "vlan", then "configuration", number: `out` = the digits.
int cli_fq_get_vlan_from_vlan_config(const char* fq, fixed_string_c& out);
// "bridge-domain", number: `out` = the digits.
int cli_fq_get_vlan_from_bridge_domain(const char* fq, fixed_string_c& out);
// "l2-topology", number: `out` = the digits.
int cli_fq_get_l2_topo(const char* fq, fixed_string_c& out);
// The caller's `keyword` (0 for null), number: `out` = the digits.
int cli_fq_get_num_value_from_fq_command(const char* fq, const char* keyword, fixed_string_c& out);
// "interface", interface name: `out` = the name. 1 once the keyword and its blank were found.
int cli_fq_get_interface(const char* fq, fixed_string_c& out);
// "vrf context", interface name: `out` = the name.
int cli_fq_get_vrf(const char* fq, fixed_string_c& out);
// "lisp dynamic-eid", interface name: `out` = the name.
int cli_fq_get_lisp_dynamic_eid_name(const char* fq, fixed_string_c& out);
// "lisp explicit-locator-path", interface name: `out` = the name.
int cli_fq_get_lisp_elp_name(const char* fq, fixed_string_c& out);
// "lisp site" anywhere in the path, followed by a blank, word: `out` = the word.
int cli_fq_get_lisp_site_name(const char* fq, fixed_string_c& out);
// "template peer" anywhere in the path; the rest of that word is skipped up to the next blank of the same
// element (0 when there is none), then word: `out` = the word.
int cli_fq_get_template(const char* fq, fixed_string_c& out);
// "port-profile type" at the start of the plain command text `cmd` (leading element markers and blanks
// skipped, no conversion), word: `out` = the word.
int cli_cmd_get_profile_type(const char* cmd, fixed_string_c& out);
// cli_cmd_get_profile_type on the path of `fq`.
int cli_fq_get_profile_type(const char* fq, fixed_string_c& out);
// "kavu applications", word: `out` = the word.
int cli_fq_get_kavu_config_domain_name(const char* fq, fixed_string_c& out);
// "lumet domain", rest of element: `out` = the text.
int cli_fq_get_l2mp_isis(const char* fq, fixed_string_c& out);
// "yarv-isis", rest of element: `out` = the text.
int cli_fq_get_yarv_isis(const char* fq, fixed_string_c& out);
// "fabric", rest of element: `out` = the text.
int cli_fq_get_ipp(const char* fq, fixed_string_c& out);
// The same operation as cli_fq_get_ipp.
int cli_fq_get_ipp_fabric(const char* fq, fixed_string_c& out);
// "router", then the protocol (a word that a blank must follow) and the tag (a non-empty word): `out` =
// protocol "-" tag, so "router bgp 100" gives "bgp-100". 0 without a tag.
int cli_fq_get_router_fullname(const char* fq, fixed_string_c& out);
// Finds `sub` anywhere in the path (it must be followed by a blank) and then "interface" anywhere behind it,
// in that element or a later one: `prefix` = the path from the start of the element that holds `sub` up to
// that "interface" (element markers included); when "interface" is followed by a blank, `name` = the
// interface name behind it and the result is 1. 0 for a null `sub`, when either text is missing, or when
// "interface" is not followed by a blank (`prefix` is then already set).
int cli_fq_get_substring_intf(const char* fq, fixed_string_c& name, fixed_string_c& prefix, const char* sub);

#endif
