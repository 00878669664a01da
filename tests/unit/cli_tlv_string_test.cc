// Rendering TLV values as text: every type of the table, the text form that wins, and values too short for
// their type (rendered without reading past them: values live in exactly sized heap blocks, so the sanitizer
// build catches any read beyond).
#include "cli_common/cli_tlv_string.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli_common/cli_fixed_tlv.h"
#include "cli_common/cli_tlv.h"
#include "platform/cmd/cmd_uri.h"
#include "platform/im/if_index.h"
#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/tlv_value.h"

namespace {

using cli_test::val;

// Renders `v` from a heap block of exactly its size.
std::string render(int type, const val& v, const char* label = "lbl", const char* text = nullptr) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[v.b.size() + 1]);
  if (!v.b.empty()) memcpy(block.get(), v.b.data(), v.b.size());
  fixed_string_c out;
  // Old text in the output shows up in the result if a rendering appends to it or returns without
  // writing.
  out = "stale";
  // An empty value is passed as a null pointer with length 0, so the renderers are also exercised
  // without any block to read.
  cli_tlv_to_string(out, (unsigned short)type, label, v.b.empty() ? nullptr : block.get(), (unsigned)v.b.size(),
                    text);
  std::string result = out.c_str();
  // The unknown form names the address: give it a fixed spelling.
  char unknown[64];
  // Must choose between null and the block exactly as the call above does, or the spellings differ
  // and the raw address ends up in the result. A four-byte value without a rendering comes back as
  // "?unknown/4?".
  snprintf(unknown, sizeof unknown, "?%p/%d?", v.b.empty() ? nullptr : (void*)block.get(), (int)v.b.size());
  if (result == unknown) return "?unknown/" + std::to_string(v.b.size()) + "?";
  return result;
}

struct render_case {
  const char* what;
  int type;
  val value;
  std::string expected;
};

void check(const std::vector<render_case>& cases) {
  // EXPECT rather than ASSERT, so a wrong row doesn't hide the rows after it.
  for (const render_case& c : cases) EXPECT_EQ(render(c.type, c.value), c.expected) << c.what;
}

// Two ports of one module and a VLAN, as the packed words that interface range values carry.
const uint32_t kE11 = if_index_make(IF_INDEX_KIND_ETH, 1, 1), kE14 = if_index_make(IF_INDEX_KIND_ETH, 1, 4);
const uint32_t kV10 = if_index_make(IF_INDEX_KIND_VLAN, 0, 10);

// The same bits read differently by type: all ones is -1 as a number and 4294967295 as an unsigned
// integer. An address has its first octet in the word's top byte, so 0xC0A80001 is 192.168.0.1.
// Durations are hours, minutes and seconds without days: 90061 is 25 * 3600 + 60 + 1, giving
// "25:1:1". For a negative duration each nonzero part carries the sign, so -61 gives "0:-1:-1".
TEST(TlvRender, NumbersAddressesAndBytes) {
  check({
      {"string", TLV_TYPE_STRING, val().s("hello"), "hello"},
      {"ifname", TLV_TYPE_IFNAME, val().s("Ethernet1/1"), "Ethernet1/1"},
      {"text", TLV_TYPE_TEXT, val().s("some text"), "some text"},
      {"integer", TLV_TYPE_INTEGER, val().w((uint32_t)-5), "-5"},
      {"signed minimum", TLV_TYPE_SIGNED, val().w(0x80000000u), "-2147483648"},
      {"bridge domain", TLV_TYPE_BD, val().w(100), "100"},
      {"number", TLV_TYPE_NUMBER, val().w((uint32_t)-1), "-1"},
      {"uinteger", TLV_TYPE_UINTEGER, val().w(0xFFFFFFFFu), "4294967295"},
      {"longlong", TLV_TYPE_LONGLONG, val().q(UINT64_MAX), "18446744073709551615"},
      {"hex", TLV_TYPE_HEX, val().w(0xDEADBEEFu), "0xdeadbeef"},
      {"ipaddr", TLV_TYPE_IPADDR, val().w(0xC0A80001u), "192.168.0.1"},
      {"ipprefix", TLV_TYPE_IPPREFIX, val().w(0xC0A80001u).by({24, 0, 0, 0}), "192.168.0.1/24"},
      {"ethernet", TLV_TYPE_ETHERNET, val().by({0x00, 0x1b, 0x54, 0xc2, 0x3a, 0x01}), "001B.54C2.3A01"},
      {"dash text", TLV_TYPE_DASH_TEXT, val().s("note"), "-- note"},
      {"hex4", TLV_TYPE_HEX4, val().by({0xde, 0xad, 0x0b, 0xef}), "0xdead0bef"},
      {"hex8 colon", TLV_TYPE_HEX8_COLON, val().by({1, 2, 3, 4, 5, 6, 7, 0xab}), "01:02:03:04:05:06:07:ab"},
      {"duration", TLV_TYPE_DURATION, val().w(61), "0:1:1"},
      {"negative duration", TLV_TYPE_DURATION, val().w((uint32_t)-61), "0:-1:-1"},
      {"long duration", TLV_TYPE_DURATION, val().w(90061), "25:1:1"},
      {"name or ip, address", TLV_TYPE_NAMEORIP, val().w(TLV_NAMEORIP_IPV4).w(0x0A000001u), "10.0.0.1"},
      {"name or ip, name", TLV_TYPE_NAMEORIP, val().w(1).s("router1"), "router1"},
  });
}

TEST(TlvRender, KeywordsAndLabelsShowTheLabel) {
  // The value 1 plays no part in the result; only the label is shown.
  EXPECT_EQ(render(TLV_TYPE_KEYWORD, val().w(1), "no"), "no");
  EXPECT_EQ(render(TLV_TYPE_LABEL, val().w(77), "brief"), "brief");
  // A null label renders as empty text.
  EXPECT_EQ(render(TLV_TYPE_LABEL, val(), nullptr), "");
}

TEST(TlvRender, PasswordShowsItsTypeButNeverItsText) {
  val record;
  // Eight bytes, the type word at offset 8, then the password in a 260-byte field, of which the
  // text and its NUL take 7. Only the first 12 bytes are needed, as the shorter record below
  // shows.
  record.zero(8).w(7).s("s3cr3t").zero(260 - 7);
  EXPECT_EQ(render(TLV_TYPE_PASSWORD, record), "7 ******");
  EXPECT_EQ(render(TLV_TYPE_PASSWORD, val().zero(8).w(0)), "0 ******");
  // Not even a text form given with the item shows: it may be what the user typed.
  EXPECT_EQ(render(TLV_TYPE_PASSWORD, record, "lbl", "s3cr3t"), "7 ******");
  // The same rule has to hold when an item renders itself, since it passes its stored text form
  // along.
  tlv_c item(TLV_TYPE_PASSWORD, "<password>", record.data(), record.size(), "s3cr3t");
  fixed_string_c shown;
  item.to_string(shown);
  EXPECT_STREQ(shown.c_str(), "7 ******");
}

// Eight bytes make four groups, cut after the last nonzero one: 0001 0002 0000 0000 becomes
// "0001:0002", while all zeros still leaves "0000". A byte string instead starts with a count
// word, has a dot after every second byte and a colon in its place after the eighth. A count of
// zero or less gives empty text.
TEST(TlvRender, HexGroupsDropTrailingZeroGroupsButKeepTheFirst) {
  check({
      {"two groups", TLV_TYPE_HEX8_GROUPS, val().by({0, 1, 0, 2, 0, 0, 0, 0}), "0001:0002"},
      {"all zero", TLV_TYPE_HEX8_GROUPS, val().zero(8), "0000"},
      {"last only", TLV_TYPE_HEX8_GROUPS, val().by({0, 0, 0, 0, 0, 0, 0, 1}), "0000:0000:0000:0001"},
      {"inner zeros kept", TLV_TYPE_HEX8_GROUPS, val().by({0xab, 0xcd, 0, 0, 0, 0, 0xef, 1}), "abcd:0000:0000:ef01"},
      {"hex bytes", TLV_TYPE_HEX_BYTES, val().w(9).by({0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0xaa, 0xbb, 0xcc}),
       "aabb.ccdd.eeff.aabb:cc"},
      {"hex bytes, one", TLV_TYPE_HEX_BYTES, val().w(1).by({0x0f}), "0f"},
      {"hex bytes, none", TLV_TYPE_HEX_BYTES, val().w(0), ""},
      {"hex bytes, negative count", TLV_TYPE_HEX_BYTES, val().w((uint32_t)-3).by({1, 2, 3}), ""},
  });
  // A long byte string is rendered whole.
  val long_bytes;
  // The count word has to match the 100 bytes appended below; a larger one would turn the result
  // into the unknown form.
  long_bytes.w(100);
  for (int i = 0; i < 100; ++i) long_bytes.by({i});
  std::string text = render(TLV_TYPE_HEX_BYTES, long_bytes);
  EXPECT_EQ(text.size(), 200u + 49u);  // 200 digits and a separator before each even position
  EXPECT_EQ(text.substr(0, 20), "0001.0203.0405.0607:");
  // The last two bytes are 98 and 99, 0x62 and 0x63.
  EXPECT_EQ(text.substr(text.size() - 4), "6263");
}

// Decimal lists have a leading word before the count; the hex list starts with the count. A pair
// with equal ends collapses to one number in decimal, but the hex list prints both, as in
// "0x10-0x10". Ends are not reordered, so 4294967295-1 stays as given. In an AS list the second
// word of an entry asks for the dotted form: 0x1000A has halves 1 and 10 and prints "1.10", while
// a zero high half is left out, so 5 prints "5".
TEST(TlvRender, RangesAndRangeLists) {
  check({
      {"range equal", TLV_TYPE_RANGE, val().w(5).w(5), "5"},
      {"range", TLV_TYPE_RANGE, val().w(5).w(9), "5-9"},
      {"range b negative", TLV_TYPE_RANGE_B, val().w((uint32_t)-3).w((uint32_t)-1), "-3--1"},
      {"hex range", TLV_TYPE_HEX_RANGE, val().w(16).w(255), "0x10-0xff"},
      {"unsigned range", TLV_TYPE_URANGE, val().w(0xFFFFFFFFu).w(1), "4294967295-1"},
      {"mrange", TLV_TYPE_MRANGE, val().w(0).w(2).w(1).w(1).w(3).w(5), "1, 3-5"},
      {"int multi range", TLV_TYPE_INT_MULTI_RANGE, val().w(0).w(2).w(1).w(1).w(3).w(5), "1, 3-5"},
      {"mrange comma", TLV_TYPE_MRANGE_COMMA, val().w(0).w(2).w(1).w(1).w(3).w(5), "1,3-5"},
      {"mrange empty", TLV_TYPE_MRANGE, val().w(0).w(0), ""},
      {"hex mrange", TLV_TYPE_HEX_MRANGE, val().w(2).w(1).w(2).w(16).w(16), "0x1-0x2, 0x10-0x10"},
      {"as list", TLV_TYPE_ASN_LIST, val().w(2).w(100).w(0).w(0x1000A).w(1), "100 1.10"},
      {"as list, dotted low only", TLV_TYPE_ASN_LIST, val().w(1).w(5).w(1), "5"},
      {"as list, plain large", TLV_TYPE_ASN_LIST, val().w(1).w(0xFFFFFFFFu).w(0), "4294967295"},
      {"as list empty", TLV_TYPE_ASN_LIST, val().w(0), ""},
  });
}

// The value is a word, a count, eight more bytes and then pairs of interface words. The second end
// is shortened to its port, "Ethernet1/1-4", and equal ends print once. The separator depends on
// the position in the list and not on the text so far, hence the leading ", " after an invalid
// first pair.
TEST(TlvRender, InterfaceRangesSeparateByPosition) {
  check({
      {"two ranges", TLV_TYPE_INTF_RANGE, val().w(0).w(2).zero(8).w(kE11).w(kE14).w(kV10).w(kV10),
       "Ethernet1/1-4, Vlan10"},
      // A range without a text still counts as one before the next.
      {"first invalid", TLV_TYPE_INTF_RANGE, val().w(0).w(2).zero(8).w(0).w(0).w(kV10).w(kV10), ", Vlan10"},
      {"none", TLV_TYPE_INTF_RANGE, val().w(0).w(0), ""},
  });
}

// Each half is a flag word and a number. Bit 1 prints the number, 2 a "*", 4 the two 16-bit halves
// with a dot, 8 an address. When several bits are set one form wins: 3 prints the number rather
// than "*", and 9 prints the address rather than the number. No bits leave that half empty, but
// the colon stays.
TEST(TlvRender, CommunityHalvesTakeTheLastFlagThatIsSet) {
  check({
      {"numbers", TLV_TYPE_COMMUNITY, val().w(1).w(100).w(1).w(200), "100:200"},
      {"wildcards", TLV_TYPE_COMMUNITY, val().w(2).w(0).w(2).w(0), "*:*"},
      {"number beats wildcard", TLV_TYPE_COMMUNITY, val().w(3).w(100).w(3).w(7), "100:7"},
      {"dotted", TLV_TYPE_COMMUNITY, val().w(4).w(0x00010002).w(0).w(0), "1.2:"},
      {"address", TLV_TYPE_COMMUNITY, val().w(8 | 1).w(0x0A000001).w(2).w(0), "10.0.0.1:*"},
      {"nothing", TLV_TYPE_COMMUNITY, val().zero(16), ":"},
  });
}

// After eight bytes come the whole part, the fraction and its digit count. The fraction is padded
// with zeros on the left, so 14 with 3 digits gives "014", and it is never cut: 12345 with 2
// digits prints in full. The largest accepted count is 32755; from 32756 on, the 20-byte value
// gets the unknown form. A value holding just a float takes the other path and prints six
// decimals.
TEST(TlvRender, DecimalsAndFloats) {
  check({
      {"three digits", TLV_TYPE_DECIMAL, val().zero(8).w(3).w(14).w(3), "3.014"},
      {"no padding", TLV_TYPE_DECIMAL, val().zero(8).w(3).w(14).w(0), "3.14"},
      {"ten digits", TLV_TYPE_DECIMAL, val().zero(8).w(0).w(5).w(10), "0.0000000005"},
      {"eleven digits", TLV_TYPE_DECIMAL, val().zero(8).w(1).w(1).w(11), "1.00000000001"},
      {"twelve digits", TLV_TYPE_DECIMAL, val().zero(8).w(1).w(5).w(12), "1.000000000005"},
      {"past the inline text", TLV_TYPE_DECIMAL, val().zero(8).w((uint32_t)-2).w(7).w(150),
       "-2." + std::string(149, '0') + "7"},
      {"fewer digits than the fraction has", TLV_TYPE_DECIMAL, val().zero(8).w(0).w(12345).w(2), "0.12345"},
      {"as many digits as a message can carry", TLV_TYPE_DECIMAL, val().zero(8).w((uint32_t)-2).w(1).w(32755),
       "-2." + std::string(32754, '0') + "1"},
      {"one digit more", TLV_TYPE_DECIMAL, val().zero(8).w(1).w(1).w(32756), "?unknown/20?"},
      {"more digits than any text could hold", TLV_TYPE_DECIMAL, val().zero(8).w(1).w(1).w(0x7FFFFFFFu),
       "?unknown/20?"},
      {"float", TLV_TYPE_DECIMAL, val().f(1.5f), "1.500000"},
  });
}

// A value, label or text form that lies in the string rendered into is read before the string is written:
// inside the inline text and inside a heap block.
TEST(TlvRender, ArgumentsInsideTheOutputAreReadBeforeItIsWritten) {
  // Says which argument of the call points into the output string.
  enum where { in_value, in_label, in_text };
  struct {
    const char* what;
    int type;
    where at;
    unsigned skip;  // bytes of `out` in front of the argument (a name-or-address record's kind word among them)
    std::string expected_prefix;
  } cases[] = {
      {"string", TLV_TYPE_STRING, in_value, 2, ""},
      {"interface name", TLV_TYPE_IFNAME, in_value, 0, ""},
      {"text", TLV_TYPE_TEXT, in_value, 5, ""},
      {"dash text", TLV_TYPE_DASH_TEXT, in_value, 1, "-- "},
      {"name of a name-or-address", TLV_TYPE_NAMEORIP, in_value, 0, ""},
      {"keyword label", TLV_TYPE_KEYWORD, in_label, 3, ""},
      {"text form", TLV_TYPE_INTEGER, in_text, 4, ""},
  };
  // The short word stays in the inline text and the long one needs a heap block, so both kinds of
  // storage get overwritten while an argument still points into them.
  for (size_t length : {8, 160}) {
    // The closing "!" makes a lost last character visible in a run of equal letters.
    const std::string word = std::string(length - 1, 'w') + "!";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(length) + " bytes");
      fixed_string_c out;
      // A name-or-address record: a kind word that is not an address, then the name.
      const std::string front =
          c.type == TLV_TYPE_NAMEORIP ? std::string("\x01\x01\x01\x01") : std::string(c.skip, '-');
      out = (front + word).c_str();
      // Makes sure that each length really tests the storage it is meant for.
      ASSERT_EQ(out.is_inline(), length < 50);
      // Taken only after the assignment, which may have moved the text to another block.
      const char* arg = out.c_str() + front.size();
      // A name-or-address value begins at its kind word, four bytes before the name. When the
      // label or the text form is under test, the value is a separate integer 5 outside the
      // output.
      const char* value = c.at == in_value ? arg - (c.type == TLV_TYPE_NAMEORIP ? 4 : 0) : "\x05\0\0\0";
      // Includes the NUL and is worked out before the call, because the text it measures is about
      // to be overwritten.
      const unsigned value_length = c.at == in_value ? (unsigned)strlen(value) + 1 : 4;
      cli_tlv_to_string(out, (unsigned short)c.type, c.at == in_label ? arg : "l", value, value_length,
                        c.at == in_text ? arg : nullptr);
      EXPECT_EQ(std::string(out.c_str()), c.expected_prefix + word);
      // The stored length has to agree with the new text, not with the longer text that was there
      // before.
      EXPECT_EQ(out.length(), c.expected_prefix.size() + word.size());
    }
  }
}

TEST(TlvRender, UriRecordThroughTheOutputLibrary) {
  cmd_uri_t uri;
  ASSERT_EQ(cmd_uri_parse("scp://admin@10.1.1.1/cfg.txt", &uri), 0);
  EXPECT_EQ(render(TLV_TYPE_URI, val().raw(&uri, sizeof uri)), "scp://admin@10.1.1.1/cfg.txt");
  // One unknown field in an otherwise complete record is enough to give up the whole rendering, so
  // no half-built URI is shown.
  uri.scheme = 99;
  EXPECT_EQ(render(TLV_TYPE_URI, val().raw(&uri, sizeof uri)), "?unknown/" + std::to_string(sizeof uri) + "?");
}

TEST(TlvRender, TypesWithoutARenderingShowAddressAndLength) {
  // The list mixes named types with bare numbers and ends with the largest type the 16-bit
  // argument can carry.
  for (int type : std::vector<int>{TLV_TYPE_UNSET, TLV_TYPE_DATA, TLV_TYPE_SID, TLV_TYPE_IPV6ADDR, TLV_TYPE_GENERIC, 24,
                                   TLV_TYPE_BATCH, TLV_TYPE_IFINDEX_ARRAY, 53, TLV_TYPE_ANY, 0xFFFF}) {
    EXPECT_EQ(render(type, val().w(1)), "?unknown/4?") << type;
  }
}

// A value that is too short gives the unknown form, not the part that could be read. Counts inside
// the value are checked against its length: three pairs need 8 + 3 * 8 = 32 bytes, but the list
// holds 24. The cut interface range needs 24 bytes and has 20. A negative digit count is refused
// too, although that value is complete.
TEST(TlvRender, ValuesTooShortForTheirTypeAreNotReadPast) {
  check({
      {"integer 3 bytes", TLV_TYPE_INTEGER, val().by({1, 2, 3}), "?unknown/3?"},
      {"integer empty", TLV_TYPE_UINTEGER, val(), "?unknown/0?"},
      {"longlong 7 bytes", TLV_TYPE_LONGLONG, val().zero(7), "?unknown/7?"},
      {"prefix without length", TLV_TYPE_IPPREFIX, val().w(1), "?unknown/4?"},
      {"mac 5 bytes", TLV_TYPE_ETHERNET, val().zero(5), "?unknown/5?"},
      {"password 11 bytes", TLV_TYPE_PASSWORD, val().zero(11), "?unknown/11?"},
      {"community 15 bytes", TLV_TYPE_COMMUNITY, val().zero(15), "?unknown/15?"},
      {"range 7 bytes", TLV_TYPE_RANGE, val().zero(7), "?unknown/7?"},
      {"mrange promising 3 pairs", TLV_TYPE_MRANGE, val().w(0).w(3).w(1).w(1).w(2).w(2), "?unknown/24?"},
      {"mrange without count", TLV_TYPE_MRANGE_COMMA, val().w(0), "?unknown/4?"},
      {"hex mrange, huge count", TLV_TYPE_HEX_MRANGE, val().w(0xFFFFFFFFu).w(1).w(2), "?unknown/12?"},
      {"interface range cut", TLV_TYPE_INTF_RANGE, val().w(0).w(1).zero(8).w(kE11), "?unknown/20?"},
      {"as list cut", TLV_TYPE_ASN_LIST, val().w(2).w(1).w(0), "?unknown/12?"},
      {"decimal 10 bytes", TLV_TYPE_DECIMAL, val().zero(10), "?unknown/10?"},
      {"decimal negative digits", TLV_TYPE_DECIMAL, val().zero(8).w(1).w(1).w(0xFFFFFFFFu), "?unknown/20?"},
      {"float 3 bytes", TLV_TYPE_DECIMAL, val().zero(3), "?unknown/3?"},
      {"hex bytes promising more", TLV_TYPE_HEX_BYTES, val().w(10).by({1, 2, 3}), "?unknown/7?"},
      {"uri cut", TLV_TYPE_URI, val().zero(10), "?unknown/10?"},
      {"name or ip, address missing", TLV_TYPE_NAMEORIP, val().w(TLV_NAMEORIP_IPV4), "?unknown/4?"},
      {"duration empty", TLV_TYPE_DURATION, val(), "?unknown/0?"},
  });
}

// Text ends at its first NUL or at the end of the value, whichever comes first, so "ab", NUL, "cd"
// shows "ab". An empty text value is valid and gives empty text, unlike an empty number, which
// gives the unknown form.
TEST(TlvRender, TextWithoutItsNulEndsWithTheValue) {
  check({
      {"string", TLV_TYPE_STRING, val().s("abc", false), "abc"},
      {"string, NUL inside", TLV_TYPE_STRING, val().s("ab").s("cd"), "ab"},
      {"string empty", TLV_TYPE_STRING, val(), ""},
      {"dash text", TLV_TYPE_DASH_TEXT, val().s("xyz", false), "-- xyz"},
      {"name", TLV_TYPE_NAMEORIP, val().w(0).s("host", false), "host"},
      {"name empty", TLV_TYPE_NAMEORIP, val().w(0), ""},
  });
}

// The text form is taken before the type is looked at, so even a type without a rendering shows
// it. An empty one counts as absent, and the integer 5 is rendered instead. Passwords are the
// exception, as their own test shows.
TEST(TlvRender, NonEmptyTextWinsWhateverTheType) {
  EXPECT_EQ(render(TLV_TYPE_INTEGER, val().w(5), "l", "five"), "five");
  EXPECT_EQ(render(TLV_TYPE_DATA, val().w(5), "l", "shown"), "shown");
  EXPECT_EQ(render(TLV_TYPE_INTEGER, val().w(5), "l", ""), "5");

  tlv_c with_text(TLV_TYPE_IPADDR, "a", "\x01\x02\x03\x04", 4, "loopback address");
  fixed_string_c out;
  with_text.to_string(out);
  EXPECT_STREQ(out.c_str(), "loopback address");
  const uint32_t word = 0x7F000001;
  tlv_c without(TLV_TYPE_IPADDR, "a", &word, 4);
  // Renders into the string that still holds the previous item's text, which must be gone
  // afterwards.
  without.to_string(out);
  EXPECT_STREQ(out.c_str(), "127.0.0.1");
}

// The two kinds differ here: an unset heap item takes the unknown form with its pointer and length
// 0, while an unset item of a fixed list shows the type's name, even though it was added with a
// one-byte value.
TEST(TlvRender, UnsetItemsOfTheTwoKinds) {
  tlv_c heap_item;
  fixed_string_c out;
  heap_item.to_string(out);
  char expected[64];
  snprintf(expected, sizeof expected, "?%p/0?", heap_item.get());
  EXPECT_STREQ(out.c_str(), expected);

  std::unique_ptr<fixed_tlv_ptrs_c> list(new fixed_tlv_ptrs_c());
  ASSERT_EQ(list->add(TLV_TYPE_UNSET, "u", "x", 1), 1);
  (*list)[0]->to_string(out);
  EXPECT_STREQ(out.c_str(), "TLV_TYPE_UNSET");
  // The value 0x3d is 61 seconds and would render as "0:1:1" without the text form.
  ASSERT_EQ(list->add(TLV_TYPE_DURATION, "d", "\x3d\x00\x00\x00", 4, "one minute"), 1);
  (*list)[1]->to_string(out);
  EXPECT_STREQ(out.c_str(), "one minute");
}

// ---- renderings that outgrow the inline text, with each allocation failing ----

// The string a caller renders into has held the previous item's text. Whichever allocation fails, the result is
// the whole rendering, or a part of its front (what the string could hold) with the failure reported: never the
// previous text, which would show another item's value for this one.
TEST(TlvRender, RenderingShortOfMemoryKeepsWhatItCouldHoldOfItsOwnText) {
  // Both are long enough to leave the inline text, so that rendering them has to allocate.
  const std::string long_text(150, 'n'), long_label(120, 'k');
  val ranges, hex_ranges, asns, bytes_value, interfaces;
  ranges.w(0).w(30);
  hex_ranges.w(30);
  asns.w(30);
  // Thirty entries, matching the counts written above; with fewer, the lists would render as the
  // unknown form. The AS numbers run from 65000 to 65029 and fit in the low half, so the entries
  // with the dotted flag print as plain numbers too.
  for (uint32_t i = 0; i < 30; ++i) {
    ranges.w(10 * i).w(10 * i + 5);
    hex_ranges.w(i).w(i + 0x100);
    asns.w(65000 + i).w(i % 2);
  }
  bytes_value.w(60);
  for (int i = 0; i < 60; ++i) bytes_value.by({i});
  interfaces.w(0).w(10).zero(8);
  for (uint32_t i = 1; i <= 10; ++i) {
    const uint32_t port = if_index_make(IF_INDEX_KIND_ETH, 1, i);
    // Equal ends make each entry a single port, so ten full interface names appear in the result.
    interfaces.w(port).w(port);
  }
  cmd_uri_t uri;
  ASSERT_EQ(cmd_uri_parse(("scp://admin@10.1.1.1/" + std::string(120, 'p')).c_str(), &uri), 0);
  struct {
    const char* name;
    int type;
    val value;
    std::string label;
    std::string text;
  } cases[] = {
      {"string", TLV_TYPE_STRING, val().s(long_text.c_str()), "l", ""},
      {"dash text", TLV_TYPE_DASH_TEXT, val().s(long_text.c_str()), "l", ""},
      {"keyword", TLV_TYPE_KEYWORD, val().w(1), long_label, ""},
      {"text form", TLV_TYPE_INTEGER, val().w(5), "l", long_text},
      {"name or address", TLV_TYPE_NAMEORIP, val().w(0).s(long_text.c_str()), "l", ""},
      {"range list", TLV_TYPE_MRANGE, ranges, "l", ""},
      {"hex range list", TLV_TYPE_HEX_MRANGE, hex_ranges, "l", ""},
      {"as list", TLV_TYPE_ASN_LIST, asns, "l", ""},
      {"hex bytes", TLV_TYPE_HEX_BYTES, bytes_value, "l", ""},
      {"interface ranges", TLV_TYPE_INTF_RANGE, interfaces, "l", ""},
      {"uri", TLV_TYPE_URI, val().raw(&uri, sizeof uri), "l", ""},
  };
  // Shares no first letter with any expected rendering, so whatever is left of it fails the
  // comparison with the front of the expected text.
  const char kStale[] = "the previous item's value";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const void* value = c.value.b.data();
    const unsigned length = (unsigned)c.value.b.size();
    const char* text = c.text.empty() ? nullptr : c.text.c_str();
    fixed_string_c whole;
    // A run without faults supplies the reference that the results under failure are compared
    // with.
    cli_tlv_to_string(whole, (unsigned short)c.type, c.label.c_str(), value, length, text);
    const std::string expected = whole.c_str();
    // A rendering that fits inline might never allocate, and the sweep would then pass without
    // testing a failure.
    ASSERT_GT(expected.size(), 98u) << "the rendering must leave the inline text";
    // The sweep takes three steps: prepare the string, render into it, then judge the result
    // together with the fault that was injected.
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<fixed_string_c>(
        [&](fixed_string_c& out) {
          out = kStale;
          // Cleared after the assignment above, so only messages from the rendering itself are
          // judged.
          cli_test::clear_log();
        },
        [&](fixed_string_c& out) {
          cli_tlv_to_string(out, (unsigned short)c.type, c.label.c_str(), value, length, text);
        },
        [&](fixed_string_c& out, const cli_test::alloc_fault& f) {
          const std::string got = out.c_str();
          const bool logged =
              cli_test::logged_starting("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_string:");
          // When growth fails the length must describe the text that was kept, not the length that
          // was wanted.
          EXPECT_EQ(out.length(), got.size());
          // A complete result must come without an out-of-memory message; one that was logged here
          // makes the check fail.
          if (got == expected) return !logged;
          // A shortened result is acceptable only when an allocation was really made to fail.
          EXPECT_FALSE(f.none());
          // Any front part passes, down to empty text. Text from the middle or from the previous
          // item does not.
          EXPECT_EQ(expected.compare(0, got.size(), got), 0) << "not a part of the rendering: " << got;
          EXPECT_TRUE(logged);
          return true;
        });
    cli_test::alloc_sweep_record(std::string("cli_tlv_to_string: ") + c.name, stats);
  }
}

// The items render through the same call, with their own label and text.
TEST(TlvRender, ItemsShortOfMemoryKeepWhatTheyCouldHoldOfTheirOwnText) {
  const std::string long_text(150, 'n');
  std::unique_ptr<fixed_tlv_ptrs_c> fixed(new fixed_tlv_ptrs_c());
  ASSERT_EQ(fixed->add(TLV_TYPE_STRING, "s", long_text.c_str(), (unsigned)long_text.size() + 1), 1);
  tlv_ptrs_c heap;
  // The value is the integer 0, so the long text can only come from the item's text form.
  ASSERT_EQ(heap.add(TLV_TYPE_INTEGER, "i", "\0\0\0\0", 4, long_text.c_str()), 1);
  // Each container is rendered from twice, once through the item itself and once through the list
  // by label. The items are added before the sweep starts, so the failing allocations belong to
  // the rendering alone.
  struct {
    const char* name;
    std::function<void(fixed_string_c&)> render;
  } cases[] = {
      {"tlv_c::to_string", [&](fixed_string_c& out) { heap[0]->to_string(out); }},
      {"tlv_ptrs_c::to_string", [&](fixed_string_c& out) { heap.to_string("i", out); }},
      {"fixed_tlv_c::to_string", [&](fixed_string_c& out) { (*fixed)[0]->to_string(out); }},
      {"fixed_tlv_ptrs_c::to_string", [&](fixed_string_c& out) { fixed->to_string("s", out); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<fixed_string_c>(
        [](fixed_string_c& out) { out = "stale"; }, c.render, [&](fixed_string_c& out, const cli_test::alloc_fault& f) {
          const std::string got = out.c_str();
          // Without a fault the text must be complete; with one, any front part of it will do. The
          // old "stale" is not a front part of the n's, so it is caught as well.
          return got == long_text || (!f.none() && long_text.compare(0, got.size(), got) == 0);
        });
    cli_test::alloc_sweep_record(c.name, stats);
  }
}

}  // namespace
