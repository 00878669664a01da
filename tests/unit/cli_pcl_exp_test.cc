// test-label: threads
// Policy expressions: the lexer, precedence and associativity, every result code with its position, the
// prefix and infix forms, the token stream of the handle API, the help labels while typing, deep nesting on
// a small stack, and allocation failures.
#include "cli_common/cli_pcl_exp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/support/capture.h"
#include "tests/unit/support/threads.h"

namespace {

// True when an out-of-memory message names one of `sources` ("cli_common/cli_pcl_exp", "cli_array", ...).
bool out_of_memory_logged(const std::vector<std::string>& sources) {
  for (const std::string& line : cli_test::log_texts()) {
    for (const std::string& source : sources) {
      if (line.rfind("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory " + source + ":", 0) == 0) return true;
    }
  }
  return false;
}

// ---- lexer ----

TEST(ExpLexer, ReadsOperatorsWordsAndNames) {
  const char* text = " (a&&b||!c) and or not AND x!y&z |w\v\f) \x01 ";
  std::vector<std::pair<int, std::string>> want = {
      {EXP_TOK_LPAREN, "("}, {EXP_TOK_NAME, "a"},   {EXP_TOK_AND, "&&"},  {EXP_TOK_NAME, "b"},
      {EXP_TOK_OR, "||"},    {EXP_TOK_NOT, "!"},    {EXP_TOK_NAME, "c"},  {EXP_TOK_RPAREN, ")"},
      {EXP_TOK_AND, "and"},  {EXP_TOK_OR, "or"},    {EXP_TOK_NOT, "not"}, {EXP_TOK_NAME, "AND"},
      {EXP_TOK_NAME, "x!y"}, {EXP_TOK_ERROR, "&"},  {EXP_TOK_NAME, "z"},  {EXP_TOK_ERROR, "|"},
      {EXP_TOK_NAME, "w"},   {EXP_TOK_RPAREN, ")"}, {EXP_TOK_NAME, "\x01"}, {EXP_TOK_END, ""},
      {EXP_TOK_END, ""},
  };
  exp_lexer_c lexer;
  lexer.set_expression(text);
  string_c token("stale");
  for (size_t i = 0; i < want.size(); ++i) {
    const int code = lexer.get_next(token);
    EXPECT_EQ(code, want[i].first) << "token " << i;
    EXPECT_STREQ(token.c_str(), want[i].second.c_str()) << "token " << i;
  }
}

TEST(ExpLexer, LoneAmpersandLeavesTheCursorBehindIt) {
  exp_lexer_c lexer;
  lexer.set_expression("a &| b");
  string_c token;
  EXPECT_EQ(lexer.get_next(token), EXP_TOK_NAME);
  EXPECT_STREQ(lexer.get_current(), "&| b");  // get_current skips blanks without moving
  EXPECT_STREQ(lexer.cursor, " &| b");
  EXPECT_EQ(lexer.get_next(token), EXP_TOK_ERROR);
  EXPECT_STREQ(lexer.cursor, "| b");
  EXPECT_EQ(lexer.get_next(token), EXP_TOK_ERROR);
  EXPECT_STREQ(lexer.get_current(), "b");

  lexer.set_expression(nullptr);
  EXPECT_EQ(lexer.get_next(token), EXP_TOK_END);
}

// ---- parse ----

// A text, its result, where `where` ends up (-1: at the NUL), and on success the prefix and infix forms.
struct parse_case {
  std::string text;
  int rc;
  int where;
  const char* prefix;
  const char* infix;
};

void check_parse(const parse_case& c) {
  exp_c e;
  const char* where = nullptr;
  const int rc = e.parse(c.text.c_str(), where);
  EXPECT_EQ(rc, c.rc) << '"' << c.text << '"';
  ASSERT_NE(where, nullptr);
  const long want_where = c.where < 0 ? (long)c.text.size() : c.where;
  EXPECT_EQ(where - c.text.c_str(), want_where) << '"' << c.text << '"';
  EXPECT_EQ(e.parsed(), rc == 0 ? 1 : 0);
  string_c out("unchanged");
  if (rc != 0) {
    EXPECT_EQ(e.prefix(out), 0);
    EXPECT_EQ(e.infix(out), 0);
    EXPECT_STREQ(out.c_str(), "unchanged");
    return;
  }
  ASSERT_EQ(e.prefix(out), 1);
  EXPECT_STREQ(out.c_str(), c.prefix) << '"' << c.text << '"';
  ASSERT_EQ(e.infix(out), 1);
  EXPECT_STREQ(out.c_str(), c.infix) << '"' << c.text << '"';
}

TEST(ExpParse, PrecedenceAndAssociativity) {
  const parse_case cases[] = {
      {"(a)", 0, -1, "a", "(a)"},
      {"((a))", 0, -1, "a", "(a)"},
      {"(a && b || c)", 0, -1, "|| && a b c", "((a && b) || c)"},
      {"(a || b && c)", 0, -1, "|| a && b c", "(a || (b && c))"},
      {"(a && b && c)", 0, -1, "&& && a b c", "((a && b) && c)"},
      {"(a || b || c)", 0, -1, "|| || a b c", "((a || b) || c)"},
      {"(a || (b || c))", 0, -1, "|| a || b c", "(a || (b || c))"},
      {"(!!a)", 0, -1, "! ! a", "(!!a)"},
      {"(!a && b)", 0, -1, "&& ! a b", "(!a && b)"},
      {"(a || !b && c)", 0, -1, "|| a && ! b c", "(a || (!b && c))"},
      {"(!(a || b))", 0, -1, "! || a b", "(!(a || b))"},
      {"(not a)", 0, -1, "not a", "(!a)"},
      {"(gold && !(silver || bronze))", 0, -1, "&& gold ! || silver bronze", "(gold && !(silver || bronze))"},
      {"(gold and not (silver or bronze))", 0, -1, "and gold not or silver bronze",
       "(gold && !(silver || bronze))"},
      {"(a) && (b)", 0, -1, "&& a b", "(a && b)"},
      {"(a) || b && c", 0, -1, "|| a && b c", "(a || (b && c))"},
      {"(a && b) || (c && d)", 0, -1, "|| && a b && c d", "((a && b) || (c && d))"},
  };
  for (const parse_case& c : cases) check_parse(c);
}

TEST(ExpParse, NamesAndWords) {
  const parse_case cases[] = {
      {"(AND)", 0, -1, "AND", "(AND)"},  // the words are operators in lower case only
      {"(And or Not)", 0, -1, "or And Not", "(And || Not)"},
      {"(andy || orange || nothing)", 0, -1, "|| || andy orange nothing", "((andy || orange) || nothing)"},
      {"(a!b && c!)", 0, -1, "&& a!b c!", "(a!b && c!)"},
      {"(policy-1.x/y:z)", 0, -1, "policy-1.x/y:z", "(policy-1.x/y:z)"},
      {"  (\ta\n&&\r b )  ", 0, -1, "&& a b", "(a && b)"},
      {"(a\v)", 0, -1, "a", "(a)"},  // white space that does not end a name is trimmed from it
      {"(\xc3\xa9t\xc3\xa9)", 0, -1, "\xc3\xa9t\xc3\xa9", "(\xc3\xa9t\xc3\xa9)"},
  };
  for (const parse_case& c : cases) check_parse(c);
}

TEST(ExpParse, EveryResultCodeWithItsPosition) {
  const parse_case cases[] = {
      // -1: the text does not begin with "(", `where` at the start.
      {"a && b", EXP_PARSE_NO_OPEN, 0, nullptr, nullptr},
      {"", EXP_PARSE_NO_OPEN, 0, nullptr, nullptr},
      {"   ", EXP_PARSE_NO_OPEN, 0, nullptr, nullptr},
      {"!(a)", EXP_PARSE_NO_OPEN, 0, nullptr, nullptr},
      {")", EXP_PARSE_NO_OPEN, 0, nullptr, nullptr},
      {"&& (a)", EXP_PARSE_NO_OPEN, 0, nullptr, nullptr},
      // 4: a group still open, `where` behind the last token read.
      {"(a && (b)", EXP_PARSE_UNCLOSED, -1, nullptr, nullptr},
      {"(", EXP_PARSE_UNCLOSED, -1, nullptr, nullptr},
      {"((a)  ", EXP_PARSE_UNCLOSED, -1, nullptr, nullptr},
      {"(a & b)", EXP_PARSE_UNCLOSED, 3, nullptr, nullptr},  // reading stops at the lone "&"
      {"(a ||| b)", EXP_PARSE_UNCLOSED, 5, nullptr, nullptr},
      // -500 met while reading: `where` at the offending token.
      {"()", EXP_PARSE_ERROR, 1, nullptr, nullptr},
      {"(a b)", EXP_PARSE_ERROR, 3, nullptr, nullptr},
      {"(a !b)", EXP_PARSE_ERROR, 3, nullptr, nullptr},
      {"(a && )", EXP_PARSE_ERROR, 6, nullptr, nullptr},
      {"(&& a)", EXP_PARSE_ERROR, 1, nullptr, nullptr},
      {"(!)", EXP_PARSE_ERROR, 2, nullptr, nullptr},
      {"(a) (b)", EXP_PARSE_ERROR, 4, nullptr, nullptr},
      {"(a) b", EXP_PARSE_ERROR, 4, nullptr, nullptr},
      {"(a)) && (b)", EXP_PARSE_ERROR, 5, nullptr, nullptr},
      {"(a || || b)", EXP_PARSE_ERROR, 6, nullptr, nullptr},
      // -500 found when the tree is closed: `where` behind the last token read.
      {"(a))", EXP_PARSE_ERROR, -1, nullptr, nullptr},
      {"(a) &&", EXP_PARSE_ERROR, -1, nullptr, nullptr},
      {"(a) && !  ", EXP_PARSE_ERROR, -1, nullptr, nullptr},
      // -21: a marker character anywhere in a well-formed text, `where` at it.
      {"(a\x19" "b)", EXP_PARSE_BAD_CHAR, 2, nullptr, nullptr},
      {"(a) && (b\x1e)", EXP_PARSE_BAD_CHAR, 9, nullptr, nullptr},
      {"(\x1f" "a)", EXP_PARSE_BAD_CHAR, 1, nullptr, nullptr},
      {"(a) & \x1f", EXP_PARSE_BAD_CHAR, 6, nullptr, nullptr},  // even behind where reading stopped
      // 0 with the rest unread: a lone "&" or "|" after a whole expression ends the reading.
      {"(a) & b", 0, 6, "a", "(a)"},
      {"(a) | (b", 0, 6, "a", "(a)"},
      {"(a) &", 0, -1, "a", "(a)"},
  };
  for (const parse_case& c : cases) check_parse(c);
}

TEST(ExpParse, NullTextAndReuseOfTheParser) {
  exp_c e;
  const char* where = nullptr;
  EXPECT_EQ(e.parse(nullptr, where), EXP_PARSE_NO_OPEN);
  ASSERT_NE(where, nullptr);
  EXPECT_STREQ(where, "");

  // A failed parse after a good one drops the old tree.
  string_c out;
  ASSERT_EQ(e.parse("(a || b)", where), 0);
  ASSERT_EQ(e.prefix(out), 1);
  EXPECT_EQ(e.parse("(a ||", where), EXP_PARSE_UNCLOSED);
  EXPECT_EQ(e.prefix(out), 0);
  EXPECT_STREQ(out.c_str(), "|| a b");
  ASSERT_EQ(e.parse("(c)", where), 0);
  ASSERT_EQ(e.prefix(out), 1);
  EXPECT_STREQ(out.c_str(), "c");
  e.reset();
  EXPECT_EQ(e.parsed(), 0);
  EXPECT_EQ(e.root(), nullptr);
  EXPECT_EQ(e.prefix(out), 0);
}

TEST(ExpParse, TreeShapeAndNodeTexts) {
  exp_c e;
  const char* where;
  ASSERT_EQ(e.parse("(x and not y)", where), 0);
  const exp_node_c* r = e.root();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, EXP_TOK_AND);
  EXPECT_STREQ(r->text.c_str(), "and");
  EXPECT_EQ(r->is_expr, 1);
  ASSERT_NE(r->left, nullptr);
  EXPECT_EQ(r->left->kind, EXP_TOK_NAME);
  EXPECT_STREQ(r->left->text.c_str(), "x");
  ASSERT_NE(r->right, nullptr);
  EXPECT_EQ(r->right->kind, EXP_TOK_NOT);
  EXPECT_STREQ(r->right->text.c_str(), "not");
  EXPECT_EQ(r->right->right, nullptr);
  ASSERT_NE(r->right->left, nullptr);
  EXPECT_STREQ(r->right->left->text.c_str(), "y");
}

TEST(ExpStack, TopOfAnEmptyStackIsTracedAndNothingReduces) {
  exp_stack_c s;
  cli_test::clear_traces();
  EXPECT_EQ(s.top(), nullptr);
  bool seen = false;
  for (const std::string& t : cli_test::traces()) {
    seen = seen || t.rfind("par: exp_stack_c::top used with empty stack ", 0) == 0;
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(s.get_terminal(), EXP_TOK_BOTTOM);
  EXPECT_EQ(s.reduce(), 0);

  // Operators that are already reduced do not reduce again.
  ASSERT_EQ(s.push_node(EXP_TOK_NOT, "!"), 1);
  ASSERT_EQ(s.push_node(EXP_TOK_NAME, "a"), 1);
  EXPECT_EQ(s.get_terminal(), EXP_TOK_NOT);
  ASSERT_EQ(s.reduce_not(), 1);
  ASSERT_EQ(s.push_node(EXP_TOK_NAME, "b"), 1);
  EXPECT_EQ(s.reduce(), 0);
  EXPECT_EQ(s.get_terminal(), EXP_TOK_BOTTOM);
  for (unsigned i = 0; i < s.count(); ++i) delete s[i];
}

// ---- handle API ----

std::vector<std::pair<int, std::string>> stream_of(void* h) {
  std::vector<std::pair<int, std::string>> out;
  for (int i = 0; i < 1000; ++i) {
    const char* token = nullptr;
    const int code = cli_exp_get_next(h, &token);
    EXPECT_NE(token, nullptr);
    out.emplace_back(code, token != nullptr ? token : "(null)");
    if (code == EXP_TOK_END) break;
  }
  return out;
}

TEST(ExpHandle, GivesTheTokensInPrefixOrder) {
  struct stream_case {
    const char* text;
    std::vector<std::pair<int, std::string>> tokens;
  };
  const stream_case cases[] = {
      {"(gold && !(silver || bronze))",
       {{EXP_TOK_AND, "&&"}, {EXP_TOK_NAME, "gold"}, {EXP_TOK_NOT, "!"}, {EXP_TOK_OR, "||"},
        {EXP_TOK_NAME, "silver"}, {EXP_TOK_NAME, "bronze"}, {EXP_TOK_END, ""}}},
      {"(gold and not (silver or bronze))",
       {{EXP_TOK_AND, "and"}, {EXP_TOK_NAME, "gold"}, {EXP_TOK_NOT, "not"}, {EXP_TOK_OR, "or"},
        {EXP_TOK_NAME, "silver"}, {EXP_TOK_NAME, "bronze"}, {EXP_TOK_END, ""}}},
      {"(a)", {{EXP_TOK_NAME, "a"}, {EXP_TOK_END, ""}}},
      {"(x!y || AND)", {{EXP_TOK_OR, "||"}, {EXP_TOK_NAME, "x!y"}, {EXP_TOK_NAME, "AND"}, {EXP_TOK_END, ""}}},
  };
  for (const stream_case& c : cases) {
    void* h = cli_new_exp(c.text);
    ASSERT_NE(h, nullptr) << c.text;
    EXPECT_EQ(stream_of(h), c.tokens) << c.text;
    // The end stays the end.
    const char* token = nullptr;
    EXPECT_EQ(cli_exp_get_next(h, &token), EXP_TOK_END);
    EXPECT_STREQ(token, "");
    EXPECT_EQ(cli_exp_get_next(h, nullptr), EXP_TOK_END);
    cli_del_exp(h);
  }
}

TEST(ExpHandle, RefusesWhatDoesNotParseAndTracesIt) {
  const char* bad[] = {"a && b", "(a", "()", "(a b)", "(a\x19)", "", nullptr,
                       // Reading would stop at the lone operator and drop the rest of the policy.
                       "(a) & b", "(a) | b", "(a) &"};
  for (const char* text : bad) {
    cli_test::clear_traces();
    EXPECT_EQ(cli_new_exp(text), nullptr) << (text != nullptr ? text : "(null)");
    EXPECT_TRUE(cli_test::traced(std::string("par: Error parsing ") + (text != nullptr ? text : "")));
  }
}

TEST(ExpHandle, NullHandlesAreTracedAndHarmless) {
  cli_test::clear_traces();
  const char* token = "stale";
  EXPECT_EQ(cli_exp_get_next(nullptr, &token), -1);
  EXPECT_STREQ(token, "");
  cli_del_exp(nullptr);
  bool get_seen = false, del_seen = false;
  for (const std::string& t : cli_test::traces()) {
    get_seen = get_seen || t.rfind("par: cli_exp_get_next::null exp_id ", 0) == 0;
    del_seen = del_seen || t.rfind("par: cli_del_exp::null exp_id ", 0) == 0;
  }
  EXPECT_TRUE(get_seen);
  EXPECT_TRUE(del_seen);
}

// ---- help while typing ----

struct label {
  std::string name;
  std::string help;
  unsigned attr;
  bool operator==(const label& o) const { return name == o.name && help == o.help && attr == o.attr; }
};

std::ostream& operator<<(std::ostream& os, const label& l) {
  return os << "{" << l.name << ", " << l.help << ", " << l.attr << "}";
}

TEST(ExpHelp, LabelsAtEachStageOfTyping) {
  const std::vector<label> start = {{"(", "Start pcl expression with '('", 1}};
  const std::vector<label> operand = {{"!", "NOT operator, negate a policy test", 0},
                                      {"(", "Start a group", 0},
                                      {"WORD", "Name of Policy test", 0}};
  const std::vector<label> operators = {
      {"&&", "AND operator", 0}, {"||", "OR operator", 0}, {")", "Close grouping", 0}};
  const std::vector<label> complete = {{"Expression", "Expression complete", 0}};
  struct help_case {
    const char* text;
    std::vector<label> labels;
  };
  const help_case cases[] = {
      {nullptr, start},
      {"", start},
      {"(", operand},
      {"(g", operators},
      {"(gold ", operators},
      {"(gold &", operators},  // on the way to "&&"
      {"(gold &&", operand},
      {"(gold && !", operand},
      {"(gold && !(", operand},
      {"(gold && !(silver", operators},
      {"(gold && !(silver ||", operand},
      {"(gold && !(silver || bronze", operators},
      {"(gold && !(silver || bronze)", operators},
      {"(gold && !(silver || bronze))", complete},
      {"(gold) &&", operand},
      {"(gold) &", operators},  // a whole expression, but the operator is still being typed
      {"(gold) && rest", complete},
      {"gold", {}},  // not a policy expression at all
      {"   ", {}},
  };
  for (const help_case& c : cases) {
    exp_c e;
    help_label_ptrs_c labels;
    e.get_help(c.text, labels);
    std::vector<label> got;
    for (unsigned i = 0; i < labels.count(); ++i) {
      got.push_back({labels[i]->name.c_str(), labels[i]->help.c_str(), labels[i]->attr});
      EXPECT_EQ(labels[i]->sortable, 1u);
      EXPECT_EQ(labels[i]->static_role, 2u);
    }
    EXPECT_EQ(got, c.labels) << (c.text != nullptr ? c.text : "(null)");
  }
}

// ---- deep nesting and long inputs, on a stack as small as the CLI thread's ----

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ExpDeep, NestingOfAnyDepthNeedsNoStack) {
  // A recursive walk would need far more than the 256 KB stack at this depth.
  const size_t n = 30000;
  struct deep_case {
    std::string text;
    std::string prefix;
    size_t infix_length;
  };
  std::vector<deep_case> cases;
  // Groups inside groups, NOT on NOT, and a chain nested to the right.
  cases.push_back({repeat("(", n) + "a" + repeat(")", n), "a", 3});
  cases.push_back({"(" + repeat("!", n) + "a)", repeat("! ", n) + "a", n + 3});
  cases.push_back({repeat("(a && ", n) + "a" + repeat(")", n), repeat("&& a ", n) + "a",
                   (n + 1) + n * 6});
  // A long chain to the left.
  cases.push_back({"(a" + repeat(" || a", n) + ")", repeat("|| ", n) + repeat(" a", n + 1).substr(1),
                   (n + 1) + n * 6});
  cli_test::on_small_stack([&] {
    for (const deep_case& c : cases) {
      exp_c e;
      const char* where;
      ASSERT_EQ(e.parse(c.text.c_str(), where), 0);
      string_c out;
      ASSERT_EQ(e.prefix(out), 1);
      EXPECT_TRUE(out == c.prefix.c_str());
      ASSERT_EQ(e.infix(out), 1);
      EXPECT_EQ(out.length(), c.infix_length);
      void* h = cli_new_exp(c.text.c_str());
      ASSERT_NE(h, nullptr);
      size_t tokens = 0;
      const char* token;
      while (cli_exp_get_next(h, &token) != EXP_TOK_END) ++tokens;
      EXPECT_EQ(tokens, (size_t)std::count(c.prefix.begin(), c.prefix.end(), ' ') + 1);
      cli_del_exp(h);
      help_label_ptrs_c labels;
      e.get_help(c.text.substr(0, c.text.size() - 1).c_str(), labels);  // unfinished: a deep partial stack
    }
  });
}

TEST(ExpDeep, HostileTextsFailCleanly) {
  const size_t n = 20000;
  const std::string cases[] = {
      repeat("(", n),                       // never closed
      repeat(")", n),                       // never opened
      "(" + repeat("!", n),                 // operand never comes
      "(" + repeat("a && ", n),             // operator dangling
      repeat("(a) && ", n) + "(",           // closed groups then an open one
      "(" + repeat("&", n) + ")",           // lone operators
      "(" + std::string(n, 'x') + "\x19)",  // one long name with a marker
      std::string("(a") + '\0' + "b)",      // an embedded NUL ends the text
  };
  cli_test::on_small_stack([&] {
    for (const std::string& text : cases) {
      exp_c e;
      const char* where;
      const int rc = e.parse(text.c_str(), where);
      EXPECT_TRUE(rc == EXP_PARSE_NO_OPEN || rc == EXP_PARSE_UNCLOSED || rc == EXP_PARSE_ERROR ||
                  rc == EXP_PARSE_BAD_CHAR)
          << rc;
      EXPECT_GE(where, text.c_str());
      EXPECT_LE(where, text.c_str() + strlen(text.c_str()));
      help_label_ptrs_c labels;
      e.get_help(text.c_str(), labels);
      EXPECT_EQ(cli_new_exp(text.c_str()), nullptr);
    }
  });
}

// ---- allocation failures ----

TEST(ExpMemory, EveryFailingAllocationIsAnErrorAndLeavesNothingHalfDone) {
  const char* text = "(gold && !(silver || bronze) || x)";
  cli_alloc_fault_arm(0, false);
  void* h = cli_new_exp(text);
  const unsigned points = cli_alloc_fault_seen();
  cli_alloc_fault_disarm();
  ASSERT_NE(h, nullptr);
  const std::vector<std::pair<int, std::string>> want = stream_of(h);
  cli_del_exp(h);
  ASSERT_GT(points, 10u);

  for (unsigned n = 1; n <= points; ++n) {
    cli_alloc_fault_arm(n, false);
    void* got = cli_new_exp(text);
    cli_alloc_fault_disarm();
    // Either no handle at all, or one that reads the whole expression.
    if (got != nullptr) {
      EXPECT_EQ(stream_of(got), want) << "failing point " << n;
      cli_del_exp(got);
    }

    exp_c e;
    const char* where;
    cli_test::clear_log();
    cli_alloc_fault_arm(n, false);
    const int rc = e.parse(text, where);
    cli_alloc_fault_disarm();
    EXPECT_TRUE(rc == 0 || rc == EXP_PARSE_ERROR) << "failing point " << n;
    if (rc != 0) {
      EXPECT_TRUE(out_of_memory_logged({"cli_common/cli_pcl_exp", "cli_array", "cli_common/cli_string"}))
          << "failing point " << n;
    }
    if (rc == 0) {
      string_c out("before");
      cli_alloc_fault_arm(1, true);
      EXPECT_EQ(e.prefix(out), 0);
      EXPECT_EQ(e.infix(out), 0);
      cli_alloc_fault_disarm();
      EXPECT_STREQ(out.c_str(), "before");
    }
  }
}

}  // namespace

namespace {

// Releasing a tree needs no memory: with every allocation failing it still releases every node (the
// sanitizer build's leak check would see one left behind).
TEST(ExpMemory, TreesAreReleasedWhenNoMemoryIsLeft) {
  const std::string texts[] = {
      "(a && !(b || c) || (d and e) || f)",
      repeat("(a || !b && ", 2000) + "c" + repeat(")", 2000),
      "(x" + repeat(" && !y || z", 2000) + ")",
  };
  for (const std::string& text : texts) {
    exp_c e;
    const char* where;
    ASSERT_EQ(e.parse(text.c_str(), where), 0);
    void* h = cli_new_exp(text.c_str());
    ASSERT_NE(h, nullptr);
    cli_alloc_fault_arm(1, true);
    e.reset();
    cli_del_exp(h);
    cli_alloc_fault_disarm();
    EXPECT_EQ(e.parsed(), 0);
  }
}

}  // namespace
