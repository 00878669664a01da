// Tests of the device-context setting of the system manager.
#include "platform/sysmgr/sysmgr_plexa.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

// Sets the device-context variable to one value after another: 1, 3 and 255 are taken as they
// stand, while unset, empty, out-of-range or malformed values mean no support and context 1.
TEST(SysmgrPlexaTest, SettingNamesTheContextOrNone) {
  struct {
    const char* value;  // null: unset
    int supported;
    int context;
  } cases[] = {
      {nullptr, 0, 1}, {"", 0, 1},   {"1", 1, 1},    {"3", 1, 3},   {"255", 1, 255},
      {"0", 0, 1},     {"256", 0, 1}, {"-2", 0, 1}, {"3x", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    if (c.value != nullptr) {
      setenv("CLI_DEVICE_CONTEXT", c.value, 1);
    } else {
      unsetenv("CLI_DEVICE_CONTEXT");
    }
    // Both functions must read the environment anew for each case; an answer kept from the first
    // would fail at "1".
    EXPECT_EQ(platform_supports_plexa(), c.supported);
    EXPECT_EQ(sysmgr_plexa_get(), c.context);
  }
  unsetenv("CLI_DEVICE_CONTEXT");
}

}  // namespace
