// The string classes: string_c, fixed_string_c and the word comparisons. Every allocating operation is swept
// with each of its allocations failing: it must give its failure result and leave the string as it was (in the
// sanitizer build the sweep also checks each run for leaks).
#include "cli_common/cli_string.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"

namespace {

// A text no printf can render in the C locale (a wide character outside ASCII).
const wchar_t kUnprintable[] = L"\x263A";

// What a failing operation of this family logs.
const char kOutOfMemory[] = "<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_string:";

// A text that outgrows every inline buffer, and one that a fixed string keeps on the heap.
const std::string kLong(300, 'L');
const std::string kMid(150, 'm');

// ---- string_c ----

TEST(String, NullReadsAsEmpty) {
  string_c null;
  EXPECT_TRUE(null.is_null());
  EXPECT_EQ(null.str(), nullptr);
  EXPECT_STREQ(null.c_str(), "");
  EXPECT_EQ(null.length(), 0u);
  EXPECT_TRUE(null == "");
  EXPECT_TRUE(null == nullptr);
  EXPECT_TRUE(null != "a");

  string_c empty("");
  EXPECT_FALSE(empty.is_null());
  EXPECT_TRUE(empty == nullptr);
  EXPECT_TRUE(empty == null);

  string_c abc("abc");
  EXPECT_TRUE(abc == "abc");
  EXPECT_TRUE(abc != "abd");
  EXPECT_TRUE(abc != "ab");
  EXPECT_TRUE(abc != "ABC");
  EXPECT_TRUE(abc != nullptr);
}

// A string made empty without a block reads as "" (not null), and every operation works on it as on a string
// with a block of its own: the shared text is never written or released (the sanitizer build would see it).
TEST(String, EmptyWithoutABlockBehavesAsAnyEmptyString) {
  struct {
    const char* what;
    std::function<void(string_c&)> op;
    const char* expected;
  } cases[] = {
      {"nothing", [](string_c&) {}, ""},
      {"append a character", [](string_c& s) { s += 'x'; }, "x"},
      {"append a text", [](string_c& s) { s += "abc"; }, "abc"},
      {"append its own text", [](string_c& s) { s += s.c_str(); }, ""},
      {"resize", [](string_c& s) { EXPECT_EQ(s.resize(8), 1); }, ""},
      {"assign", [](string_c& s) { s = "new"; }, "new"},
      {"copy a range", [](string_c& s) { EXPECT_EQ(s.copy("range", nullptr), 1); }, "range"},
      {"format", [](string_c& s) { EXPECT_EQ(s.format("%d", 42), 1); }, "42"},
      {"trim", [](string_c& s) { EXPECT_EQ(s.trim(), 0u); }, ""},
      {"in-place edits", [](string_c& s) { s.lower(); s.upper(); s.ucfirst(); s.compress_white_spaces(); }, ""},
      {"release", [](string_c& s) { s.release_str(); }, nullptr},
      {"empty again", [](string_c& s) { s.set_empty(); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    string_c s("had a block");
    cli_alloc_fault_arm(0, false);
    s.set_empty();
    EXPECT_EQ(cli_alloc_fault_seen(), 0u);
    cli_alloc_fault_disarm();
    EXPECT_FALSE(s.is_null());
    EXPECT_STREQ(s.str(), "");
    c.op(s);
    if (c.expected == nullptr) {
      EXPECT_TRUE(s.is_null());
    } else {
      EXPECT_STREQ(s.c_str(), c.expected);
      EXPECT_FALSE(s.is_null());
    }
    string_c copy(s);
    EXPECT_TRUE(copy == s);
  }
}

TEST(String, CopiesAreIndependent) {
  string_c a("one");
  string_c b(a);
  string_c c;
  c = a;
  a += "!";
  EXPECT_STREQ(b.c_str(), "one");
  EXPECT_STREQ(c.c_str(), "one");
  EXPECT_NE(b.str(), a.str());
  string_c null;
  string_c null_copy(null);
  EXPECT_TRUE(null_copy.is_null());
}

TEST(String, AssignmentFromOwnTextKeepsIt) {
  string_c s("interface Ethernet1/1");
  s = s.str();
  EXPECT_STREQ(s.c_str(), "interface Ethernet1/1");
  s = s.str() + 10;  // a suffix of its own block
  EXPECT_STREQ(s.c_str(), "Ethernet1/1");
  const string_c& same = s;
  s = same;
  EXPECT_STREQ(s.c_str(), "Ethernet1/1");
  s = nullptr;
  EXPECT_TRUE(s.is_null());
  s.release_str();  // releasing a null string is harmless
  EXPECT_TRUE(s.is_null());
}

TEST(String, ResizeKeepsTheTextTerminated) {
  string_c null;
  ASSERT_EQ(null.resize(16), 1);
  EXPECT_FALSE(null.is_null());
  EXPECT_STREQ(null.c_str(), "");

  string_c s("abcdef");
  ASSERT_EQ(s.resize(64), 1);
  EXPECT_STREQ(s.c_str(), "abcdef");
  ASSERT_EQ(s.resize(4), 1);  // a shorter block cuts the text
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(s.resize(0), 0);
  EXPECT_EQ(s.resize(-5), 0);
  EXPECT_STREQ(s.c_str(), "abc");
}

TEST(String, AppendCharactersAndTexts) {
  string_c s;
  s += 'a';
  s += "bc";
  s += nullptr;
  s += "";
  s += '\0';
  EXPECT_STREQ(s.c_str(), "abc");
  s += s.str();  // its own text, although the block moves
  EXPECT_STREQ(s.c_str(), "abcabc");
  s += s.str() + 4;
  EXPECT_STREQ(s.c_str(), "abcabcbc");

  string_c null;
  null += nullptr;
  EXPECT_STREQ(null.c_str(), "");
}

TEST(String, CopyTakesARange) {
  const char* text = "router bgp 100";
  struct {
    const char* begin;
    const char* end;
    int result;
    const char* expected;
  } cases[] = {
      {text, nullptr, 1, "router bgp 100"},
      {text, text + 6, 1, "router"},
      {text + 7, text + 10, 1, "bgp"},
      {text, text, 1, ""},
      {text + 6, text + 2, 0, "old"},  // end before begin: nothing happens
      {nullptr, nullptr, 0, "old"},
  };
  for (const auto& c : cases) {
    string_c s("old");
    EXPECT_EQ(s.copy(c.begin, c.end), c.result) << c.expected;
    EXPECT_STREQ(s.c_str(), c.expected);
  }
  // A range past the NUL stops at it.
  const char embedded[] = "ab\0cd";
  string_c s;
  s.copy(embedded, embedded + 5);
  EXPECT_STREQ(s.c_str(), "ab");
  // A range of its own text.
  s = "vlan 10";
  ASSERT_EQ(s.copy(s.str() + 5, nullptr), 1);
  EXPECT_STREQ(s.c_str(), "10");
}

TEST(String, FormatBuildsBeforeReplacing) {
  string_c s;
  ASSERT_EQ(s.format("%s-%d", "eth", 7), 1);
  EXPECT_STREQ(s.c_str(), "eth-7");
  ASSERT_EQ(s.format("[%s|%s]", s.str(), s.str() + 4), 1);
  EXPECT_STREQ(s.c_str(), "[eth-7|7]");
  std::string long_text(5000, 'x');
  ASSERT_EQ(s.format("%s%s", long_text.c_str(), "y"), 1);
  EXPECT_EQ(s.length(), 5001u);
  ASSERT_EQ(s.format("%s", ""), 1);
  EXPECT_FALSE(s.is_null());
  EXPECT_STREQ(s.c_str(), "");
}

// A null format, or one that printf cannot render, fails and keeps the text.
template <typename S>
void expect_unrenderable_format_keeps_text() {
  S s("kept");
  const char* fmt = nullptr;
  EXPECT_EQ(s.format(fmt, 0), 0);
  EXPECT_EQ(s.format("%ls", kUnprintable), 0);
  EXPECT_STREQ(s.c_str(), "kept");
  EXPECT_EQ(s.length(), 4u);
}

TEST(String, FormatThatCannotRenderLeavesTextAlone) { expect_unrenderable_format_keeps_text<string_c>(); }

TEST(String, IndexOf) {
  string_c s("a.b.c");
  EXPECT_EQ(s.index_of('.'), 1);
  EXPECT_EQ(s.last_index_of('.'), 3);
  EXPECT_EQ(s.index_of('x'), -1);
  EXPECT_EQ(s.last_index_of('x'), -1);
  EXPECT_EQ(s.index_of('\0'), 5);
  EXPECT_EQ(s.last_index_of('\0'), 5);
  string_c empty(""), null;
  EXPECT_EQ(empty.index_of('\0'), 0);
  EXPECT_EQ(empty.last_index_of('\0'), -1);
  EXPECT_EQ(null.index_of('\0'), -1);
  EXPECT_EQ(null.last_index_of('a'), -1);
}

TEST(String, InPlaceEdits) {
  struct {
    void (*edit)(string_c&);
    const char* in;
    const char* out;
  } cases[] = {
      {[](string_c& s) { s.lower(); }, "Show IP Route", "show ip route"},
      {[](string_c& s) { s.upper(); }, "vlan10", "VLAN10"},
      {[](string_c& s) { s.ucfirst(); }, "hello world", "Hello world"},
      {[](string_c& s) { s.ucfirst(); }, "", ""},
      {[](string_c& s) { s.trim(); }, " \t a b \n", "a b"},
      {[](string_c& s) { s.trim(); }, " \t\n ", ""},
      {[](string_c& s) { s.trim(); }, "ab", "ab"},
      {[](string_c& s) { s.compress_white_spaces(); }, "  a   b  ", " a b "},
      {[](string_c& s) { s.compress_white_spaces(); }, "a\t\tb", "a\t\tb"},
      {[](string_c& s) { s.compress_white_spaces(); }, "a \t b", "a \t b"},
  };
  for (const auto& c : cases) {
    string_c s(c.in);
    c.edit(s);
    EXPECT_STREQ(s.c_str(), c.out) << '"' << c.in << '"';
  }
  string_c null;  // every edit leaves a null string null
  null.lower();
  null.upper();
  null.ucfirst();
  EXPECT_EQ(null.trim(), 0u);
  null.compress_white_spaces();
  EXPECT_TRUE(null.is_null());
}


// ---- string_c: every allocating operation with each of its allocations failing ----

// Made before any sweep runs, so that its copy is no allocation point of one.
const string_c kLongString(kLong.c_str());

// One operation and what it leaves. On success: result 1 and the text `after`, nothing logged. When an allocation
// fails: the result `failed` (operations without a result return 1 either way), the old text in the old block
// (a null string stays null), and the out-of-memory report.
struct string_sweep_case {
  const char* name;
  const char* before;  // null: a null string
  int (*op)(string_c&);
  int failed;
  std::string after;
};

struct string_state {
  string_c s;
  const char* block = nullptr;
};

TEST(StringSweep, FailedAllocationLeavesTextAndBlockAsTheyWere) {
  const std::vector<string_sweep_case> cases = {
      {"operator=", "before", [](string_c& s) { s = kLong.c_str(); return 1; }, 1, kLong},
      {"operator= of its own suffix", "before", [](string_c& s) { s = s.str() + 2; return 1; }, 1, "fore"},
      {"operator= of a string_c", "before", [](string_c& s) { s = kLongString; return 1; }, 1, kLong},
      {"resize", "before", [](string_c& s) { return s.resize(500); }, 0, "before"},
      {"resize of a null string", nullptr, [](string_c& s) { return s.resize(8); }, 0, ""},
      {"operator+= char", "before", [](string_c& s) { s += 'x'; return 1; }, 1, "beforex"},
      {"operator+= char to a null string", nullptr, [](string_c& s) { s += 'x'; return 1; }, 1, "x"},
      {"operator+= text", "before", [](string_c& s) { s += kLong.c_str(); return 1; }, 1, "before" + kLong},
      {"operator+= its own text", "before", [](string_c& s) { s += s.str(); return 1; }, 1, "beforebefore"},
      {"copy", "before", [](string_c& s) { return s.copy(kLong.c_str(), nullptr); }, 0, kLong},
      {"copy of its own range", "before", [](string_c& s) { return s.copy(s.str() + 1, s.str() + 3); }, 0, "ef"},
      {"format", "before", [](string_c& s) { return s.format("%s-%d", kLong.c_str(), 7); }, 0, kLong + "-7"},
      {"format of its own text", "before", [](string_c& s) { return s.format("[%s]", s.str()); }, 0, "[before]"},
  };
  for (const string_sweep_case& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<string_state>(
        [&](string_state& st) {
          st.s = c.before;
          st.block = st.s.str();
          cli_test::clear_log();
        },
        [&](string_state& st) { return c.op(st.s); },
        [&](string_state& st, int result, const cli_test::alloc_fault& f) {
          const bool logged = cli_test::logged_starting(kOutOfMemory);
          if (result == 1 && !st.s.is_null() && st.s == c.after.c_str()) {
            EXPECT_FALSE(logged) << "a complete operation reports no failure";
            return true;
          }
          if (f.none()) return false;
          EXPECT_EQ(result, c.failed);
          EXPECT_EQ(st.s.str(), st.block) << "the old block is kept";
          if (c.before == nullptr) {
            EXPECT_TRUE(st.s.is_null());
          } else {
            EXPECT_STREQ(st.s.c_str(), c.before);
          }
          EXPECT_TRUE(logged) << "the failure is reported";
          return true;
        });
    cli_test::alloc_sweep_record(std::string("string_c::") + c.name, stats);
  }
}

// Sweeps the copying constructors of a string class: a copy of the long text, or, when it cannot be made, the
// string that `failed` accepts (null, or empty), with the failure reported.
template <typename S>
void sweep_construction(const char* name, void (*make)(std::optional<S>&), bool (*failed)(const S&)) {
  SCOPED_TRACE(name);
  cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<std::optional<S>>(
      [](std::optional<S>&) { cli_test::clear_log(); }, make, [&](std::optional<S>& s, const cli_test::alloc_fault& f) {
        const bool logged = cli_test::logged_starting(kOutOfMemory);
        if (*s == kLong.c_str()) return !logged;
        return !f.none() && failed(*s) && logged;
      });
  cli_test::alloc_sweep_record(name, stats);
}

TEST(StringSweep, ConstructionThatCannotCopyGivesANullString) {
  auto null = [](const string_c& s) { return s.is_null(); };
  sweep_construction<string_c>("string_c(const char*)", [](std::optional<string_c>& s) { s.emplace(kLong.c_str()); },
                               null);
  sweep_construction<string_c>("string_c(const string_c&)",
                               [](std::optional<string_c>& s) { s.emplace(kLongString); }, null);
}

// ---- fixed_string_c ----

TEST(FixedString, StaysInlineUpTo98AppendedCharacters) {
  fixed_string_c s;
  EXPECT_TRUE(s.is_inline());
  EXPECT_EQ(s.capacity(), 100u);
  EXPECT_STREQ(s.c_str(), "");
  std::string text(98, 'a');
  s += text.c_str();
  EXPECT_TRUE(s.is_inline());
  EXPECT_EQ(s.length(), 98u);
  s += "b";
  EXPECT_FALSE(s.is_inline());
  EXPECT_EQ(s.capacity(), 200u);
  EXPECT_EQ(s.length(), 99u);
  EXPECT_EQ(std::string(s.c_str()), text + "b");
  s.reset();
  EXPECT_TRUE(s.is_inline());
  EXPECT_EQ(s.capacity(), 100u);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_STREQ(s.c_str(), "");
}

TEST(FixedString, ResizeGrowsWhenRequestReachesCapacity) {
  fixed_string_c s;
  EXPECT_EQ(s.resize(99), 1);
  EXPECT_EQ(s.capacity(), 100u);
  s = "keep";
  EXPECT_EQ(s.resize(100), 1);
  EXPECT_EQ(s.capacity(), 200u);
  EXPECT_EQ(s.resize(200), 1);  // from the heap: reallocated to twice the request
  EXPECT_EQ(s.capacity(), 400u);
  EXPECT_STREQ(s.c_str(), "keep");
  EXPECT_EQ(s.length(), 4u);
}

TEST(FixedString, ResizeFallsBackToTheExactSize) {
  for (bool from_heap : {false, true}) {
    fixed_string_c s;
    if (from_heap) {
      ASSERT_EQ(s.resize(150), 1);  // capacity 300
    }
    s = "text";
    unsigned want = from_heap ? 300 : 100;
    cli_alloc_fault_arm(1, false);  // only the doubled size fails
    EXPECT_EQ(s.resize(want), 1);
    cli_alloc_fault_disarm();
    EXPECT_EQ(s.capacity(), want);
    EXPECT_STREQ(s.c_str(), "text");

    unsigned capacity = s.capacity();
    cli_alloc_fault_arm(1, true);
    EXPECT_EQ(s.resize(capacity + 10), 0);
    EXPECT_EQ(cli_alloc_fault_seen(), 2u);  // 2n, then n, and nothing more
    cli_alloc_fault_disarm();
    EXPECT_EQ(s.capacity(), capacity);
    EXPECT_STREQ(s.c_str(), "text");
    EXPECT_EQ(s.length(), 4u);
  }
}

TEST(FixedString, AssignmentAndCopies) {
  fixed_string_c a;
  a = "hostname";
  fixed_string_c b(a);
  EXPECT_STREQ(b.c_str(), "hostname");
  const fixed_string_c& same = a;
  a = same;
  EXPECT_STREQ(a.c_str(), "hostname");
  a = a.c_str() + 4;  // a suffix of its own text
  EXPECT_STREQ(a.c_str(), "name");
  EXPECT_EQ(a.length(), 4u);
  a = nullptr;
  EXPECT_STREQ(a.c_str(), "");
  EXPECT_EQ(a.length(), 0u);

  std::string long_text(300, 'z');
  fixed_string_c big(long_text.c_str());
  fixed_string_c big_copy(big);
  EXPECT_EQ(big_copy.length(), 300u);
  EXPECT_NE(big_copy.c_str(), big.c_str());
  big += big;  // its own text; the second time the heap block is reallocated while it is read
  big += big;
  std::string four = long_text + long_text + long_text + long_text;
  EXPECT_EQ(std::string(big.c_str()), four);
  EXPECT_TRUE(big == four.c_str());
  EXPECT_TRUE(big != "z");
  fixed_string_c empty;
  EXPECT_TRUE(empty == nullptr);
}

TEST(FixedString, AppendAndCopyRanges) {
  const char* text = "ip address 10.0.0.1/24";
  struct {
    bool copy;  // copy, else append to "x:"
    const char* begin;
    const char* end;
    int result;
    const char* expected;
  } cases[] = {
      {false, text, text + 2, 0, "x:ip"},
      {false, text + 11, nullptr, 0, "x:10.0.0.1/24"},
      {false, text, text, 0, "x:"},
      {false, nullptr, nullptr, -1, "x:"},
      {false, text + 5, text, -1, "x:"},
      {true, text + 3, text + 10, 0, "address"},
      {true, text, nullptr, 0, text},
      {true, text + 5, text, -1, "x:"},
      {true, nullptr, nullptr, -1, "x:"},
  };
  for (const auto& c : cases) {
    fixed_string_c s("x:");
    EXPECT_EQ(c.copy ? s.copy(c.begin, c.end) : s.append(c.begin, c.end), c.result) << c.expected;
    EXPECT_STREQ(s.c_str(), c.expected);
    EXPECT_EQ(s.length(), strlen(c.expected));
  }
  const char embedded[] = "ab\0cd";
  fixed_string_c s;
  EXPECT_EQ(s.append(embedded, embedded + 5), 0);
  EXPECT_EQ(s.length(), 2u);  // the length always counts what reads as the text
  s = "prefix-rest";
  EXPECT_EQ(s.copy(s.c_str() + 7, nullptr), 0);
  EXPECT_STREQ(s.c_str(), "rest");
}

TEST(FixedString, FormattedTextInlineUpTo97Characters) {
  fixed_string_c s;
  std::string text(97, 'f');
  ASSERT_EQ(s.format("%s", text.c_str()), 1);
  EXPECT_TRUE(s.is_inline());
  EXPECT_EQ(s.length(), 97u);
  ASSERT_EQ(s.format("%s!", text.c_str()), 1);
  EXPECT_FALSE(s.is_inline());
  EXPECT_EQ(s.length(), 98u);
  EXPECT_EQ(s.capacity(), 200u);
}

TEST(FixedString, FormatMayReadItsOwnText) {
  fixed_string_c s("Ethernet1/1");
  ASSERT_EQ(s.format("interface %s (%s)", s.c_str(), s.c_str() + 8), 1);
  EXPECT_STREQ(s.c_str(), "interface Ethernet1/1 (1/1)");
  EXPECT_EQ(s.length(), strlen(s.c_str()));
  ASSERT_EQ(s.format("a%cb", 0), 1);  // a NUL in the result ends the text
  EXPECT_EQ(s.length(), 1u);
  EXPECT_STREQ(s.c_str(), "a");
}

TEST(FixedString, FormatThatCannotRenderLeavesTextAlone) {
  expect_unrenderable_format_keeps_text<fixed_string_c>();
}

TEST(FixedString, TrimCaseAndIndex) {
  fixed_string_c s("  Mgmt0 \t");
  EXPECT_EQ(s.trim(), 5u);
  EXPECT_EQ(s.length(), 5u);
  EXPECT_STREQ(s.c_str(), "Mgmt0");
  s.lower();
  EXPECT_STREQ(s.c_str(), "mgmt0");
  s.upper();
  EXPECT_STREQ(s.c_str(), "MGMT0");
  EXPECT_EQ(s.index_of('G'), 1);
  EXPECT_EQ(s.index_of('x'), -1);
  EXPECT_EQ(s.index_of('\0'), 5);
  fixed_string_c blank(" \t ");
  EXPECT_EQ(blank.trim(), 0u);
  EXPECT_STREQ(blank.c_str(), "");
  fixed_string_c empty;
  EXPECT_EQ(empty.trim(), 0u);
}

TEST(FixedString, InPlaceEditThroughDataThenRecount) {
  fixed_string_c s("abcdef");
  s.data()[3] = '\0';
  EXPECT_EQ(s.recount(), 3u);
  EXPECT_EQ(s.length(), 3u);
}

TEST(FixedString, StringReplace) {
  std::string long_in(60, 'a');  // 30 "aa" become 30 "XYZXYZ": the result moves to the heap
  std::string long_out;
  for (int i = 0; i < 30; ++i) long_out += "XYZXYZ";
  struct {
    const char* in;
    const char* what;
    const char* with;
    int result;
    const char* out;
  } cases[] = {
      {"aaa", "aa", "b", 1, "ba"},
      {"a-b-c", "-", "::", 1, "a::b::c"},
      {"a-b-c", "-", "", 1, "abc"},
      {"a-b-c", "-", nullptr, 1, "abc"},
      {"no match", "xyz", "b", 0, "no match"},
      {"abc", "", "x", 0, "abc"},
      {"abc", nullptr, "x", 0, "abc"},
      {"abc", "abc", "", 1, ""},
      {"ab", "ab", "abab", 1, "abab"},
      {long_in.c_str(), "aa", "XYZXYZ", 1, long_out.c_str()},
  };
  for (const auto& c : cases) {
    fixed_string_c s(c.in);
    EXPECT_EQ(s.string_replace(c.what, c.with), c.result) << c.in;
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
    EXPECT_EQ(s.length(), strlen(c.out));
  }
}


// ---- fixed_string_c: every allocating operation with each of its allocations failing ----

// Made before any sweep runs.
const fixed_string_c kLongFixed(kLong.c_str());

// As for string_c: on success the result `ok` and the text `after`; when an allocation fails the result `failed`
// and the old text in the old storage with its capacity and length, reported. Operations without a result
// return 1 either way.
struct fixed_sweep_case {
  const char* name;
  const std::string& before;
  int (*op)(fixed_string_c&);
  int ok;
  int failed;
  std::string after;
  // The text fills a heap block exactly (the doubled size was refused when it was stored), so that any growth
  // reallocates.
  bool tight = false;
};

struct fixed_state {
  fixed_string_c s;
  const char* text = nullptr;
  unsigned capacity = 0;
};

TEST(FixedStringSweep, FailedAllocationLeavesTextStorageAndLengthAsTheyWere) {
  const std::string kShort = "before", kSixty(60, 's');
  const std::vector<fixed_sweep_case> cases = {
      {"resize from inline", kShort, [](fixed_string_c& s) { return s.resize(150); }, 1, 0, kShort},
      {"resize from heap", kMid, [](fixed_string_c& s) { return s.resize(1000); }, 1, 0, kMid, true},
      {"operator= from inline", kShort, [](fixed_string_c& s) { s = kLong.c_str(); return 1; }, 1, 1, kLong},
      {"operator= from heap", kMid, [](fixed_string_c& s) { s = kLong.c_str(); return 1; }, 1, 1, kLong, true},
      {"operator= of a fixed_string_c", kShort, [](fixed_string_c& s) { s = kLongFixed; return 1; }, 1, 1, kLong},
      {"operator+= from inline", kShort, [](fixed_string_c& s) { s += kLong.c_str(); return 1; }, 1, 1,
       kShort + kLong},
      {"operator+= from heap", kMid, [](fixed_string_c& s) { s += kLong.c_str(); return 1; }, 1, 1, kMid + kLong,
       true},
      {"operator+= its own inline text", kSixty, [](fixed_string_c& s) { s += s; return 1; }, 1, 1,
       kSixty + kSixty},
      {"operator+= its own heap text", kMid, [](fixed_string_c& s) { s += s; return 1; }, 1, 1, kMid + kMid, true},
      {"append", kShort, [](fixed_string_c& s) { return s.append(kLong.c_str(), nullptr); }, 0, -1,
       kShort + kLong},
      {"append of its own text", kMid, [](fixed_string_c& s) { return s.append(s.c_str(), s.c_str() + 100); }, 0,
       -1, kMid + kMid.substr(0, 100), true},
      {"copy", kShort, [](fixed_string_c& s) { return s.copy(kLong.c_str(), nullptr); }, 0, -1, kLong},
      {"format", kShort, [](fixed_string_c& s) { return s.format("<%s>", kLong.c_str()); }, 1, 0,
       "<" + kLong + ">"},
      {"format from heap", kMid, [](fixed_string_c& s) { return s.format("<%s>", kLong.c_str()); }, 1, 0,
       "<" + kLong + ">", true},
      {"format of its own text", kMid, [](fixed_string_c& s) { return s.format("%s|%s", s.c_str(), s.c_str()); },
       1, 0, kMid + "|" + kMid, true},
      {"string_replace", kShort, [](fixed_string_c& s) { return s.string_replace("f", kLong.c_str()); }, 1, 0,
       "be" + kLong + "ore"},
      {"string_replace from heap", kMid, [](fixed_string_c& s) { return s.string_replace("mm", "xyz"); }, 1, 0,
       [] {
         std::string r;
         for (int i = 0; i < 75; ++i) r += "xyz";
         return r;
       }(),
       true},
  };
  for (const fixed_sweep_case& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<fixed_state>(
        [&](fixed_state& st) {
          if (c.tight) cli_alloc_fault_arm(1, false);
          st.s = c.before.c_str();
          cli_alloc_fault_disarm();
          ASSERT_TRUE(!c.tight || st.s.capacity() == c.before.size() + 1);
          st.text = st.s.c_str();
          st.capacity = st.s.capacity();
          cli_test::clear_log();
        },
        [&](fixed_state& st) { return c.op(st.s); },
        [&](fixed_state& st, int result, const cli_test::alloc_fault& f) {
          const bool logged = cli_test::logged_starting(kOutOfMemory);
          EXPECT_EQ(st.s.length(), strlen(st.s.c_str())) << "the length counts the text";
          if (result == c.ok && st.s == c.after.c_str() && (c.after != c.before || st.s.capacity() > st.capacity)) {
            EXPECT_FALSE(logged) << "a complete operation reports no failure";
            return true;
          }
          if (f.none()) return false;
          EXPECT_EQ(result, c.failed);
          EXPECT_EQ(st.s.c_str(), st.text) << "the old storage is kept";
          EXPECT_EQ(st.s.capacity(), st.capacity);
          EXPECT_EQ(std::string(st.s.c_str()), c.before);
          EXPECT_TRUE(logged) << "the failure is reported";
          return true;
        });
    if (std::string(c.name) == "format") {
      EXPECT_EQ(stats.points, 2u) << "the result is built in a scratch string, then this string grows";
    }
    cli_test::alloc_sweep_record(std::string("fixed_string_c::") + c.name, stats);
  }
}

TEST(FixedStringSweep, ConstructionThatCannotCopyGivesAnEmptyString) {
  auto empty = [](const fixed_string_c& s) { return s.length() == 0 && s.is_inline() && s.c_str()[0] == '\0'; };
  sweep_construction<fixed_string_c>("fixed_string_c(const char*)",
                                     [](std::optional<fixed_string_c>& s) { s.emplace(kLong.c_str()); }, empty);
  sweep_construction<fixed_string_c>("fixed_string_c(const fixed_string_c&)",
                                     [](std::optional<fixed_string_c>& s) { s.emplace(kLongFixed); }, empty);
}

// ---- word comparisons ----

TEST(WordMatch, AbbreviationOfCommandWord) {
  struct {
    const char* str;
    int end;  // characters of str that count; -1 for a null end
    const char* word;
    int result;
    int matched;
  } cases[] = {
      {"sh", -1, "show", 1, 2},
      {"SHOW", -1, "show", 1, 4},
      {"show", -1, "SHOW", 1, 4},
      {"showx", -1, "show", 0, 4},
      {"sh ip", -1, "show", 1, 2},
      {"sh\tip", -1, "show", 1, 2},
      {"x", -1, "show", 0, 0},
      {"", -1, "show", 1, 0},
      {"shxyz", 2, "show", 1, 2},  // the end bounds the token
      {"shxyz", 3, "show", 0, 2},
      {"show", 0, "show", 1, 0},  // str equals end
      {"s", -1, "", 0, 0},
  };
  for (const auto& c : cases) {
    int matched = -7;
    const char* end = c.end < 0 ? nullptr : c.str + c.end;
    EXPECT_EQ(cli_strnstr(c.str, end, c.word, &matched), c.result) << c.str << " / " << c.word;
    EXPECT_EQ(matched, c.matched) << c.str << " / " << c.word;
  }
  EXPECT_EQ(cli_strnstr(nullptr, nullptr, "show", nullptr), 1);
  EXPECT_EQ(cli_strnstr("sh", nullptr, "show", nullptr), 1);
  EXPECT_EQ(cli_strnstr("sh", nullptr, nullptr, nullptr), 0);
}

TEST(WordMatch, CaseInsensitiveBoundedCompare) {
  struct {
    const char* a;
    const char* b;
    unsigned n;
    int result;
  } cases[] = {
      {"Abc", "abd", 2, 0},  {"Abc", "abd", 3, -1}, {"abd", "ABC", 3, 1},  {"abc", "ABC", 10, 0},
      {"ab", "abc", 3, -1},  {"abc", "ab", 3, 1},   {"ab", "abc", 2, 0},   {"", "", 5, 0},
      {"x", "y", 0, 0},      {nullptr, "", 4, 0},   {nullptr, "a", 4, -1}, {"\xe9", "a", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strncmpi(c.a, c.b, c.n), c.result)
        << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)") << " n=" << c.n;
  }
}

}  // namespace
