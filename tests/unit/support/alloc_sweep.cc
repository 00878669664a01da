// Allocation-failure sweeps: the parts that are not templates (messages, the leak check between runs).
#include "tests/unit/support/alloc_sweep.h"

#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#define CLI_TEST_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLI_TEST_HAVE_LSAN 1
#endif
#endif

#ifdef CLI_TEST_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace cli_test {

std::string alloc_fault::describe() const {
  std::ostringstream os;
  if (n == 0) {
    os << "no allocation failing";
  } else if (sticky) {
    os << "allocations " << n << ".. of " << points << " failing";
  } else {
    os << "allocation " << n << " of " << points << " failing";
  }
  return os.str();
}

bool alloc_sweep_checks_leaks() {
#ifdef CLI_TEST_HAVE_LSAN
  return true;
#else
  return false;
#endif
}

void alloc_sweep_record(const std::string& what, const alloc_sweep_stats& stats) {
  std::ostringstream os;
  os << stats.points << " points, " << stats.runs << " runs";
  testing::Test::RecordProperty("alloc_sweep " + what, os.str());
}

namespace alloc_sweep_detail {

bool leaked_since_last_check() {
#ifdef CLI_TEST_HAVE_LSAN
  // Blocks lost once stay lost: after the first report, every later check would name them again.
  static bool reported = false;
  if (reported) return false;
  if (__lsan_do_recoverable_leak_check() != 0) {
    reported = true;
    return true;
  }
#endif
  return false;
}

void report(alloc_sweep_stats& stats, const alloc_fault& fault, const char* what) {
  ++stats.failures;
  ADD_FAILURE() << "with " << fault.describe() << ": " << what;
}

}  // namespace alloc_sweep_detail

}  // namespace cli_test
