// The fixed-arena list: the bump allocator, the arena and item limits, records left by failed sets, and the
// byte form with the stamped header read back by the heap list.
#include "cli_common/cli_fixed_tlv.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/threads/welo.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/tlv_forms.h"

namespace {

typedef std::vector<unsigned char> bytes;

unsigned align_up(unsigned n, unsigned a) { return (n + a - 1) / a * a; }

// Bytes in use right after reset: the header, padding to a pointer, the pointer array.
const unsigned kUsedAfterReset =
    align_up(20, alignof(fixed_tlv_c*)) + fixed_tlv_ptrs_c::kMaxItems * (unsigned)sizeof(fixed_tlv_c*);

// Arena bytes that the next add of a record takes before its copies (padding included).
unsigned record_cost(const fixed_tlv_ptrs_c& list) {
  unsigned used = list.allocator().used();
  return align_up(used, alignof(fixed_tlv_c)) - used + (unsigned)sizeof(fixed_tlv_c);
}

bytes serialized(const fixed_tlv_ptrs_c& list) {
  bytes buf(20000);
  int n = list.serialize(reinterpret_cast<char*>(buf.data()), (unsigned)buf.size());
  EXPECT_GE(n, 20);
  buf.resize(n < 0 ? 0 : (size_t)n);
  return buf;
}

std::string rendered(const fixed_tlv_c& record) {
  fixed_string_c out;
  record.to_string(out);
  return out.c_str();
}

// The list is 16 KB: tests keep it off their stack frames.
std::unique_ptr<fixed_tlv_ptrs_c> new_list() { return std::unique_ptr<fixed_tlv_ptrs_c>(new fixed_tlv_ptrs_c()); }

// ---- buffer_alloc_c ----

TEST(BufferAlloc, NeverHandsOutTheLastByte) {
  char buf[16];
  buffer_alloc_c a(buf, sizeof buf);
  EXPECT_EQ(a.malloc(16), nullptr);
  EXPECT_EQ(a.malloc(15), buf);
  EXPECT_EQ(a.malloc(1), nullptr);
  EXPECT_EQ(a.used(), 15u);
  a.reset();
  EXPECT_EQ(a.used(), 0u);
  EXPECT_EQ(a.malloc(3), buf);
  EXPECT_EQ(a.malloc(2), buf + 3);  // no rounding
}

TEST(BufferAlloc, AlignedBlocksCountTheirPaddingAsUsed) {
  alignas(8) char buf[32];
  buffer_alloc_c a(buf, sizeof buf);
  a.malloc(3);
  EXPECT_EQ(a.malloc_aligned(8, 8), buf + 8);
  EXPECT_EQ(a.used(), 16u);
  a.malloc(1);
  EXPECT_EQ(a.malloc_aligned(8, 8), nullptr);  // 17 + 7 padding + 8 is not below 32
  EXPECT_EQ(a.used(), 17u);
  EXPECT_EQ(a.malloc_aligned(6, 8), buf + 24);
}

// The checked builds (sanitizers, fuzzing) keep the library's asserts: a caller that breaks a rule the allocator
// relies on stops there, instead of getting a block that is misaligned or lies beyond the arena.
TEST(BufferAllocDeathTest, AlignmentThatIsNoPowerOfTwoStopsACheckedBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "this build compiles its asserts out (NDEBUG)";
#else
  char buf[64];
  buffer_alloc_c alloc(buf, sizeof buf);
  EXPECT_DEATH(alloc.malloc_aligned(8, 3), "align & \\(align - 1\\)");
#endif
}

TEST(BufferAlloc, CopiesStringsAndBytes) {
  char buf[16];
  buffer_alloc_c a(buf, sizeof buf);
  char* s = a.strdup("abc");
  ASSERT_EQ(s, buf);
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(a.strdup(nullptr), nullptr);
  void* m = a.memdup("\x01\x02", 2);
  ASSERT_EQ(m, buf + 4);
  EXPECT_EQ(memcmp(m, "\x01\x02", 2), 0);
  EXPECT_EQ(a.memdup(nullptr, 3), nullptr);
  EXPECT_EQ(a.strdup("123456789"), nullptr);  // 6 + 10 is not below 16
  EXPECT_EQ(a.used(), 6u);
}

// ---- the list ----

TEST(FixedTlvList, ResetStampsTheHeaderAndTakesTheHeaderAndPointerArray) {
  auto list = new_list();
  EXPECT_EQ(list->allocator().used(), kUsedAfterReset);
  EXPECT_EQ(list->capacity(), 200u);
  EXPECT_EQ(list->count(), 0u);
  const unsigned char* h = static_cast<const unsigned char*>(list->header());
  uint16_t marks[2];
  uint32_t ids[2];
  uint64_t stamp;
  memcpy(marks, h, 4);
  memcpy(ids, h + 4, 8);
  memcpy(&stamp, h + 12, 8);
  EXPECT_EQ(marks[0], 17);
  EXPECT_EQ(marks[1], 17);
  EXPECT_EQ(ids[0], (uint32_t)getpid());
  EXPECT_EQ(ids[1], welo_get_epid());
  EXPECT_NE(stamp, 0u);

  list->add(TLV_TYPE_STRING, "a", "x", 2);
  list->reset();
  EXPECT_EQ(list->count(), 0u);
  EXPECT_EQ(list->allocator().used(), kUsedAfterReset);
  uint64_t later;
  memcpy(&later, static_cast<const unsigned char*>(list->header()) + 12, 8);
  EXPECT_GE(later, stamp);
}

// The header names the process that reset the list, also in a child forked after the parent had stamped one.
TEST(FixedTlvList, HeaderNamesTheProcessThatResetTheList) {
  auto list = new_list();
  uint32_t pid = 0;
  memcpy(&pid, static_cast<const char*>(list->header()) + 4, 4);
  ASSERT_EQ(pid, (uint32_t)getpid());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    list->reset();
    uint32_t ids[2];
    memcpy(ids, static_cast<const char*>(list->header()) + 4, 8);
    _exit(ids[0] == (uint32_t)getpid() && ids[1] == welo_get_epid() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(FixedTlvList, ArenaLayoutFollowsThePointerSize) {
  if (sizeof(void*) == 4) {
    // The device: 32-byte records, an 800-byte pointer array right after the header.
    EXPECT_EQ(sizeof(fixed_tlv_c), 32u);
    EXPECT_EQ(kUsedAfterReset, 820u);
  } else {
    EXPECT_EQ(sizeof(fixed_tlv_c), 56u);
    EXPECT_EQ(kUsedAfterReset, 1624u);
  }
  auto list = new_list();
  list->add(TLV_TYPE_STRING, "odd", "x", 2);  // 4 + 2 bytes of copies leave the next record unaligned
  const uintptr_t second = (uintptr_t)list->allocator().used();
  list->add(TLV_TYPE_STRING, "b", "y", 2);
  EXPECT_EQ((uintptr_t)(*list)[1] % alignof(fixed_tlv_c), 0u);
  EXPECT_GE((uintptr_t)(*list)[1] - (uintptr_t)list->header(), second);
}

TEST(FixedTlvList, HoldsExactly200Records) {
  auto list = new_list();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(list->add(TLV_TYPE_INTEGER, "n", &i, 4), 1) << i;
  unsigned used = list->allocator().used();
  cli_test::clear_traces();
  cli_test::clear_log();
  const int v = 200;
  EXPECT_EQ(list->add(TLV_TYPE_INTEGER, "n", &v, 4), 0);
  EXPECT_TRUE(cli_test::traced("api: Out of local memory fixed_tlv_ptrs_c"));
  EXPECT_TRUE(cli_test::logged_starting("Backtrace add:"));
  EXPECT_EQ(list->count(), 200u);
  EXPECT_EQ(list->allocator().used(), used);
  int last = 0;
  int index = 199;
  ASSERT_NE(list->find(TLV_TYPE_INTEGER, "n", &index), nullptr);
  list->copy_val(TLV_TYPE_INTEGER, "n", &last, 4, &index);
  EXPECT_EQ(last, 199);
}

TEST(FixedTlvList, AddFailsWhenTheCopiesDoNotFitAndResetGivesTheArenaBack) {
  auto list = new_list();
  const unsigned used = list->allocator().used() + record_cost(*list);
  // Label "x" takes 2 bytes; the value may use every byte but the last.
  const unsigned fits = fixed_tlv_ptrs_c::kArenaSize - 1 - used - 2;
  std::vector<char> value(fits + 1, 'v');

  cli_test::clear_traces();
  cli_test::clear_log();
  EXPECT_EQ(list->add(TLV_TYPE_DATA, "x", value.data(), fits + 1), 0);
  EXPECT_TRUE(cli_test::traced("api: Could add fixed tlv Out of memory?"));
  EXPECT_TRUE(cli_test::logged_starting("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_fixed_tlv:"));
  EXPECT_TRUE(cli_test::logged_starting("Backtrace add:"));
  EXPECT_EQ(list->count(), 0u);
  EXPECT_GT(list->allocator().used(), kUsedAfterReset);  // the record's bytes stay used

  list->reset();
  ASSERT_EQ(list->add(TLV_TYPE_DATA, "x", value.data(), fits), 1);
  EXPECT_EQ(list->allocator().used(), fixed_tlv_ptrs_c::kArenaSize - 1);
  // Not even a record fits now: add fails without copying anything.
  EXPECT_EQ(list->add(TLV_TYPE_DATA, "y", "", 0), 0);
  EXPECT_EQ(list->count(), 1u);
}

// Whichever copy runs out of arena (label, value or text), the add fails at exactly one byte more than fits:
// nothing is added, lookups do not see it, and the failure is traced and reported.
TEST(FixedTlvList, EachCopyFailsAtTheFirstByteBeyondTheArena) {
  struct {
    const char* what;
    // Sizes of label, value and text for `room`, the bytes the copies may still take.
    unsigned (*label)(unsigned room);
    unsigned (*value)(unsigned room);
    unsigned (*text)(unsigned room);  // 0: no text
  } cases[] = {
      {"label", [](unsigned room) { return room - 1; }, [](unsigned) { return 0u; }, [](unsigned) { return 0u; }},
      {"value", [](unsigned) { return 1u; }, [](unsigned room) { return room - 2; }, [](unsigned) { return 0u; }},
      {"text", [](unsigned) { return 1u; }, [](unsigned) { return 4u; }, [](unsigned room) { return room - 7; }},
  };
  for (const auto& c : cases) {
    for (unsigned extra : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.what) + (extra ? " one byte too long" : " filling the arena"));
      auto list = new_list();
      ASSERT_EQ(list->add(TLV_TYPE_STRING, "first", "1", 2), 1);
      const unsigned room = fixed_tlv_ptrs_c::kArenaSize - 1 - list->allocator().used() - record_cost(*list);
      unsigned label_size = c.label(room), value_size = c.value(room), text_size = c.text(room);
      // The one byte more goes to the copy under test.
      if (text_size > 0) {
        text_size += extra;
      } else if (value_size > 0) {
        value_size += extra;
      } else {
        label_size += extra;
      }
      const std::string label(label_size, 'l'), text(text_size, 't');
      const std::vector<char> value(value_size, 'v');
      cli_test::clear_traces();
      cli_test::clear_log();
      const int added = list->add(TLV_TYPE_DATA, label.c_str(), value.data(), value_size,
                                  text_size > 0 ? text.c_str() : nullptr);
      if (extra == 0) {
        EXPECT_EQ(added, 1);
        EXPECT_EQ(list->allocator().used(), fixed_tlv_ptrs_c::kArenaSize - 1);
        EXPECT_EQ(list->count(), 2u);
        EXPECT_NE(list->find(TLV_TYPE_DATA, label.c_str()), nullptr);
        continue;
      }
      EXPECT_EQ(added, 0);
      EXPECT_EQ(list->count(), 1u);
      EXPECT_EQ(list->find(TLV_TYPE_DATA, label.c_str()), nullptr);
      EXPECT_TRUE(cli_test::traced("api: Could add fixed tlv Out of memory?"));
      EXPECT_TRUE(cli_test::logged_starting("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_fixed_tlv:"));
      EXPECT_EQ(serialized(*list).size(), 20u + 16 + 6 + 2);  // the first record alone
    }
  }
}

// The list takes nothing from the heap: with every heap allocation failing, building, copying, looking up and
// the byte form all work, and none of them passes an allocation point.
TEST(FixedTlvList, NoOperationTouchesTheHeap) {
  tlv_ptrs_c heap;
  ASSERT_EQ(heap.add_string("h", std::string(200, 'h').c_str()), 1);
  std::vector<char> form(20000);
  cli_alloc_fault_arm(1, true);
  {
    auto list = new_list();
    auto other = new_list();
    const std::string long_value(500, 'x');
    EXPECT_EQ(list->add(TLV_TYPE_STRING, "a", long_value.c_str(), (unsigned)long_value.size() + 1, "text"), 1);
    EXPECT_EQ(list->set(TLV_TYPE_STRING, "a", "b", 2), 1);
    EXPECT_EQ(list->add(*heap[0]), 1);
    EXPECT_EQ(*other = *list, 1);
    EXPECT_EQ(*other = heap, 1);
    EXPECT_EQ(other->count(), 3u);
    const char* out = nullptr;
    EXPECT_EQ(other->get_string("h", &out), 1);
    int n = other->serialize(form.data(), (unsigned)form.size());
    EXPECT_GT(n, 20);
    list->reset();
    EXPECT_EQ(list->deserialize(form.data(), n), 3);
  }
  EXPECT_EQ(cli_alloc_fault_seen(), 0u);
  cli_alloc_fault_disarm();
}

TEST(FixedTlvList, SetAgainKeepsTheCountButUsesArena) {
  auto list = new_list();
  ASSERT_EQ(list->set(TLV_TYPE_INTEGER, "n", "\0\0\0\0", 4), 1);  // no match: add
  unsigned used = list->allocator().used();
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(list->set(TLV_TYPE_INTEGER, "n", &i, 4, "t"), 1);
    ASSERT_GT(list->allocator().used(), used);
    used = list->allocator().used();
  }
  EXPECT_EQ(list->count(), 1u);
  int v = 0;
  list->copy_val(TLV_TYPE_INTEGER, "n", &v, 4);
  EXPECT_EQ(v, 199);
  // Same label, other type: a second record.
  ASSERT_EQ(list->set(TLV_TYPE_UINTEGER, "n", &v, 4), 1);
  EXPECT_EQ(list->count(), 2u);
}

TEST(FixedTlvList, FailedSetLeavesAClearedRecordThatLookupsAndSerializePassOver) {
  auto list = new_list();
  list->add(TLV_TYPE_STRING, "keep", "k", 2);
  list->add(TLV_TYPE_STRING, "a", "x", 2);
  std::vector<char> huge(fixed_tlv_ptrs_c::kArenaSize, 'h');
  cli_test::clear_traces();
  EXPECT_EQ(list->set(TLV_TYPE_STRING, "a", huge.data(), (unsigned)huge.size()), 0);
  EXPECT_EQ(list->count(), 2u);
  const fixed_tlv_c* cleared = (*list)[1];
  EXPECT_EQ(cleared->type(), TLV_TYPE_UNSET);
  EXPECT_EQ(cleared->label(), nullptr);
  EXPECT_EQ(cleared->get(), nullptr);
  EXPECT_EQ(rendered(*cleared), "TLV_TYPE_UNSET");
  EXPECT_EQ(list->find(TLV_TYPE_ANY, "a"), nullptr);
  EXPECT_EQ(list->find(TLV_TYPE_UNSET, ""), nullptr);

  bytes form = serialized(*list);
  EXPECT_TRUE(cli_test::traced("api: Passing null value for command label "));
  tlv_ptrs_c back;
  ASSERT_EQ(back.deserialize(reinterpret_cast<const char*>(form.data()), (int)form.size()), 1);
  EXPECT_STREQ(back[0]->label(), "keep");

  // Copying the list passes over the cleared record.
  auto copy = new_list();
  EXPECT_EQ(*copy = *list, 1);
  EXPECT_EQ(copy->count(), 1u);
}

TEST(FixedTlvList, LookupsAndRecordAccessors) {
  auto list = new_list();
  const uint32_t nine = 9;
  list->add(TLV_TYPE_UINTEGER, "u", &nine, 4, "nine", 1, 2, 3);
  list->add(TLV_TYPE_STRING, "s", "str", 4);
  list->add(TLV_TYPE_STRING, "raw", "abc", 3);  // no NUL
  list->add(TLV_TYPE_STRING, "s", "second", 7);

  const char* out = nullptr;
  ASSERT_EQ((*list)[0]->get_string(&out), 1);  // any other type: its text
  EXPECT_STREQ(out, "nine");
  EXPECT_EQ(list->get_string("u", &out), 0);  // the list's get_string asks for a string
  EXPECT_EQ(list->get_string("raw", &out), 0);
  int index = 2;
  ASSERT_EQ(list->get_string("s", &out, &index), 1);
  EXPECT_STREQ(out, "second");
  EXPECT_EQ(index, 3);

  // find(tlv_c&) compares type and label only.
  const uint32_t other = 1234;
  tlv_c probe(TLV_TYPE_UINTEGER, "u", &other, 4);
  EXPECT_EQ(list->find(probe), (*list)[0]);
  EXPECT_EQ(list->has_tlv(probe), 1);
  EXPECT_EQ(list->has_tlv(tlv_c(TLV_TYPE_INTEGER, "u", &other, 4)), 0);

  const void* value = nullptr;
  int length = 0;
  ASSERT_EQ(list->get(TLV_TYPE_ANY, "u", &value, &length), 1);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(memcmp(value, &nine, 4), 0);
  char dst[8];
  EXPECT_EQ(list->copy_val(TLV_TYPE_STRING, "s", dst, 5), 0);  // shorter than asked for
  EXPECT_EQ((*list)[1]->copy_val(TLV_TYPE_STRING, dst, 3), 0);  // longer than the destination
  EXPECT_EQ((*list)[1]->copy_val(TLV_TYPE_ANY, dst, 4), 1);
  EXPECT_STREQ(dst, "str");

  fixed_string_c text;
  ASSERT_EQ(list->to_string("u", text), 1);
  EXPECT_STREQ(text.c_str(), "nine");
  ASSERT_EQ(list->to_string("s", text), 1);
  EXPECT_STREQ(text.c_str(), "str");
  EXPECT_EQ((*list)[4], nullptr);
  EXPECT_EQ((*list)[0]->key() + (*list)[0]->aux1() + (*list)[0]->aux2(), 6u);
}

TEST(FixedTlvList, HeapItemsKeepCallerWordsOnAddButNotOnSet) {
  auto list = new_list();
  tlv_c item(TLV_TYPE_STRING, "s", "v", 2, nullptr, 7, 8, 9);
  ASSERT_EQ(list->add(item), 1);
  const fixed_tlv_c* r = (*list)[0];
  EXPECT_EQ(r->key(), 7u);
  EXPECT_EQ(r->aux2(), 9u);
  ASSERT_NE(r->text(), nullptr);  // an item without text arrives with an empty one
  EXPECT_STREQ(r->text(), "");
  ASSERT_EQ(list->set(item), 1);
  EXPECT_EQ(list->count(), 1u);
  EXPECT_EQ(r->key(), 0u);
}

TEST(FixedTlvList, AssignmentAppendsAndStopsAtTheFirstFailure) {
  tlv_ptrs_c src;
  const std::string huge(fixed_tlv_ptrs_c::kArenaSize, 'h');
  src.add_string("one", "1");
  src.add_string("huge", huge.c_str());  // can never fit
  src.add_string("three", "3");
  auto list = new_list();
  list->add(TLV_TYPE_STRING, "old", "o", 2);
  EXPECT_EQ(*list = src, 0);
  ASSERT_EQ(list->count(), 2u);  // not emptied first, and "three" is not tried
  EXPECT_STREQ((*list)[1]->label(), "one");

  tlv_ptrs_c many;
  for (int i = 0; i < 201; ++i) many.add(TLV_TYPE_INTEGER, "n", &i, 4);
  list->reset();
  EXPECT_EQ(*list = many, 0);
  EXPECT_EQ(list->count(), 200u);

  auto other = new_list();
  other->add(TLV_TYPE_STRING, "a", "1", 2);
  other->add(TLV_TYPE_STRING, "b", "2", 2);
  list->reset();
  EXPECT_EQ(*list = *other, 1);
  EXPECT_EQ(*list = *list, 1);  // each record once more
  ASSERT_EQ(list->count(), 4u);
  EXPECT_STREQ((*list)[3]->label(), "b");
}

// ---- byte form ----

// The record of ("k", TLV_TYPE_UINTEGER, 5) as the device and the host write it.
const bytes kRecordBig = {0, 0, 0, 9, 0, 0, 0, 22, 0, 0, 0, 4, 0, 0, 0, 2, 'k', 0, 0, 0, 0, 5};
const bytes kRecordLittle = {9, 0, 0, 0, 22, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 'k', 0, 5, 0, 0, 0};
// The two 16-bit marks at the front of the header.
const bytes kMarksBig = {0, 17, 0, 17};
const bytes kMarksLittle = {17, 0, 17, 0};
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const bytes& kRecord = kRecordBig;
const bytes& kMarks = kMarksBig;
#else
const bytes& kRecord = kRecordLittle;
const bytes& kMarks = kMarksLittle;
#endif

TEST(FixedTlvForm, WritesTheStampedHeaderAndTheRecordsOfTheHeapList) {
  auto list = new_list();
  const uint32_t five = 5;
  list->add(TLV_TYPE_UINTEGER, "k", &five, 4, "text stays home", 1, 2, 3);
  bytes form = serialized(*list);
  ASSERT_EQ(form.size(), 20 + kRecord.size());
  EXPECT_EQ(bytes(form.begin(), form.begin() + 4), kMarks);
  EXPECT_EQ(memcmp(form.data(), list->header(), 20), 0);
  EXPECT_EQ(bytes(form.begin() + 20, form.end()), kRecord);

  // Same items, same records as the heap list writes.
  tlv_ptrs_c heap;
  heap.add(TLV_TYPE_UINTEGER, "k", &five, 4);
  heap.add_string("name", "value");
  heap.add(TLV_TYPE_DATA, "", nullptr, 0);
  list->reset();
  ASSERT_EQ(*list = heap, 1);
  bytes fixed_form = serialized(*list);
  std::vector<char> heap_form(200);
  int n = heap.serialize(heap_form.data(), (unsigned)heap_form.size());
  ASSERT_EQ((int)fixed_form.size(), n);
  EXPECT_EQ(memcmp(fixed_form.data() + 20, heap_form.data() + 20, (size_t)n - 20), 0);
}

TEST(FixedTlvForm, HeapListReadsTheFixedFormBackInOrder) {
  auto list = new_list();
  std::string long_value(3000, 'x');
  const int32_t minus = -7;
  list->add(TLV_TYPE_INTEGER, "i", &minus, 4);
  list->add(TLV_TYPE_STRING, "long", long_value.c_str(), (unsigned)long_value.size() + 1);
  list->add(TLV_TYPE_KEYWORD, "no", "\x01\x00\x00\x00", 4);
  list->add(TLV_TYPE_STRING, "i", "again", 6);
  bytes form = serialized(*list);
  tlv_ptrs_c heap;
  ASSERT_EQ(heap.deserialize(reinterpret_cast<const char*>(form.data()), (int)form.size()), 4);
  for (unsigned i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const fixed_tlv_c* r = (*list)[i];
    EXPECT_EQ(heap[i]->type(), r->type());
    EXPECT_STREQ(heap[i]->label(), r->label());
    ASSERT_EQ(heap[i]->length(), r->length());
    EXPECT_EQ(memcmp(heap[i]->get(), r->get(), r->length()), 0);
  }

  // And the fixed list reads it too, appending.
  auto again = new_list();
  again->add(TLV_TYPE_STRING, "before", "b", 2);
  EXPECT_EQ(again->deserialize(reinterpret_cast<const char*>(form.data()), (int)form.size()), 5);
  EXPECT_STREQ((*again)[2]->label(), "long");
}

std::vector<std::string> labels_of(const fixed_tlv_ptrs_c& list) {
  std::vector<std::string> labels;
  for (unsigned i = 0; i < list.count(); ++i) labels.push_back(list[i]->label());
  return labels;
}

// As the heap list: a read that fails keeps the records it read before the fault.
TEST(FixedTlvForm, FailedReadKeepsTheRecordsReadBeforeTheFault) {
  for (const cli_test::faulty_form& c : cli_test::faulty_forms()) {
    SCOPED_TRACE(c.what);
    auto list = new_list();
    list->add(TLV_TYPE_STRING, "keep", "k", 2);
    cli_test::clear_traces();
    EXPECT_EQ(list->deserialize(reinterpret_cast<const char*>(c.in.data()), (int)c.in.size()), -1);
    std::vector<std::string> expected = {"keep"};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(labels_of(*list), expected);
    EXPECT_EQ(cli_test::traced("api: tlv_ptrs deserialize: mangled data "), c.mangled);
  }

  // Records that do not fit: the one read before stays, with its value.
  auto list = new_list();
  list->add(TLV_TYPE_STRING, "keep", "k", 2);
  std::vector<char> value(9000, 'v');
  tlv_ptrs_c big;
  big.add(TLV_TYPE_DATA, "a", value.data(), (unsigned)value.size());
  big.add(TLV_TYPE_DATA, "b", value.data(), (unsigned)value.size());
  std::vector<char> buf(20000);
  int n = big.serialize(buf.data(), (unsigned)buf.size());
  EXPECT_EQ(list->deserialize(buf.data(), n), -1);
  EXPECT_EQ(labels_of(*list), (std::vector<std::string>{"keep", "a"}));
  EXPECT_EQ(memcmp((*list)[1]->get(), value.data(), value.size()), 0);

  EXPECT_EQ(list->deserialize(buf.data(), 10), 2);  // shorter than the header: left-over data
}

// A header-less form is read from offset 0, and the records its first reading made are not kept.
TEST(FixedTlvForm, HeaderlessFormKeepsOnlyItsOwnRecords) {
  auto list = new_list();
  const bytes in = cli_test::misread_headerless_form();
  ASSERT_EQ(list->deserialize(reinterpret_cast<const char*>(in.data()), (int)in.size()), 2);
  EXPECT_EQ(labels_of(*list), cli_test::misread_labels());
}

}  // namespace
