// Configuration lines as the CLI server keeps them, and what the grammar says about each.
//
// A line is a fully-qualified (fq) command below configuration mode: the commands of the modes it lies in,
// then its own command ("interface Ethernet1/1", "description uplink"). Components send fq commands in several
// spellings (single or multi form, with or without the configuration prefix, with blanks or an empty element
// after a marker); the server keeps one: the elements trimmed of blanks, empty ones left out, joined by the
// element marker without a leading one. That text is the line's key in the database: two spellings of one
// line have the same key, and the lines below a mode follow the mode's own key in key order.
//
// Reading a line against the grammar walks its elements from configuration mode: every element but the last
// must be a command that enters a mode, the last is the line's command. The line belongs to the component
// that owns that command; its argument list is what the command's callback receives when the line is
// replayed, built as the server builds a typed command (the enclosing modes' arguments included).
#ifndef TOOLS_CLIS_CLIS_LINE_H
#define TOOLS_CLIS_CLIS_LINE_H

#include <string>
#include <vector>

#include "cli_common/cli_tlv.h"
#include "tools/common/cli_grammar.h"
#include "tools/common/cli_parser.h"

// The elements of `fq` below configuration mode (see the file comment); empty for null, when nothing is left,
// or when an element holds a block marker of the multi form or a newline (no fq command of the single form).
std::vector<std::string> clis_fq_elements(const char* fq);
// The key of the line of `elements`, and back.
std::string clis_line_key(const std::vector<std::string>& elements);
std::vector<std::string> clis_key_elements(const std::string& key);
// The fq command of the line `key` as components see it: the configuration prefix, then each element after
// its marker. The prefix alone for the empty key.
std::string clis_full_fq(const std::string& key);
// The key of the mode that holds the line `key` ("" for a line of configuration mode itself).
std::string clis_key_parent(const std::string& key);
// True when `key` is `mode` or a line below it.
bool clis_key_within(const std::string& key, const std::string& mode);
// Orders texts as a person reads numbers in them: "Ethernet1/2" before "Ethernet1/10", "vlan 9" before
// "vlan 10". Negative, 0 or positive as strcmp.
int clis_natural_compare(const std::string& a, const std::string& b);

// Where a line lies, for its record key: the mode kind of its first element (interface, VRF, VLAN
// configuration, bridge domain) and that mode's name; configuration mode itself otherwise.
enum clis_line_place_t { CLIS_PLACE_CONF, CLIS_PLACE_INTERFACE, CLIS_PLACE_VRF, CLIS_PLACE_VLAN_CONFIG,
                         CLIS_PLACE_BRIDGE_DOMAIN };

// What the grammar says about a line.
struct clis_line_info_s {
  bool parsed = false;       // every element was read
  std::string why;           // what stopped the reading (not parsed)
  std::string owner;         // the component of the line's command
  const grammar_command_s* command = nullptr;
  std::string mode;          // path of the mode the line's command is typed in
  std::vector<int> order;    // per element: its command's place in the grammar
  bool negated = false;      // the line's command is a "no" form
  std::string args;          // the byte form of the argument list (a TLV list)
  clis_line_place_t place = CLIS_PLACE_CONF;
  std::string place_name;    // the interface, VRF, VLAN or bridge domain of `place`
};

// Reads the line `key` against `grammar` through `parser` (whose grammar it is). The caller holds the grammar's
// lock. Every dynamic token argument takes any word (a stored line may name an item its component has not
// added yet). `args` holds the command message's items as for a typed line without a session
// (mode_stack_c::build_items), the fq fields in the line's own spelling, and "_CLI_COMMAND_NAME_FIELD".
void clis_read_line(const grammar_c& grammar, const parser_c& parser, const std::string& key,
                    clis_line_info_s* out);

#endif
