// The shell's range records: a value holds every range its count promises, or it is refused.
#include "platform/im/orle_range.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

// A record of `header` bytes whose count word (at byte 4) says `count`, followed by `ranges` 8-byte ranges.
std::vector<unsigned char> record(unsigned header, uint32_t count, unsigned ranges) {
  std::vector<unsigned char> v(header + 8 * ranges, 0);
  memcpy(v.data() + 4, &count, 4);
  return v;
}

TEST(OrleRange, ValueMustHoldEveryRangeItsCountPromises) {
  struct row {
    bool intf;
    uint32_t count;
    unsigned ranges;
    int cut;  // bytes taken off the end
    int fits;
  } rows[] = {
      {true, 0, 0, 8, 1},    // an empty list needs only kind and count
      {true, 0, 0, 9, 0},    // not even the count word
      {true, 2, 2, 0, 1},
      {true, 2, 2, 1, 0},    // the last range cut short
      {true, 3, 2, 0, 0},    // a count beyond the value
      {true, 0xFFFFFFFFu, 1, 0, 0},
      {false, 1, 1, 0, 1},
      {false, 1, 1, 1, 0},
      {false, 0x20000000u, 0, 0, 0},  // count * 8 wraps 32 bits
  };
  for (const row& r : rows) {
    std::vector<unsigned char> v = record(r.intf ? ORLE_INTF_RANGE_HEADER : ORLE_INT_MULTI_RANGE_HEADER, r.count,
                                          r.ranges);
    size_t length = v.size() - (size_t)r.cut;
    int got = r.intf ? orle_intf_range_fits(v.data(), length) : orle_int_multi_range_fits(v.data(), length);
    EXPECT_EQ(got, r.fits) << (r.intf ? "intf" : "multi") << " count " << r.count << " ranges " << r.ranges
                           << " cut " << r.cut;
  }
  EXPECT_EQ(orle_intf_range_fits(nullptr, 100), 0);
  EXPECT_EQ(orle_int_multi_range_fits(nullptr, 100), 0);
}

}  // namespace
