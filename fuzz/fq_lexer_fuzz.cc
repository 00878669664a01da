// Fuzzes the reading of fully-qualified command strings: the lexer, the form tests and conversions, and every
// field extraction call. The input is the fq string up to its first NUL; the bytes after that NUL, when there
// are any, are the caller's keyword (split by keyword, number by keyword, interface within an element).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "cli_common/cli_fq.h"

namespace {

void lex_all(const char* fq, size_t length) {
  fq_lexer_c lexer;
  if (!lexer.set_fq_cmd(fq)) return;
  fixed_string_c text;
  // Every token but the last consumes at least one byte, so a string of n bytes gives at most n + 1 tokens
  // before FQ_END or FQ_ERROR; more would mean the lexer stopped advancing.
  for (size_t tokens = 0;; ++tokens) {
    if (tokens > length + 1) __builtin_trap();
    int t = lexer.get_next(text);
    if (t == FQ_CMD && text.length() == 0) __builtin_trap();  // command texts are never empty
    if (t == FQ_END || t == FQ_ERROR) {
      // Both are sticky.
      if (lexer.get_next(text) != t) __builtin_trap();
      break;
    }
    if (t != FQ_CMD && text.length() != 0) __builtin_trap();
    (void)cli_fq_tok_to_str(t);
  }
}

void convert_all(const char* fq, const char* keyword) {
  cli_fq_is_multi(fq);
  cli_fq_is_single(fq);
  fixed_string_c a, b;
  cli_fq_mult_to_single(fq, a);
  cli_fq_split(fq, a, b);
  cli_fq_append_cmd(fq, keyword, a);
  cli_fq_get_command(fq, a);
  cli_fq_split_keyword(fq, a, b, keyword);
  const char* conf = cli_fq_get_conf(fq);
  if (conf == nullptr) __builtin_trap();
}

void extract_all(const char* fq, const char* keyword) {
  int id = 0;
  fixed_string_c out, prefix;
  cli_fq_get_mirlo_id(fq, id);
  cli_fq_get_vlan_id(fq, id);
  cli_fq_get_vlan(fq, out);
  cli_fq_get_vlan_from_vlan_config(fq, out);
  cli_fq_get_vlan_from_bridge_domain(fq, out);
  cli_fq_get_l2_topo(fq, out);
  cli_fq_get_num_value_from_fq_command(fq, keyword, out);
  cli_fq_get_interface(fq, out);
  cli_fq_get_vrf(fq, out);
  cli_fq_get_lisp_dynamic_eid_name(fq, out);
  cli_fq_get_lisp_elp_name(fq, out);
  cli_fq_get_lisp_site_name(fq, out);
  cli_fq_get_template(fq, out);
  cli_cmd_get_profile_type(fq, out);
  cli_fq_get_profile_type(fq, out);
  cli_fq_get_kavu_config_domain_name(fq, out);
  cli_fq_get_l2mp_isis(fq, out);
  cli_fq_get_yarv_isis(fq, out);
  cli_fq_get_ipp(fq, out);
  cli_fq_get_ipp_fabric(fq, out);
  cli_fq_get_router_fullname(fq, out);
  cli_fq_get_substring_intf(fq, out, prefix, keyword);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  const char* fq = input.c_str();
  size_t length = strlen(fq);
  const char* keyword = length < size ? fq + length + 1 : "interface";
  lex_all(fq, length);
  convert_all(fq, keyword);
  extract_all(fq, keyword);
  return 0;
}
