// links: cli_shell
// The grammar loader and the parser over outside bytes: any input is a grammar file for a grammar that holds
// the server's own; whatever the loader accepts is then parsed against, with the input's first line as a
// typed line, in every mode. Neither may crash, hang or leak, and a refusal must name the file.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tools/common/cli_builtin_grammar.h"
#include "tools/common/cli_grammar.h"
#include "tools/common/cli_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  grammar_c g;
  std::string error;
  if (!g.load_text(CLI_BUILTIN_GRAMMAR_NAME, cli_builtin_grammar(), true, &error)) abort();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!g.load_text("input.grammar", text, false, &error)) {
    if (error.compare(0, 14, "input.grammar:") != 0) abort();
    return 0;
  }
  std::string line = text.substr(0, text.find('\n'));
  // A line of white space only is no command; any other line that parses names one.
  bool blank = std::all_of(line.begin(), line.end(), [](char c) { return isspace(static_cast<unsigned char>(c)); });
  parser_c parser(g);
  for (const auto& m : g.modes()) {
    parse_result_s r = parser.parse(m->name, line);
    if (r.code == 0 && r.command == nullptr && !blank) {
      abort();
    }
    std::vector<help_entry_s> entries;
    parser.help(m->name, line, &entries);
    size_t start;
    std::vector<std::string> words;
    parser.complete(m->name, line, &start, &words);
    if (start > line.size()) abort();
  }
  return 0;
}
