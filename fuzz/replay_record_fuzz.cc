// Fuzz target: the replay's reader of a stored line's data on arbitrary bytes. It must give the argument list
// that a decode of the whole data list gives (the first TLV_TYPE_DATA item "_CLI_ARGS_FIELD", decoded), item for
// item, or none when that decode finds none.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/internal/cli_replay_walk.h"

namespace {

std::vector<char> form_of(const tlv_ptrs_c& list, size_t room) {
  std::vector<char> out(room + 64);
  int n = list.serialize(out.data(), (unsigned)out.size());
  if (n < 0) abort();
  out.resize((size_t)n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  tlv_ptrs_c args;
  const int found = cli_replay_record_args(bytes, (int)size, args);

  tlv_ptrs_c list, expected;
  const void* value = nullptr;
  int length = 0;
  const bool has = list.deserialize(bytes, (int)size) >= 0 && list.get(TLV_TYPE_DATA, CLI_ARGS_FIELD, &value, &length) &&
                   expected.deserialize(static_cast<const char*>(value), length) >= 0;
  if (found != (has ? 1 : 0)) abort();
  if (found && form_of(args, size) != form_of(expected, size)) abort();
  return 0;
}
