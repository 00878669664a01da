// Interface indexes: encoding, names as the device writes them, and range texts.
#include "platform/im/if_index.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the 32-bit interface index from several sides: building it from kind, slot and number,
// taking it apart, writing it as a name or range, parsing names, and stepping through a range. The
// small helpers turn the snprintf-style writers into strings, with "<invalid>" standing for a
// negative return, so that good and bad inputs are compared in the same way. Most cases use
// literal index values, which pins the encoding itself and not only its round trip.
std::string name_of(uint32_t index) {
  char buf[64];
  return snprintf_if_index(buf, sizeof buf, index) < 0 ? "<invalid>" : buf;
}

std::string range_of(uint32_t first, uint32_t last) {
  char buf[64];
  return snprintf_if_index_range(buf, sizeof buf, first, last) < 0 ? "<invalid>" : buf;
}

TEST(IfIndex, NamesRoundTripThroughTheEncoding) {
  struct {
    unsigned kind, slot, number;
    uint32_t index;
    const char* name;
  } cases[] = {
      {IF_INDEX_KIND_ETH, 1, 1, 0x01010001u, "Ethernet1/1"},
      {IF_INDEX_KIND_ETH, 255, 4095, 0x01FF0FFFu, "Ethernet255/4095"},
      {IF_INDEX_KIND_PO, 0, 10, 0x0200000Au, "port-channel10"},
      {IF_INDEX_KIND_PO, 0, 4096, 0x02001000u, "port-channel4096"},
      {IF_INDEX_KIND_VLAN, 0, 1, 0x03000001u, "Vlan1"},
      {IF_INDEX_KIND_VLAN, 0, 4094, 0x03000FFEu, "Vlan4094"},
      {IF_INDEX_KIND_MGMT, 0, 0, 0x04000000u, "mgmt0"},
      {IF_INDEX_KIND_LOOP, 0, 1023, 0x050003FFu, "loopback1023"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind sits in the top byte, the slot in the next and the number in the low 16 bits: kind
    // 1, slot 255 and number 4095 (0xFFF) give 0x01FF0FFF.
    uint32_t index = if_index_make(c.kind, c.slot, c.number);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(if_index_is_valid(index), 1);
    EXPECT_EQ(if_index_kind(index), c.kind);
    EXPECT_EQ(if_index_slot(index), c.kind == IF_INDEX_KIND_ETH ? c.slot : 0u);
    EXPECT_EQ(if_index_number(index), c.number);
    EXPECT_EQ(name_of(index), c.name);
    // The longest name must fit IF_INDEX_NAME_MAX together with its NUL, hence strictly less.
    EXPECT_LT(name_of(index).size(), (size_t)IF_INDEX_NAME_MAX);
    uint32_t parsed = 0;
    ASSERT_EQ(if_index_from_name(c.name, &parsed), 0);
    EXPECT_EQ(parsed, index);
  }
}

TEST(IfIndex, OutOfRangeNumbersAndStrayBitsAreNotIndexes) {
  // Zero is the answer for every combination that makes no index, so zero itself can never be a
  // valid one.
  EXPECT_EQ(if_index_make(IF_INDEX_KIND_VLAN, 0, 0), 0u);
  EXPECT_EQ(if_index_make(IF_INDEX_KIND_VLAN, 0, 4095), 0u);
  EXPECT_EQ(if_index_make(IF_INDEX_KIND_ETH, 0, 1), 0u);
  EXPECT_EQ(if_index_make(IF_INDEX_KIND_ETH, 1, 0), 0u);
  EXPECT_EQ(if_index_make(IF_INDEX_KIND_MGMT, 0, 16), 0u);
  EXPECT_EQ(if_index_make(9, 0, 1), 0u);
  // The other values fail on a number out of range (VLAN 4095, port 0) or on an unknown kind, the
  // last one having all bits set.
  const uint32_t bad[] = {0u, 0x03010001u /* slot on a VLAN */, 0x03000FFFu, 0x06000001u, 0x01010000u, 0xFFFFFFFFu};
  for (uint32_t index : bad) {
    SCOPED_TRACE(index);
    EXPECT_EQ(if_index_is_valid(index), 0);
    EXPECT_EQ(if_index_kind(index), IF_INDEX_KIND_NONE);
    EXPECT_EQ(if_index_number(index), 0u);
    // The buffer starts non-empty to show that a failed write still leaves an empty string behind.
    char buf[8] = "x";
    errno = 0;
    EXPECT_EQ(snprintf_if_index(buf, sizeof buf, index), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(buf, "");
  }
}

TEST(IfIndex, ParsingIgnoresCaseOfTheKindAndRejectsMalformedNames) {
  uint32_t index = 0;
  ASSERT_EQ(if_index_from_name("ethernet2/7", &index), 0);
  EXPECT_EQ(index, if_index_make(IF_INDEX_KIND_ETH, 2, 7));
  ASSERT_EQ(if_index_from_name("VLAN10", &index), 0);
  EXPECT_EQ(index, if_index_make(IF_INDEX_KIND_VLAN, 0, 10));
  // A number has one spelling only: the leading zero in "Ethernet01/1" is refused, which keeps
  // names and indexes one to one apart from letter case.
  const char* bad[] = {"", "Ethernet", "Ethernet1", "Ethernet1/", "Ethernet1/1x", "Ethernet01/1", "Vlan4095", "Vlan0",
                       "Vlan 10", "port-channel", "mgmt16", "Tunnel1", "Vlan123456", "Ethernet1/1/1"};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    // The 77 must survive each refusal, since the parser writes its output only on success.
    index = 77;
    errno = 0;
    EXPECT_EQ(if_index_from_name(name, &index), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(index, 77u);
  }
  EXPECT_EQ(if_index_from_name(nullptr, &index), -1);
}

TEST(IfIndex, NextIndexOfARangeIsTheIndexPlusOne) {
  uint32_t first = if_index_make(IF_INDEX_KIND_ETH, 3, 1);
  for (unsigned port = 1; port < 48; ++port) {
    // The number occupies the lowest bits, so adding to an index moves along the ports of one
    // slot: 0x03 in the slot byte stays put while port 1 becomes port + 1.
    EXPECT_EQ(first + port, if_index_make(IF_INDEX_KIND_ETH, 3, port + 1));
  }
  EXPECT_EQ(if_index_make(IF_INDEX_KIND_VLAN, 0, 10) + 1, if_index_make(IF_INDEX_KIND_VLAN, 0, 11));
  // The last port of a slot is not followed by a valid index of that slot.
  EXPECT_EQ(if_index_is_valid(if_index_make(IF_INDEX_KIND_ETH, 3, 4095) + 1), 0);
}

TEST(IfIndex, RangesAreWrittenAsTheDeviceWritesThem) {
  const uint32_t e11 = if_index_make(IF_INDEX_KIND_ETH, 1, 1), e14 = if_index_make(IF_INDEX_KIND_ETH, 1, 4);
  const uint32_t e21 = if_index_make(IF_INDEX_KIND_ETH, 2, 1);
  const uint32_t v10 = if_index_make(IF_INDEX_KIND_VLAN, 0, 10), v20 = if_index_make(IF_INDEX_KIND_VLAN, 0, 20);
  const uint32_t po1 = if_index_make(IF_INDEX_KIND_PO, 0, 1), po3 = if_index_make(IF_INDEX_KIND_PO, 0, 3);
  EXPECT_EQ(range_of(e11, e11), "Ethernet1/1");
  // Only the number of the last index is written after the dash, which is why both ends must share
  // kind and slot.
  EXPECT_EQ(range_of(e11, e14), "Ethernet1/1-4");
  EXPECT_EQ(range_of(v10, v20), "Vlan10-20");
  EXPECT_EQ(range_of(po1, po3), "port-channel1-3");
  EXPECT_EQ(range_of(e14, e11), "<invalid>");
  EXPECT_EQ(range_of(e11, e21), "<invalid>");  // across slots
  EXPECT_EQ(range_of(v10, po3), "<invalid>");  // across kinds
  EXPECT_EQ(range_of(0, v10), "<invalid>");
}

TEST(IfIndex, TruncatesLikeSnprintf) {
  char buf[6];
  uint32_t e = if_index_make(IF_INDEX_KIND_ETH, 1, 14);
  // "Ethernet1/14" has 12 characters, and that full length is returned although six bytes hold
  // only "Ether" and the NUL.
  EXPECT_EQ(snprintf_if_index(buf, sizeof buf, e), 12);
  EXPECT_STREQ(buf, "Ether");
  // e + 2 is port 16, so the full text would be "Ethernet1/14-16", 15 characters.
  EXPECT_EQ(snprintf_if_index_range(buf, sizeof buf, e, e + 2), 15);
  EXPECT_STREQ(buf, "Ether");
  // A null buffer of size 0 is allowed and serves to ask for the length.
  EXPECT_EQ(snprintf_if_index(nullptr, 0, e), 12);
}

}  // namespace

namespace {

TEST(IfIndex, VlanIdsFromOneTo4094AreValid) {
  struct {
    uint32_t vlan;
    int valid;
  } cases[] = {{0, 0}, {1, 1}, {10, 1}, {4094, 1}, {4095, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) EXPECT_EQ(if_index_is_valid_vlan_id(c.vlan), c.valid) << c.vlan;
}

// Every member a walk over `first`..`last` meets: the first, then each step until a non-zero answer.
std::vector<uint32_t> members(uint32_t first, uint32_t last, int* end_errno) {
  std::vector<uint32_t> out = {first};
  uint32_t current = first;
  // errno is cleared first because it is what tells a walk that reached its end from a range that
  // was refused.
  errno = 0;
  // The size limit comes first, so a step function that never ended would fail the test instead of
  // hanging it.
  while (out.size() < 10000 && if_index_get_next_if_index_in_range(first, last, current, &current) == 0) {
    out.push_back(current);
  }
  *end_errno = errno;
  return out;
}

TEST(IfIndex, AWalkOverARangeMeetsEveryIndexFromFirstToLast) {
  int err;
  EXPECT_EQ(members(0x01010001u, 0x01010004u, &err),
            (std::vector<uint32_t>{0x01010001u, 0x01010002u, 0x01010003u, 0x01010004u}));
  // ERANGE is the normal end of a walk, while EINVAL marks ends that form no range.
  EXPECT_EQ(err, ERANGE);
  EXPECT_EQ(members(0x0200000Au, 0x0200000Au, &err), (std::vector<uint32_t>{0x0200000Au}));
  EXPECT_EQ(err, ERANGE);
  // Ranges that are none: across slots or kinds, backwards, invalid ends.
  const uint32_t bad[][2] = {{0x01010001u, 0x01020001u}, {0x01010001u, 0x03000005u}, {0x01010004u, 0x01010001u},
                             {0, 0x01010001u}};
  for (const auto& b : bad) {
    // The helper puts the first index in before it takes a step, so a refused range still yields
    // one member.
    EXPECT_EQ(members(b[0], b[1], &err).size(), 1u);
    EXPECT_EQ(err, EINVAL);
  }
  uint32_t next = 7;
  // The current index, port 1, lies before the range of ports 2 to 4; the step is refused and the
  // output keeps its 7.
  EXPECT_EQ(if_index_get_next_if_index_in_range(0x01010002u, 0x01010004u, 0x01010001u, &next), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(next, 7u);
}

}  // namespace
