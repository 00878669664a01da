// Reading back what the library traced and logged, for assertions in tests.
#ifndef TESTS_UNIT_SUPPORT_CAPTURE_H
#define TESTS_UNIT_SUPPORT_CAPTURE_H

#include <string>
#include <vector>

namespace cli_test {

// Texts of the library's trace records in the event history, oldest first.
std::vector<std::string> traces();
// Forgets every record of the event history.
void clear_traces();
// True when some trace text equals `text`.
bool traced(const std::string& text);

}  // namespace cli_test

#endif
