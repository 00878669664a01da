// Fuzz target: the policy-expression parser, its output forms, its help while typing and the handle API, and
// the user@host help provider with the platform matchers it asks, all over arbitrary text.
//
// Besides crashes, hangs and out-of-bounds reads it checks what must hold for every input: results and
// positions stay in range, a parsed expression writes both forms, its infix form parses back to the same
// expression, and the handle reads exactly the prefix form.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cli_common/cli_help_label.h"
#include "cli_common/cli_pcl_exp.h"
#include "platform/str/str_parse.h"

namespace {

void require(bool ok) {
  if (!ok) abort();
}

// The matchers read [begin, end) only: give them an exact-size heap copy with no NUL behind it.
void fuzz_matchers(const uint8_t* data, size_t size) {
  char* raw = static_cast<char*>(malloc(size > 0 ? size : 1));
  if (raw == nullptr) return;
  if (size > 0) memcpy(raw, data, size);
  uint32_t address = 0;
  const int ip = str_parse_ip(raw, raw + size, &address, 0);
  const int host = str_parse_hostname(raw, raw + size, 0);
  require(ip >= STR_PARSE_COMPLETE && ip <= STR_PARSE_NO_MATCH);
  require(host >= STR_PARSE_COMPLETE && host <= STR_PARSE_NO_MATCH);
  free(raw);
}

void fuzz_expression(const std::string& input) {
  const char* text = input.c_str();  // an embedded NUL ends the text, as it would for any caller
  const size_t length = strlen(text);

  exp_c e;
  const char* where = nullptr;
  int stop = EXP_TOK_END;
  const int rc = e.parse(text, where, &stop);
  require(rc == EXP_PARSE_OK || rc == EXP_PARSE_NO_OPEN || rc == EXP_PARSE_UNCLOSED ||
          rc == EXP_PARSE_BAD_CHAR || rc == EXP_PARSE_ERROR);
  require(where >= text && where <= text + length);
  require(e.parsed() == (rc == EXP_PARSE_OK ? 1 : 0));

  string_c prefix;
  string_c infix;
  if (rc == EXP_PARSE_OK) {
    require(e.prefix(prefix) == 1);
    require(e.infix(infix) == 1);
    // The infix form is a whole expression of its own and says the same.
    exp_c again;
    const char* where2 = nullptr;
    int stop2 = EXP_TOK_ERROR;
    require(again.parse(infix.c_str(), where2, &stop2) == EXP_PARSE_OK && stop2 == EXP_TOK_END && *where2 == '\0');
    string_c infix2;
    require(again.infix(infix2) == 1 && infix2 == infix.c_str());
  } else {
    require(e.prefix(prefix) == 0 && e.infix(infix) == 0);
  }

  help_label_ptrs_c labels;
  e.get_help(text, labels);
  require(labels.count() <= 3);
  labels.sort();

  void* h = cli_new_exp(text);
  require((h != nullptr) == (rc == EXP_PARSE_OK && stop == EXP_TOK_END));
  if (h != nullptr) {
    // The tokens, joined by blanks, are the prefix form.
    std::string joined;
    for (;;) {
      const char* token = nullptr;
      const int code = cli_exp_get_next(h, &token);
      require(token != nullptr);
      if (code == EXP_TOK_END) break;
      require(code >= EXP_TOK_NAME && code <= EXP_TOK_NOT);
      if (!joined.empty()) joined += ' ';
      joined += token;
      require(joined.size() <= prefix.length());
    }
    require(joined == prefix.c_str());
    cli_del_exp(h);
  }
}

void fuzz_user_at_host(const std::string& input) {
  help_label_ptrs_c labels;
  user_at_host_c::get_help(input.c_str(), labels);
  require(labels.count() <= 3);
  labels.add_and_set_static_role(labels, 4);
  labels.sort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz_matchers(data, size);
  fuzz_expression(input);
  fuzz_user_at_host(input);
  return 0;
}
