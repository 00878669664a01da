// Fuzzes the command tree with fq strings: the input is a list of strings separated by NUL bytes, added to
// and deleted from one tree in turn (even positions add, odd ones delete), then the tree is searched with
// each string and written out in both forms.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "cli_common/cli_fq_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> strings;
  size_t start = 0;
  for (;;) {
    size_t nul = input.find('\0', start);
    strings.push_back(input.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }

  cmd_db_c db;
  for (size_t i = 0; i < strings.size(); ++i) {
    if (i % 2 == 0) {
      db.add_fq_cmd(strings[i].c_str());
    } else {
      db.del_fq_cmd(strings[i].c_str());
    }
  }
  for (const std::string& s : strings) {
    cmd_rec_c* rec = nullptr;
    if (db.find_fq_single(s.c_str(), rec) == 1 && rec == nullptr) __builtin_trap();
    string_array_c singles;
    cli_fq_mult_to_single_array(s.c_str(), singles);
  }
  string_array_c leaves;
  if (db.get_fq_single(leaves) < 1) __builtin_trap();  // at least the root, when nothing else
  string_c text;
  if (!db.get_fq_multi(text)) __builtin_trap();
  // Equal sibling chains hide each other's leaves from a deletion by name, so at least the first leaf goes.
  if (!db.is_leaf() && db.del_fq_single(leaves[0]) != 1) __builtin_trap();
  for (unsigned i = 1; i < leaves.count(); ++i) db.del_fq_single(leaves[i]);
  return 0;
}
