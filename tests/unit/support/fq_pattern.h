// Readable fq strings for tests. A pattern writes the marker bytes with three stand-ins:
//   '{' opens a block (kOpen, 0x1e), '}' closes it (kClose, 0x1f), '|' introduces an element (kElement, 0x19).
#ifndef TESTS_UNIT_SUPPORT_FQ_PATTERN_H
#define TESTS_UNIT_SUPPORT_FQ_PATTERN_H

#include <string>

namespace cli_test {

constexpr char kElement = 0x19;
constexpr char kOpen = 0x1e;
constexpr char kClose = 0x1f;

// The fq string that `pattern` stands for.
std::string fq(const std::string& pattern);
// The pattern of `bytes`, for readable failure messages.
std::string shown(const std::string& bytes);

}  // namespace cli_test

#endif
