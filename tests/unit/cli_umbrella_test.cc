// The umbrella header compiles on its own and brings the library's interface with it.
#include "cli_common/cli.h"

#include <gtest/gtest.h>

TEST(Umbrella, BringsTheLibraryInterface) {
  array<char*, 2> a;
  EXPECT_EQ(a.get_malloc_type(), CLI_MALLOC_HEAP);
}
