// Texts of platform error codes.
#include "platform/sysmgr/syserr.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/sdb/sdb.h"

// Checks that a code's text names its facility and then the cause, and that the code macros keep
// their bit layout. A facility without a name appears as its hex number, and a code that fits no
// known pattern is printed whole as eight hex digits.
TEST(Syserr, NamesTheFacilityAndTheCause) {
  const struct {
    uint32_t code;
    std::string text;
  } cases[] = {
      {0, "Success"},
      {SYSERR_MAKE(SYSERR_FACILITY_OUTPUT, ENOENT), std::string("command output: ") + strerror(ENOENT)},
      {SYSERR_MAKE(SYSERR_FACILITY_FSRV, EIO), std::string("shared database client: ") + strerror(EIO)},
      {SYSERR_MAKE(0x123, EPERM), std::string("facility 0x123: ") + strerror(EPERM)},
      {SYSERR_MAKE_STATUS(0x123, 7), "facility 0x123: status 7"},
      {SDB_END_OF_RECORDS, std::string("shared database: ") + sdb_strerror(SDB_END_OF_RECORDS)},
      {0x00000005u, "unknown code 0x00000005"},
      {0xC0000001u, "unknown code 0xc0000001"},
      {0x80001001u, "unknown code 0x80001001"},
  };
  for (const auto& c : cases) EXPECT_EQ(syserr2str(c.code), c.text) << std::hex << c.code;
}

TEST(Syserr, TheCodeOfAFlushBindFailureIsAnOutputError) {
  // The command context reports a failed bind as 0x81710000 with the errno's low 12 bits.
  EXPECT_EQ(SYSERR_MAKE(SYSERR_FACILITY_OUTPUT, EADDRINUSE), 0x81710000u | EADDRINUSE);
  // The macros must also take the code apart again: where EADDRINUSE is 98, 0x81710062 gives back
  // the output facility and 98.
  EXPECT_EQ(SYSERR_FACILITY(0x81710000u | EADDRINUSE), SYSERR_FACILITY_OUTPUT);
  EXPECT_EQ(SYSERR_DETAIL(0x81710000u | EADDRINUSE), (uint32_t)EADDRINUSE);
}
