// string_array_c: owned copies in insertion order, deletion by value, tokenizing, and what a failed
// allocation leaves.
#include "cli_common/cli_string_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"

namespace {

// What a failing operation logs: the array's own report, its storage's ("cli_array") or its work string's.
const char kOutOfMemory[] = "<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_";

std::vector<std::string> entries(string_array_c& a) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < a.count(); ++i) out.emplace_back(a[i]);
  return out;
}

typedef std::vector<std::string> texts;

TEST(StringArray, AddKeepsCopiesInOrder) {
  string_array_c a;
  char word[] = "first";
  EXPECT_EQ(a.add(word), 1);
  word[0] = 'F';  // the entry is a copy
  EXPECT_EQ(a.add("second"), 1);
  EXPECT_EQ(a.add(nullptr), 0);
  EXPECT_EQ(a.push_front("zeroth"), 1);
  EXPECT_EQ(a.push_front(nullptr), 0);
  EXPECT_EQ(entries(a), (texts{"zeroth", "first", "second"}));
  EXPECT_NE(a[1], word);
  a.del(0);  // by index
  EXPECT_EQ(entries(a), (texts{"first", "second"}));
  a.reset();
  EXPECT_EQ(a.count(), 0u);
}

TEST(StringArray, HasStringIsExact) {
  string_array_c a;
  a.add("Ethernet1/1");
  a.add("");
  EXPECT_EQ(a.has_string("Ethernet1/1"), 1);
  EXPECT_EQ(a.has_string("ethernet1/1"), 0);
  EXPECT_EQ(a.has_string("Ethernet1"), 0);
  EXPECT_EQ(a.has_string(""), 1);
  EXPECT_EQ(a.has_string(nullptr), 0);
}

TEST(StringArray, DeleteByValue) {
  struct {
    texts in;
    bool last;  // del_last, else del
    const char* what;
    texts out;
  } cases[] = {
      {{"a", "a", "b"}, false, "a", {"b"}},
      {{"a", "a", "b"}, true, "a", {"a", "b"}},
      {{"a", "b", "a"}, true, "a", {"a", "b"}},
      {{"a", "b", "a"}, false, "a", {"b"}},
      {{"a", "b"}, false, "c", {"a", "b"}},
      {{"a", "b"}, true, "c", {"a", "b"}},
      {{"a", "b"}, false, nullptr, {"a", "b"}},
      {{"a", "b"}, true, nullptr, {"a", "b"}},
      {{"a", "a"}, false, "a", {}},
  };
  for (const auto& c : cases) {
    string_array_c a;
    for (const auto& s : c.in) a.add(s.c_str());
    if (c.last) {
      a.del_last(c.what);
    } else {
      a.del(c.what);
    }
    EXPECT_EQ(entries(a), c.out) << (c.last ? "del_last " : "del ") << (c.what ? c.what : "(null)");
  }
}

TEST(StringArray, TokenizeSplitsAtAnyDelimiter) {
  struct {
    const char* text;
    const char* delimiters;
    texts out;
  } cases[] = {
      {"show ip  route", " ", {"show", "ip", "route"}},
      {",,a,;b;;", ",;", {"a", "b"}},
      {"", " ", {}},
      {"   ", " ", {}},
      {"one", nullptr, {"one"}},
      {"a b", "", {"a b"}},
      {nullptr, " ", {}},
  };
  for (const auto& c : cases) {
    string_array_c a;
    a.add("kept");
    EXPECT_EQ(a.tokenize(c.text, c.delimiters), 1);
    texts want{"kept"};
    want.insert(want.end(), c.out.begin(), c.out.end());
    EXPECT_EQ(entries(a), want) << (c.text ? c.text : "(null)");
  }
  std::string long_text;  // longer than the inline buffer of the working copy
  for (int i = 0; i < 60; ++i) long_text += "w" + std::to_string(i) + " ";
  string_array_c a;
  EXPECT_EQ(a.tokenize(long_text.c_str(), " "), 1);
  ASSERT_EQ(a.count(), 60u);
  EXPECT_STREQ(a[59], "w59");
}

TEST(StringArray, AssignmentAppendsCopies) {
  string_array_c a, b;
  a.add("x");
  b.add("y");
  b.add("z");
  a = b;
  EXPECT_EQ(entries(a), (texts{"x", "y", "z"}));
  EXPECT_EQ(entries(b), (texts{"y", "z"}));
  EXPECT_NE(a[1], b[0]);
  const string_array_c& same = a;
  a = same;  // assigning an array to itself changes nothing
  EXPECT_EQ(entries(a), (texts{"x", "y", "z"}));
}

// The source of the assignment below, made before any sweep runs.
const struct source_array : string_array_c {
  source_array() {
    for (const char* s : {"o1", "o2", "o3"}) add(s);
  }
} kSource;

// Each operation with each of its allocations failing, alone and from there on: it either completes, or
// returns 0 having added nothing (a partly done tokenize or assignment is undone) and, except for push_front,
// whose copy fails quietly, reports the failure. Two entries leave room for a third; three fill the storage, so
// that the next entry grows it.
TEST(StringArray, FailedAllocationAddsNothing) {
  const texts two = {"e1", "e2"}, three = {"e1", "e2", "e3"};
  const std::string long_text =
      "a-long-first-token-that-does-not-fit-in-the-inline-buffer-of-a-fixed-string and-some-further-text-to-be-sure";
  struct {
    const char* name;
    texts before;
    std::function<int(string_array_c&)> op;  // the result; 0 on failure
    texts after;
    bool reports;
  } cases[] = {
      {"add", two, [](string_array_c& a) { return a.add("new"); }, {"e1", "e2", "new"}, true},
      {"add that grows", three, [](string_array_c& a) { return a.add("new"); }, {"e1", "e2", "e3", "new"}, true},
      {"push_front", two, [](string_array_c& a) { return a.push_front("new"); }, {"new", "e1", "e2"}, false},
      {"push_front that grows", three, [](string_array_c& a) { return a.push_front("new"); },
       {"new", "e1", "e2", "e3"}, false},
      {"tokenize", two, [](string_array_c& a) { return a.tokenize("t1 t2 t3 t4", " "); },
       {"e1", "e2", "t1", "t2", "t3", "t4"}, true},
      {"tokenize long text", two, [&](string_array_c& a) { return a.tokenize(long_text.c_str(), " "); },
       {"e1", "e2", long_text.substr(0, long_text.find(' ')), long_text.substr(long_text.find(' ') + 1)}, true},
      {"operator=",
       two,
       [](string_array_c& a) {
         a = kSource;
         return (int)(a.count() == 5);
       },
       {"e1", "e2", "o1", "o2", "o3"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<string_array_c>(
        [&](string_array_c& a) {
          for (const std::string& e : c.before) ASSERT_EQ(a.add(e.c_str()), 1);
          cli_test::clear_log();
        },
        c.op,
        [&](string_array_c& a, int result, const cli_test::alloc_fault& f) {
          if (result == 1) return entries(a) == c.after && !cli_test::logged_starting(kOutOfMemory);
          EXPECT_FALSE(f.none());
          EXPECT_EQ(result, 0);
          EXPECT_EQ(entries(a), c.before);
          if (c.reports) {
            EXPECT_TRUE(cli_test::logged_starting(kOutOfMemory));
          }
          return true;
        });
    cli_test::alloc_sweep_record(std::string("string_array_c::") + c.name, stats);
  }
}

}  // namespace
