// Fully-qualified command strings: the lexer, the form tests and conversions, and field extraction.
//
// Everything here reads NUL-terminated text that anyone may have typed or sent, so every scan stops at the
// NUL, every byte is read as unsigned char, and no classification depends on the locale.
#include "cli_common/cli_fq.h"

#include <limits.h>
#include <string.h>

#include "cli_common/cli_trace.h"
#include "platform/str/str_util.h"

namespace {

const char kElement = FQ_ELEMENT_MARKER;
const char kOpen = FQ_OPEN_MARKER;
const char kClose = FQ_CLOSE_MARKER;

// The empty path below configuration mode.
const char kEmptyPath[] = {FQ_ELEMENT_MARKER, '\0'};

// Longest run of digits of the number rule, and longest text of the rest-of-element rule and of the word
// that the interface-name rule joins to the name.
const size_t kMaxValue = 99;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_marker(char c) { return c == kElement || c == kOpen || c == kClose; }

// The end of the command text that starts at `b`: the first marker or newline, where a newline right after a
// backslash (not at `b`) continues the text; the NUL when there is none.
const char* command_end(const char* b) {
  const char* q = b;
  for (; *q != '\0'; ++q) {
    if (is_marker(*q)) break;
    if (*q == '\n' && !(q > b && q[-1] == '\\')) break;
  }
  return q;
}

// `out` = the bytes [b, e); false (out unchanged) when the copy cannot be made.
bool set_text(fixed_string_c& out, const char* b, const char* e) { return out.copy(b, e) == 0; }

}  // namespace

// ---- Lexer ----

fq_lexer_c::fq_lexer_c() : pos_(0), depth_(0), broken_(false) {}

int fq_lexer_c::set_fq_cmd(const char* fq) {
  if (fq == nullptr) fq = "";
  size_t length = strlen(fq);
  pos_ = 0;
  depth_ = 0;
  broken_ = false;
  fq_ = fq;
  if (fq_.length() != length) {
    // Lexing a cut or stale copy would hand out commands that were never sent; refuse instead.
    fq_.reset();
    broken_ = true;
    return 0;
  }
  return 1;
}

int fq_lexer_c::get_next(fixed_string_c& text) {
  text = "";
  if (broken_) return FQ_ERROR;
  const char* s = fq_.c_str();
  const char* p = s + pos_;
  for (;;) {
    while (*p != '\n' && is_space(*p)) ++p;
    pos_ = (uint32_t)(p - s);
    switch (*p) {
      case '\0':
        if (depth_ == 0) return FQ_END;
        cli_trace("lex: Mismatched braces %s", "");
        return FQ_ERROR;
      case kOpen:
        if (depth_ < INT_MAX) ++depth_;
        ++pos_;
        return FQ_PUSH;
      case kClose:
        if (depth_ > INT_MIN) --depth_;
        if (depth_ >= 0) {
          ++pos_;
          return FQ_POP;
        }
        cli_trace("lex: Mismatched braces %s", "");
        return FQ_ERROR;
      case kElement:
        ++pos_;
        return FQ_PUSH;
      default: {
        const char* b = str_eatspaces(p);
        const char* e = command_end(b);
        if (e == b) {  // only white space before a marker or the end
          p = b;
          continue;
        }
        const char* t = e;
        while (t > b && is_space(t[-1])) --t;
        // The position stays before the text when it cannot be copied, so that a retry sees it again.
        if (!set_text(text, b, t)) return FQ_ERROR;
        pos_ = (uint32_t)(e - s);
        return FQ_CMD;
      }
    }
  }
}

const char* cli_fq_tok_to_str(int token) {
  switch (token) {
    case FQ_ERROR:
      return "FQ_ERROR";
    case FQ_END:
      return "FQ_END";
    case FQ_PUSH:
      return "FQ_PUSH";
    case FQ_POP:
      return "FQ_POP";
    case FQ_CMD:
      return "FQ_CMD";
    default:
      return "UNK";
  }
}

// ---- Form tests and conversions ----

int cli_fq_is_multi(const char* fq) {
  if (fq == nullptr) return 0;
  const char* p = str_eatspaces(fq);
  if (*p != kElement && *p != kOpen) return 0;
  size_t open = 0;
  for (; *p != '\0'; ++p) {
    if (*p == kOpen) {
      ++open;
    } else if (*p == kClose) {
      if (open == 0) return 0;
      --open;
    }
  }
  return open == 0 ? 1 : 0;
}

int cli_fq_is_single(const char* fq) {
  if (fq == nullptr) return 0;
  bool element = false;
  for (const char* p = fq; *p != '\0'; ++p) {
    if (*p == kOpen || *p == kClose || *p == '\n') return 0;
    if (*p == kElement) element = true;
  }
  return element ? 1 : 0;
}

int cli_fq_mult_to_single(const char* fq, fixed_string_c& out) {
  out = "";
  if (fq == nullptr) return 0;
  fq_lexer_c lexer;
  if (!lexer.set_fq_cmd(fq)) return 0;
  fixed_string_c text;
  int previous = FQ_END;
  for (;;) {
    int token = lexer.get_next(text);
    switch (token) {
      case FQ_PUSH:
        if (out.append(&kElement, &kElement + 1) != 0) return 0;
        break;
      case FQ_CMD:
        if (previous != FQ_PUSH) return 1;  // a sibling: the chain ends at the first command of a block
        if (out.append(text.c_str(), nullptr) != 0) return 0;
        break;
      case FQ_ERROR:
        return 0;
      default:  // FQ_POP, FQ_END
        return 1;
    }
    previous = token;
  }
}

int cli_fq_split(const char* fq, fixed_string_c& parent, fixed_string_c& cmd) {
  fixed_string_c single;
  int converted = cli_fq_mult_to_single(fq, single);
  const char* s = single.c_str();
  const char* last = strrchr(s, kElement);
  if (!converted || last == nullptr) {
    parent = s;
    return 0;
  }
  fixed_string_c before, after;
  if (!set_text(before, s, last) || !set_text(after, last + 1, nullptr)) return 0;
  if (!set_text(cmd, after.c_str(), nullptr) || !set_text(parent, before.c_str(), nullptr)) return 0;
  return 1;
}

const char* cli_fq_append_cmd(const char* parent, const char* cmd, fixed_string_c& out) {
  if (parent == nullptr) {
    cli_trace("api: Invalid fq_parent %s", "");
    return nullptr;
  }
  if (!cli_fq_is_single(parent) || cmd == nullptr) return nullptr;
  if (!out.format("%s%c%s", parent, kElement, cmd)) return nullptr;
  return out.c_str();
}

const char* cli_fq_get_command(const char* fq, fixed_string_c& out) {
  fixed_string_c parent, cmd;
  if (!cli_fq_split(fq, parent, cmd)) return nullptr;
  if (!set_text(out, cmd.c_str(), nullptr)) return nullptr;
  return out.c_str();
}

int cli_fq_split_keyword(const char* fq, fixed_string_c& before, fixed_string_c& after, const char* keyword) {
  if (fq == nullptr || keyword == nullptr) return 0;
  const char* single = fq;
  if (!cli_fq_is_single(fq)) {
    if (!cli_fq_mult_to_single(fq, before)) return 0;
    single = before.c_str();
  }
  const char* found = strstr(single, keyword);
  if (found == nullptr) return 0;
  const char* end = strchr(found, kElement);
  if (end == nullptr) return 0;  // the keyword lies in the last element: nothing comes after it
  // `single` may be the text of `before`: build both parts before either is replaced.
  fixed_string_c head, tail;
  if (!set_text(head, single, end) || !set_text(tail, end + 1, nullptr)) return 0;
  if (!set_text(after, tail.c_str(), nullptr) || !set_text(before, head.c_str(), nullptr)) return 0;
  return 1;
}

const char* cli_fq_get_conf(const char* fq) {
  if (fq == nullptr) return nullptr;
  if (strncmp(fq, CLI_FQ_CONF_PREFIX, CLI_FQ_CONF_PREFIX_LEN) != 0) return fq;
  const char* p = str_eatspaces(fq + CLI_FQ_CONF_PREFIX_LEN);
  if (strncmp(p, CLI_FQ_SESSION_TAIL, sizeof CLI_FQ_SESSION_TAIL - 1) == 0) {
    const char* next = strchr(p, kElement);
    p = next != nullptr ? next : p + strlen(p);
  }
  return *p != '\0' ? p : kEmptyPath;
}

// ---- Field extraction ----

namespace {

const char* skip_elements_and_blanks(const char* p) {
  while (*p == kElement || *p == ' ') ++p;
  return p;
}

// The path of `fq`: its single form (converted into `local` when needed) below configuration mode, with
// leading element markers and blanks skipped. Null when `fq` is null or cannot be converted.
const char* fq_path(const char* fq, fixed_string_c& local) {
  if (fq == nullptr) return nullptr;
  const char* single = fq;
  if (!cli_fq_is_single(fq)) {
    if (!cli_fq_mult_to_single(fq, local)) return nullptr;
    single = local.c_str();
  }
  return skip_elements_and_blanks(cli_fq_get_conf(single));
}

// When `p` starts with `keyword` (ignoring case) followed by a blank, the position of that blank; else null.
const char* after_keyword(const char* p, const char* keyword) {
  size_t n = strlen(keyword);
  if (str_ncmpi(p, keyword, n) != 0 || p[n] != ' ') return nullptr;
  return p + n;
}

// The first position in [p, end) where `needle` starts, ignoring case (end null: the NUL of `p`); null when
// there is none.
const char* find_nocase(const char* p, const char* needle, const char* end = nullptr) {
  size_t n = strlen(needle);
  if (end == nullptr) end = p + strlen(p);
  for (; (size_t)(end - p) >= n; ++p) {
    if (str_ncmpi(p, needle, n) == 0) return p;
  }
  return nullptr;
}

// The end of the word at `p`: the next white space, element marker or NUL.
const char* word_end(const char* p) {
  while (*p != '\0' && *p != kElement && !is_space(*p)) ++p;
  return p;
}

// Value rules. Each reads from `p` (white space first skipped) into [*b, *e); false when the rule fails.

bool number_rule(const char* p, const char** b, const char** e) {
  p = str_eatspaces(p);
  const char* q = p;
  while (is_digit(*q) && (size_t)(q - p) <= kMaxValue) ++q;
  if (q == p || (size_t)(q - p) > kMaxValue) return false;
  *b = p;
  *e = q;
  return true;
}

void word_rule(const char* p, const char** b, const char** e) {
  *b = str_eatspaces(p);
  *e = word_end(*b);
}

bool rest_rule(const char* p, const char** b, const char** e) {
  p = str_eatspaces(p);
  const char* q = strchr(p, kElement);
  if (q == nullptr) q = p + strlen(p);
  size_t n = (size_t)(q - p);
  if (n < 1 || n > kMaxValue) return false;
  *b = p;
  *e = q;
  return true;
}

// The interface name at `p` into `out`: a word, joined by the next word when the first holds no digit and is
// followed by one blank and a digit ("Ethernet 1/1"). False only when `out` cannot take the text.
bool interface_rule(const char* p, fixed_string_c& out) {
  const char *b, *e;
  word_rule(p, &b, &e);
  fixed_string_c name;
  if (!set_text(name, b, e)) return false;
  bool has_digit = false;
  for (const char* q = b; q < e; ++q) has_digit = has_digit || is_digit(*q);
  if (!has_digit && e[0] == ' ' && is_digit(e[1])) {
    const char* next_end = word_end(e + 1);
    if ((size_t)(next_end - (e + 1)) <= kMaxValue && name.append(e + 1, next_end) != 0) return false;
  }
  return set_text(out, name.c_str(), nullptr);
}

// The "vlan configuration" number of `fq` as [*b, *e) inside `local` or `fq`.
bool vlan_digits(const char* fq, fixed_string_c& local, const char** b, const char** e) {
  const char* p = fq_path(fq, local);
  if (p == nullptr || (p = after_keyword(p, "vlan")) == nullptr) return false;
  p = skip_elements_and_blanks(p);
  if ((p = after_keyword(p, "configuration")) == nullptr) return false;
  return number_rule(p, b, e);
}

// The value of [b, e) (digits only) as an int; false when it does not fit.
bool digits_to_int(const char* b, const char* e, int& value) {
  long long v = 0;
  for (const char* q = b; q < e; ++q) {
    v = v * 10 + (*q - '0');
    if (v > INT_MAX) return false;
  }
  value = (int)v;
  return true;
}

// Keyword at the start of the path, then the number rule: the digits into `out`.
int keyword_digits(const char* fq, const char* keyword, fixed_string_c& out) {
  fixed_string_c local;
  const char* p = fq_path(fq, local);
  const char *b, *e;
  if (p == nullptr || (p = after_keyword(p, keyword)) == nullptr || !number_rule(p, &b, &e)) return 0;
  return set_text(out, b, e) ? 1 : 0;
}

// Keyword at the start of the path, then the interface-name rule.
int keyword_interface(const char* fq, const char* keyword, fixed_string_c& out) {
  fixed_string_c local;
  const char* p = fq_path(fq, local);
  if (p == nullptr || (p = after_keyword(p, keyword)) == nullptr) return 0;
  return interface_rule(p, out) ? 1 : 0;
}

// Keyword at the start of `p`, then the word rule.
int keyword_word_at(const char* p, const char* keyword, fixed_string_c& out) {
  const char *b, *e;
  if (p == nullptr || (p = after_keyword(p, keyword)) == nullptr) return 0;
  word_rule(p, &b, &e);
  return set_text(out, b, e) ? 1 : 0;
}

int keyword_word(const char* fq, const char* keyword, fixed_string_c& out) {
  fixed_string_c local;
  return keyword_word_at(fq_path(fq, local), keyword, out);
}

// Keyword at the start of the path, then the rest-of-element rule.
int keyword_rest(const char* fq, const char* keyword, fixed_string_c& out) {
  fixed_string_c local;
  const char* p = fq_path(fq, local);
  const char *b, *e;
  if (p == nullptr || (p = after_keyword(p, keyword)) == nullptr || !rest_rule(p, &b, &e)) return 0;
  return set_text(out, b, e) ? 1 : 0;
}

}  // namespace

int cli_fq_get_mirlo_id(const char* fq, int& id) {
  fixed_string_c local;
  const char* p = fq_path(fq, local);
  const char *b, *e;
  if (p == nullptr || (p = after_keyword(p, "mirlo domain")) == nullptr || !number_rule(p, &b, &e)) return 0;
  return digits_to_int(b, e, id) ? 1 : 0;
}

int cli_fq_get_vlan_id(const char* fq, int& id) {
  fixed_string_c local;
  const char *b, *e;
  if (!vlan_digits(fq, local, &b, &e)) return 0;
  return digits_to_int(b, e, id) ? 1 : 0;
}

int cli_fq_get_vlan(const char* fq, fixed_string_c& out) {
  int id = 0;
  if (!cli_fq_get_vlan_id(fq, id) || !out.format("%d", id)) {
    out = "";
    return 0;
  }
  return 1;
}

int cli_fq_get_vlan_from_vlan_config(const char* fq, fixed_string_c& out) {
  fixed_string_c local;
  const char *b, *e;
  if (!vlan_digits(fq, local, &b, &e)) return 0;
  return set_text(out, b, e) ? 1 : 0;
}

int cli_fq_get_vlan_from_bridge_domain(const char* fq, fixed_string_c& out) {
  return keyword_digits(fq, "bridge-domain", out);
}

int cli_fq_get_l2_topo(const char* fq, fixed_string_c& out) { return keyword_digits(fq, "l2-topology", out); }

int cli_fq_get_num_value_from_fq_command(const char* fq, const char* keyword, fixed_string_c& out) {
  if (keyword == nullptr) return 0;
  return keyword_digits(fq, keyword, out);
}

int cli_fq_get_interface(const char* fq, fixed_string_c& out) { return keyword_interface(fq, "interface", out); }

int cli_fq_get_vrf(const char* fq, fixed_string_c& out) { return keyword_interface(fq, "vrf context", out); }

int cli_fq_get_lisp_dynamic_eid_name(const char* fq, fixed_string_c& out) {
  return keyword_interface(fq, "lisp dynamic-eid", out);
}

int cli_fq_get_lisp_elp_name(const char* fq, fixed_string_c& out) {
  return keyword_interface(fq, "lisp explicit-locator-path", out);
}

int cli_fq_get_lisp_site_name(const char* fq, fixed_string_c& out) {
  static const char kKeyword[] = "lisp site";
  fixed_string_c local;
  const char* p = fq_path(fq, local);
  if (p == nullptr || (p = find_nocase(p, kKeyword)) == nullptr) return 0;
  return keyword_word_at(p, kKeyword, out);
}

int cli_fq_get_template(const char* fq, fixed_string_c& out) {
  static const char kKeyword[] = "template peer";
  fixed_string_c local;
  const char* p = fq_path(fq, local);
  if (p == nullptr || (p = find_nocase(p, kKeyword)) == nullptr) return 0;
  // "template peer-session NAME" names its template after the rest of the keyword's word.
  p += sizeof kKeyword - 1;
  while (*p != '\0' && *p != ' ' && *p != kElement) ++p;
  if (*p != ' ') return 0;
  const char *b, *e;
  word_rule(p, &b, &e);
  return set_text(out, b, e) ? 1 : 0;
}

int cli_cmd_get_profile_type(const char* cmd, fixed_string_c& out) {
  if (cmd == nullptr) return 0;
  return keyword_word_at(skip_elements_and_blanks(cmd), "port-profile type", out);
}

int cli_fq_get_profile_type(const char* fq, fixed_string_c& out) {
  fixed_string_c local;
  const char* p = fq_path(fq, local);
  if (p == nullptr) return 0;
  return cli_cmd_get_profile_type(p, out);
}

int cli_fq_get_kavu_config_domain_name(const char* fq, fixed_string_c& out) {
  return keyword_word(fq, "kavu applications", out);
}

int cli_fq_get_l2mp_isis(const char* fq, fixed_string_c& out) { return keyword_rest(fq, "lumet domain", out); }

int cli_fq_get_yarv_isis(const char* fq, fixed_string_c& out) { return keyword_rest(fq, "yarv-isis", out); }

int cli_fq_get_ipp(const char* fq, fixed_string_c& out) { return keyword_rest(fq, "fabric", out); }

int cli_fq_get_ipp_fabric(const char* fq, fixed_string_c& out) { return cli_fq_get_ipp(fq, out); }

int cli_fq_get_router_fullname(const char* fq, fixed_string_c& out) {
  fixed_string_c local;
  const char* p = fq_path(fq, local);
  if (p == nullptr || (p = after_keyword(p, "router")) == nullptr) return 0;
  // Protocol and tag are words of the router's own element: a marker ends them like the end of the text.
  const char* protocol = str_eatspaces(p);
  const char* q = protocol;
  while (*q != '\0' && *q != ' ' && *q != kElement) ++q;
  if (*q != ' ') return 0;
  const char *b, *e;
  word_rule(q, &b, &e);
  if (b == e) return 0;
  fixed_string_c name;
  if (!set_text(name, protocol, q) || name.append("-", nullptr) != 0 || name.append(b, e) != 0) return 0;
  return set_text(out, name.c_str(), nullptr) ? 1 : 0;
}

int cli_fq_get_substring_intf(const char* fq, fixed_string_c& name, fixed_string_c& prefix, const char* sub) {
  static const char kInterface[] = "interface";
  if (sub == nullptr) return 0;
  fixed_string_c local;
  const char* path = fq_path(fq, local);
  if (path == nullptr) return 0;
  const char* found = find_nocase(path, sub);
  if (found == nullptr) return 0;
  const char* start = found;
  while (start > path && start[-1] != kElement) --start;
  const char* after = found + strlen(sub);
  if (*after != ' ') return 0;
  // "interface" may lie in a later element ("monitor session 1", then "source interface Ethernet 1/1"): the
  // prefix then spans the elements between, markers included.
  const char* intf = find_nocase(after, kInterface);
  if (intf == nullptr || !set_text(prefix, start, intf)) return 0;
  const char* blank = intf + sizeof kInterface - 1;
  if (*blank != ' ') return 0;
  return interface_rule(blank, name) ? 1 : 0;
}
