// The TLV item and the heap list: value storage, lookups, copies, failures, and the byte form in both byte
// orders.
#include "cli_common/cli_tlv.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/tlv_forms.h"

namespace {

typedef std::vector<unsigned char> bytes;

// Makes allocations fail while it lives: from the n-th on (sticky) or only the n-th.
struct failing_alloc {
  explicit failing_alloc(unsigned n, bool sticky = true) { cli_alloc_fault_arm(n, sticky); }
  ~failing_alloc() { cli_alloc_fault_disarm(); }
};

// Allocation points that `op` passes.
template <typename F>
unsigned allocation_points(F op) {
  cli_alloc_fault_arm(0, false);
  op();
  unsigned n = cli_alloc_fault_seen();
  cli_alloc_fault_disarm();
  return n;
}

bytes serialized(const tlv_ptrs_c& list) {
  bytes buf(4096);
  int n = list.serialize(reinterpret_cast<char*>(buf.data()), (unsigned)buf.size());
  EXPECT_GE(n, 20);
  buf.resize(n < 0 ? 0 : (size_t)n);
  return buf;
}

const char kOutOfMemory[] = "<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_tlv:";

std::string rendered(const tlv_c& item) {
  fixed_string_c out;
  item.to_string(out);
  return out.c_str();
}

// Everything an item holds, for comparisons.
struct item_fields {
  int type;
  std::string label;
  bool has_text;
  std::string text;
  std::string value;
  unsigned key, aux1, aux2;
  bool operator==(const item_fields& o) const {
    return type == o.type && label == o.label && has_text == o.has_text && text == o.text && value == o.value &&
           key == o.key && aux1 == o.aux1 && aux2 == o.aux2;
  }
};

item_fields fields_of(const tlv_c& item) {
  const char* v = static_cast<const char*>(item.get());
  return {item.type(),
          item.label(),
          item.text() != nullptr,
          item.text() != nullptr ? item.text() : "",
          v != nullptr ? std::string(v, item.length()) : std::string(),
          item.key(),
          item.aux1(),
          item.aux2()};
}

std::vector<item_fields> fields_of(const tlv_ptrs_c& list) {
  std::vector<item_fields> out;
  for (unsigned i = 0; i < list.count(); ++i) out.push_back(fields_of(*list.data()[i]));
  return out;
}

// What a failed set leaves (see tlv_c::set): the new type and caller words, the new label or an empty one, the
// new text or none, and no value; the next set starts again from the inline area.
void expect_failed_set(tlv_c& item, const item_fields& want) {
  EXPECT_EQ(item.type(), want.type);
  EXPECT_EQ(item.key(), want.key);
  EXPECT_EQ(item.aux1(), want.aux1);
  EXPECT_EQ(item.aux2(), want.aux2);
  EXPECT_TRUE(item.label() == want.label || item.label()[0] == '\0') << item.label();
  EXPECT_TRUE(item.text() == nullptr || (want.has_text && item.text() == want.text));
  EXPECT_EQ(item.length(), 0u);
  EXPECT_EQ(item.get(), nullptr);
  EXPECT_EQ(item.set(TLV_TYPE_STRING, "short", "v", 2, nullptr, 0, 0, 0), 1);
  EXPECT_TRUE(item.is_inline());
}

// Texts and a value that outgrow the inline label, and the inline value area.
const std::string kLongLabel(120, 'L'), kLongText(150, 'T'), kLongValue(100, 'V');
// A source item with all three on the heap, made before any sweep runs.
const tlv_c kLongItem(TLV_TYPE_DATA, kLongLabel.c_str(), kLongValue.data(), (unsigned)kLongValue.size(),
                      kLongText.c_str(), 5, 6, 7);

// ---- item ----

TEST(TlvItem, ValuesUpTo61BytesStayInlineLongerOnesTakeABlockThatIsKept) {
  unsigned char big[200];
  for (unsigned i = 0; i < sizeof big; ++i) big[i] = (unsigned char)i;
  tlv_c item;
  EXPECT_EQ(item.type(), TLV_TYPE_UNSET);
  EXPECT_EQ(item.capacity(), 61u);

  ASSERT_EQ(item.set(TLV_TYPE_DATA, "v", big, 61, nullptr, 0, 0, 0), 1);
  EXPECT_TRUE(item.is_inline());
  EXPECT_EQ(item.capacity(), 61u);

  // One allocation, of length + 1 bytes (the size is checked by ASan's bounds on the copy below).
  EXPECT_EQ(allocation_points([&] { item.set(TLV_TYPE_DATA, "v", big, 62, nullptr, 0, 0, 0); }), 1u);
  EXPECT_FALSE(item.is_inline());
  EXPECT_EQ(item.capacity(), 62u);
  EXPECT_EQ(memcmp(item.get(), big, 62), 0);

  // Shrinking keeps the block; growing within it takes nothing new.
  void* block = item.get();
  ASSERT_EQ(item.set(TLV_TYPE_DATA, "v", big, 3, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(item.get(), block);
  EXPECT_EQ(item.capacity(), 62u);
  EXPECT_EQ(allocation_points([&] { item.set(TLV_TYPE_DATA, "v", big + 1, 62, nullptr, 0, 0, 0); }), 0u);
  EXPECT_EQ(memcmp(item.get(), big + 1, 62), 0);

  ASSERT_EQ(item.set(TLV_TYPE_DATA, "v", big, 200, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(item.capacity(), 200u);
  EXPECT_EQ(item.length(), 200u);
}

TEST(TlvItem, SetStoresEveryFieldAndTheLow16BitsOfTheType) {
  const uint32_t v = 7;
  tlv_c item(0x10002, "lbl", &v, 4, "seven", 11, 12, 13);
  EXPECT_EQ(item.type(), 2);
  EXPECT_STREQ(item.label(), "lbl");
  EXPECT_STREQ(item.text(), "seven");
  EXPECT_EQ(item.length(), 4u);
  EXPECT_EQ(memcmp(item.get(), &v, 4), 0);
  EXPECT_EQ(item.key(), 11u);
  EXPECT_EQ(item.aux1(), 12u);
  EXPECT_EQ(item.aux2(), 13u);
  // A null text removes the text; null label and value (length 0) are allowed.
  ASSERT_EQ(item.set(TLV_TYPE_DATA, nullptr, nullptr, 0, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(item.text(), nullptr);
  EXPECT_STREQ(item.label(), "");
  EXPECT_EQ(item.length(), 0u);
  // A null value with a length is refused rather than read.
  EXPECT_EQ(item.set(TLV_TYPE_DATA, "x", nullptr, 5, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(item.length(), 0u);
}

TEST(TlvItem, ArgumentsMayComeFromTheItemItself) {
  std::string long_value(150, 'q');
  tlv_c item(TLV_TYPE_STRING, "label", long_value.c_str(), (unsigned)long_value.size() + 1, "text", 0, 0, 0);
  ASSERT_EQ(item.set(item.type(), item.label(), item.get(), item.length(), item.text(), 1, 2, 3), 1);
  EXPECT_STREQ(item.label(), "label");
  EXPECT_STREQ(static_cast<const char*>(item.get()), long_value.c_str());
  EXPECT_STREQ(item.text(), "text");
  // Part of its own value, shifted to the front.
  ASSERT_EQ(item.set(item.type(), item.label() + 2, static_cast<char*>(item.get()) + 100, 51, nullptr, 0, 0, 0), 1);
  EXPECT_STREQ(item.label(), "bel");
  EXPECT_EQ(std::string(static_cast<const char*>(item.get())), std::string(50, 'q'));
  EXPECT_EQ(item.set(item), 1);
  EXPECT_STREQ(item.label(), "bel");
}

TEST(TlvItem, FailedValueBlockLeavesNewTypeLabelAndTextWithoutAValue) {
  unsigned char big[100] = {1, 2, 3};
  tlv_c item(TLV_TYPE_STRING, "old", "x", 2, nullptr, 0, 0, 0);
  cli_test::clear_log();
  {
    failing_alloc fail(1);
    EXPECT_EQ(item.set(TLV_TYPE_DATA, "new", big, sizeof big, nullptr, 5, 6, 7), 0);
  }
  EXPECT_TRUE(cli_test::logged_starting(kOutOfMemory));
  EXPECT_EQ(item.type(), TLV_TYPE_DATA);
  EXPECT_STREQ(item.label(), "new");
  EXPECT_EQ(item.key(), 5u);
  EXPECT_EQ(item.length(), 0u);
  EXPECT_EQ(item.get(), nullptr);
  EXPECT_EQ(rendered(item).substr(0, 1), "?");
  // The next set starts again from the inline area.
  ASSERT_EQ(item.set(TLV_TYPE_DATA, "new", big, 10, nullptr, 0, 0, 0), 1);
  EXPECT_TRUE(item.is_inline());
  EXPECT_EQ(item.capacity(), 61u);
}

TEST(TlvItem, FailedLabelOrTextCopyLeavesNoValueAndNoStaleText) {
  const std::string long_label(150, 'L');
  tlv_c item(TLV_TYPE_STRING, "old", "value", 6, "old text", 0, 0, 0);
  {
    failing_alloc fail(1);
    EXPECT_EQ(item.set(TLV_TYPE_STRING, long_label.c_str(), "v", 2, nullptr, 0, 0, 0), 0);
  }
  EXPECT_STREQ(item.label(), "");
  EXPECT_EQ(item.length(), 0u);
  EXPECT_EQ(item.text(), nullptr);

  ASSERT_EQ(item.set(TLV_TYPE_STRING, "old", "value", 6, "old text", 0, 0, 0), 1);
  {
    failing_alloc fail(1);  // the text is the only block of this set
    EXPECT_EQ(item.set(TLV_TYPE_STRING, "new", "v", 2, "new text", 0, 0, 0), 0);
  }
  EXPECT_STREQ(item.label(), "new");
  EXPECT_EQ(item.text(), nullptr);
  EXPECT_EQ(item.length(), 0u);
}

TEST(TlvItem, KeywordAndStringSetters) {
  tlv_c item;
  ASSERT_EQ(item.set_keyword("no"), 1);
  EXPECT_EQ(item.type(), TLV_TYPE_KEYWORD);
  EXPECT_EQ(item.length(), 4u);
  int32_t one = 0;
  memcpy(&one, item.get(), 4);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(item.text(), nullptr);
  ASSERT_EQ(item.set_keyword("shut", "shutdown"), 1);
  EXPECT_STREQ(item.text(), "shutdown");

  ASSERT_EQ(item.set_string(TLV_TYPE_IFNAME, "<interface>", "Ethernet1/1"), 1);
  EXPECT_EQ(item.length(), 12u);  // the NUL is counted
  EXPECT_EQ(item.text(), nullptr);
  ASSERT_EQ(item.set_string(TLV_TYPE_STRING, "s", nullptr), 1);
  EXPECT_EQ(item.length(), 1u);
  EXPECT_EQ(item.set_string(TLV_TYPE_TEXT, "t", "abc"), 0);  // only types 1 and 6
  EXPECT_EQ(item.type(), TLV_TYPE_STRING);
  EXPECT_STREQ(item.label(), "s");
}

TEST(TlvItem, CopyKeepsEverythingButGivesAnEmptyTextForNone) {
  const uint32_t v = 42;
  tlv_c a(TLV_TYPE_UINTEGER, "a", &v, 4, nullptr, 1, 2, 3);
  tlv_c b(a);
  EXPECT_TRUE(b == a);
  ASSERT_NE(b.text(), nullptr);
  EXPECT_STREQ(b.text(), "");
  EXPECT_EQ(b.key(), 1u);
  EXPECT_EQ(b.aux2(), 3u);
  tlv_c c;
  c = a;
  EXPECT_TRUE(c == a);

  // Equality looks at type, length, label and value bytes only.
  tlv_c d(TLV_TYPE_UINTEGER, "a", &v, 4, "forty-two", 9, 9, 9);
  EXPECT_TRUE(d == a);
  const uint32_t w = 43;
  EXPECT_FALSE(tlv_c(TLV_TYPE_UINTEGER, "a", &w, 4) == a);
  EXPECT_FALSE(tlv_c(TLV_TYPE_INTEGER, "a", &v, 4) == a);
  EXPECT_FALSE(tlv_c(TLV_TYPE_UINTEGER, "b", &v, 4) == a);
  EXPECT_FALSE(tlv_c(TLV_TYPE_UINTEGER, "a", &v, 3) == a);
}

TEST(TlvItem, CopyValGetStringAndReplaceVal) {
  const char s[] = "hello";
  tlv_c item(TLV_TYPE_STRING, "s", s, sizeof s);
  char dst[8] = {};
  EXPECT_EQ(item.copy_val(TLV_TYPE_STRING, dst, 5), 0);  // the value is longer than the destination
  EXPECT_EQ(item.copy_val(TLV_TYPE_INTEGER, dst, sizeof dst), 0);
  EXPECT_EQ(item.copy_val(TLV_TYPE_ANY, dst, sizeof dst), 1);
  EXPECT_STREQ(dst, "hello");

  const char* out = nullptr;
  EXPECT_EQ(item.get_string(&out), 1);
  EXPECT_EQ(out, item.get());
  item.set(TLV_TYPE_IFNAME, "i", "mgmt0", 6, nullptr, 0, 0, 0);
  EXPECT_EQ(item.get_string(&out), 1);
  out = nullptr;
  item.set(TLV_TYPE_STRING, "s", "abc", 3, nullptr, 0, 0, 0);  // no NUL within the value
  EXPECT_EQ(item.get_string(&out), 0);
  item.set(TLV_TYPE_TEXT, "t", "abc", 4, nullptr, 0, 0, 0);
  EXPECT_EQ(item.get_string(&out), 0);
  EXPECT_EQ(out, nullptr);

  // replace_val adopts a heap block (released by the item: ASan checks) and frees the one it had.
  item.set(TLV_TYPE_DATA, "d", dst, 0, "keep", 0, 0, 0);
  void* held = cli_heap_malloc(100);
  memset(held, 1, 100);
  ASSERT_EQ(item.replace_val(held, 100), 1);
  void* block = cli_heap_malloc(7);
  memcpy(block, "adopted", 7);
  ASSERT_EQ(item.replace_val(block, 7), 1);
  EXPECT_EQ(item.get(), block);
  EXPECT_EQ(item.length(), 7u);
  EXPECT_EQ(item.capacity(), 7u);
  EXPECT_STREQ(item.text(), "keep");
  EXPECT_EQ(item.type(), TLV_TYPE_DATA);
  EXPECT_EQ(item.replace_val(nullptr, 4), 0);
  EXPECT_EQ(item.replace_val(block, 0), 0);
  // A value that no longer fits the adopted block takes a new one.
  ASSERT_EQ(item.set(TLV_TYPE_DATA, "d", s, sizeof s, nullptr, 0, 0, 0), 1);
  ASSERT_EQ(item.set(TLV_TYPE_DATA, "d", dst, 8, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(item.capacity(), 8u);
}

// ---- item operations with each allocation failing ----

TEST(TlvItem, FailedSetLeavesTheDocumentedStateWhicheverAllocationFails) {
  const item_fields want = fields_of(kLongItem);
  item_fields keyword = want, string = want;
  keyword.type = TLV_TYPE_KEYWORD;
  keyword.value = std::string("\x01\0\0\0", 4);
  if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) keyword.value = std::string("\0\0\0\x01", 4);
  keyword.key = keyword.aux1 = keyword.aux2 = 0;
  string.type = TLV_TYPE_IFNAME;
  string.value = kLongValue + std::string(1, '\0');
  string.has_text = false;
  string.text = "";
  string.key = string.aux1 = string.aux2 = 0;
  struct {
    const char* name;
    int (*op)(tlv_c&);
    const item_fields& after;
  } cases[] = {
      {"set",
       [](tlv_c& i) {
         return i.set(TLV_TYPE_DATA, kLongLabel.c_str(), kLongValue.data(), (unsigned)kLongValue.size(),
                      kLongText.c_str(), 5, 6, 7);
       },
       want},
      {"set(const tlv_c&)", [](tlv_c& i) { return i.set(kLongItem); }, want},
      {"operator=",
       [](tlv_c& i) {
         i = kLongItem;
         return (int)(i == kLongItem);
       },
       want},
      {"set_keyword", [](tlv_c& i) { return i.set_keyword(kLongLabel.c_str(), kLongText.c_str()); }, keyword},
      {"set_string",
       [](tlv_c& i) { return i.set_string(TLV_TYPE_IFNAME, kLongLabel.c_str(), kLongValue.c_str()); }, string},
  };
  // The item before: a short value inline, or a value in a heap block too small for the new one.
  const std::string heap_value(70, 'h');
  struct {
    const char* name;
    std::string value;
  } befores[] = {{"inline", "old"}, {"heap", heap_value}};
  for (const auto& b : befores) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " from " + b.name);
      cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<tlv_c>(
          [&](tlv_c& item) {
            ASSERT_EQ(item.set(TLV_TYPE_STRING, "old", b.value.data(), (unsigned)b.value.size(), "old text", 1, 2,
                               3),
                      1);
            cli_test::clear_log();
          },
          c.op,
          [&](tlv_c& item, int result, const cli_test::alloc_fault& f) {
            if (result == 1) return fields_of(item) == c.after && cli_test::log_texts().empty();
            EXPECT_FALSE(f.none());
            EXPECT_TRUE(cli_test::logged_starting("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_"));
            expect_failed_set(item, c.after);
            return true;
          });
      cli_test::alloc_sweep_record(std::string("tlv_c::") + c.name + " from " + b.name, stats);
    }
  }
}

// Construction cannot report a failed set: the item is then in the state a failed set leaves.
TEST(TlvItem, ConstructionThatFailsLeavesAnItemWithoutAValue) {
  struct made {
    std::optional<tlv_c> item;
  };
  struct {
    const char* name;
    void (*make)(made&);
  } cases[] = {
      {"tlv_c(fields)",
       [](made& m) {
         m.item.emplace(TLV_TYPE_DATA, kLongLabel.c_str(), kLongValue.data(), (unsigned)kLongValue.size(),
                        kLongText.c_str(), 5, 6, 7);
       }},
      {"tlv_c(const tlv_c&)", [](made& m) { m.item.emplace(kLongItem); }},
  };
  const item_fields want = fields_of(kLongItem);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats =
        cli_test::alloc_sweep<made>([](made&) {}, c.make, [&](made& m, const cli_test::alloc_fault& f) {
          if (fields_of(*m.item) == want) return true;
          EXPECT_FALSE(f.none());
          expect_failed_set(*m.item, want);
          return true;
        });
    cli_test::alloc_sweep_record(c.name, stats);
  }
}

TEST(TlvItem, FailedSetLabelKeepsTheLabel) {
  cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<tlv_c>(
      [](tlv_c& item) {
        ASSERT_EQ(item.set(TLV_TYPE_STRING, "old", "v", 2, nullptr, 0, 0, 0), 1);
        cli_test::clear_log();
      },
      [](tlv_c& item) { return item.set_label(kLongLabel.c_str()); },
      [](tlv_c& item, int result, const cli_test::alloc_fault& f) {
        const bool logged = cli_test::logged_starting("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_");
        if (result == 1) return item.label() == kLongLabel && !logged;
        return !f.none() && result == 0 && std::string(item.label()) == "old" && item.length() == 2 && logged;
      });
  cli_test::alloc_sweep_record("tlv_c::set_label", stats);
}

// ---- list lookups ----

// a:1 b:2 a:2 a:1 with keys 10 20 30 20.
struct tlv_list_test : ::testing::Test {
  void SetUp() override {
    const int32_t v[] = {100, 200, 300, 400};
    list.add(TLV_TYPE_INTEGER, "a", &v[0], 4, nullptr, 10, 0, 0);
    list.add(TLV_TYPE_STRING, "b", "bee", 4, nullptr, 20, 0, 0);
    list.add(TLV_TYPE_STRING, "a", "ay", 3, nullptr, 30, 0, 0);
    list.add(TLV_TYPE_INTEGER, "a", &v[3], 4, nullptr, 20, 0, 0);
  }
  tlv_ptrs_c list;
};

TEST_F(tlv_list_test, FindWalksOccurrencesAndReportsWhereItStopped) {
  std::vector<int> hits;
  for (int index = 0; list.find(TLV_TYPE_ANY, "a", &index) != nullptr; ++index) hits.push_back(index);
  EXPECT_EQ(hits, (std::vector<int>{0, 2, 3}));

  int index = 0;
  ASSERT_NE(list.find(TLV_TYPE_STRING, "a", &index), nullptr);
  EXPECT_EQ(index, 2);
  index = 1;
  EXPECT_EQ(list.find(TLV_TYPE_DATA, "a", &index), nullptr);
  EXPECT_EQ(index, 3);  // the last position examined
  for (int start : {4, 99, -1}) {
    index = start;
    EXPECT_EQ(list.find(TLV_TYPE_ANY, "a", &index), nullptr);
    EXPECT_EQ(index, start);
  }
  EXPECT_EQ(list.find(TLV_TYPE_ANY, "A", nullptr), nullptr);  // labels are case-sensitive
  EXPECT_EQ(list.get_tlv(TLV_TYPE_INTEGER, "a"), list[0]);
  EXPECT_EQ(list.get_tlv(TLV_TYPE_STRING, "a"), list[2]);
  EXPECT_EQ(list.has_tlv(TLV_TYPE_STRING, "b"), 1);
  EXPECT_EQ(list.has_tlv(TLV_TYPE_INTEGER, "b"), 0);
}

TEST_F(tlv_list_test, FindByKeyAndByTypeLeaveTheIndexOnAMiss) {
  int index = 0;
  EXPECT_EQ(list.find(20u, &index), list[1]);
  EXPECT_EQ(index, 1);
  index = 2;
  EXPECT_EQ(list.find(20u, &index), list[3]);
  EXPECT_EQ(index, 3);
  index = 1;
  EXPECT_EQ(list.find(10u, &index), nullptr);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list.find(30u, nullptr), list[2]);

  index = 1;
  EXPECT_EQ(list.find_oftype(TLV_TYPE_INTEGER, &index), list[3]);
  EXPECT_EQ(index, 3);
  index = 0;
  EXPECT_EQ(list.find_oftype(TLV_TYPE_ANY, &index), nullptr);  // no wildcard here
  EXPECT_EQ(index, 0);
}

TEST_F(tlv_list_test, ValueGettersCheckTypeAndLength) {
  int32_t i = -1;
  int index = 1;
  ASSERT_EQ(list.get_integer("a", &i, &index), 1);
  EXPECT_EQ(i, 400);
  EXPECT_EQ(index, 3);
  unsigned u = 5;
  EXPECT_EQ(list.get_uinteger("a", &u), 0);
  EXPECT_EQ(u, 5u);

  const char* s = nullptr;
  EXPECT_EQ(list.get_string("a", &s), 1);
  EXPECT_STREQ(s, "ay");
  list.add(TLV_TYPE_IFNAME, "if", "mgmt0", 6);
  EXPECT_EQ(list.get_string("if", &s), 0);  // type 6 is not a string for the list
  EXPECT_EQ(list.get_tlv(TLV_TYPE_IFNAME, "if")->get_string(&s), 1);

  const void* value = nullptr;
  int length = 0;
  ASSERT_EQ(list.get(TLV_TYPE_STRING, "b", &value, &length), 1);
  EXPECT_EQ(length, 4);
  EXPECT_STREQ(static_cast<const char*>(value), "bee");
  EXPECT_EQ(list.get(TLV_TYPE_INTEGER, "b", &value, &length), 0);

  char dst[8] = {};
  EXPECT_EQ(list.copy_val(TLV_TYPE_STRING, "b", dst, 5), 0);  // the value is shorter than asked for
  EXPECT_EQ(list.copy_val(TLV_TYPE_STRING, "b", dst, 2), 1);  // exactly 2 bytes
  EXPECT_EQ(std::string(dst), "be");
  EXPECT_EQ(list.copy_val(TLV_TYPE_STRING, "b", dst, -1), 0);

  // An integer item whose value is cut short is not read past its end.
  list.add(TLV_TYPE_INTEGER, "short", "\x01\x02", 2);
  i = 9;
  EXPECT_EQ(list.get_integer("short", &i), 0);
  EXPECT_EQ(i, 9);

  fixed_string_c out;
  ASSERT_EQ(list.to_string("a", out), 1);
  EXPECT_STREQ(out.c_str(), "100");
  EXPECT_EQ(list.to_string("zz", out), 0);
  EXPECT_STREQ(out.c_str(), "100");
}

TEST_F(tlv_list_test, SetUpdatesTheFirstMatchOrAppends) {
  const int32_t v = 7;
  ASSERT_EQ(list.set(TLV_TYPE_INTEGER, "a", &v, 4), 1);
  EXPECT_EQ(list.count(), 4u);
  int32_t got = 0;
  list.get_integer("a", &got);
  EXPECT_EQ(got, 7);
  // The label exists only with other types: a second item with it.
  ASSERT_EQ(list.set(TLV_TYPE_UINTEGER, "b", &v, 4), 1);
  EXPECT_EQ(list.count(), 5u);
  EXPECT_EQ(list.count("b"), 2u);

  tlv_c item(TLV_TYPE_STRING, "b", "new", 4);
  ASSERT_EQ(list.set(item), 1);
  EXPECT_EQ(list.count(), 5u);
  EXPECT_STREQ(static_cast<const char*>(list[1]->get()), "new");
  EXPECT_STREQ(list[1]->text(), "");
}

TEST_F(tlv_list_test, CountsAndDeletesByLabel) {
  EXPECT_EQ(list.count("a"), 3u);
  EXPECT_EQ(list.count("zz"), 0u);
  tlv_c copy(*list[0]);
  EXPECT_EQ(list.count(copy), 1u);
  EXPECT_EQ(list.find(copy), list[0]);
  EXPECT_EQ(list.has_tlv(copy), 1);
  list.add(copy);
  EXPECT_EQ(list.count(copy), 2u);

  EXPECT_EQ(list.del_label("zz"), 0u);
  EXPECT_EQ(list.del_label("a"), 4u);
  ASSERT_EQ(list.count(), 1u);
  EXPECT_STREQ(list[0]->label(), "b");
}

TEST_F(tlv_list_test, PrependLabelIsAllOrNothing) {
  ASSERT_EQ(list.prepend_label("mode"), 1);
  EXPECT_STREQ(list[0]->label(), "mode:a");
  EXPECT_STREQ(list[3]->label(), "mode:a");
  EXPECT_EQ(list.count("mode:b"), 1u);

  // A prefix that needs every label on the heap: the first growth fails, nothing changes.
  const std::string prefix(120, 'p');
  {
    failing_alloc fail(3);  // the third and later blocks fail, after two labels grew
    EXPECT_EQ(list.prepend_label(prefix.c_str()), 0);
  }
  for (unsigned i = 0; i < list.count(); ++i) EXPECT_EQ(std::string(list[i]->label()).substr(0, 5), "mode:");
  ASSERT_EQ(list.prepend_label(prefix.c_str()), 1);
  EXPECT_EQ(std::string(list[1]->label()), prefix + ":mode:b");
}

// ---- adding and copying under allocation failure ----

TEST(TlvList, ItemThatCannotBeHadIsReportedAsTheListsOutOfMemory) {
  tlv_ptrs_c list;
  cli_test::clear_log();
  {
    failing_alloc fail(1);  // the item itself
    EXPECT_EQ(list.add_string("a", "b"), 0);
  }
  EXPECT_EQ(list.count(), 0u);
  EXPECT_TRUE(cli_test::logged_starting(kOutOfMemory));
}

TEST(TlvList, AssignmentReplacesTheItemsWithCopies) {
  tlv_ptrs_c src;
  std::string big(100, 'v');
  for (int i = 0; i < 6; ++i) {
    src.add(TLV_TYPE_STRING, ("label" + std::to_string(i)).c_str(), big.c_str(), (unsigned)big.size() + 1,
            i % 2 ? "t" : nullptr, (unsigned)i, 0, 0);
  }
  tlv_ptrs_c dst;
  dst.add_string("old", "x");
  dst = src;
  ASSERT_EQ(dst.count(), src.count());
  for (unsigned i = 0; i < src.count(); ++i) {
    EXPECT_TRUE(*dst[i] == *src[i]);
    EXPECT_EQ(dst[i]->key(), src[i]->key());
  }
  tlv_ptrs_c& same = dst;
  dst = same;
  EXPECT_EQ(dst.count(), src.count());
}

// ---- item storage ----

// Decoding and copying size the list for what they add: the pointer storage and one chunk of item slots,
// whatever the number of items, as long as no item needs a block of its own for its value or label (and a copy's
// empty text forms take none).
TEST(TlvList, DecodeAndCopyTakeTwoBlocksWhateverTheItemCount) {
  for (int n : {1, 5, 40}) {
    SCOPED_TRACE(n);
    tlv_ptrs_c source;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(source.add(TLV_TYPE_INTEGER, ("label" + std::to_string(i)).c_str(), &i, 4), 1);
    }
    const bytes form = serialized(source);
    tlv_ptrs_c decoded, copy;
    EXPECT_EQ(allocation_points([&] {
                EXPECT_EQ(decoded.deserialize(reinterpret_cast<const char*>(form.data()), (int)form.size()), n);
              }),
              2u);
    EXPECT_EQ(allocation_points([&] { copy = source; }), 2u);
    ASSERT_EQ(copy.count(), (unsigned)n);
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(*decoded[i] == *source[i]);
      EXPECT_TRUE(*copy[i] == *source[i]);
      EXPECT_STREQ(copy[i]->text(), "");  // a copy has an empty text form, not none
    }
  }
}

// A list emptied by reset builds its next items where the old ones were: only its pointer storage is taken again.
TEST(TlvList, EmptiedListBuildsItsNextItemsWithoutNewItemBlocks) {
  tlv_ptrs_c list;
  for (const char* label : {"a", "b", "c", "d"}) ASSERT_EQ(list.add_string(label, "x"), 1);
  list.reset();
  EXPECT_EQ(allocation_points([&] {
              for (const char* label : {"e", "f", "g", "h"}) EXPECT_EQ(list.add_string(label, "y"), 1);
            }),
            1u);
  EXPECT_EQ(list.count(), 4u);
  EXPECT_STREQ(list[3]->label(), "h");
}

// An item taken out of its list (remove) is the taker's: it stays whole after the list and the other items are
// gone, and delete releases it (the sanitizer build checks both).
TEST(TlvList, ItemTakenOutLivesOnAfterItsList) {
  tlv_c* taken = nullptr;
  tlv_c* heap_item = new tlv_c(TLV_TYPE_STRING, "own", "block", 6);
  {
    tlv_ptrs_c list;
    for (const char* label : {"a", "b", "c"}) ASSERT_EQ(list.add_string(label, std::string(80, *label).c_str()), 1);
    taken = list[1];
    list.remove(1);
    // An item of its own put into a list is released by the list like the others.
    ASSERT_EQ(list.array::add(heap_item), 1);
  }
  ASSERT_NE(taken, nullptr);
  EXPECT_STREQ(taken->label(), "b");
  EXPECT_EQ(std::string(static_cast<const char*>(taken->get())), std::string(80, 'b'));
  delete taken;
}

// ---- byte form ----

// The list of the golden vectors: a string, an integer 0x01020304 and a keyword.
void golden_list(tlv_ptrs_c& list) {
  const int32_t n = 0x01020304;
  list.add_string("name", "ab");
  list.add(TLV_TYPE_INTEGER, "n", &n, 4, "text is not sent", 1, 2, 3);
  tlv_c kw;
  kw.set_keyword("no");
  list.add(kw);
}

// The golden byte form of golden_list, big-endian (the device) and little-endian.
const bytes kGoldenBig = {
    0, 0, 0, 0,   0, 0, 0, 0,   0, 0, 0, 0,   0, 0, 0, 0,   0, 0, 0, 0,                    // header
    0, 0, 0, 1,   0, 0, 0, 24,  0, 0, 0, 3,   0, 0, 0, 5,   'n', 'a', 'm', 'e', 0, 'a', 'b', 0,
    0, 0, 0, 2,   0, 0, 0, 22,  0, 0, 0, 4,   0, 0, 0, 2,   'n', 0, 1, 2, 3, 4,
    0, 0, 0, 7,   0, 0, 0, 23,  0, 0, 0, 4,   0, 0, 0, 3,   'n', 'o', 0, 0, 0, 0, 1,
};
const bytes kGoldenLittle = {
    0, 0, 0, 0,   0, 0, 0, 0,   0, 0, 0, 0,   0, 0, 0, 0,   0, 0, 0, 0,                    // header
    1, 0, 0, 0,   24, 0, 0, 0,  3, 0, 0, 0,   5, 0, 0, 0,   'n', 'a', 'm', 'e', 0, 'a', 'b', 0,
    2, 0, 0, 0,   22, 0, 0, 0,  4, 0, 0, 0,   2, 0, 0, 0,   'n', 0, 4, 3, 2, 1,
    7, 0, 0, 0,   23, 0, 0, 0,  4, 0, 0, 0,   3, 0, 0, 0,   'n', 'o', 0, 1, 0, 0, 0,
};
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const bytes& kGolden = kGoldenBig;
#else
const bytes& kGolden = kGoldenLittle;
#endif

using cli_test::put_record;

int deserialize(tlv_ptrs_c& list, const bytes& in) {
  return list.deserialize(reinterpret_cast<const char*>(in.data()), (int)in.size());
}

std::vector<std::string> labels_of(const tlv_ptrs_c& list) {
  std::vector<std::string> labels;
  for (unsigned i = 0; i < list.count(); ++i) labels.push_back(list.data()[i]->label());
  return labels;
}

TEST(TlvForm, SerializesToTheGoldenBytesOfThisByteOrder) {
  EXPECT_EQ(kGoldenBig.size(), 89u);
  EXPECT_EQ(kGoldenLittle.size(), 89u);
  tlv_ptrs_c list;
  golden_list(list);
  EXPECT_EQ(serialized(list), kGolden);
}

TEST(TlvForm, GoldenBytesReadBackAsTheItemsWithoutTextOrCallerWords) {
  tlv_ptrs_c list;
  ASSERT_EQ(deserialize(list, kGolden), 3);
  tlv_ptrs_c expected;
  golden_list(expected);
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(*list[i] == *expected[i]);
    EXPECT_EQ(list[i]->text(), nullptr);
    EXPECT_EQ(list[i]->key() | list[i]->aux1() | list[i]->aux2(), 0u);
  }
  int32_t n = 0;
  ASSERT_EQ(list.get_integer("n", &n), 1);
  EXPECT_EQ(n, 0x01020304);
  // Appending to a list that has items returns the whole count.
  EXPECT_EQ(deserialize(list, kGolden), 6);
}

TEST(TlvForm, EmptyListIsTheHeaderAlone) {
  tlv_ptrs_c list;
  EXPECT_EQ(serialized(list), bytes(20, 0));
  list.add_string("keep", "me");
  EXPECT_EQ(deserialize(list, bytes(20, 0)), 1);  // nothing new, the current count
}

TEST(TlvForm, SerializeNeedsAByteToSpare) {
  tlv_ptrs_c list;
  golden_list(list);
  std::vector<char> buf(200, '\x55');
  cli_test::clear_traces();
  EXPECT_EQ(list.serialize(buf.data(), 89), -1);
  EXPECT_TRUE(cli_test::traced("api: tlv_ptrs serialize: buffer too small "));
  // The records that fitted stay in the buffer.
  EXPECT_EQ(memcmp(buf.data(), kGolden.data(), 89 - 23), 0);
  EXPECT_EQ(list.serialize(buf.data(), 90), 89);
  EXPECT_EQ(memcmp(buf.data(), kGolden.data(), 89), 0);
  EXPECT_EQ(list.serialize(buf.data(), 19), -1);
  tlv_ptrs_c empty;
  EXPECT_EQ(empty.serialize(buf.data(), 20), 20);
  EXPECT_EQ(empty.serialize(nullptr, 100), -1);
}

TEST(TlvForm, RoundTripKeepsTypesLabelsAndValues) {
  tlv_ptrs_c list;
  bytes big(5000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = (unsigned char)(i * 7);
  list.add(TLV_TYPE_DATA, "big", big.data(), (unsigned)big.size());
  list.add(TLV_TYPE_DATA, "", nullptr, 0);
  list.add(TLV_TYPE_ANY, std::string(300, 'l').c_str(), "v", 1);
  list.add(0xFFFF, "max", "\0\0", 2);
  std::vector<char> buf(20000);
  int n = list.serialize(buf.data(), (unsigned)buf.size());
  ASSERT_EQ(n, 20 + (16 + 4 + 5000) + (16 + 1) + (16 + 301 + 1) + (16 + 4 + 2));
  tlv_ptrs_c back;
  ASSERT_EQ(back.deserialize(buf.data(), n), 4);
  for (unsigned i = 0; i < 4; ++i) EXPECT_TRUE(*back[i] == *list[i]) << i;
}

TEST(TlvForm, ReaderTakesTheLow16BitsOfAType) {
  bytes in(20, 0);
  put_record(in, 0x12345, "t", {1, 2, 3, 4});
  tlv_ptrs_c list;
  ASSERT_EQ(deserialize(list, in), 1);
  EXPECT_EQ(list[0]->type(), 0x2345);
}

TEST(TlvForm, FormWithoutHeaderIsReadFromOffsetZero) {
  bytes in;
  put_record(in, TLV_TYPE_STRING, "abcdefgh", {'x', 0});  // 16 + 9 + 2 bytes: nothing adds up at offset 20
  put_record(in, TLV_TYPE_INTEGER, "i", {5, 0, 0, 0});
  tlv_ptrs_c list;
  list.add_string("before", "b");
  ASSERT_EQ(deserialize(list, in), 3);
  EXPECT_STREQ(list[1]->label(), "abcdefgh");
  EXPECT_STREQ(list[2]->label(), "i");

  // What a first reading from offset 20 made of such a form is not kept.
  tlv_ptrs_c misread;
  misread.add_string("before", "b");
  ASSERT_EQ(deserialize(misread, cli_test::misread_headerless_form()), 3);
  EXPECT_EQ(labels_of(misread), (std::vector<std::string>{"before", cli_test::misread_labels()[0], "i"}));
}

// A read that fails keeps what it read before the fault: the items before it stay, the good records of the
// form are appended, and only what a misreading made is taken out again.
TEST(TlvForm, FailedReadKeepsTheItemsReadBeforeTheFault) {
  for (const cli_test::faulty_form& c : cli_test::faulty_forms()) {
    SCOPED_TRACE(c.what);
    tlv_ptrs_c list;
    list.add_string("before", "b");
    cli_test::clear_traces();
    EXPECT_EQ(deserialize(list, c.in), -1);
    std::vector<std::string> expected = {"before"};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(labels_of(list), expected);
    EXPECT_EQ(cli_test::traced("api: tlv_ptrs deserialize: mangled data "), c.mangled);
  }
  // The items kept are whole: a cut golden form keeps the records before the cut with their values.
  tlv_ptrs_c list;
  bytes cut(kGolden.begin(), kGolden.end() - 3);
  EXPECT_EQ(deserialize(list, cut), -1);
  tlv_ptrs_c expected;
  golden_list(expected);
  ASSERT_EQ(list.count(), 2u);
  EXPECT_TRUE(*list[0] == *expected[0]);
  EXPECT_TRUE(*list[1] == *expected[1]);
}

TEST(TlvForm, InputShorterThanTheHeaderIsLeftOverData) {
  tlv_ptrs_c list;
  list.add_string("keep", "k");
  for (int length : {0, 1, 19, -5}) {
    SCOPED_TRACE(length);
    cli_test::clear_traces();
    EXPECT_EQ(list.deserialize("0123456789abcdefghij", length), 1);
    EXPECT_TRUE(cli_test::traced("dxc: Deserialize: left over data "));
  }
  EXPECT_EQ(list.deserialize(nullptr, 0), 1);
  EXPECT_EQ(list.deserialize(nullptr, 40), -1);
}

// ---- list operations with each allocation failing ----

// Four short items: the list's first item chunk (four slots) and its pointer storage are full, so that the next
// item takes a new chunk and grows the pointer storage.
void four_items(tlv_ptrs_c& list) {
  for (const char* label : {"a", "b", "c", "d"}) ASSERT_EQ(list.add_string(label, "x"), 1);
}

// Made before any sweep runs: a source of six items for assignments.
const struct six_items : tlv_ptrs_c {
  six_items() {
    const std::string big(100, 'v');
    for (int i = 0; i < 6; ++i) {
      add(TLV_TYPE_STRING, ("label" + std::to_string(i)).c_str(), big.c_str(), (unsigned)big.size() + 1,
          i % 2 ? "t" : nullptr, (unsigned)i, 0, 0);
    }
  }
} kSixItems;

// Each operation with each allocation failing, alone and from there on. An add and an assignment are all or
// nothing: on failure the list is as it was (an assignment leaves it empty), the result says so and the failure
// is reported (by the list, the array or a string). A decode keeps the whole items it read before the failure.
// A set of an item already there leaves that item as a failed item set does, and the others untouched.
TEST(TlvList, FailedOperationLeavesTheListAsDocumented) {
  const unsigned char big[300] = {9};
  const std::vector<item_fields> before = [] {
    tlv_ptrs_c l;
    four_items(l);
    return fields_of(l);
  }();
  auto with = [&](std::vector<item_fields> items, const item_fields& added) {
    items.push_back(added);
    return items;
  };
  const item_fields long_item = fields_of(kLongItem);
  item_fields b_replaced = long_item;
  b_replaced.label = "b";
  b_replaced.type = TLV_TYPE_STRING;
  b_replaced.has_text = false;
  b_replaced.text = "";
  b_replaced.key = b_replaced.aux1 = b_replaced.aux2 = 0;
  std::vector<item_fields> b_set = before;
  b_set[1] = b_replaced;
  std::vector<item_fields> prefixed = before;
  for (item_fields& f : prefixed) f.label = kLongLabel + ":" + f.label;
  std::vector<item_fields> assigned = fields_of(kSixItems);
  for (item_fields& f : assigned) f.has_text = true;  // a copy of an item without text has an empty one
  std::vector<item_fields> decoded = before;
  {
    tlv_ptrs_c golden;
    golden_list(golden);
    for (item_fields f : fields_of(golden)) {
      f.has_text = false;  // text and caller words do not travel
      f.text = "";
      f.key = f.aux1 = f.aux2 = 0;
      decoded.push_back(f);
    }
  }
  // What a failure leaves: the list as it was, an empty list, the list with item 1 as a failed set leaves it, or
  // the list with the items decoded before the failure.
  enum leaves { unchanged, emptied, item_1_failed, decoded_so_far };
  struct {
    const char* name;
    std::function<int(tlv_ptrs_c&)> op;  // 1 on success
    std::vector<item_fields> after;
    unsigned points;  // when not 0, the allocation points the operation must have
    leaves failure = unchanged;
  } cases[] = {
      {"add with a text and a value block",
       [&](tlv_ptrs_c& l) { return l.add(TLV_TYPE_DATA, "d", big, sizeof big, "t"); },
       with(before, {TLV_TYPE_DATA, "d", true, "t", std::string((const char*)big, sizeof big), 0, 0, 0}),
       4},  // item chunk, pointer storage, text, value block (the item then is one of its own)
      {"add(const tlv_c&)", [](tlv_ptrs_c& l) { return l.add(kLongItem); }, with(before, long_item), 0},
      {"add_string",
       [](tlv_ptrs_c& l) { return l.add_string(kLongLabel.c_str(), kLongValue.c_str()); },
       with(before, {TLV_TYPE_STRING, kLongLabel, false, "", kLongValue + std::string(1, '\0'), 0, 0, 0}), 0},
      {"set of a new item", [](tlv_ptrs_c& l) { return l.set(kLongItem); }, with(before, long_item), 0},
      {"set of an item already there",
       [](tlv_ptrs_c& l) { return l.set(TLV_TYPE_STRING, "b", kLongValue.data(), (unsigned)kLongValue.size()); },
       b_set, 0, item_1_failed},
      {"prepend_label", [](tlv_ptrs_c& l) { return l.prepend_label(kLongLabel.c_str()); }, prefixed, 0},
      {"operator=",
       [](tlv_ptrs_c& l) {
         l = kSixItems;
         return (int)(l.count() == kSixItems.count());
       },
       assigned, 0, emptied},
      {"deserialize", [&](tlv_ptrs_c& l) { return deserialize(l, kGolden) == (int)decoded.size() ? 1 : 0; }, decoded, 0,
       decoded_so_far},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<tlv_ptrs_c>(
        [](tlv_ptrs_c& l) {
          four_items(l);
          cli_test::clear_log();
        },
        c.op,
        [&](tlv_ptrs_c& l, int result, const cli_test::alloc_fault& f) {
          if (result == 1) return fields_of(l) == c.after && cli_test::log_texts().empty();
          EXPECT_FALSE(f.none());
          EXPECT_TRUE(cli_test::logged_starting("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_"));
          if (c.failure == emptied) {
            EXPECT_EQ(l.count(), 0u) << "nothing of the old list or a partial copy stays";
            EXPECT_EQ(kSixItems.count(), 6u);
          } else if (c.failure == item_1_failed) {
            std::vector<item_fields> got = fields_of(l);
            EXPECT_TRUE(got.size() == before.size() && got[0] == before[0] && got[2] == before[2] &&
                        got[3] == before[3]);
            expect_failed_set(*l[1], b_replaced);
          } else if (c.failure == decoded_so_far) {
            std::vector<item_fields> got = fields_of(l);
            EXPECT_TRUE(got.size() >= before.size() && got.size() < c.after.size() &&
                        std::equal(got.begin(), got.end(), c.after.begin()))
                << got.size() << " items";
          } else {
            EXPECT_TRUE(fields_of(l) == before);
          }
          return true;
        });
    if (c.points != 0) {
      EXPECT_EQ(stats.points, c.points);
    }
    cli_test::alloc_sweep_record(std::string("tlv_ptrs_c::") + c.name, stats);
  }
}

}  // namespace
