// Configuration lines: their one spelling in the server, and their reading against the grammar.
#include "tools/clis/clis_line.h"

#include <ctype.h>
#include <string.h>

#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_string.h"
#include "tools/common/cli_mode_stack.h"

namespace {

// Turns the fq spellings of a line into one key text, takes keys apart again, and reads a key
// against the grammar. Text comes in through clis_fq_elements and is joined by clis_line_key; the
// helpers for parent, containment and full spelling then work on the key as plain text, with the
// marker as the only boundary between elements. clis_read_line splits a key, drives a mode stack
// through its elements and fills a result whose parsed flag turns true only as the last step.
const char kMarker = FQ_ELEMENT_MARKER;

// The casts matter: isspace is undefined for a negative char, which a byte above 127 can be. A
// text of blanks only ends with b equal to e and gives "".
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::vector<std::string> clis_fq_elements(const char* fq) {
  std::vector<std::string> out;
  if (fq == nullptr) return out;
  fixed_string_c single;
  const char* text = fq;
  // A multi form is first rewritten as a single one; text then points into the local buffer, so
  // that buffer must outlive the scan. A failed rewrite gives no elements.
  if (!cli_fq_is_single(fq) && cli_fq_is_multi(fq)) {
    if (!cli_fq_mult_to_single(fq, single)) return out;
    text = single.c_str();
  }
  const char* below = cli_fq_get_conf(text);
  std::string rest = below ? below : "";
  size_t at = 0;
  // The bound is <= so that a marker at the very end still yields a last, empty piece, which is
  // then dropped. With | for the marker, "|a || b" gives the pieces "", "a", "", "b" and keeps "a"
  // and "b".
  while (at <= rest.size()) {
    size_t next = rest.find(kMarker, at);
    if (next == std::string::npos) next = rest.size();
    std::string element = trim(rest.substr(at, next - at));
    // A block marker or a newline left inside an element makes no command of the single form: the whole is no
    // fq command.
    if (element.find_first_of("\x1e\x1f\n") != std::string::npos) return std::vector<std::string>();
    if (!element.empty()) out.push_back(element);
    at = next + 1;
  }
  return out;
}

// Nothing is escaped, so the way back through clis_key_elements holds only for elements that are
// not empty and contain no marker, as clis_fq_elements delivers them.
std::string clis_line_key(const std::vector<std::string>& elements) {
  std::string key;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i) key += kMarker;
    key += elements[i];
  }
  return key;
}

std::vector<std::string> clis_key_elements(const std::string& key) {
  std::vector<std::string> out;
  // Without this test the loop would return one empty element for the empty key, and
  // clis_read_line would not see an empty line.
  if (key.empty()) return out;
  size_t at = 0;
  for (;;) {
    size_t next = key.find(kMarker, at);
    out.push_back(key.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return out;
}

std::string clis_full_fq(const std::string& key) {
  std::string fq = CLI_FQ_CONF_PREFIX;
  // Only the first element needs a marker here; the key already carries those between its
  // elements.
  if (!key.empty()) fq += kMarker + key;
  return fq;
}

std::string clis_key_parent(const std::string& key) {
  size_t last = key.rfind(kMarker);
  return last == std::string::npos ? std::string() : key.substr(0, last);
}

bool clis_key_within(const std::string& key, const std::string& mode) {
  if (mode.empty()) return true;
  // The character after the prefix must be a marker, or "interface Ethernet1/10" would count as
  // lying within "interface Ethernet1/1". It is read only when the prefix matched and the key is
  // longer, so the index is in range.
  return key.compare(0, mode.size(), mode) == 0 && (key.size() == mode.size() || key[mode.size()] == kMarker);
}

int clis_natural_compare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && isdigit(static_cast<unsigned char>(b[je]))) ++je;
      // Leading zeros do not make a number larger.
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      // Runs of digits are compared by length, then as text, never converted, so a number of any
      // length cannot overflow. For "1/2" against "1/10" the second runs have lengths 1 and 2,
      // which gives -1.
      if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
      int c = a.compare(is, ie - is, b, js, je - js);
      if (c != 0) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // Reached when both texts end together, which includes those differing only in leading zeros.
  // "vlan 09" and "vlan 9" are then ordered as plain text, so 0 is returned for identical texts
  // alone.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

void clis_read_line(const grammar_c& grammar, const parser_c& parser, const std::string& key,
                    clis_line_info_s* out) {
  *out = clis_line_info_s();
  std::vector<std::string> elements = clis_key_elements(key);
  if (elements.empty()) {
    out->why = "an empty line";
    return;
  }
  if (!grammar.root()) {
    out->why = "no grammar";
    return;
  }
  mode_stack_c stack(grammar);
  // The walk starts where a user would, by applying "configure" to the initial mode; it must leave
  // exactly two frames.
  parse_result_s conf = parser.parse(stack.current().mode->name, "configure");
  if (conf.code != CLI_PARSE_OK || !conf.command || !stack.apply(conf, 0) || stack.frames().size() != 2) {
    out->why = "the grammar has no configuration mode";
    return;
  }
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    parse_result_s r = parser.parse(stack.current().mode->name, elements[i], true);
    // A negated command is refused here even if its plain form enters a mode, since nothing can
    // lie below a "no" line.
    if (r.code != CLI_PARSE_OK || !r.command || r.command->enters.empty() || r.negated) {
      out->why = "'" + elements[i] + "' enters no mode of '" + stack.current().mode->name + "'";
      return;
    }
    size_t depth = stack.frames().size();
    stack.apply(r, depth - 1);
    // The frame count is the proof that the element opened a mode: from depth 2 it must become 3,
    // or the next element would be parsed in the wrong mode.
    if (stack.frames().size() != depth + 1) {
      out->why = "'" + elements[i] + "' enters no mode";
      return;
    }
    out->order.push_back(r.command->order);
  }
  parse_result_s r = parser.parse(stack.current().mode->name, elements.back(), true);
  // Commands owned by "clis" itself are refused as lines, though one may still serve as an
  // enclosing mode above.
  if (r.code != CLI_PARSE_OK || !r.command || r.command->component == "clis") {
    out->why = "'" + elements.back() + "' is no configuration command of '" + stack.current().mode->name + "'";
    return;
  }
  // From here on the result is partly filled, and a failure below leaves it so; callers must look
  // at parsed first.
  out->order.push_back(r.command->order);
  out->owner = r.command->component;
  out->command = r.command;
  out->mode = stack.current().mode->path;
  out->negated = r.negated;

  // The argument list, with the line's own spelling in its fq fields.
  tlv_ptrs_c items;
  std::string fq = clis_full_fq(key), parent = clis_full_fq(clis_key_parent(key));
  if (!stack.build_items(r, elements.back(), session_info_s(), &items) ||
      !items.set(TLV_TYPE_STRING, CLI_FQ_COMMAND_FIELD, fq.c_str(), static_cast<unsigned>(fq.size() + 1)) ||
      !items.set(TLV_TYPE_STRING, CLI_FQ_PARENT_FIELD, parent.c_str(), static_cast<unsigned>(parent.size() + 1)) ||
      !items.add_string(CLI_COMMAND_NAME_FIELD, r.command->name.c_str())) {
    out->why = "no memory for its arguments";
    return;
  }
  std::string bytes(64 * 1024, '\0');
  int n = items.serialize(&bytes[0], static_cast<unsigned>(bytes.size()));
  if (n < 0) {
    out->why = "its arguments do not fit a message";
    return;
  }
  bytes.resize(static_cast<size_t>(n));
  out->args = bytes;

  fixed_string_c name;
  // The first getter that succeeds decides the place, and name is used only in that case.
  if (cli_fq_get_interface(fq.c_str(), name)) {
    out->place = CLIS_PLACE_INTERFACE;
  } else if (cli_fq_get_vrf(fq.c_str(), name)) {
    out->place = CLIS_PLACE_VRF;
  } else if (cli_fq_get_vlan_from_vlan_config(fq.c_str(), name)) {
    out->place = CLIS_PLACE_VLAN_CONFIG;
  } else if (cli_fq_get_vlan_from_bridge_domain(fq.c_str(), name)) {
    out->place = CLIS_PLACE_BRIDGE_DOMAIN;
  }
  if (out->place != CLIS_PLACE_CONF) out->place_name = name.c_str();
  out->parsed = true;
}
