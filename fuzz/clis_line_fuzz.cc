// links: clis_shell
// The CLI server's reading of the fq commands that components send (outside bytes): any input is an fq command
// in whatever form. Its one spelling must be stable (the key of the key's own fq command is the key), every
// element trimmed and not empty; and the key read against a grammar with modes and ranges must give either a
// reason or a line whose argument list decodes. Nothing may crash, hang or leak.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "cli_common/cli_tlv.h"
#include "tools/clis/clis_line.h"
#include "tools/common/cli_builtin_grammar.h"
#include "tools/common/cli_grammar.h"
#include "tools/common/cli_parser.h"

namespace {

const char kGrammar[] = R"(component f
mode if parent configure prompt config-if
mode vlan parent configure prompt config-vlan
help x "x"
command f_interface
    modes configure
    syntax [no] interface <interface:ifrange>
    enters if
    help interface "x"
    help <interface> "x"
command f_description
    modes if
    syntax description <text:line>
    help description "x"
    help <text> "x"
command f_vlan
    modes configure
    syntax [no] vlan <id:mrange:1-4094>
    enters vlan
    help vlan "x"
    help <id> "x"
command f_name
    modes vlan
    syntax name <n:token:names>
    help name "x"
    help <n> "x"
)";

grammar_c* grammar() {
  static grammar_c* g = [] {
    grammar_c* made = new grammar_c;
    std::string error;
    if (!made->load_text(CLI_BUILTIN_GRAMMAR_NAME, cli_builtin_grammar(), true, &error) ||
        !made->load_text("f.grammar", kGrammar, false, &error)) {
      abort();
    }
    return made;
  }();
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fq(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> elements = clis_fq_elements(fq.c_str());
  for (const std::string& e : elements) {
    if (e.empty() || e.find('\x19') != std::string::npos || isspace(static_cast<unsigned char>(e.front())) ||
        isspace(static_cast<unsigned char>(e.back()))) {
      abort();
    }
  }
  std::string key = clis_line_key(elements);
  if (clis_line_key(clis_fq_elements(clis_full_fq(key).c_str())) != key) abort();
  if (clis_key_elements(key) != elements) abort();
  if (key.empty()) return 0;
  parser_c parser(*grammar());
  clis_line_info_s info;
  clis_read_line(*grammar(), parser, key, &info);
  if (!info.parsed) {
    if (info.why.empty()) abort();
    return 0;
  }
  tlv_ptrs_c args;
  if (info.command == nullptr || args.deserialize(info.args.data(), static_cast<int>(info.args.size())) < 0) abort();
  if (info.order.size() != elements.size()) abort();
  return 0;
}
