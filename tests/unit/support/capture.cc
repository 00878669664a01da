// Reading back what the library traced and logged.
#include "tests/unit/support/capture.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "cli_common/cli_trace.h"
#include "platform/hevel/hevel.h"

namespace cli_test {

std::vector<std::string> traces() {
  std::vector<std::string> out;
  unsigned n = hevel_hist_count();
  for (unsigned i = 0; i < n; ++i) {
    unsigned event = 0, length = 0;
    char buf[HEVEL_RECORD_MAX + 1];
    int got = hevel_hist_read(i, &event, buf, HEVEL_RECORD_MAX, &length);
    if (got < 5 || event != CLI_TRACE_EVENT) continue;
    uint32_t word;
    memcpy(&word, buf, 4);
    if (word != CLI_TRACE_SUBTYPE) continue;
    buf[got] = '\0';
    out.emplace_back(buf + 4);
  }
  return out;
}

void clear_traces() { hevel_hist_clear(); }

bool traced(const std::string& text) {
  std::vector<std::string> t = traces();
  return std::find(t.begin(), t.end(), text) != t.end();
}

}  // namespace cli_test
