// Fuzzes the reading of shared-database record keys, which come from a store that another process writes: the
// input is one key's bytes. A key that is read whole is printed and written again, and the bytes written read
// back to the same key (the byte form a walk restarts at must be stable).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "cli_common/cli_sdb_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  ruv_datum_ datum = {input.data(), (int32_t)size};
  cli_sdb_key_c key;
  if (key.set_cli_sdb_key(&datum) != 1) return 0;
  fixed_string_c text;
  key.to_string(text);
  if (text.length() == 0) __builtin_trap();

  std::vector<char> first(key.serialized_size() + 1), second(first.size());
  ruv_datum_ out;
  int n = key.get_sdb_key(&out, first.data(), (unsigned)first.size());
  if (n != (int)key.serialized_size()) __builtin_trap();
  cli_sdb_key_c back;
  if (back.set_cli_sdb_key(&out) != 1) __builtin_trap();
  if (back.get_sdb_key(&out, second.data(), (unsigned)second.size()) != n) __builtin_trap();
  if (memcmp(first.data(), second.data(), (size_t)n) != 0) __builtin_trap();
  if (!(back == key) || !(key == back)) __builtin_trap();
  return 0;
}
