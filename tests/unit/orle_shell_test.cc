// The shell's helpers: interface names to indexes, and the failed lists that a range command leaves.
#include "platform/im/orle_shell.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/im/orle_range.h"

namespace {

// A range list value as it travels: kind, count, (reserved words for interfaces), then the ranges.
std::vector<uint32_t> intf_list(std::vector<std::pair<uint32_t, uint32_t>> ranges) {
  // The header is four words here, so the first range starts at byte 16. Two ranges make 4 + 2 * 2
  // = 8 words, or the 32 bytes that the size check below is given.
  std::vector<uint32_t> v = {0, (uint32_t)ranges.size(), 0, 0};
  for (auto& r : ranges) v.insert(v.end(), {r.first, r.second});
  return v;
}

// There are no reserved words in this layout, so the ranges start at byte 8. Passing such a value
// under the interface attribute would shift its ranges by two words.
std::vector<uint32_t> vlan_list(std::vector<std::pair<uint32_t, uint32_t>> ranges) {
  std::vector<uint32_t> v = {0, (uint32_t)ranges.size()};
  for (auto& r : ranges) v.insert(v.end(), {r.first, r.second});
  return v;
}

std::string kept(int attr, std::string* label = nullptr) {
  char buf[256], l[32];
  if (orle_get_failed_list(attr, buf, sizeof buf, l, sizeof l) < 0) return "<none>";
  if (label != nullptr) *label = l;
  return buf;
}

TEST(OrleShell, InterfaceNamesGiveTheirIndexOrZero) {
  // The low bits carry the number within the kind: port 1 here, and 0xFFE = 4094 for the highest
  // VLAN accepted below.
  EXPECT_EQ(orle_interface_name_to_ifindex("Ethernet1/1"), 0x01010001u);
  EXPECT_EQ(orle_interface_name_to_ifindex("Vlan4094"), 0x03000FFEu);
  EXPECT_EQ(orle_interface_name_to_ifindex("Vlan4095"), 0u);
  EXPECT_EQ(orle_interface_name_to_ifindex(""), 0u);
  EXPECT_EQ(orle_interface_name_to_ifindex(nullptr), 0u);
}

TEST(OrleShell, FailedListsAreKeptPerAttributeUntilReset) {
  // The lists belong to no handle, so what another test left in this process has to go first.
  orle_reset_failed_ranges();
  EXPECT_EQ(kept(ORLE_ATTR_INTF_RANGE), "<none>");
  std::vector<uint32_t> intf = intf_list({{0x01010003u, 0x01010004u}, {0x0200000Au, 0x0200000Au}});
  std::vector<uint32_t> vlans = vlan_list({{10, 12}, {20, 20}});
  ASSERT_TRUE(orle_intf_range_fits(intf.data(), intf.size() * 4));
  EXPECT_EQ(orle_set_failed_list2(ORLE_ATTR_INTF_RANGE, "<interface>", intf.data()), 0);
  EXPECT_EQ(orle_set_failed_list2(ORLE_ATTR_VLAN_RANGE, "<vlan-id-create-delete>", vlans.data()), 0);
  // The list is a copy: the message it came in may go.
  intf.assign(intf.size(), 0xEE);
  std::string label;
  // Interfaces are joined with a comma and a space, VLANs with a bare comma. A range whose two
  // ends are equal prints as one name: 0x0200000A to itself is port-channel10.
  EXPECT_EQ(kept(ORLE_ATTR_INTF_RANGE, &label), "Ethernet1/3-4, port-channel10");
  EXPECT_EQ(label, "<interface>");
  EXPECT_EQ(kept(ORLE_ATTR_VLAN_RANGE), "10-12,20");

  // A new report replaces the list of its attribute only.
  std::vector<uint32_t> one = vlan_list({{30, 31}});
  EXPECT_EQ(orle_set_failed_list2(ORLE_ATTR_VLAN_RANGE, nullptr, one.data()), 0);
  EXPECT_EQ(kept(ORLE_ATTR_VLAN_RANGE, &label), "30-31");
  // A null label reads back as an empty string; the label of the replaced report does not survive.
  EXPECT_EQ(label, "");
  EXPECT_EQ(kept(ORLE_ATTR_INTF_RANGE), "Ethernet1/3-4, port-channel10");

  // Refused reports change nothing.
  std::vector<uint32_t> huge = {0, ORLE_FAILED_RANGES_MAX + 1};
  errno = 0;
  // `huge` holds two words and not a single range, so the count has to be refused before any range
  // is read.
  EXPECT_EQ(orle_set_failed_list2(ORLE_ATTR_VLAN_RANGE, "x", huge.data()), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(orle_set_failed_list2(15, "x", one.data()), -1);
  EXPECT_EQ(orle_set_failed_list2(ORLE_ATTR_INTF_RANGE, "x", nullptr), -1);
  EXPECT_EQ(kept(ORLE_ATTR_VLAN_RANGE), "30-31");
  char buf[8];
  EXPECT_EQ(orle_get_failed_list(15, buf, sizeof buf, nullptr, 0), -1);
  EXPECT_EQ(errno, EINVAL);

  orle_reset_failed_ranges();
  errno = 0;
  EXPECT_EQ(orle_get_failed_list(ORLE_ATTR_INTF_RANGE, buf, sizeof buf, nullptr, 0), -1);
  // ENOENT means a known attribute with nothing kept, while the unknown attribute 15 gave EINVAL
  // above.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(kept(ORLE_ATTR_VLAN_RANGE), "<none>");
}

}  // namespace
