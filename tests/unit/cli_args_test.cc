// test-label: threads
// Argument access, as a callback sees it: one command message that carries an item of every type, labels that
// repeat and arguments of the enclosing modes; each getter family read through its forms (first, index, mode,
// level), the size rules, the keyword tests, passwords with their decoding and quotes, AS-number lists,
// ranges, interfaces with their fallback text and index, and generic data.
#include "cli_common/cli_args.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_msg_fields.h"
#include "platform/im/im.h"
#include "platform/threads/welo_crypt.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/tlv_value.h"

namespace {

using cli_test::val;
typedef std::vector<unsigned char> bytes;

// Positions of the fixture's items that the index tests name.
enum {
  // Positions count from 0, and the mode field takes position 0, so the first "<a>" is at 1. An
  // item put in before these, or added at the end, means changing the numbers here.
  kFirstA = 1,   // "<a>" = 1
  kB = 2,        // "<b>" = 2
  kSecondA = 3,  // "<a>" = 3
  kItems = 34
};

// The command "interface ..." typed in the mode "/exec/configure/if", with one item of every type the getters
// read, values of wrong sizes, and the arguments of the two modes around it.
class Args : public ::testing::Test {
 protected:
  // The order of the calls is part of the fixture: index tests rely on the positions of "<a>" and
  // "<b>", on "<ll>" being at 11 and on the total of 34.
  void SetUp() override {
    // The current mode, against which the mode and level forms work out which labels they read.
    add(TLV_TYPE_STRING, CLI_MODE_FIELD, val().s("/exec/configure/if"));
    add(TLV_TYPE_INTEGER, "<a>", val().w(1));
    add(TLV_TYPE_INTEGER, "<b>", val().w(2));
    add(TLV_TYPE_INTEGER, "<a>", val().w(3));
    add(TLV_TYPE_STRING, "<s>", val().s("text"));
    add(TLV_TYPE_UINTEGER, "<u>", val().w(0xfffffff0u));
    add(TLV_TYPE_IPADDR, "<ip>", val().w(0x0a000001));
    add(TLV_TYPE_IPPREFIX, "<pfx>", val().w(0x0a010000).by({24, 0, 0, 0}));
    add(TLV_TYPE_ETHERNET, "<mac>", val().by({0, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
    add(TLV_TYPE_IPV6ADDR, "<v6>", seq(16));
    add(TLV_TYPE_IPV6PREFIX, "<v6p>", seq(17));
    add(TLV_TYPE_LONGLONG, "<ll>", val().q(0x0102030405060708ull));
    add(TLV_TYPE_HEX, "<hex>", val().w(0xbeef));
    add(TLV_TYPE_BD, "<bd>", val().w(4000));
    add(TLV_TYPE_COMMUNITY, "<comm>", val().w(0).w(65000).w(0).w(100));
    add(TLV_TYPE_NAMEORIP, "<host>", val().w(0).field("router.example", 256));
    add(TLV_TYPE_ASN_LIST, "<asn>", val().w(2).w(65000).w(0).w(0x00010002).w(1));
    add(TLV_TYPE_INT_MULTI_RANGE, "<vlans>", val().w(0).w(2).w(10).w(20).w(30).w(30));
    add(TLV_TYPE_INTF_RANGE, "<ifs>", val().w(0).w(1).w(0).w(0).w(0x01010001).w(0x01010004));
    add(TLV_TYPE_IFRANGE, "<ifrange>", seq(36));
    add(TLV_TYPE_IFNAME, "<if>", val().s("Ethernet1/1"));
    add(TLV_TYPE_GENERIC, "<bits>", seq(12));
    add(TLV_TYPE_KEYWORD, "shutdown", val().w(1));
    // Two bytes where an integer needs four; the next item holds eight, so that both sides of the
    // size rule are covered.
    add(TLV_TYPE_INTEGER, "<short>", val().by({1, 2}));
    add(TLV_TYPE_INTEGER, "<long>", val().w(42).w(43));
    add(TLV_TYPE_COMMUNITY, "<comm17>", seq(17));
    add(TLV_TYPE_NAMEORIP, "<host259>", seq(259));
    // The count promises three ranges, which would take 8 + 3 * 8 = 32 bytes, but the value ends
    // after one pair, at 16 bytes.
    add(TLV_TYPE_INT_MULTI_RANGE, "<cut-range>", val().w(0).w(3).w(1).w(2));
    add(TLV_TYPE_STRING, "<s>", val().s("again"));
    add(TLV_TYPE_STRING, "<raw>", val().s("no nul", false));
    // Arguments of an enclosing mode carry that mode's path and a colon before the label. "<a>"
    // thus exists with the value 1 in the current mode, 7 in "/exec/configure" and 5 in "/exec",
    // and the value read tells which one was found.
    add(TLV_TYPE_INTEGER, "/exec/configure:<a>", val().w(7));
    add(TLV_TYPE_INTEGER, "/exec:<a>", val().w(5));
    add(TLV_TYPE_STRING, "/exec/configure:<s>", val().s("mode text"));
    add(TLV_TYPE_IFNAME, "/exec/configure:<interface>", val().s("Ethernet2/2"));
    // A failed assertion inside add() returns from add() alone and SetUp goes on, so the total is
    // checked once more before the tests rely on positions.
    ASSERT_EQ(ctx_.msg().incoming().count(), (unsigned)kItems);
  }

  void add(int type, const char* label, const val& v) { ASSERT_TRUE(ctx_.msg().add(type, label, v.data(), v.size())); }

  // A run of bytes 1, 2, 3 and so on up to n. Neighbouring bytes differ, so a copy that is shifted
  // or starts at the wrong place does not compare equal.
  static val seq(unsigned n) {
    val v;
    for (unsigned i = 0; i < n; ++i) v.by({(int)(i + 1)});
    return v;
  }

  // The value of the item at `position`.
  bytes value_at(unsigned position) {
    const tlv_c* item = ctx_.msg().incoming()[position];
    const unsigned char* p = static_cast<const unsigned char*>(item->get());
    return bytes(p, p + item->length());
  }

  _cli_data_t* cdata() { return cli_cdata_of(&ctx_); }

  command_context_c ctx_;
};

// A getter that copies into a buffer, called with a buffer of 0xa5 bytes; what it returned and left there.
struct copied {
  int rc;
  bytes out;
};
// Larger than the longest value copied through the tables, the name-or-address record of 4 + 256 =
// 260 bytes, so there is fill left behind it to show a write that goes too far.
const size_t kBuffer = 300;
// The getters take different pointer types; each table row wraps its getter in a lambda that casts
// the buffer, which lets one loop run them all.
typedef std::function<int(_cli_data_t*, void*)> copy_call;

copied call_copy(_cli_data_t* cdata, const copy_call& call) {
  copied c{0, bytes(kBuffer, 0xa5)};
  c.rc = call(cdata, c.out.data());
  return c;
}

// The buffer as a getter leaves it after copying `value`: the value's bytes, then the untouched fill.
bytes after_copy(const bytes& value) {
  bytes b(kBuffer, 0xa5);
  std::copy(value.begin(), value.end(), b.begin());
  return b;
}

struct copy_case {
  const char* what;
  copy_call call;
  int rc;
  bytes want;  // the bytes delivered; empty: the buffer untouched
};

// Compares the whole buffer, not just the delivered bytes. This catches a getter that writes past
// its value as well as one that writes something and then returns 0: for an empty want the
// expected buffer is 300 bytes of untouched fill.
void check_copies(_cli_data_t* cdata, const std::vector<copy_case>& cases) {
  for (const copy_case& c : cases) {
    copied got = call_copy(cdata, c.call);
    EXPECT_EQ(got.rc, c.rc) << c.what;
    EXPECT_EQ(got.out, after_copy(c.want)) << c.what;
  }
}

// Uses the same builder as the fixture's items, so the expected bytes have the same order as the
// stored ones.
bytes b4(uint32_t w) { return val().w(w).b; }

// The rows that return 1 cover one getter per type. The rows that return 0 name items that do
// exist under another type, or labels that do not exist, and the buffer must then stay as it was.
TEST_F(Args, EachCopyingGetterDeliversItsTypeAndOnlyItsType) {
  std::vector<copy_case> cases = {
      {"integer", [](_cli_data_t* c, void* o) { return cli_get_integer(c, "<a>", (int*)o); }, 1, b4(1)},
      {"uinteger", [](_cli_data_t* c, void* o) { return cli_get_uinteger(c, "<u>", (unsigned*)o); }, 1,
       b4(0xfffffff0u)},
      {"ipaddr as stored", [](_cli_data_t* c, void* o) { return cli_get_ipaddr(c, "<ip>", o); }, 1, b4(0x0a000001)},
      {"ethernet", [](_cli_data_t* c, void* o) { return cli_get_ethernet(c, "<mac>", (unsigned char*)o); }, 1,
       {0, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}},
      {"ipv6addr", [](_cli_data_t* c, void* o) { return cli_get_ipv6addr(c, "<v6>", o); }, 1, seq(16).b},
      {"ipv6prefix", [](_cli_data_t* c, void* o) { return cli_get_ipv6prefix(c, "<v6p>", o); }, 1, seq(17).b},
      {"longlong", [](_cli_data_t* c, void* o) { return cli_get_longlong(c, "<ll>", o); }, 1,
       val().q(0x0102030405060708ull).b},
      {"hex", [](_cli_data_t* c, void* o) { return cli_get_hex(c, "<hex>", o); }, 1, b4(0xbeef)},
      {"bridge domain", [](_cli_data_t* c, void* o) { return cli_get_bd(c, "<bd>", o); }, 1, b4(4000)},
      {"community", [](_cli_data_t* c, void* o) { return cli_get_community(c, "<comm>", o); }, 1,
       val().w(0).w(65000).w(0).w(100).b},
      {"name or address", [](_cli_data_t* c, void* o) { return cli_get_nameorip(c, "<host>", (cli_nameorip_t*)o); },
       1, val().w(0).field("router.example", 256).b},
      {"interface range", [](_cli_data_t* c, void* o) { return cli_get_interface_range(c, "<ifrange>", o); }, 1,
       seq(36).b},
      {"bit expression", [](_cli_data_t* c, void* o) { return cli_get_bit_exp(c, "<bits>", o); }, 1, seq(12).b},
      // The label exists, but with another type.
      {"integer of a text", [](_cli_data_t* c, void* o) { return cli_get_integer(c, "<s>", (int*)o); }, 0, {}},
      {"uinteger of an integer", [](_cli_data_t* c, void* o) { return cli_get_uinteger(c, "<a>", (unsigned*)o); },
       0, {}},
      {"hex of an integer", [](_cli_data_t* c, void* o) { return cli_get_hex(c, "<a>", o); }, 0, {}},
      {"ipaddr of a prefix", [](_cli_data_t* c, void* o) { return cli_get_ipaddr(c, "<pfx>", o); }, 0, {}},
      {"no such label", [](_cli_data_t* c, void* o) { return cli_get_integer(c, "<none>", (int*)o); }, 0, {}},
      // Labels compare byte for byte.
      {"another case", [](_cli_data_t* c, void* o) { return cli_get_integer(c, "<A>", (int*)o); }, 0, {}},
  };
  check_copies(cdata(), cases);
}

// "<long>" holds the words 42 and 43; the integer getter copies the first four bytes and reports
// success with 42. Records are stricter: a community of 17 bytes instead of 16 and a name or
// address of 259 instead of 260 are refused, not cut or padded.
TEST_F(Args, ValuesAreCutToTheSizeCopiedAndRecordsMustFitExactly) {
  std::vector<copy_case> cases = {
      {"shorter than 4 bytes", [](_cli_data_t* c, void* o) { return cli_get_integer(c, "<short>", (int*)o); }, 0,
       {}},
      {"longer than 4 bytes is cut", [](_cli_data_t* c, void* o) { return cli_get_integer(c, "<long>", (int*)o); },
       1, b4(42)},
      {"community of 17 bytes", [](_cli_data_t* c, void* o) { return cli_get_community(c, "<comm17>", o); }, 0, {}},
      {"name or address of 259 bytes",
       [](_cli_data_t* c, void* o) { return cli_get_nameorip(c, "<host259>", (cli_nameorip_t*)o); }, 0, {}},
      {"a level value longer than 4 bytes",
       [](_cli_data_t* c, void* o) { return cli_lget_integer(c, 0, "<long>", (int*)o); }, 0, {}},
  };
  check_copies(cdata(), cases);
  unsigned addr = 0;
  unsigned char length = 0;
  // The prefix getter splits one stored value, the address word followed by the length byte, over
  // two outputs, which is why it is checked apart from the table.
  EXPECT_EQ(cli_get_ipprefix(cdata(), "<pfx>", &addr, &length), 1);
  EXPECT_EQ(addr, 0x0a010000u);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(cli_get_ipprefix(cdata(), "<ip>", &addr, &length), 0);  // an address is no prefix
}

TEST_F(Args, IndexFormsFindTheNextOccurrenceAndReportWhereTheyLooked) {
  // (start, result, index after): a, b, a at positions 1, 2, 3 of the list.
  const struct {
    int start;
    int rc;
    int value;
    // On a hit this is the position of the item found. The search includes its start: from 1 it
    // finds the "<a>" at 1 again, and from 2 it passes "<b>" and stops at 3.
    int index_after;
  } cases[] = {
      {0, 1, 1, kFirstA},     {kFirstA, 1, 1, kFirstA}, {kB, 1, 3, kSecondA},
      {kSecondA + 1, 0, -1, kItems - 1},  // a miss leaves the last position examined
      {kItems, 0, -1, kItems},            // a start beyond the list is left alone
      {-1, 0, -1, -1},
  };
  for (const auto& c : cases) {
    // The value starts as -1, which no "<a>" holds, so a miss that wrote to it would show.
    int value = -1, index = c.start;
    EXPECT_EQ(cli_iget_integer(cdata(), "<a>", &value, &index), c.rc) << "from " << c.start;
    EXPECT_EQ(value, c.value) << "from " << c.start;
    EXPECT_EQ(index, c.index_after) << "from " << c.start;
  }
  int value = -1;
  EXPECT_EQ(cli_iget_integer(cdata(), "<a>", &value, nullptr), 1);  // no index: from the first item
  EXPECT_EQ(value, 1);

  // Every occurrence, as a caller visits them; the families share the rule.
  std::vector<int> ints;
  // The getter leaves i on the item it found, and the loop's own increment steps past it. From 0
  // it finds position 1, goes on from 2, finds 3, goes on from 4 and misses. Without the increment
  // it would find the same item for ever.
  for (int i = 0; cli_iget_integer(cdata(), "<a>", &value, &i); ++i) ints.push_back(value);
  EXPECT_EQ(ints, (std::vector<int>{1, 3}));
  std::vector<std::string> texts;
  const char* text;
  for (int i = 0; cli_iget_string(cdata(), "<s>", &text, &i); ++i) texts.push_back(text);
  EXPECT_EQ(texts, (std::vector<std::string>{"text", "again"}));
  std::vector<int> positions;
  for (int i = 0; cli_iis_set(cdata(), "<a>", &i); ++i) positions.push_back(i);
  EXPECT_EQ(positions, (std::vector<int>{kFirstA, kSecondA}));
  std::vector<unsigned> lengths;
  void* p;
  // This form returns the length of the value, with 0 for a miss. The lengths include the
  // terminating NUL: 5 for "text" and 6 for "again".
  for (int i = 0, n; (n = cli_iget_tlv(cdata(), "<s>", TLV_TYPE_ANY, &p, &i)) != 0; ++i) lengths.push_back(n);
  EXPECT_EQ(lengths, (std::vector<unsigned>{5, 6}));
  cli_nameorip_t host;
  int i = 0, visits = 0;
  // The limit of three rounds lets the test fail rather than hang if the getter were to search
  // from the start each time.
  for (; visits < 3 && cli_iget_nameorip(cdata(), "<host>", &host, &i); ++i) ++visits;
  EXPECT_EQ(visits, 1);  // the index is honoured, so the walk ends
}

TEST_F(Args, ModeFormsReadTheLabelAsSeenFromTheNamedMode) {
  int value = 0;
  // The named mode and the label are matched against the item "/exec/configure:<a>". The value 7
  // shows that neither the bare "<a>" nor the one of "/exec" was taken.
  EXPECT_EQ(cli_mget_integer(cdata(), "/exec/configure", "<a>", &value), 1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(cli_mget_integer(cdata(), "/exec", "<a>", &value), 1);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(cli_mget_integer(cdata(), "/exec/configure/if", "<a>", &value), 1);  // the current mode: bare
  EXPECT_EQ(value, 1);
  const char* text = nullptr;
  EXPECT_EQ(cli_mget_string(cdata(), "/exec/configure", "<s>", &text), 1);
  EXPECT_STREQ(text, "mode text");
  EXPECT_EQ(cli_mis_set(cdata(), "/exec/configure", "<interface>"), 1);
  // "<b>" exists in the current mode only, so asking for it in an enclosing mode finds nothing:
  // there is no fallback to the bare label.
  EXPECT_EQ(cli_mis_set(cdata(), "/exec/configure", "<b>"), 0);
  EXPECT_EQ(cli_mget_interface(cdata(), "/exec/configure", "<interface>", &text), 1);
  EXPECT_STREQ(text, "Ethernet2/2");

  // A mode path longer than a label's inline room.
  const std::string deep = "/exec/configure/" + std::string(120, 'm');
  int deep_value = 13;
  ctx_.msg().add(TLV_TYPE_INTEGER, (deep + ":<a>").c_str(), &deep_value, 4);
  EXPECT_EQ(cli_mget_integer(cdata(), deep.c_str(), "<a>", &value), 1);
  EXPECT_EQ(value, 13);

  // Run in "/exec/configure" itself, the same call reads the bare label.
  command_context_c parent;
  parent.msg().add(CLI_MODE_FIELD, "/exec/configure");
  parent.msg().add(CLI_COMMAND_FIELD, "interface");
  int v = 11;
  parent.msg().add(TLV_TYPE_INTEGER, "<a>", &v, 4);
  EXPECT_EQ(cli_mget_integer(cli_cdata_of(&parent), "/exec/configure", "<a>", &value), 1);
  EXPECT_EQ(value, 11);
}

TEST_F(Args, LevelFormsCountModesUpFromTheCurrentOne) {
  // "/exec/configure/if" has three '/': level 1 reads labels with two, level 2 with one.
  const struct {
    int level;
    int rc;
    int value;
  } cases[] = {{1, 1, 7}, {2, 1, 5}, {0, 0, -1}, {3, 0, -1}, {4, 0, -1}, {-1, 0, -1}};
  // Level 1 matches "/exec/configure:<a>" and gives 7, level 2 matches "/exec:<a>" and gives 5.
  // Level 0 does not read the bare label, and level 3, which leaves no '/' at all, does not fall
  // back to it either. Levels beyond the path and negative ones miss in the same way, and the
  // value stays -1.
  for (const auto& c : cases) {
    int value = -1;
    EXPECT_EQ(cli_lget_integer(cdata(), c.level, "<a>", &value), c.rc) << "level " << c.level;
    EXPECT_EQ(value, c.value) << "level " << c.level;
  }
  unsigned u = 0;
  // The label and the level match, but "<a>" is stored as a signed integer.
  EXPECT_EQ(cli_lget_uinteger(cdata(), 1, "<a>", &u), 0);  // the type counts too

  // A message without the mode field: there is no path in which to count, so the call returns 0
  // and leaves a trace. The traces are cleared first so that the one found must come from this
  // call.
  command_context_c modeless;
  modeless.msg().add(TLV_TYPE_INTEGER, "/exec:<a>", &u, 4);
  cli_test::clear_traces();
  int value = -1;
  EXPECT_EQ(cli_lget_integer(cli_cdata_of(&modeless), 1, "<a>", &value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(cli_test::traced("dxc: cli_find_tlv_in_level: Error couldn't get mode"));
}

TEST_F(Args, KeywordTestsTakeAnyType) {
  // The test goes by the label and not by the type: a string item counts as set just as the
  // keyword does. A null cdata is answered with 0, or with null for the message.
  EXPECT_EQ(cli_is_set(cdata(), "<s>"), 1);
  EXPECT_EQ(cli_is_set(cdata(), "shutdown"), 1);
  EXPECT_EQ(cli_is_set(cdata(), "no"), 0);
  EXPECT_EQ(cli_is_set(nullptr, "<s>"), 0);
  EXPECT_EQ(cli_cdata_to_msg(nullptr), nullptr);
  EXPECT_EQ(cli_cdata_to_msg(cdata()), &ctx_.msg());
  const char* text = nullptr;
  EXPECT_EQ(cli_get_string(cdata(), "<raw>", &text), 0);  // a text without its NUL is no text
  EXPECT_EQ(text, nullptr);
}

TEST(ArgsDebug, DebugIsSetUnlessNegatedJustBeforeOrAnywhereAfter) {
  // `fields`: the server's field items come first, as in every command it sends; without them "debug" can be
  // the very first item, and the search for "no" then starts before the list and finds nothing.
  const struct {
    // With the field in front, {"debug", "flags", "no"} has "debug" at position 1; the search
    // starts at 0 and meets "no" at 3, so the result is 0. Without it "debug" is at 0, the search
    // would start at -1 and the result is 1. In {"no", "ip", "debug"} the "no" lies two places
    // before "debug", outside the search, so debug stays set.
    bool fields;
    std::vector<const char*> words;
    int debug;
  } cases[] = {
      {true, {"debug"}, 1},
      {true, {"no", "debug"}, 0},
      {true, {"debug", "flags", "no"}, 0},
      {true, {"debug", "no"}, 0},
      {true, {"no", "ip", "debug"}, 1},
      {true, {"ip", "debug"}, 1},
      {true, {"ip", "no"}, 0},
      {true, {}, 0},
      {false, {"debug"}, 1},
      {false, {"no", "debug"}, 0},
      {false, {"debug", "flags", "no"}, 1},
      {false, {"debug", "no"}, 1},
  };
  for (const auto& c : cases) {
    command_context_c ctx;
    if (c.fields) ctx.msg().add(CLI_COMMAND_FIELD, "debug_cmd");
    for (const char* word : c.words) ASSERT_TRUE(ctx.msg().add(TLV_TYPE_KEYWORD, word, "\1\0\0\0", 4));
    // Spells out the command for the failure message, marking the rows that have the field item,
    // since the same words occur with and without it.
    std::string line = c.fields ? "[fields] " : "";
    for (const char* word : c.words) line += std::string(word) + " ";
    EXPECT_EQ(cli_is_debug(cli_cdata_of(&ctx)), c.debug) << line;
  }
}

// Passwords: each test names its own key file.
class ArgsPassword : public ::testing::Test {
 protected:
  // The setting must be in place before a password is encoded or read. It is removed again in
  // TearDown, so that later tests of the same process do not inherit the path.
  void SetUp() override { setenv(WELO_KEY_FILE_SETTING, (dir_.path() + "/key").c_str(), 1); }
  void TearDown() override { unsetenv(WELO_KEY_FILE_SETTING); }

  // A password item of `type` with `text`, in a record of `size` bytes.
  void add_password(const char* label, int type, const std::string& text, unsigned size = 272) {
    val v;
    // The record is 8 reserved bytes, a type word and a text field of 260 bytes, 272 in all. The
    // reserved bytes are 9, which differs both from zero and from the 0x5a fill of the callers'
    // records, so a test can tell whether they were copied, cleared or left alone.
    v.by({9, 9, 9, 9, 9, 9, 9, 9}).w((uint32_t)type).field(text.c_str(), 260);
    // A size of 271 cuts the last byte of the text field, and 273 adds a zero byte after it.
    v.b.resize(size);
    ASSERT_TRUE(ctx_.msg().add(TLV_TYPE_PASSWORD, label, v.data(), v.size()));
  }

  std::string encoded(const char* clear, int type) {
    char out[600];
    // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and cannot
    // stand in a function that returns one.
    EXPECT_EQ(welo_encrypt(clear, type, out, sizeof out), 0);
    return out;
  }

  _cli_data_t* cdata() { return cli_cdata_of(&ctx_); }

  cli_test::temp_dir dir_;
  command_context_c ctx_;
};

// Types 7 and 3 are decoded, and the record then says type 0, since its text is now clear. Type 5
// keeps both its type and its text.
TEST_F(ArgsPassword, EncodedTypesComeBackClearAndOthersAsStored) {
  add_password("<p7>", 7, encoded("s3cr3t", 7));
  add_password("<p3>", 3, encoded("other s3cr3t", 3));
  add_password("<p5>", 5, "$1$hashed$");
  add_password("<p0>", 0, "plain");
  const struct {
    const char* label;
    int type;
    const char* text;
  } cases[] = {{"<p7>", 0, "s3cr3t"}, {"<p3>", 0, "other s3cr3t"}, {"<p5>", 5, "$1$hashed$"}, {"<p0>", 0, "plain"}};
  for (const auto& c : cases) {
    cli_password_t record;
    memset(&record, 0x5a, sizeof record);
    ASSERT_EQ(cli_get_password(cdata(), c.label, &record), 1) << c.label;
    EXPECT_EQ(record.type, c.type) << c.label;
    EXPECT_STREQ(record.text, c.text) << c.label;
    EXPECT_EQ(record.reserved[0], 0x5a) << "the first 8 bytes are not written";
  }
}

TEST_F(ArgsPassword, ATextThatFillsItsFieldIsCutBeforeItsEnd) {
  // 260 characters and no NUL within the record: the text delivered ends within its field.
  add_password("<full>", 0, std::string(260, 'p'));
  cli_password_t record;
  memset(&record, 0x5a, sizeof record);
  ASSERT_EQ(cli_get_password(cdata(), "<full>", &record), 1);
  EXPECT_EQ(std::string(record.text), std::string(259, 'p'));
  // Filled anew, so that the second getter is not judged by what the first one left in the record.
  memset(&record, 0x5a, sizeof record);
  ASSERT_EQ(cli_get_password_stripped(cdata(), "<full>", &record), 1);
  EXPECT_EQ(std::string(record.text), std::string(259, 'p'));
}

TEST_F(ArgsPassword, WrongSizesAndUndecodableTextsDeliverNothing) {
  add_password("<short>", 0, "plain", 271);
  add_password("<long>", 0, "plain", 273);
  add_password("<bad7>", 7, "0011223344");
  add_password("<bad3>", 3, "not hex at all");
  int v = 1;
  ctx_.msg().add(TLV_TYPE_STRING, "<text>", "plain", 6);
  ctx_.msg().add(TLV_TYPE_INTEGER, "<int>", &v, 4);
  for (const char* label : {"<short>", "<long>", "<bad7>", "<bad3>", "<text>", "<int>", "<none>"}) {
    cli_password_t record;
    memset(&record, 0x5a, sizeof record);
    // The whole record is compared with this copy after both calls: a caller whose call returns 0
    // still has its own record, with no half-decoded text in it.
    cli_password_t before = record;
    EXPECT_EQ(cli_get_password(cdata(), label, &record), 0) << label;
    EXPECT_EQ(cli_get_password_stripped(cdata(), label, &record), 0) << label;
    EXPECT_EQ(memcmp(&record, &before, sizeof record), 0) << label;
  }
}

// A quote counts only as the first character, and the text then ends at the next quote of the same
// kind: "\"word\"after" gives word, while the single quote inside "\"it's\"" is kept. A text that
// opens without being closed, or with nothing between its quotes, is refused; one that starts with
// another character is delivered whole.
TEST_F(ArgsPassword, StrippedFormTakesWhatLiesBetweenTheQuotes) {
  const struct {
    const char* text;
    int rc;
    const char* stripped;
  } cases[] = {
      {"\"word\"", 1, "word"},   {"'two words'", 1, "two words"}, {"\"word\"after", 1, "word"},
      {"\"it's\"", 1, "it's"},   {"bare", 1, "bare"},             {"in\"side\"", 1, "in\"side\""},
      {"\"", 0, nullptr},        {"\"\"", 0, nullptr},            {"'open", 0, nullptr},
      {"\"mixed'", 0, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row needs a label of its own, because all items stay in one message and a lookup by
    // label returns the first match.
    std::string label = "<p" + std::to_string(n++) + ">";
    add_password(label.c_str(), 0, c.text);
    cli_password_t record;
    memset(&record, 0x5a, sizeof record);
    EXPECT_EQ(cli_get_password_stripped(cdata(), label.c_str(), &record), c.rc) << c.text;
    if (c.rc == 1) {
      EXPECT_STREQ(record.text, c.stripped) << c.text;
      // Zero here, and not the 9 that is stored in the message: unlike the plain getter, this one
      // overwrites the reserved bytes of the caller's record.
      EXPECT_EQ(record.reserved[0], 0) << "the whole record is delivered";
      // Nothing of the text stays behind its end.
      for (size_t i = strlen(record.text); i < sizeof record.text; ++i) ASSERT_EQ(record.text[i], 0) << c.text;
    } else {
      EXPECT_EQ(record.reserved[0], 0x5a) << c.text;
    }
  }
  // A quoted encoded password is decoded first, then stripped.
  add_password("<q7>", 7, encoded("\"quoted\"", 7));
  cli_password_t record;
  EXPECT_EQ(cli_get_password_stripped(cdata(), "<q7>", &record), 1);
  EXPECT_STREQ(record.text, "quoted");
  EXPECT_EQ(record.type, 0);
}

TEST_F(Args, AsNumberListsDeliverEntriesWithinTheirValue) {
  // The value of "<asn>" is a count word followed by a pair of number and flag for each entry. The
  // flag starts at 77, so the expected 0 must have been written by the call.
  unsigned number = 0, flag = 77;
  EXPECT_EQ(cli_get_asn(cdata(), "<asn>", &number, &flag), 1);
  EXPECT_EQ(number, 65000u);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(cli_get_asn(cdata(), "<asn>", &number, nullptr), 1);  // the flag is optional
  const struct {
    unsigned entry;
    int rc;
    unsigned number, flag;
  } cases[] = {{0, 1, 65000, 0}, {1, 1, 0x00010002, 1}, {2, 0, 9, 9}, {0xffffffffu, 0, 9, 9}};
  for (const auto& c : cases) {
    unsigned n = 9, f = 9, entry = c.entry;
    EXPECT_EQ(cli_get_asnlist_index(cdata(), "<asn>", &n, &f, &entry), c.rc) << c.entry;
    EXPECT_EQ(n, c.number) << c.entry;
    EXPECT_EQ(f, c.flag) << c.entry;
  }

  command_context_c odd;
  // "<cut>" announces two entries but ends after the second number: 16 bytes, while entry 1 needs
  // bytes 12 to 19. The bound is therefore the length of the value and not the count it announces.
  val zero_count = val().w(0).w(64512).w(0), count_only = val().w(3), cut = val().w(2).w(1).w(0).w(2);
  odd.msg().add(TLV_TYPE_ASN_LIST, "<zero-count>", zero_count.data(), zero_count.size());
  odd.msg().add(TLV_TYPE_ASN_LIST, "<count-only>", count_only.data(), count_only.size());
  odd.msg().add(TLV_TYPE_ASN_LIST, "<cut>", cut.data(), cut.size());
  _cli_data_t* c = cli_cdata_of(&odd);
  number = 9;
  EXPECT_EQ(cli_get_asn(c, "<zero-count>", &number, nullptr), 1);  // the first entry, whatever the count says
  EXPECT_EQ(number, 64512u);
  number = 9;
  EXPECT_EQ(cli_get_asn(c, "<count-only>", &number, nullptr), 0);  // never read past the value
  unsigned entry = 1;
  EXPECT_EQ(cli_get_asnlist_index(c, "<cut>", &number, nullptr, &entry), 0);
  EXPECT_EQ(number, 9u);
  int index = 0;
  EXPECT_EQ(cli_iget_asn(c, "<cut>", &number, nullptr, &index), 1);
  // The first entry of "<cut>" is complete and is delivered. The index is that of the item in the
  // message, the third one added, and not the number of the entry.
  EXPECT_EQ(index, 2);
}

TEST_F(Args, RangesPointIntoTheMessageWhenTheyHoldWhatTheirCountPromises) {
  orle_int_multi_range_* vlans = nullptr;
  ASSERT_EQ(cli_get_integer_mrange(cdata(), "<vlans>", &vlans), 1);
  // No copy is made: the range lies in the message itself, so the pointer is good only as long as
  // the message is.
  EXPECT_EQ((void*)vlans, ctx_.msg().incoming().find(TLV_TYPE_ANY, "<vlans>")->get());
  EXPECT_EQ(vlans->count, 2u);
  EXPECT_EQ(vlans->ranges[1].first, 30);
  orle_int_multi_range_* again = nullptr;
  EXPECT_EQ(cli_get_vlan_mrange(cdata(), "<vlans>", &again), 1);
  EXPECT_EQ(again, vlans);
  int index = 0;
  EXPECT_EQ(cli_iget_integer_mrange(cdata(), "<vlans>", &again, &index), 1);
  // Starts as a valid pointer, so that the refusals below can be seen to leave it alone.
  // "<cut-range>" is refused because its count of 3 asks for 32 bytes where 16 are stored.
  orle_int_multi_range_* untouched = vlans;
  EXPECT_EQ(cli_get_integer_mrange(cdata(), "<cut-range>", &untouched), 0);
  EXPECT_EQ(untouched, vlans);
  // The item exists under the bare label only, and the mode form does not fall back to it.
  EXPECT_EQ(cli_mget_integer_mrange(cdata(), "/exec/configure", "<vlans>", &untouched), 0);

  orle_intf_range_t_* ifs = nullptr;
  ASSERT_EQ(cli_get_vinterface_range(cdata(), "<ifs>", &ifs), 1);
  EXPECT_EQ(ifs->count, 1u);
  EXPECT_EQ(ifs->ranges[0].last, 0x01010004u);
  // A start just past the last item finds nothing, as with the integers.
  index = kItems;
  EXPECT_EQ(cli_iget_vinterface_range(cdata(), "<ifs>", &ifs, &index), 0);
}

TEST_F(Args, InterfacesFallBackToTheRenderedTextOfAnyItem) {
  const char* name = nullptr;
  EXPECT_EQ(cli_get_interface(cdata(), "<if>", &name), 1);
  EXPECT_EQ((const void*)name, ctx_.msg().incoming().find(TLV_TYPE_ANY, "<if>")->get());
  EXPECT_EQ(cli_get_interface(cdata(), "<a>", &name), 1);
  EXPECT_STREQ(name, "1");
  EXPECT_EQ(cli_get_interface(cdata(), "<ip>", &name), 1);
  EXPECT_STREQ(name, "10.0.0.1");
  int index = 0;
  name = nullptr;
  EXPECT_EQ(cli_iget_interface(cdata(), "<a>", &name, &index), 0);  // no fallback from an index
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(cli_get_interface(cdata(), "<none>", &name), 0);
  EXPECT_EQ(cli_get_interface(nullptr, "<if>", &name), 0);

  command_context_c other;
  // The rendered text is limited: of these 60 characters the first 40 are delivered.
  const std::string long_text(60, 'x');
  other.msg().add(TLV_TYPE_STRING, "<long>", long_text.c_str(), 61);
  val password = val().zero(8).w(0).field("s3cr3t", 260);
  other.msg().add(TLV_TYPE_PASSWORD, "<pw>", password.data(), password.size());
  EXPECT_EQ(cli_get_interface(cli_cdata_of(&other), "<long>", &name), 1);
  EXPECT_EQ(std::string(name), long_text.substr(0, 40));
  EXPECT_EQ(cli_get_interface(cli_cdata_of(&other), "<pw>", &name), 1);
  // A password is rendered as its type and a mask, so its text does not reach a callback that asks
  // for an interface name.
  EXPECT_STREQ(name, "0 ******");

  // The rendered text belongs to the calling thread: another thread's fallback leaves it alone.
  ASSERT_EQ(cli_get_interface(cdata(), "<a>", &name), 1);
  std::string theirs;
  // The thread is joined in the same statement, so the strings captured by reference outlive it
  // and its result is complete before it is read. The caller's name must still read "1" after the
  // other thread has rendered its address.
  std::thread([&] {
    const char* n = nullptr;
    if (cli_get_interface(cdata(), "<ip>", &n)) theirs = n;
  }).join();
  EXPECT_EQ(theirs, "10.0.0.1");
  EXPECT_STREQ(name, "1");
}

TEST_F(Args, InterfaceIndexesComeFromTheInterfaceManagerOnceReady) {
  ASSERT_EQ(im_register_if("Ethernet1/1", 1), 0);
  ASSERT_EQ(im_register_if("Ethernet2/2", 0), 0);
  const uint32_t eth11 = im_get_if_by_name("Ethernet1/1"), eth22 = im_get_if_by_name("Ethernet2/2");
  // An id of 0 stands for no interface; without this check a failed registration could look like a
  // correct answer below.
  ASSERT_NE(eth11, 0u);
  unsigned long iod = 99;
  EXPECT_EQ(cli_get_iod(cdata(), "<if>", &iod), 1);
  EXPECT_EQ(iod, eth11);

  command_context_c other;
  other.msg().add(TLV_TYPE_IFNAME, "<down>", "Ethernet2/2", 12);
  other.msg().add(TLV_TYPE_IFNAME, "<gone>", "Ethernet9/9", 12);
  _cli_data_t* c = cli_cdata_of(&other);
  for (const char* label : {"<down>", "<gone>", "<none>"}) {
    iod = 99;
    EXPECT_EQ(cli_get_iod(c, label, &iod), 0) << label;
    EXPECT_EQ(iod, 0u) << label;
  }
  int index = 0;
  iod = 99;
  // The index form also returns 0 for an interface that is not ready, but leaves its id in the
  // output. A caller must go by the result and not by an id other than 0.
  EXPECT_EQ(cli_iget_iod(c, "<down>", &iod, &index), 0);
  EXPECT_EQ(iod, eth22);  // what the interface manager gave stays
  // Registrations are not tied to the fixture's context, so they are taken back here for the tests
  // that follow.
  im_clear_registered();
}

TEST_F(Args, GenericDataIsHandedOutInPlace) {
  void* p = nullptr;
  EXPECT_EQ(cli_get_generic_data(cdata(), "<bits>", &p), 1);
  EXPECT_EQ(bytes((unsigned char*)p, (unsigned char*)p + 12), seq(12).b);
  int index = 0;
  // Returns the length of the value, 8 bytes, and moves the index from 0 to the item's position.
  // The same label asked for with another type gives 0, although the item is there.
  EXPECT_EQ(cli_iget_tlv(cdata(), "<ll>", TLV_TYPE_LONGLONG, &p, &index), 8);
  EXPECT_EQ(index, 11);
  EXPECT_EQ(cli_iget_tlv(cdata(), "<ll>", TLV_TYPE_INTEGER, &p, nullptr), 0);
  EXPECT_EQ(cli_get_generic_data(cdata(), "<a>", &p), 0);
}

}  // namespace
