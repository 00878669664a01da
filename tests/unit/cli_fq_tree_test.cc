// test-label: threads
// The command tree: filling it from fq strings, finding and deleting by fq strings, its leaf list and its
// readable form; deep and hostile inputs (on a thread with the CLI thread's 256 KB stack) and what a failed
// allocation leaves.
//
// Test strings use stand-ins for the marker bytes: '{' opens a block (kOpen, 0x1e), '}' closes it (kClose,
// 0x1f), '|' introduces an element (kElement, 0x19).
#include "cli_common/cli_fq_tree.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "cli_common/cli_malloc.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/fq_pattern.h"
#include "tests/unit/support/threads.h"

namespace {

using cli_test::fq;
using cli_test::kClose;
using cli_test::kOpen;
using cli_test::shown;

typedef std::vector<std::string> texts;

texts entries(string_array_c& a) {
  texts out;
  for (unsigned i = 0; i < a.count(); ++i) out.push_back(shown(a[i]));
  return out;
}

texts leaves(const cmd_db_c& db) {
  string_array_c a;
  EXPECT_GE(db.get_fq_single(a), 0);
  return entries(a);
}

std::string readable(const cmd_db_c& db) {
  string_c out;
  EXPECT_EQ(db.get_fq_multi(out), 1);
  return out.c_str();
}

const char kExample[] = "{ex{conf{X{Y\nZ}}}}";

// ---- Adding ----

TEST(CmdDb, AddBuildsOneChainPerBlockAndKeepsSiblingsInOrder) {
  cmd_db_c db;
  EXPECT_STREQ(db.name.c_str(), "__top__");
  EXPECT_EQ(db.parent, nullptr);
  ASSERT_EQ(db.add_fq_cmd(fq(kExample).c_str()), 1);
  EXPECT_EQ(leaves(db), (texts{"|ex|conf|X|Y", "|ex|conf|X|Z"}));
  EXPECT_EQ(readable(db),
            "{\n  ex {\n    conf {\n      X {\n        Y\n        Z\n      }\n    }\n  }\n}");

  // Adding goes beside what is there, without merging equal commands.
  ASSERT_EQ(db.add_fq_cmd(fq("|ex|conf|X").c_str()), 1);
  EXPECT_EQ(leaves(db), (texts{"|ex|conf|X|Y", "|ex|conf|X|Z", "|ex|conf|X"}));
  EXPECT_EQ(db.children.count(), 2u);
  EXPECT_EQ(db.children[1]->parent, &db);
}

TEST(CmdDb, SameSingleFormTwiceGivesTwoChains) {
  cmd_db_c db;
  ASSERT_EQ(db.add_fq_cmd(fq("|ex|conf|hostname a").c_str()), 1);
  ASSERT_EQ(db.add_fq_cmd(fq("|ex|conf|hostname a").c_str()), 1);
  EXPECT_EQ(leaves(db), (texts{"|ex|conf|hostname a", "|ex|conf|hostname a"}));
}

TEST(CmdDb, WhatAddMakesOfEachShapeOfString) {
  struct {
    const char* pattern;
    int result;
    texts leaves;
  } cases[] = {
      {"{a}{b{c}}", 1, {"|a", "|b|c"}},             // two top-level blocks
      {"  {a\n\n  b \n}", 1, {"|a", "|b"}},          // blank lines and blanks around texts
      {"{a{b}\nc{d}}", 1, {"|a|b", "|c|d"}},
      {"{a{b}c}", 1, {"|a|b", "|c"}},                // a command may follow the close of its sibling's block
      {"{a{b}{c}}", 1, {"|a|b", "|a|c"}},            // a second block belongs to the same command
      {"{a|b}", 1, {"|a|b"}},                        // an element marker inside a block descends
      {"{a\\\nb}", 1, {"|a\\\nb"}},                  // backslash-newline is part of the command
      {"{}", 1, {""}},                               // no command: the root is the one leaf
      {"||", 1, {""}},
      {"{{a}}", 1, {"|a"}},                          // a block that no command opened stays at the root
      {"{a}b", 0, {"|a"}},                           // text after the outermost block: refused, a stays
      {"{{a}b}", 0, {"|a"}},
      {"{a", 0, {""}},                               // not in multi form: nothing added
      {"{a}}", 0, {""}},
      {"a{b}", 0, {""}},
      {"plain", 0, {""}},
      {"", 0, {""}},
  };
  for (const auto& c : cases) {
    cmd_db_c db;
    EXPECT_EQ(db.add_fq_cmd(fq(c.pattern).c_str()), c.result) << c.pattern;
    EXPECT_EQ(leaves(db), c.leaves) << c.pattern;
  }
  cmd_db_c db;
  EXPECT_EQ(db.add_fq_cmd(nullptr), 0);
}

TEST(CmdDb, CommandAfterTheOutermostBlockIsTraced) {
  cli_test::clear_traces();
  cmd_db_c db;
  EXPECT_EQ(db.add_fq_cmd(fq("{a}stray").c_str()), 0);
  EXPECT_TRUE(cli_test::traced("lex: Command outside any mode stray"));
}

// ---- Listing ----

TEST(CmdDb, ReadableForm) {
  cmd_db_c empty;
  EXPECT_EQ(readable(empty), "{\n}");

  cmd_db_c db;
  ASSERT_EQ(db.add_fq_cmd(fq("{ex{X{Y}}}").c_str()), 1);
  EXPECT_EQ(readable(db), "{\n  ex {\n    X {\n      Y\n    }\n  }\n}");

  // get_fq_multi replaces; add_to_fq_multi appends at the level asked for.
  string_c out("old text");
  ASSERT_EQ(db.get_fq_multi(out), 1);
  EXPECT_EQ(std::string(out.c_str()), readable(db));
  string_c part("> ");
  cmd_rec_c* x = db.children[0]->children[0];
  ASSERT_EQ(x->add_to_fq_multi(part, 2), 1);
  EXPECT_STREQ(part.c_str(), ">     X {\n      Y\n    }");
  string_c flat;
  ASSERT_EQ(x->add_to_fq_multi(flat, -3), 1);
  EXPECT_STREQ(flat.c_str(), "X {\n  Y\n}");
}

TEST(CmdDb, ReadableFormStopsIndentingBelowLevel39) {
  std::string pattern;
  for (int i = 0; i < 45; ++i) pattern += "{c" + std::to_string(i);
  pattern += std::string(45, '}');
  cmd_db_c db;
  ASSERT_EQ(db.add_fq_cmd(fq(pattern).c_str()), 1);
  std::string text = readable(db);
  EXPECT_NE(text.find("\n" + std::string(76, ' ') + "c37 {\n"), std::string::npos);
  EXPECT_NE(text.find("\n" + std::string(78, ' ') + "c38 {\n"), std::string::npos);
  EXPECT_NE(text.find("\n" + std::string(78, ' ') + "c39 {\n"), std::string::npos);
  EXPECT_NE(text.find("\n" + std::string(78, ' ') + "c44\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(79, ' ')), std::string::npos);
}

TEST(CmdDb, LeavesAndSingleForms) {
  cmd_db_c empty;
  EXPECT_EQ(leaves(empty), (texts{""}));

  cmd_db_c db;
  ASSERT_EQ(db.add_fq_cmd(fq("{ex{conf{interface e1{shutdown\nmtu 9000}\nhostname h}}}").c_str()), 1);
  string_array_c out;
  out.add("kept");
  EXPECT_EQ(db.get_fq_single(out), 4);  // the entries out holds, the one it had included
  EXPECT_EQ(entries(out), (texts{"kept", "|ex|conf|interface e1|shutdown", "|ex|conf|interface e1|mtu 9000",
                                 "|ex|conf|hostname h"}));

  // A record's own single form, and the leaves below a record that is not the root.
  cmd_rec_c* intf = db.children[0]->children[0]->children[0];
  string_c single("> ");
  ASSERT_EQ(intf->mk_fq_single(single), 1);
  EXPECT_EQ(shown(single.c_str()), "> |ex|conf|interface e1");
  string_c root_form("x");
  ASSERT_EQ(db.mk_fq_single(root_form), 1);
  EXPECT_STREQ(root_form.c_str(), "x");
  string_array_c below;
  ASSERT_EQ(intf->gather_leaf_nodes(below), 1);
  EXPECT_EQ(entries(below), (texts{"|ex|conf|interface e1|shutdown", "|ex|conf|interface e1|mtu 9000"}));

  // reset visits and clears nothing.
  db.reset();
  EXPECT_EQ(leaves(db).size(), 3u);
}

TEST(CmdDb, MultToSingleArray) {
  string_array_c out;
  EXPECT_EQ(cli_fq_mult_to_single_array(fq(kExample).c_str(), out), 2);
  EXPECT_EQ(entries(out), (texts{"|ex|conf|X|Y", "|ex|conf|X|Z"}));
  EXPECT_EQ(cli_fq_mult_to_single_array(fq("|ex|conf|X").c_str(), out), 3);
  EXPECT_EQ(entries(out).back(), "|ex|conf|X");
  EXPECT_EQ(cli_fq_mult_to_single_array(fq("{a").c_str(), out), 0);
  EXPECT_EQ(cli_fq_mult_to_single_array(fq("{a}b").c_str(), out), 0);
  EXPECT_EQ(cli_fq_mult_to_single_array(nullptr, out), 0);
  EXPECT_EQ(out.count(), 3u);
}

// ---- Finding and deleting ----

TEST(CmdDb, FindTakesOnlyTheMultiForm) {
  cmd_db_c db;
  ASSERT_EQ(db.add_fq_cmd(fq(kExample).c_str()), 1);
  cmd_rec_c* rec = nullptr;
  EXPECT_EQ(db.find_fq_single(fq("|ex|conf|X").c_str(), rec), 0);  // in the tree, but single form
  EXPECT_EQ(rec, nullptr);
  ASSERT_EQ(db.find_fq_single(fq("{ex{conf{X}}}").c_str(), rec), 1);
  EXPECT_STREQ(rec->name.c_str(), "X");
  EXPECT_STREQ(rec->parent->name.c_str(), "conf");
  ASSERT_EQ(db.find_fq_single(fq("{ex{conf{X{Z}}}}").c_str(), rec), 1);
  EXPECT_STREQ(rec->name.c_str(), "Z");
  ASSERT_EQ(db.find_fq_single(fq("{ex{ conf }}").c_str(), rec), 1);  // texts are compared trimmed
  EXPECT_STREQ(rec->name.c_str(), "conf");
  ASSERT_EQ(db.find_fq_single(fq("{}").c_str(), rec), 1);  // names no command: the root
  EXPECT_EQ(rec, &db);

  cmd_rec_c* untouched = &db;
  EXPECT_EQ(db.find_fq_single(fq("{ex{conf{x}}}").c_str(), untouched), 0);  // names are exact
  EXPECT_EQ(db.find_fq_single(fq("{ex{X}}").c_str(), untouched), 0);
  EXPECT_EQ(db.find_fq_single(fq("{ex").c_str(), untouched), 0);
  EXPECT_EQ(db.find_fq_single("ex conf", untouched), 0);
  EXPECT_EQ(db.find_fq_single(nullptr, untouched), 0);
  EXPECT_EQ(untouched, &db);
}

TEST(CmdDb, DeleteOneRemovesTheFirstOfEqualSiblingsWithItsSubtree) {
  cmd_db_c db;
  ASSERT_EQ(db.add_fq_cmd(fq("{ex{conf{X{Y}}\n{X{Z}}}}").c_str()), 1);
  // The two X records: deleting one X takes the first, with its child Y.
  EXPECT_EQ(db.del_fq_single(fq("|ex|conf|X").c_str()), 1);
  EXPECT_EQ(leaves(db), (texts{"|ex|conf|X|Z"}));
  // Deleting the only child leaves its parent as a leaf.
  EXPECT_EQ(db.del_fq_single(fq("|ex|conf|X|Z").c_str()), 1);
  EXPECT_EQ(leaves(db), (texts{"|ex|conf|X"}));

  cli_test::clear_traces();
  EXPECT_EQ(db.del_fq_single(fq("|ex|conf|Y").c_str()), 0);  // missing: nothing changes
  EXPECT_EQ(db.del_fq_single(fq("").c_str()), 0);            // names no command
  EXPECT_EQ(db.del_fq_single(fq("|").c_str()), 0);
  EXPECT_EQ(db.del_fq_single(nullptr), 0);
  EXPECT_FALSE(cli_test::traced("lex: Invalid token type in del_fq_single "));
  EXPECT_EQ(db.del_fq_single(fq("{ex{conf{X}}}").c_str()), 0);  // not a single form
  EXPECT_TRUE(cli_test::traced("lex: Invalid token type in del_fq_single "));
  EXPECT_EQ(leaves(db), (texts{"|ex|conf|X"}));

  EXPECT_EQ(db.del_fq_single(fq("|ex").c_str()), 1);
  EXPECT_EQ(leaves(db), (texts{""}));
}

TEST(CmdDb, DeleteManyRemovesEveryCommandOfAMultiFormString) {
  cmd_db_c db;
  ASSERT_EQ(db.add_fq_cmd(fq("{ex{conf{a{b\nc}\nd\ne}}}").c_str()), 1);
  EXPECT_EQ(db.del_fq_cmd(fq("{ex{conf{a{c\nmissing}\ne}}}").c_str()), 2);
  EXPECT_EQ(leaves(db), (texts{"|ex|conf|a|b", "|ex|conf|d"}));
  EXPECT_EQ(db.del_fq_cmd(fq("|ex|conf|d").c_str()), 1);
  EXPECT_EQ(db.del_fq_cmd(fq("{ex").c_str()), 0);
  EXPECT_EQ(db.del_fq_cmd("ex"), 0);
  EXPECT_EQ(db.del_fq_cmd(nullptr), 0);
  EXPECT_EQ(leaves(db), (texts{"|ex|conf|a|b"}));
}

TEST(CmdRec, ChildrenByNameAndPointer) {
  cmd_rec_c rec;
  EXPECT_EQ(rec.is_leaf(), 1);
  cmd_rec_c* unnamed = rec.add_sub_cmd(nullptr);
  cmd_rec_c* a = rec.add_sub_cmd("a");
  ASSERT_NE(unnamed, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(rec.is_leaf(), 0);
  EXPECT_EQ(rec.find_sub_cmd("a"), a);
  EXPECT_EQ(rec.find_sub_cmd(""), unnamed);  // an unset name compares as ""
  EXPECT_EQ(rec.find_sub_cmd(nullptr), unnamed);
  EXPECT_EQ(rec.find_sub_cmd("A"), nullptr);

  cmd_rec_c stranger;
  EXPECT_EQ(rec.del_sub_cmd_rec(&stranger), 0);
  EXPECT_EQ(rec.del_sub_cmd_rec(nullptr), 0);
  a->add_sub_cmd("below a");
  EXPECT_EQ(rec.del_sub_cmd_rec(a), 1);
  EXPECT_EQ(rec.children.count(), 1u);
  EXPECT_EQ(rec.find_sub_cmd("a"), nullptr);
}

TEST(CmdRec, RecordThatCannotBeAllocatedIsLogged) {
  cmd_rec_c rec;
  cli_test::clear_log();
  cli_alloc_fault_arm(1, false);  // the record itself
  cmd_rec_c* child = rec.add_sub_cmd("x");
  cli_alloc_fault_disarm();
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(rec.children.count(), 0u);
  std::vector<std::string> log = cli_test::log_texts();
  ASSERT_EQ(log.size(), 1u);
  const std::string head = "<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_fq:";
  EXPECT_EQ(log[0].compare(0, head.size(), head), 0) << log[0];

  // Every later point fails too: adding refuses, and the tree keeps only whole records.
  cmd_db_c db;
  cli_alloc_fault_arm(1, true);
  EXPECT_EQ(db.add_fq_cmd(fq("{ex{conf{interface e1}}}").c_str()), 0);
  cli_alloc_fault_disarm();
  EXPECT_EQ(db.children.count(), 0u);
}

// ---- Deep and hostile input ----

TEST(CmdDb, DeepNestingOnTheCliThreadStack) {
  const int kDepth = 100000;
  struct {
    int added = -1, listed = -1, found = -1, deleted = -1, multi = -1;
    size_t single_length = 0, multi_length = 0;
  } r;
  cli_test::on_small_stack([&] {
    // {c{c{c ... }}}
    std::string s;
    for (int i = 0; i < kDepth; ++i) {
      s += kOpen;
      s += 'c';
    }
    s.append(kDepth, kClose);
    cmd_db_c* db = new (CLI_MALLOC_HEAP, CLI_MTRACK_CMDREC) cmd_db_c;
    r.added = db->add_fq_cmd(s.c_str());
    string_array_c out;
    r.listed = db->get_fq_single(out);
    if (out.count() == 1) r.single_length = strlen(out[0]);
    string_c text;
    r.multi = db->get_fq_multi(text);
    r.multi_length = text.length();
    cmd_rec_c* rec = nullptr;
    r.found = db->find_fq_single(s.c_str(), rec);
    r.deleted = db->del_fq_cmd(s.c_str());
    db->add_fq_cmd(s.c_str());
    delete db;  // destroys a chain of kDepth records
  });
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(r.listed, 1);
  EXPECT_EQ(r.single_length, 2u * kDepth);
  EXPECT_EQ(r.multi, 1);
  // Each record's line is at most 78 blanks, "c", " {" and a closing line.
  EXPECT_LT(r.multi_length, (size_t)kDepth * 2 * 82);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.deleted, 1);
}

TEST(CmdDb, HostileStringsNeitherCrashNorAddBelowNothing) {
  const std::vector<std::string> hostile = {
      fq("}}}}"), fq("{{{{"), fq("{}}{"), fq("{{}}}"), fq("{{a}}}b"), fq("{{{}a}b}c"), fq("{{}{}a}"),
      fq("||||{}"), fq("|{|}|"), fq("{\\\n}"), fq("{\\"), std::string("\x1e\xff\xfe\x1f"),
      fq("{" + std::string(10000, '\n') + "}"), fq("{a}" + std::string(3000, '}')),
      fq(std::string(3000, '{') + "x" + std::string(2999, '}')),
  };
  for (const std::string& s : hostile) {
    cmd_db_c db;
    db.add_fq_cmd(s.c_str());
    // Whatever went in hangs below the root.
    for (const std::string& leaf : leaves(db)) EXPECT_TRUE(leaf.empty() || leaf[0] == '|') << shown(s);
    cmd_rec_c* rec = nullptr;
    db.find_fq_single(s.c_str(), rec);
    db.del_fq_cmd(s.c_str());
    db.del_fq_single(s.c_str());
    string_array_c out;
    cli_fq_mult_to_single_array(s.c_str(), out);
    readable(db);
  }
}

// ---- Allocation failures ----

TEST(CmdDb, EveryFailedAllocationLeavesAWholeResultOrAFailure) {
  const std::string s = fq("{ex{conf{interface " + std::string(150, 'e') + "{shutdown\nmtu 9000}\nhostname h}}}");
  const texts want = {"|ex|conf|interface " + std::string(150, 'e') + "|shutdown",
                      "|ex|conf|interface " + std::string(150, 'e') + "|mtu 9000", "|ex|conf|hostname h"};
  cmd_db_c reference;
  ASSERT_EQ(reference.add_fq_cmd(s.c_str()), 1);
  const std::string want_text = readable(reference);
  for (unsigned n = 1;; ++n) {
    ASSERT_LT(n, 2000u);
    string_array_c out;
    out.add("kept");
    cmd_db_c db;
    string_c text("old");
    cli_alloc_fault_arm(n, false);
    int listed = cli_fq_mult_to_single_array(s.c_str(), out);
    int added = db.add_fq_cmd(s.c_str());
    int written = db.get_fq_multi(text);
    bool hit = cli_alloc_fault_seen() >= n;
    cli_alloc_fault_disarm();

    texts got = entries(out);
    if (listed) {
      EXPECT_EQ(listed, 4) << n;
      EXPECT_EQ(texts(got.begin() + 1, got.end()), want) << n;
    } else {
      EXPECT_EQ(got, (texts{"kept"})) << n;  // nothing half-appended
    }
    if (written && added) {
      EXPECT_EQ(std::string(text.c_str()), want_text) << n;
    } else if (!written) {
      EXPECT_STREQ(text.c_str(), "old") << n;
    }
    if (added) {
      EXPECT_EQ(leaves(db), want) << n;
    }
    if (!hit) {
      EXPECT_TRUE(listed && added && written);
      break;
    }
  }
}

}  // namespace
