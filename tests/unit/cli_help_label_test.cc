// Help labels: merging of duplicates, display order, copies, allocation failures and the user@host provider.
#include "cli_common/cli_help_label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/support/capture.h"

namespace {

// True when the label list's own out-of-memory message, or its array's, was logged.
bool label_out_of_memory_logged() {
  // Searches for the start of the message up to the colon, so what follows it may vary. Two
  // sources are accepted because one add can run out of memory in the label itself or in the array
  // that holds it.
  const std::vector<std::string> log = cli_test::log_texts();
  return std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_help_label:") != std::string::npos ||
           line.find("WARN_OUT_OF_MEMORY>> Out of memory cli_array:") != std::string::npos;
  });
}

// One label as the tests compare it.
struct shown {
  // The texts are copied, so a comparison is by content and stays valid when the list changes.
  std::string name;
  std::string help;
  bool operator==(const shown& o) const { return name == o.name && help == o.help; }
};

// The test framework prints with this when two lists differ; without it a failure would show raw
// bytes.
std::ostream& operator<<(std::ostream& os, const shown& s) { return os << "{" << s.name << ", " << s.help << "}"; }

std::vector<shown> shown_labels(help_label_ptrs_c& labels) {
  std::vector<shown> out;
  // Building a std::string needs a pointer that is not null; this relies on c_str() giving "" for
  // a null text, which the tests below check.
  for (unsigned i = 0; i < labels.count(); ++i) out.push_back({labels[i]->name.c_str(), labels[i]->help.c_str()});
  return out;
}

std::vector<std::string> names(help_label_ptrs_c& labels) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < labels.count(); ++i) out.push_back(labels[i]->name.c_str());
  return out;
}

// The help text comes before the name in the constructor, as it does in add(). Lists further down
// show the pair the other way round, name first.
TEST(HelpLabel, ConstructorsCopyTextsAndNumbers) {
  char help[] = "help";
  help_label_c a(help, "NAME", 7, 1, nullptr, 3);
  help[0] = 'X';  // the label holds its own copy
  EXPECT_STREQ(a.help.c_str(), "help");
  EXPECT_STREQ(a.name.c_str(), "NAME");
  EXPECT_TRUE(a.extra_text.is_null());  // null stays null
  EXPECT_EQ(a.attr, 7u);
  EXPECT_EQ(a.sortable, 1u);
  EXPECT_EQ(a.static_role, 3u);

  help_label_c b(&a);
  EXPECT_STREQ(b.help.c_str(), "help");
  // Compares the addresses, not the texts: the copy must own its buffer, or the two labels would
  // share one.
  EXPECT_NE(b.help.str(), a.help.str());
  EXPECT_FALSE(b.extra_text.is_null());  // null becomes ""
  EXPECT_STREQ(b.extra_text.c_str(), "");
  EXPECT_EQ(b.attr, 7u);
  EXPECT_EQ(b.static_role, 3u);

  // The cast selects the constructor that takes a pointer. A null source gives an empty label with
  // no role bits.
  help_label_c none(static_cast<const help_label_c*>(nullptr));
  EXPECT_STREQ(none.name.c_str(), "");
  EXPECT_EQ(none.static_role, 0u);
}

// A label is identified by help and name together, and adding it again only ORs in the role bits:
// 2 | 4 = 6.
TEST(HelpLabelPtrs, SameNameAndHelpMergeRoleBits) {
  help_label_ptrs_c labels;
  ASSERT_EQ(labels.add("AND operator", "&&", 0, 1, nullptr, 2, nullptr), 1);
  ASSERT_EQ(labels.add("AND operator", "&&", 0, 1, nullptr, 4, nullptr), 1);
  ASSERT_EQ(labels.count(), 1u);
  EXPECT_EQ(labels[0]->static_role, 6u);

  // A different name or help is a different label; null counts as "" on both sides.
  labels.add("AND operator", "and", 0, 1, nullptr, 1, nullptr);
  labels.add("Conjunction", "&&", 0, 1, nullptr, 1, nullptr);
  labels.add(nullptr, nullptr, 0, 1, nullptr, 1, nullptr);
  labels.add("", "", 0, 1, nullptr, 8, nullptr);
  // The six calls leave four labels: the first two merged, and so did the null pair and the empty
  // pair, giving 1 | 8 = 9 for the last.
  ASSERT_EQ(labels.count(), 4u);
  EXPECT_EQ(labels[3]->static_role, 9u);
  EXPECT_STREQ(labels[3]->help.c_str(), "");
}

// The text as passed is compared with the text as stored, whose first letter has been made a
// capital. "start a group" therefore never equals the stored "Start a group", and the second call
// adds another label.
TEST(HelpLabelPtrs, HelpIsCapitalisedSoOnlyCapitalisedHelpMerges) {
  help_label_ptrs_c labels;
  labels.add("start a group", "(", 0, 1, nullptr, 2, nullptr);
  labels.add("start a group", "(", 0, 1, nullptr, 2, nullptr);
  EXPECT_EQ(shown_labels(labels), (std::vector<shown>{{"(", "Start a group"}, {"(", "Start a group"}}));

  // With a suffix the stored text is longer than the help as passed, so it never merges either.
  help_label_ptrs_c suffixed;
  suffixed.add("Interface", "WORD", 0, 1, nullptr, 2, " name");
  suffixed.add("Interface", "WORD", 0, 1, nullptr, 2, " name");
  EXPECT_EQ(shown_labels(suffixed), (std::vector<shown>{{"WORD", "Interface name"}, {"WORD", "Interface name"}}));

  // The suffix is copied as text, never read as a format.
  help_label_ptrs_c percent;
  percent.add("%s%n", "X", 0, 1, nullptr, 2, "%d");
  EXPECT_STREQ(percent[0]->help.c_str(), "%s%n%d");
}

// The role given replaces that of the source and is then merged into the target: 8 | 2 = 10,
// without the 1 the source label had.
TEST(HelpLabelPtrs, AddAndSetStaticRoleCopiesEveryLabelWithTheNewRole) {
  help_label_ptrs_c from;
  from.add("AND operator", "&&", 0, 1, "extra", 1, nullptr);
  from.add("Close grouping", ")", 3, 0, nullptr, 1, nullptr);

  help_label_ptrs_c to;
  to.add("AND operator", "&&", 0, 1, nullptr, 8, nullptr);
  ASSERT_EQ(to.add_and_set_static_role(from, 2), 1);
  ASSERT_EQ(to.count(), 2u);
  EXPECT_EQ(to[0]->static_role, 10u);  // merged into the label that was there
  EXPECT_STREQ(to[1]->name.c_str(), ")");
  EXPECT_EQ(to[1]->attr, 3u);
  EXPECT_EQ(to[1]->sortable, 0u);
  EXPECT_EQ(to[1]->static_role, 2u);
  EXPECT_STREQ(to[1]->extra_text.c_str(), "");  // a null extra text arrives as ""

  // Adding a list to itself only merges roles.
  ASSERT_EQ(to.add_and_set_static_role(to, 16), 1);
  ASSERT_EQ(to.count(), 2u);
  EXPECT_EQ(to[0]->static_role, 26u);
  EXPECT_EQ(to[1]->static_role, 18u);
}

TEST(HelpLabelPtrs, SortPutsSortableByNameThenTheOthersInAddedOrder) {
  struct sort_case {
    std::vector<std::pair<const char*, unsigned>> added;  // name, sortable
    std::vector<std::string> sorted;
  };
  // With n1, z, n2, a, n3 added, the sortable a and z move to the front and the n labels keep
  // their order behind them. The accented letter starts with byte 0xc3, which would come before
  // "Z" if bytes were compared as signed.
  const sort_case cases[] = {
      {{{"WORD", 1}, {"&&", 1}, {"(", 1}}, {"&&", "(", "WORD"}},
      {{{"last", 0}, {"b", 1}, {"a", 1}}, {"a", "b", "last"}},
      {{{"n1", 0}, {"z", 1}, {"n2", 0}, {"a", 1}, {"n3", 0}}, {"a", "z", "n1", "n2", "n3"}},
      {{{"n1", 0}, {"n2", 0}}, {"n1", "n2"}},
      {{{"Z", 1}, {"a", 1}, {"\xc3\xa9", 1}}, {"Z", "a", "\xc3\xa9"}},  // bytes, unsigned
      {{{"only", 0}}, {"only"}},
      {{}, {}},
  };
  for (const sort_case& c : cases) {
    help_label_ptrs_c labels;
    // The help is the same for all, so the labels of a case stay apart by name alone.
    for (const auto& a : c.added) labels.add("Help", a.first, 0, a.second, nullptr, 2, nullptr);
    labels.sort();
    EXPECT_EQ(names(labels), c.sorted);
  }
}

TEST(HelpLabelCmp, ComparesNamesBytewiseWithNullAsEmpty) {
  help_label_c a(nullptr, "a", 0, 1, nullptr, 0);
  help_label_c b(nullptr, "b", 0, 1, nullptr, 0);
  help_label_c unnamed(nullptr, nullptr, 0, 1, nullptr, 0);
  help_label_c empty(nullptr, "", 0, 1, nullptr, 0);
  // The comparison takes pointers to pointers, as a sort over an array of label pointers passes
  // them, so each label needs a pointer variable whose address can be taken.
  const help_label_c* pa = &a;
  const help_label_c* pb = &b;
  const help_label_c* pu = &unnamed;
  const help_label_c* pe = &empty;
  EXPECT_LT(help_label_cmp(&pa, &pb), 0);
  EXPECT_GT(help_label_cmp(&pb, &pa), 0);
  EXPECT_EQ(help_label_cmp(&pa, &pa), 0);
  EXPECT_EQ(help_label_cmp(&pu, &pe), 0);
  EXPECT_LT(help_label_cmp(&pu, &pa), 0);
}

TEST(HelpLabelPtrs, AllocationFailureLeavesTheListAsItWas) {
  help_label_ptrs_c labels;
  labels.add("First", "1", 0, 1, nullptr, 2, nullptr);
  // Fail each allocation point of one add in turn: the list either gains the whole label or nothing.
  cli_alloc_fault_arm(0, false);
  labels.add("Second", "2", 0, 1, "x", 2, nullptr);
  // The add just before ran with fault number 0, which failed nothing and only counted the
  // allocation points. That number is the limit of the loop below.
  const unsigned points = cli_alloc_fault_seen();
  cli_alloc_fault_disarm();
  ASSERT_GT(points, 0u);
  // Removes the label of the counting run, so that each try starts with one label.
  labels.del(1);
  for (unsigned n = 1; n <= points; ++n) {
    cli_test::clear_log();
    cli_alloc_fault_arm(n, false);
    const int rc = labels.add("Second", "2", 0, 1, "x", 2, nullptr);
    // Disarmed before the checks, because they allocate too and could otherwise meet the fault
    // themselves.
    cli_alloc_fault_disarm();
    if (rc == 0) {
      EXPECT_EQ(labels.count(), 1u) << "failing point " << n;
      EXPECT_TRUE(label_out_of_memory_logged()) << "failing point " << n;
    } else {
      // A successful add is accepted as well, provided the label is complete. The count must be
      // certain before labels[1] is read, hence the assertion that stops the test.
      ASSERT_EQ(labels.count(), 2u) << "failing point " << n;
      EXPECT_STREQ(labels[1]->name.c_str(), "2");
      EXPECT_STREQ(labels[1]->extra_text.c_str(), "x");
      labels.del(1);
    }
  }
  // The label that was there first has come through every failed try unchanged.
  EXPECT_STREQ(labels[0]->help.c_str(), "First");
}

TEST(UserAtHost, OffersWhatTheTextMayStillBecome) {
  struct help_case {
    const char* text;
    std::vector<shown> labels;
  };
  const shown ip{"A.B.C.D", "IP address"};
  const shown at{"@", "At sign"};
  const shown user_or_host{"WORD", "Username@Hostname or Hostname"};
  const shown user{"WORD", "Username"};
  const shown host{"WORD", "Hostname"};
  // The text after the last "@" is judged as a host, and without an "@" the whole text may still
  // be a user or a host. The underscore in "john_doe" rules out a host name, so only a user is
  // left; "-bad" and "bad host" can become neither host nor address, so nothing is offered.
  const help_case cases[] = {
      {nullptr, {ip, user_or_host}},
      {"", {ip, user_or_host}},
      {"admin", {at, user_or_host}},
      {"10.1", {at, ip, user_or_host}},  // an address so far, and a host name while letters may follow
      {"10.1.2.3", {at, ip, user_or_host}},
      {"john_doe", {at, user}},
      {"admin@", {ip, host}},
      {"@", {ip, host}},
      {"admin@10.0", {ip, host}},
      {"admin@host.example", {host}},
      {"admin@-bad", {}},
      {"admin@bad host", {}},
      {"a@b@c", {host}},     // the last "@" separates
      {"a@b@", {ip, host}},
  };
  for (const help_case& c : cases) {
    help_label_ptrs_c labels;
    user_at_host_c::get_help(c.text, labels);
    // The order of the labels counts too. A null text is printed as a word because streaming a
    // null char pointer is undefined.
    EXPECT_EQ(shown_labels(labels), c.labels) << (c.text != nullptr ? c.text : "(null)");
    for (unsigned i = 0; i < labels.count(); ++i) {
      EXPECT_EQ(labels[i]->attr, 0u);
      EXPECT_EQ(labels[i]->sortable, 1u);
      EXPECT_EQ(labels[i]->static_role, 2u);
    }
  }
}

}  // namespace
