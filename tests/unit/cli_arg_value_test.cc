// links: cli_shell
// Typed argument values: what each kind accepts, refuses or finds out of range, and the bytes it gives in host
// order, as the component's getters read them.
#include "tools/common/cli_arg_value.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli_common/cli_tlv.h"

namespace {

// Gives the bytes of v as they lie in memory on the machine that runs the test. Expected values
// built this way follow the host's byte order, so the table holds on little-endian and big-endian
// machines alike.
template <typename T>
std::string host_bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Joins 32-bit words into one value, the form in which the range lists are expected. words({0, 2,
// 10, 20, 30, 30}) gives 24 bytes: a leading zero word, the count 2, then a first and last pair
// for 10-20 and one for the single number 30.
std::string words(std::vector<uint32_t> w) {
  std::string out;
  for (uint32_t x : w) out += host_bytes(x);
  return out;
}

// One row of the table below. The members bytes and canonical are compared only when status is
// ARG_VALUE_OK; rows that expect a refusal leave them empty.
struct value_case {
  arg_type_t type;
  const char* text;
  // Since two zeros select the kind's own bounds, a row cannot ask for the range 0 to 0.
  int64_t lo, hi;  // both 0: the kind's own bounds
  arg_value_status_t status;
  std::string bytes;
  const char* canonical;
};

TEST(ArgValue, KindsReadTheirTextIntoHostOrderBytes) {
  // Expected texts that contain or end in a NUL are built with an explicit length, because the
  // plain constructor would stop at the first NUL. "Ethernet1/10" has 12 characters and is given
  // as 13, so the terminating NUL is part of the value; the prefix length 16 is likewise written
  // as the byte 0x10 followed by three zeros.
  const std::vector<value_case> cases = {
      {ARG_INTEGER, "-42", 0, 0, ARG_VALUE_OK, host_bytes<int32_t>(-42), "-42"},
      {ARG_INTEGER, "2147483648", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_INTEGER, "11", 1, 10, ARG_VALUE_OUT_OF_RANGE, "", ""},
      {ARG_INTEGER, "1 0", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_UINTEGER, "4294967295", 0, 0, ARG_VALUE_OK, host_bytes<uint32_t>(4294967295u), "4294967295"},
      {ARG_UINTEGER, "-1", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_HEX, "0xff", 0, 0, ARG_VALUE_OK, host_bytes<uint32_t>(255), "0xff"},
      {ARG_HEX, "1A", 0, 0, ARG_VALUE_OK, host_bytes<uint32_t>(26), "1A"},
      {ARG_HEX, "0x100000000", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_LONGLONG, "9223372036854775807", 0, 0, ARG_VALUE_OK, host_bytes<int64_t>(INT64_MAX), "9223372036854775807"},
      {ARG_IPADDR, "10.1.2.3", 0, 0, ARG_VALUE_OK, host_bytes<uint32_t>(0x0a010203u), "10.1.2.3"},
      {ARG_IPADDR, "10.1.2.256", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_IPPREFIX, "192.168.0.0/16", 0, 0, ARG_VALUE_OK, host_bytes<uint32_t>(0xc0a80000u) + std::string("\x10\0\0\0", 4),
       "192.168.0.0/16"},
      {ARG_IPPREFIX, "10.0.0.0/33", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_IPV6ADDR, "::1", 0, 0, ARG_VALUE_OK, std::string(15, '\0') + "\x01", "::1"},
      {ARG_IPV6PREFIX, "2001:db8::/32", 0, 0, ARG_VALUE_OK,
       std::string("\x20\x01\x0d\xb8", 4) + std::string(12, '\0') + "\x20", "2001:db8::/32"},
      {ARG_MAC, "0011.2233.44aa", 0, 0, ARG_VALUE_OK, std::string("\x00\x11\x22\x33\x44\xaa", 6), "0011.2233.44aa"},
      {ARG_MAC, "00:11:22:33:44:AA", 0, 0, ARG_VALUE_OK, std::string("\x00\x11\x22\x33\x44\xaa", 6), "00:11:22:33:44:AA"},
      {ARG_MAC, "00:11-22:33:44:aa", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_IFNAME, "ethernet1/10", 0, 0, ARG_VALUE_OK, std::string("Ethernet1/10", 13), "Ethernet1/10"},
      {ARG_IFNAME, "Ethernet1/1-4", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_IFRANGE, "Ethernet1/1-4,port-channel10-12", 0, 0, ARG_VALUE_OK,
       words({0, 2, 0, 0, 0x01010001u, 0x01010004u, 0x0200000au, 0x0200000cu}), "Ethernet1/1-4,port-channel10-12"},
      {ARG_IFRANGE, "Ethernet1/4-1", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_IFRANGE, "Ethernet1/1,", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_MRANGE, "10-20,30", 1, 4094, ARG_VALUE_OK, words({0, 2, 10, 20, 30, 30}), "10-20,30"},
      {ARG_MRANGE, "1-4095", 1, 4094, ARG_VALUE_OUT_OF_RANGE, "", ""},
      {ARG_MRANGE, "5-", 1, 4094, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_WORD, "\"two words\"", 0, 0, ARG_VALUE_OK, std::string("two words", 10), "\"two words\""},
      {ARG_WORD, "\"open", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_WORD, "a\"b", 0, 0, ARG_VALUE_NO_MATCH, "", ""},
      {ARG_LINE, "any text at all", 0, 0, ARG_VALUE_OK, std::string("any text at all", 16), "any text at all"},
  };
  for (const value_case& c : cases) {
    // Names the kind and the text in every failure of this round, as the checks below are shared
    // by all rows.
    SCOPED_TRACE(std::string(arg_type_info(c.type)->name) + " '" + c.text + "'");
    const arg_type_info_s* info = arg_type_info(c.type);
    // One bound other than zero is enough for the row's own pair to be taken, so 1 to 10 is passed
    // on as it stands.
    int64_t lo = c.lo || c.hi ? c.lo : info->min, hi = c.lo || c.hi ? c.hi : info->max;
    // The marker text shows whether the parser wrote to its outputs: a refused or out-of-range
    // text must leave both strings as they were.
    std::string bytes = "untouched", canonical = "untouched";
    EXPECT_EQ(arg_value_parse(c.type, c.text, lo, hi, &bytes, &canonical), c.status);
    if (c.status == ARG_VALUE_OK) {
      EXPECT_EQ(bytes, c.bytes);
      EXPECT_EQ(canonical, c.canonical);
    } else {
      EXPECT_EQ(bytes, "untouched");
      EXPECT_EQ(canonical, "untouched");
    }
  }
}

TEST(ArgValue, ListsStopAtTheirLargestCount) {
  std::string many;
  // Builds "1,2,3,..." with one number more than a list may hold. The numbers themselves stay
  // within 1 to 4094, so the count alone is the reason for the refusal.
  for (int i = 1; i <= ARG_RANGE_MAX_ITEMS + 1; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
  std::string bytes, canonical;
  EXPECT_EQ(arg_value_parse(ARG_MRANGE, many, 1, 4094, &bytes, &canonical), ARG_VALUE_NO_MATCH);
  // Dropping the last comma and what follows leaves exactly the largest count, the other side of
  // the same limit.
  many = many.substr(0, many.rfind(','));
  ASSERT_EQ(arg_value_parse(ARG_MRANGE, many, 1, 4094, &bytes, &canonical), ARG_VALUE_OK);
  // Two leading words take 8 bytes, and a single number costs as much as a range, since it is
  // stored as a pair of equal words.
  EXPECT_EQ(bytes.size(), 8u + 8u * ARG_RANGE_MAX_ITEMS);  // the 2040 bytes of a full VLAN list
}

// The type given here is the one a getter later asks for, so a wrong entry would make the argument
// invisible to the component. A name that is not in the table gives null.
TEST(ArgValue, KindsTravelAsTheirTlvTypes) {
  EXPECT_EQ(arg_type_by_name("ifrange")->tlv_type, TLV_TYPE_INTF_RANGE);
  EXPECT_EQ(arg_type_by_name("mrange")->tlv_type, TLV_TYPE_INT_MULTI_RANGE);
  EXPECT_EQ(arg_type_by_name("ifname")->tlv_type, TLV_TYPE_IFNAME);
  EXPECT_EQ(arg_type_by_name("longlong")->tlv_type, TLV_TYPE_LONGLONG);
  EXPECT_EQ(arg_type_by_name("hex")->tlv_type, TLV_TYPE_HEX);
  EXPECT_EQ(arg_type_by_name("mac")->tlv_type, TLV_TYPE_ETHERNET);
  EXPECT_EQ(arg_type_by_name("number"), nullptr);
}

}  // namespace
