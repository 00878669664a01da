// Readable fq strings for tests.
#include "tests/unit/support/fq_pattern.h"

namespace cli_test {

// Swaps readable braces and bars for the fq marker bytes, and back again in shown(); other
// characters pass through as they are.
std::string fq(const std::string& pattern) {
  std::string s = pattern;
  for (char& c : s) {
    if (c == '{') c = kOpen;
    if (c == '}') c = kClose;
    if (c == '|') c = kElement;
  }
  return s;
}

std::string shown(const std::string& bytes) {
  std::string s = bytes;
  for (char& c : s) {
    if (c == kOpen) c = '{';
    if (c == kClose) c = '}';
    if (c == kElement) c = '|';
  }
  return s;
}

}  // namespace cli_test
