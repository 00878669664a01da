// string_array_c: owned copies in insertion order, deletion by value, tokenizing, and what a failed
// allocation leaves.
#include "cli_common/cli_string_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

TEST(StringArray, FailedAllocationAddsNothing) {
  // Each operation runs with every allocation from the n-th on failing, for each n it reaches; the fallbacks
  // to smaller sizes are failed too.
  struct {
    const char* name;
    int (*op)(string_array_c& a, string_array_c& source);  // the result; 0 on failure
  } cases[] = {
      {"add", [](string_array_c& a, string_array_c&) { return a.add("new"); }},
      {"push_front", [](string_array_c& a, string_array_c&) { return a.push_front("new"); }},
      {"tokenize", [](string_array_c& a, string_array_c&) { return a.tokenize("t1 t2 t3 t4", " "); }},
      {"tokenize long text",
       [](string_array_c& a, string_array_c&) {
         return a.tokenize("a-long-first-token-that-does-not-fit-in-the-inline-buffer-of-a-fixed-string "
                           "and-some-further-text-to-be-sure-of-it",
                           " ");
       }},
      {"assign",
       [](string_array_c& a, string_array_c& source) {
         a = source;
         return (int)(a.count() == 5);
       }},
  };
  string_array_c source;
  source.add("o1");
  source.add("o2");
  source.add("o3");
  for (const auto& c : cases) {
    string_array_c a;
    a.add("e1");
    a.add("e2");  // capacity 4 with 2 entries: the third entry fits, the fourth needs growth
    cli_alloc_fault_arm(0, false);
    ASSERT_EQ(c.op(a, source), 1) << c.name;
    unsigned points = cli_alloc_fault_seen();
    cli_alloc_fault_disarm();
    ASSERT_GT(points, 0u) << c.name;
    for (unsigned n = 1; n <= points; ++n) {
      string_array_c b;
      b.add("e1");
      b.add("e2");
      cli_alloc_fault_arm(n, true);
      int result = c.op(b, source);
      cli_alloc_fault_disarm();
      EXPECT_EQ(result, 0) << c.name << " failing from point " << n;
      EXPECT_EQ(entries(b), (texts{"e1", "e2"})) << c.name << " failing from point " << n;
    }
  }
}

}  // namespace
