// The message object: both lists built all or nothing, lookups of every form, range values, the byte form in
// both byte orders, decoding over a used message, copies, and what each operation leaves when an allocation
// fails.
#include "cli_common/cli_msg.h"

#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/tlv_forms.h"

namespace {

typedef std::vector<unsigned char> bytes;

bytes form_of(const tlv_ptrs_c& list) {
  bytes buf(70000);
  int n = list.serialize(reinterpret_cast<char*>(buf.data()), (unsigned)buf.size());
  EXPECT_GE(n, 20);
  buf.resize(n < 0 ? 0 : (size_t)n);
  return buf;
}

// What a message holds: the byte forms of both lists.
struct content {
  bytes outgoing, incoming;
  bool operator==(const content& o) const { return outgoing == o.outgoing && incoming == o.incoming; }
};
content content_of(const msg_c& msg) { return {form_of(msg.outgoing()), form_of(msg.incoming())}; }

int deserialize(msg_c& msg, const bytes& in) {
  return msg.deserialize(reinterpret_cast<const char*>(in.data()), (int)in.size());
}

bytes ref_bytes(const msg_c& msg) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&msg.ref());
  return bytes(p, p + sizeof(quix_msg_ref_s));
}

// The golden message: a command name, the sender SAP 297 and the process id 0x01020304.
void golden_message(msg_c& msg) {
  msg.add(CLI_COMMAND_FIELD, "show");
  msg.set(CLI_SENDER_SAP_FIELD, (quix_sap_t)297);
  msg.set(CLI_EPID_FIELD, 0x01020304u);
}

// Its byte form, big-endian (the device) and little-endian.
const bytes kGoldenBig = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x05,
    0x00, 0x00, 0x00, 0x13, 0x5f, 0x43, 0x4c, 0x49, 0x5f, 0x43, 0x4f, 0x4d, 0x4d, 0x41, 0x4e, 0x44,
    0x5f, 0x46, 0x49, 0x45, 0x4c, 0x44, 0x00, 0x73, 0x68, 0x6f, 0x77, 0x00, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x16, 0x5f, 0x43, 0x4c, 0x49,
    0x5f, 0x53, 0x45, 0x4e, 0x44, 0x45, 0x52, 0x5f, 0x53, 0x41, 0x50, 0x5f, 0x46, 0x49, 0x45, 0x4c,
    0x44, 0x00, 0x00, 0x00, 0x01, 0x29, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x5f, 0x43, 0x4c, 0x49, 0x5f, 0x45, 0x50, 0x49, 0x44, 0x5f,
    0x46, 0x49, 0x45, 0x4c, 0x44, 0x00, 0x01, 0x02, 0x03, 0x04,
};
const bytes kGoldenLittle = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
    0x13, 0x00, 0x00, 0x00, 0x5f, 0x43, 0x4c, 0x49, 0x5f, 0x43, 0x4f, 0x4d, 0x4d, 0x41, 0x4e, 0x44,
    0x5f, 0x46, 0x49, 0x45, 0x4c, 0x44, 0x00, 0x73, 0x68, 0x6f, 0x77, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x2a, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x5f, 0x43, 0x4c, 0x49,
    0x5f, 0x53, 0x45, 0x4e, 0x44, 0x45, 0x52, 0x5f, 0x53, 0x41, 0x50, 0x5f, 0x46, 0x49, 0x45, 0x4c,
    0x44, 0x00, 0x29, 0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x04, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x5f, 0x43, 0x4c, 0x49, 0x5f, 0x45, 0x50, 0x49, 0x44, 0x5f,
    0x46, 0x49, 0x45, 0x4c, 0x44, 0x00, 0x04, 0x03, 0x02, 0x01,
};
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const bytes& kGolden = kGoldenBig;
#else
const bytes& kGolden = kGoldenLittle;
#endif

// ---- a new message ----

TEST(MsgState, NewMessageSerializesToTwentyZeroBytesWithAnEmptyReference) {
  msg_c msg;
  EXPECT_EQ(form_of(msg.outgoing()), bytes(20, 0));
  EXPECT_EQ(msg.timeout(), 300u);
  EXPECT_EQ(msg.is_batched(), 0u);
  EXPECT_EQ(msg.is_batch_ack(), 0u);
  EXPECT_EQ(msg.batch_length(), 0);
  EXPECT_EQ(msg.next(), nullptr);
  // The empty reference: its tag word, three zero words, and the node byte at offset 20.
  bytes ref = ref_bytes(msg);
  uint32_t words[4];
  memcpy(words, ref.data(), sizeof words);
  EXPECT_EQ(words[0], 0xD0BFEEA7u);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(words[2], 0u);
  EXPECT_EQ(words[3], 0u);
  EXPECT_EQ(ref[20], 0xFE);
}

TEST(MsgState, ResetEmptiesEverythingButTheNextPointer) {
  msg_c msg, other;
  golden_message(msg);
  msg.set_timeout(7);
  msg.set_batched(1, 40);
  msg.set_next(&other);
  msg.ref().tag = 0x12345678u;
  msg.reset();
  EXPECT_EQ(msg.outgoing().count(), 0u);
  EXPECT_EQ(msg.outgoing().capacity(), 0u);
  EXPECT_EQ(msg.incoming().count(), 0u);
  EXPECT_EQ(msg.incoming().capacity(), 0u);
  EXPECT_EQ(msg.timeout(), 300u);
  EXPECT_EQ(msg.is_batched(), 0u);
  EXPECT_EQ(msg.is_batch_ack(), 0u);
  EXPECT_EQ(msg.batch_length(), 0);
  EXPECT_EQ(ref_bytes(msg), ref_bytes(msg_c()));
  EXPECT_EQ(msg.next(), &other);
}

// ---- building and reading back ----

// Every building form puts one item of the expected type and value into both lists.
TEST(MsgBuild, EveryFormWritesTheSameItemIntoBothLists) {
  const unsigned char data[3] = {1, 2, 3};
  tlv_c item(TLV_TYPE_HEX, "hex", "\x78\x56\x34\x12", 4);
  struct form {
    const char* name;
    std::function<int(msg_c&)> build;
    int type;
    bytes value;
  };
  const int minus_two = -2;
  const unsigned big = 0xFFFFFFF0u;
  auto word = [](const void* p) { return bytes((const unsigned char*)p, (const unsigned char*)p + 4); };
  const std::vector<form> forms = {
      {"add text", [](msg_c& m) { return m.add("f", "ab"); }, TLV_TYPE_STRING, {'a', 'b', 0}},
      {"add null text", [](msg_c& m) { return m.add("f", (const char*)nullptr); }, TLV_TYPE_STRING, {0}},
      {"add typed", [&](msg_c& m) { return m.add(TLV_TYPE_DATA, "f", data, 3, "shown"); }, TLV_TYPE_DATA,
       {1, 2, 3}},
      {"add int", [](msg_c& m) { return m.add("f", -2); }, TLV_TYPE_INTEGER, word(&minus_two)},
      {"add item", [&](msg_c& m) { return m.add(item); }, TLV_TYPE_HEX, {0x78, 0x56, 0x34, 0x12}},
      {"set item", [&](msg_c& m) { return m.set(item); }, TLV_TYPE_HEX, {0x78, 0x56, 0x34, 0x12}},
      {"set int", [](msg_c& m) { return m.set("f", -2); }, TLV_TYPE_INTEGER, word(&minus_two)},
      {"set unsigned", [](msg_c& m) { return m.set("f", 0xFFFFFFF0u); }, TLV_TYPE_UINTEGER, word(&big)},
      {"set sap", [](msg_c& m) { return m.set("f", (quix_sap_t)-2); }, TLV_TYPE_INTEGER, word(&minus_two)},
      {"set text", [](msg_c& m) { return m.set("f", "ab"); }, TLV_TYPE_STRING, {'a', 'b', 0}},
      {"set null text", [](msg_c& m) { return m.set("f", (const char*)nullptr); }, TLV_TYPE_STRING, {0}},
      {"set typed", [&](msg_c& m) { return m.set(TLV_TYPE_DATA, "f", data, 3); }, TLV_TYPE_DATA, {1, 2, 3}},
  };
  for (const form& f : forms) {
    SCOPED_TRACE(f.name);
    msg_c msg;
    ASSERT_EQ(f.build(msg), 1);
    for (const tlv_ptrs_c* list : {&msg.outgoing(), &msg.incoming()}) {
      ASSERT_EQ(list->count(), 1u);
      const tlv_c* got = list->data()[0];
      EXPECT_EQ(got->type(), f.type);
      EXPECT_STREQ(got->label(), f.type == TLV_TYPE_HEX ? "hex" : "f");
      EXPECT_EQ(bytes((const unsigned char*)got->get(), (const unsigned char*)got->get() + got->length()), f.value);
    }
  }
}

TEST(MsgBuild, SetTwiceOnAReceivedMessageLeavesOneItem) {
  msg_c msg;
  ASSERT_EQ(deserialize(msg, kGolden), 3);
  ASSERT_EQ(msg.set(CLI_RETURN_FIELD, 5), 1);
  ASSERT_EQ(msg.set(CLI_RETURN_FIELD, 5), 1);
  ASSERT_EQ(msg.outgoing().count(), 1u);
  int code = 0;
  ASSERT_EQ(msg.outgoing().get_integer(CLI_RETURN_FIELD, &code), 1);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(msg.incoming().count(), 4u);
  EXPECT_EQ(msg.incoming().count(CLI_RETURN_FIELD), 1u);
  code = 0;
  EXPECT_EQ(msg.get(CLI_RETURN_FIELD, &code), 1);
  EXPECT_EQ(code, 5);
}

TEST(MsgBuild, SetReplacesOnlyTheItemOfTheSameType) {
  msg_c msg;
  msg.set("f", 1);
  msg.set("f", 2u);  // another type: a second item
  msg.set("f", 3);
  ASSERT_EQ(msg.outgoing().count(), 2u);
  int i = 0;
  unsigned u = 0;
  EXPECT_EQ(msg.get("f", &i), 1);
  EXPECT_EQ(msg.get("f", &u), 1);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(u, 2u);
}

// A set replaces the first matching item of each list on its own, however the lists came to differ: through an
// item that find handed out, through either list, through a decode or a copy.
TEST(MsgBuild, SetFindsTheItemOfEachListAfterTheListsWereChanged) {
  struct {
    const char* what;
    std::function<void(msg_c&)> change;  // on a message with "a" = 1 and "b" = 2 in both lists
    unsigned outgoing_count, incoming_count;  // after set("c", 9)
  } cases[] = {
      {"an item renamed through find",
       [](msg_c& m) { ASSERT_EQ(m.find(TLV_TYPE_INTEGER, "a")->set_label("c"), 1); }, 3, 2},
      {"an incoming item deleted", [](msg_c& m) { m.incoming().del(0); }, 3, 2},
      {"an outgoing item renamed", [](msg_c& m) { ASSERT_EQ(m.outgoing()[1]->set_label("c"), 1); }, 2, 3},
      {"an item added to the incoming list",
       [](msg_c& m) { ASSERT_EQ(m.incoming().add(TLV_TYPE_INTEGER, "c", "\0\0\0\0", 4), 1); }, 3, 3},
      {"a copy of a changed message",
       [](msg_c& m) {
         msg_c other;
         other.add("a", 1);
         other.add("b", 2);
         other.find(TLV_TYPE_INTEGER, "b")->set_label("c");
         ASSERT_EQ(m.copy_msg(other), 1);
       },
       3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    msg_c msg;
    ASSERT_EQ(msg.add("a", 1), 1);
    ASSERT_EQ(msg.add("b", 2), 1);
    c.change(msg);
    ASSERT_EQ(msg.set("c", 9), 1);
    const msg_c& m = msg;
    EXPECT_EQ(m.outgoing().count(), c.outgoing_count);
    EXPECT_EQ(m.incoming().count(), c.incoming_count);
    EXPECT_EQ(m.outgoing().count("c"), 1u);
    EXPECT_EQ(m.incoming().count("c"), 1u);
    int value = 0;
    EXPECT_EQ(m.outgoing().get_integer("c", &value), 1);
    EXPECT_EQ(value, 9);
    value = 0;
    EXPECT_EQ(m.get("c", &value), 1);
    EXPECT_EQ(value, 9);
  }
}

TEST(MsgBuild, SetCmdArgsAddsEveryArgumentInOrder) {
  tlv_ptrs_c args;
  args.add_string("<name>", "x");
  args.add_string("<name>", "y");
  const int n = 4;
  args.add(TLV_TYPE_INTEGER, "<n>", &n, 4);
  msg_c msg;
  msg.set(CLI_COMMAND_FIELD, "cmd");
  msg.set_cmd_args(args);
  ASSERT_EQ(msg.outgoing().count(), 4u);
  ASSERT_EQ(msg.incoming().count(), 4u);
  int index = 0;
  const char* text = nullptr;
  ASSERT_EQ(msg.get("<name>", &text, &index), 1);
  EXPECT_STREQ(text, "x");
  ++index;
  ASSERT_EQ(msg.get("<name>", &text, &index), 1);
  EXPECT_STREQ(text, "y");
  EXPECT_EQ(index, 2);
}

// ---- lookups ----

TEST(MsgLookup, SapAndIntegerFormsReadEachOther) {
  msg_c msg;
  msg.set(CLI_SENDER_SAP_FIELD, 4711);
  msg.set(CLI_COMPONENT_SAP_FIELD, (quix_sap_t)297);
  quix_sap_t sap = 0;
  int number = 0;
  EXPECT_EQ(msg.get(CLI_SENDER_SAP_FIELD, &sap), 1);
  EXPECT_EQ(msg.get(CLI_COMPONENT_SAP_FIELD, &number), 1);
  EXPECT_EQ(sap, 4711);
  EXPECT_EQ(number, 297);
}

TEST(MsgLookup, FailedLookupsLeaveTheirOutputs) {
  msg_c msg;
  msg.set("n", 9u);                           // unsigned, not an integer
  msg.add(TLV_TYPE_STRING, "s", "ab", 2);     // no NUL: not a string
  msg.add(TLV_TYPE_INTEGER, "short", "x", 1);  // an integer of one byte
  int i = 77;
  const char* text = "kept";
  fixed_string_c rendered("kept");
  const void* value = &i;
  int length = 5;
  EXPECT_EQ(msg.get("n", &i), 0);
  EXPECT_EQ(msg.get("short", &i), 0);
  EXPECT_EQ(msg.get("s", &text), 0);
  EXPECT_EQ(msg.get("absent", rendered), 0);
  EXPECT_EQ(msg.get(TLV_TYPE_INTEGER, "n", &value, &length), 0);
  EXPECT_EQ(msg.copy_val(TLV_TYPE_UINTEGER, "n", &i, 8), 0);
  EXPECT_EQ(i, 77);
  EXPECT_STREQ(text, "kept");
  EXPECT_STREQ(rendered.c_str(), "kept");
  EXPECT_EQ(value, &i);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(msg.has_tlv(TLV_TYPE_INTEGER, "n"), 0);
  EXPECT_EQ(msg.find(TLV_TYPE_ANY, "absent"), nullptr);
}

TEST(MsgLookup, AnyItemRendersAsText) {
  msg_c msg;
  const uint32_t address = 0xC0A80001u;
  msg.add(TLV_TYPE_IPADDR, "<ip>", &address, 4);
  fixed_string_c out;
  ASSERT_EQ(msg.get("<ip>", out), 1);
  EXPECT_STREQ(out.c_str(), "192.168.0.1");
  const void* value = nullptr;
  int length = 0;
  ASSERT_EQ(msg.get(TLV_TYPE_ANY, "<ip>", &value, &length), 1);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(msg.find(TLV_TYPE_IPADDR, "<ip>")->get(), value);
}

// Range values are returned in place, but only when they hold every range their count promises.
TEST(MsgLookup, RangeValuesAreReturnedOnlyWhenTheyHoldTheirCount) {
  static_assert(offsetof(orle_intf_range_t_, count) == 4 && offsetof(orle_intf_range_t_, ranges) == 16, "");
  static_assert(offsetof(orle_int_multi_range_, count) == 4 && offsetof(orle_int_multi_range_, ranges) == 8, "");
  struct range_case {
    int type;
    std::vector<uint32_t> words;
    bool found;
  };
  const std::vector<range_case> cases = {
      {TLV_TYPE_INTF_RANGE, {0, 2, 0, 0, 0x01010001, 0x01010004, 0x01020001, 0x01020001}, true},
      {TLV_TYPE_INTF_RANGE, {0, 0}, true},                          // empty list: kind and count only
      {TLV_TYPE_INTF_RANGE, {0, 2, 0, 0, 0x01010001, 0x01010004}, false},  // one range short
      {TLV_TYPE_INTF_RANGE, {0, 0x20000000, 0, 0, 1, 1}, false},    // a count that would overflow a size
      {TLV_TYPE_INTF_RANGE, {0}, false},                            // no count word
      {TLV_TYPE_INT_MULTI_RANGE, {0, 2, 1, 1, 3, 5}, true},
      {TLV_TYPE_INT_MULTI_RANGE, {0, 3, 1, 1, 3, 5}, false},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.words.size());
    msg_c msg;
    ASSERT_EQ(msg.add(c.type, "<r>", c.words.data(), (unsigned)(c.words.size() * 4)), 1);
    orle_intf_range_t_* intf = reinterpret_cast<orle_intf_range_t_*>(&msg);
    orle_int_multi_range_* multi = reinterpret_cast<orle_int_multi_range_*>(&msg);
    const void* value = msg.find(c.type, "<r>")->get();
    if (c.type == TLV_TYPE_INTF_RANGE) {
      EXPECT_EQ(msg.get("<r>", &intf), c.found ? 1 : 0);
      EXPECT_EQ((const void*)intf, c.found ? value : (const void*)&msg);
      EXPECT_EQ(msg.get("<r>", &multi), 0);  // another type
      if (c.found && intf->count == 2) {
        EXPECT_EQ(intf->ranges[1].first, 0x01020001u);
      }
    } else {
      EXPECT_EQ(msg.get("<r>", &multi), c.found ? 1 : 0);
      EXPECT_EQ((const void*)multi, c.found ? value : (const void*)&msg);
      if (c.found) {
        EXPECT_EQ(multi->ranges[1].last, 5);
      }
    }
  }
}

// ---- byte form ----

TEST(MsgForm, SerializesToTheGoldenBytesOfThisByteOrder) {
  ASSERT_EQ(kGoldenBig.size(), 138u);
  ASSERT_EQ(kGoldenLittle.size(), 138u);
  msg_c msg;
  golden_message(msg);
  std::vector<char> buf(200);
  ASSERT_EQ(msg.serialize(buf.data(), (unsigned)buf.size()), 138);
  EXPECT_EQ(bytes(buf.begin(), buf.begin() + 138), kGolden);
  // The byte form needs one byte to spare.
  EXPECT_EQ(msg.serialize(buf.data(), 138), -1);
  EXPECT_EQ(msg.serialize(buf.data(), 139), 138);
}

TEST(MsgForm, DeserializeReplacesWhateverTheMessageHeld) {
  msg_c msg;
  msg.add("old", "x");
  msg.set(CLI_RETURN_FIELD, 1);
  ASSERT_EQ(deserialize(msg, kGolden), 3);
  EXPECT_EQ(msg.outgoing().count(), 0u);
  EXPECT_EQ(msg.incoming().count(), 3u);
  const char* command = nullptr;
  quix_sap_t sap = 0;
  unsigned pid = 0;
  EXPECT_EQ(msg.get(CLI_COMMAND_FIELD, &command), 1);
  EXPECT_STREQ(command, "show");
  EXPECT_EQ(msg.get(CLI_SENDER_SAP_FIELD, &sap), 1);
  EXPECT_EQ(sap, 297);
  EXPECT_EQ(msg.get(CLI_EPID_FIELD, &pid), 1);
  EXPECT_EQ(pid, 0x01020304u);
  EXPECT_EQ(msg.has_tlv(TLV_TYPE_ANY, "old"), 0);
}

// A message decoded into again (as a command context is, command after command) keeps the room of its lists:
// a form with no more items than it held before takes no memory.
TEST(MsgForm, DecodingIntoTheSameMessageAgainTakesNoMemory) {
  msg_c msg;
  ASSERT_EQ(deserialize(msg, kGolden), 3);
  cli_alloc_fault_arm(1, true);
  EXPECT_EQ(deserialize(msg, kGolden), 3);
  EXPECT_EQ(cli_alloc_fault_seen(), 0u);
  cli_alloc_fault_disarm();
  const char* command = nullptr;
  EXPECT_EQ(msg.get(CLI_COMMAND_FIELD, &command), 1);
  EXPECT_STREQ(command, "show");
}

// Malformed bytes: the outgoing list is empty and the incoming one holds what was read before the fault, so
// that, for one, the sender that the front of an unreadable batch names can still be read.
TEST(MsgForm, MalformedBytesKeepWhatWasReadBeforeTheFault) {
  for (const cli_test::faulty_form& c : cli_test::faulty_forms()) {
    SCOPED_TRACE(c.what);
    msg_c msg;
    golden_message(msg);
    EXPECT_EQ(deserialize(msg, c.in), -1);
    EXPECT_EQ(msg.outgoing().count(), 0u);
    std::vector<std::string> labels;
    for (unsigned i = 0; i < msg.incoming().count(); ++i) labels.push_back(msg.incoming()[i]->label());
    EXPECT_EQ(labels, c.kept);
  }
  msg_c msg;
  bytes cut(kGolden.begin(), kGolden.end() - 3);
  EXPECT_EQ(deserialize(msg, cut), -1);
  EXPECT_EQ(msg.outgoing().count(), 0u);
  quix_sap_t sap = 0;
  EXPECT_EQ(msg.get(CLI_SENDER_SAP_FIELD, &sap), 1);
  EXPECT_EQ(sap, 297);
  EXPECT_EQ(msg.incoming().count(), 2u);
}

// ---- copies ----

TEST(MsgCopy, CopiesStateAndListsButTheReferenceOnlyOfABatch) {
  msg_c src, next;
  golden_message(src);
  ASSERT_EQ(deserialize(src, kGolden), 3);  // incoming: the golden items; outgoing: empty
  src.set(CLI_RETURN_FIELD, 4);             // outgoing: one item
  src.set_timeout(9);
  src.ref().tag = 0x11111111u;
  msg_c dst;
  dst.set_next(&next);
  dst.add("stale", "x");
  const bytes dst_ref = ref_bytes(dst);
  ASSERT_EQ(dst.copy_msg(src), 1);
  EXPECT_EQ(content_of(dst), content_of(src));
  EXPECT_EQ(dst.timeout(), 9u);
  EXPECT_EQ(ref_bytes(dst), dst_ref);  // not batched: the reference stays the target's own
  EXPECT_EQ(dst.next(), &next);

  src.set_batched(1, 12);
  ASSERT_EQ(dst.copy_msg(src), 1);
  EXPECT_EQ(ref_bytes(dst), ref_bytes(src));
  EXPECT_EQ(dst.is_batched(), 1u);
  EXPECT_EQ(dst.is_batch_ack(), 1u);
  EXPECT_EQ(dst.batch_length(), 12);
  EXPECT_EQ(dst.copy_msg(dst), 1);
}

// ---- allocation failures ----

const char kOutOfMemory[] = "<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_";

// A message with a short and a long item in both lists.
void two_items(msg_c& msg) {
  ASSERT_EQ(msg.set(CLI_RETURN_FIELD, 1), 1);
  ASSERT_EQ(msg.add(CLI_ARGS_FIELD, std::string(100, 'a').c_str()), 1);
}

// Made before any sweep runs.
const std::string kLongText(200, 'z');
const tlv_c kLongItem(TLV_TYPE_STRING, CLI_ARGS_FIELD, kLongText.c_str(), (unsigned)kLongText.size() + 1);
const tlv_c kNewItem(TLV_TYPE_STRING, "_CLI_NEW_FIELD", kLongText.c_str(), (unsigned)kLongText.size() + 1, "text");

// Items that fill the room both lists take for a message's first fields, so that an append takes a new item
// chunk and grows the pointer storage.
void full_lists(msg_c& msg) {
  two_items(msg);
  for (int i = 2; i < (int)msg_c::kTypicalFields; ++i) {
    ASSERT_EQ(msg.add(("_CLI_MORE_" + std::to_string(i) + "_FIELD").c_str(), i), 1);
  }
  ASSERT_EQ(msg.outgoing().count(), msg.outgoing().capacity() - 1);
}

// Every building form with each allocation failing, alone and from there on: it takes the item into both lists
// (exactly as when nothing fails), or returns 0 with both lists as they were and the failure reported.
TEST(MsgFailure, AddAndSetTakeTheItemIntoBothListsOrLeaveTheMessage) {
  const unsigned char data[80] = {7};
  struct operation {
    const char* name;
    std::function<int(msg_c&)> op;
    bool takes_memory = true;  // false: a replacement that fits where the items are, which cannot fail
  };
  const std::vector<operation> operations = {
      {"add text", [](msg_c& m) { return m.add("_CLI_NEW_FIELD", kLongText.c_str()); }},
      {"add typed", [&](msg_c& m) { return m.add(TLV_TYPE_DATA, "_CLI_NEW_FIELD", data, sizeof data, "shown"); }},
      {"add int", [](msg_c& m) { return m.add(CLI_RETURN_FIELD, 3); }},
      {"add item", [](msg_c& m) { return m.add(kLongItem); }},
      {"set new text", [](msg_c& m) { return m.set("_CLI_NEW_FIELD", kLongText.c_str()); }},
      {"set new item", [](msg_c& m) { return m.set(kNewItem); }},
      {"set new sap", [](msg_c& m) { return m.set(CLI_COMPONENT_SAP_FIELD, (quix_sap_t)1234); }},
      {"set new unsigned", [](msg_c& m) { return m.set(CLI_EPID_FIELD, 7u); }},
      {"set new typed", [&](msg_c& m) { return m.set(TLV_TYPE_DATA, "_CLI_NEW_FIELD", data, sizeof data); }},
      {"set existing short", [](msg_c& m) { return m.set(CLI_RETURN_FIELD, 2); }, false},
      {"set existing long text", [](msg_c& m) { return m.set(CLI_ARGS_FIELD, std::string(300, 'b').c_str()); }},
      {"set existing item", [](msg_c& m) { return m.set(kLongItem); }},
  };
  for (const operation& o : operations) {
    SCOPED_TRACE(o.name);
    content before, after;
    {
      msg_c msg;
      full_lists(msg);
      before = content_of(msg);
      ASSERT_EQ(o.op(msg), 1);
      after = content_of(msg);
    }
    ASSERT_FALSE(after == before);
    ASSERT_EQ(after.outgoing, after.incoming);
    if (!o.takes_memory) {
      msg_c msg;
      full_lists(msg);
      cli_alloc_fault_arm(1, true);
      EXPECT_EQ(o.op(msg), 1);
      EXPECT_EQ(cli_alloc_fault_seen(), 0u);
      cli_alloc_fault_disarm();
      EXPECT_TRUE(content_of(msg) == after);
      continue;
    }
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<msg_c>(
        [](msg_c& msg) {
          full_lists(msg);
          cli_test::clear_log();
        },
        o.op,
        [&](msg_c& msg, int result, const cli_test::alloc_fault& f) {
          if (result == 1) return content_of(msg) == after && cli_test::log_texts().empty();
          EXPECT_FALSE(f.none());
          EXPECT_EQ(result, 0);
          EXPECT_TRUE(content_of(msg) == before);
          EXPECT_TRUE(cli_test::logged_starting(kOutOfMemory));
          return true;
        });
    cli_test::alloc_sweep_record(std::string("msg_c::") + o.name, stats);
  }
}

TEST(MsgFailure, FailedSetIsReported) {
  msg_c msg;
  two_items(msg);
  cli_test::clear_log();
  cli_alloc_fault_arm(1, true);
  EXPECT_EQ(msg.set(CLI_ARGS_FIELD, std::string(300, 'b').c_str()), 0);
  cli_alloc_fault_disarm();
  EXPECT_TRUE(cli_test::logged_starting("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_"));
}

// The arguments of a command, made before any sweep runs: the second one needs a value block.
const struct command_args : tlv_ptrs_c {
  command_args() {
    add_string("<a>", "1");
    add_string("<b>", std::string(100, 'b').c_str());
    add_string("<c>", "3");
  }
} kArgs;

// Stops at the first argument that cannot be added: the ones before it stay, in both lists.
TEST(MsgFailure, SetCmdArgsStopsAtTheFirstArgumentThatCannotBeAdded) {
  cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<msg_c>(
      [](msg_c&) {}, [](msg_c& msg) { msg.set_cmd_args(kArgs); },
      [](msg_c& msg, const cli_test::alloc_fault& f) {
        const content c = content_of(msg);
        EXPECT_EQ(c.outgoing, c.incoming);
        const unsigned n = msg.outgoing().count();
        for (unsigned i = 0; i < n; ++i) EXPECT_TRUE(*msg.outgoing()[i] == *kArgs.data()[i]) << i;
        return n == kArgs.count() || !f.none();
      });
  cli_test::alloc_sweep_record("msg_c::set_cmd_args", stats);

  // Everything after the first argument failing leaves just that one.
  msg_c probe;
  cli_alloc_fault_arm(0, false);
  probe.add(*kArgs.data()[0]);
  const unsigned first = cli_alloc_fault_seen();
  cli_alloc_fault_disarm();
  msg_c msg;
  cli_alloc_fault_arm(first + 1, true);
  msg.set_cmd_args(kArgs);
  cli_alloc_fault_disarm();
  EXPECT_EQ(msg.outgoing().count(), 1u);
  EXPECT_EQ(msg.incoming().count(), 1u);
  EXPECT_EQ(msg.has_tlv(TLV_TYPE_STRING, "<a>"), 1);
}

// A source message with items in both lists, made before any sweep runs.
const struct copy_source : msg_c {
  copy_source() {
    two_items(*this);
    deserialize(incoming(), kGolden);  // the incoming list gets three items more
  }
  static void deserialize(tlv_ptrs_c& list, const bytes& in) {
    list.deserialize(reinterpret_cast<const char*>(in.data()), (int)in.size());
  }
} kCopySource;

// A copy that loses an item says so; one that says 1 holds everything.
TEST(MsgFailure, CopyThatLosesAnItemReportsIt) {
  ASSERT_EQ(kCopySource.incoming().count(), 5u);
  cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<msg_c>(
      [](msg_c& dst) {
        dst.add("stale", "x");
        cli_test::clear_log();
      },
      [](msg_c& dst) { return dst.copy_msg(kCopySource); },
      [](msg_c& dst, int result, const cli_test::alloc_fault& f) {
        if (result == 1) return content_of(dst) == content_of(kCopySource);
        EXPECT_FALSE(f.none());
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(cli_test::logged_starting(kOutOfMemory));
        return true;
      });
  cli_test::alloc_sweep_record("msg_c::copy_msg", stats);
}

// Decoding that cannot take an item: the outgoing list is empty, and the incoming one holds the items decoded
// before the failure.
TEST(MsgFailure, DeserializeThatCannotTakeAnItemKeepsTheItemsBeforeIt) {
  // More items than a message has room for, with values that need blocks of their own: decoding takes memory for
  // the lists and item by item.
  const bytes form = [] {
    tlv_ptrs_c list;
    for (int i = 0; i < 20; ++i) {
      const std::string value(70 + i, (char)('a' + i));
      EXPECT_EQ(list.add_string(("_CLI_ITEM_" + std::to_string(i)).c_str(), value.c_str()), 1);
    }
    return form_of(list);
  }();
  const content decoded = [&] {
    msg_c m;
    EXPECT_EQ(deserialize(m, form), 20);
    return content_of(m);
  }();
  cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<msg_c>(
      [](msg_c& msg) {
        two_items(msg);
        cli_test::clear_log();
      },
      [&](msg_c& msg) { return deserialize(msg, form); },
      [&](msg_c& msg, int result, const cli_test::alloc_fault& f) {
        if (result == 20) return content_of(msg) == decoded;
        EXPECT_FALSE(f.none());
        EXPECT_EQ(result, -1);
        EXPECT_EQ(msg.outgoing().count(), 0u);
        const unsigned kept = msg.incoming().count();
        EXPECT_LT(kept, 20u);
        msg_c prefix;  // the first `kept` items of the form, read back alone
        EXPECT_EQ(deserialize(prefix, form), 20);
        while (prefix.incoming().count() > kept) prefix.incoming().del(prefix.incoming().count() - 1);
        EXPECT_TRUE(form_of(msg.incoming()) == form_of(prefix.incoming()));
        EXPECT_TRUE(cli_test::logged_starting(kOutOfMemory));
        return true;
      });
  cli_test::alloc_sweep_record("msg_c::deserialize", stats);
}

// A heap message that cannot be had is null, with nothing constructed.
TEST(MsgFailure, HeapMessageThatCannotBeHadIsNull) {
  struct state {
    msg_c* msg = nullptr;
    ~state() { delete msg; }
  };
  cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<state>(
      [](state&) {}, [](state& st) { st.msg = new (CLI_MALLOC_HEAP, CLI_MTRACK_MSG) msg_c; },
      [](state& st, const cli_test::alloc_fault& f) {
        if (st.msg == nullptr) return !f.none();
        return st.msg->timeout() == msg_c::kDefaultTimeout && st.msg->outgoing().count() == 0;
      });
  cli_test::alloc_sweep_record("new msg_c", stats);
}

}  // namespace
