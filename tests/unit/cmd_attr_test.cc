// Attribute values as text: interface and VLAN range lists, in the forms the shell shows.
#include "platform/cmd/cmd_attr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/im/orle_shell.h"

namespace {

TEST(CmdAttr, RangeListsAsTheShellShowsThem) {
  struct {
    int attr;
    std::vector<uint32_t> value;
    const char* text;
  } cases[] = {
      {ORLE_ATTR_INTF_RANGE, {0, 3, 0, 0, 0x01010001u, 0x01010004u, 0x01020001u, 0x01020001u, 0x0300000Au, 0x03000014u},
       "Ethernet1/1-4, Ethernet2/1, Vlan10-20"},
      {ORLE_ATTR_INTF_RANGE, {0, 2, 0, 0, 0x01010004u, 0x01010001u, 0x01010001u, 0x01020001u}, "?, ?"},
      {ORLE_ATTR_INTF_RANGE, {0, 0, 0, 0}, ""},
      {ORLE_ATTR_VLAN_RANGE, {0, 3, 10, 12, 20, 20, 4094, 4094}, "10-12,20,4094"},
      {ORLE_ATTR_VLAN_RANGE, {0, 2, 0, 5, 9, 4095}, "?,?"},
      {ORLE_ATTR_VLAN_RANGE, {0, 0}, ""},
      {7, {0, 1, 1, 2}, "<attribute 7>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The attribute is the top byte of the word; the rest is not read.
    EXPECT_STREQ(cmd_attr_2str((uint32_t)c.attr << 24 | 0x00ABCDEFu, c.value.data()), c.text);
  }
  EXPECT_STREQ(cmd_attr_2str((uint32_t)ORLE_ATTR_VLAN_RANGE << 24, nullptr), "");
}

}  // namespace
