// links: cli_shell
// The grammar loader: the model a good file gives, and the message (file, line, what) of every kind of
// mistake, with the grammar left as it was.
#include "tools/common/cli_grammar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/unit/support/process.h"
#include "tools/common/cli_builtin_grammar.h"

namespace {

// A grammar holding the server's own modes and commands.
class GrammarTest : public ::testing::Test {
 protected:
  // Every test begins from the server's grammar alone, because the framework builds a new fixture
  // for each one. The third argument is true only here; the component texts below pass false, and
  // for them a mode without a parent is an error. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(g_.load_text(CLI_BUILTIN_GRAMMAR_NAME, cli_builtin_grammar(), true, &error)) << error;
  }
  grammar_c g_;
};

const char kInterfaceGrammar[] = R"(component ifmgr
mode if parent configure prompt config-if
help <interface> "Interface name"

command ifmgr_interface
    modes configure
    syntax [no] interface <interface:ifrange>
    enters if
    help interface "Configure an interface"

command ifmgr_description
    modes if
    syntax { description <text:line> | no description }
    help description "Describe the interface"
    help <text> "Up to 80 characters"
)";

// Follows one file from text to model: the mode it adds, the forms of a command, and the three
// places a help text can come from.
TEST_F(GrammarTest, GoodFileGivesModesPathsFormsAndHelp) {
  std::string error;
  ASSERT_TRUE(g_.load_text("ifmgr.grammar", kInterfaceGrammar, false, &error)) << error;
  const grammar_mode_s* m = g_.mode("if");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->path, "/exec/configure/if");
  // The root counts as 1, so exec, configure, if gives 3, the number of parts in the path.
  EXPECT_EQ(m->depth, 3);
  EXPECT_EQ(m->prompt, "config-if");
  EXPECT_EQ(g_.root()->path, "/exec");

  std::vector<const grammar_command_s*> in_if = g_.commands_in("if");
  ASSERT_FALSE(in_if.empty());
  const grammar_command_s* desc = nullptr;
  for (const auto* c : in_if) {
    if (c->name == "ifmgr_description") desc = c;
  }
  // Must stop the test here: everything below reads through the pointer, which stays null when the
  // command is not offered in the mode.
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->component, "ifmgr");
  // The braces hold two alternatives and nothing is optional, so the one syntax line gives exactly
  // two forms, in the order written.
  ASSERT_EQ(desc->forms.size(), 2u);
  // The text of a form shows an argument by its label and the signature by its kind, so
  // <text:line> reads <text> in one and <line> in the other. Labels alone do not make two commands
  // different, as the last entry of kBroken shows.
  EXPECT_EQ(grammar_form_text(desc->forms[0]), "description <text>");
  EXPECT_EQ(grammar_form_signature(desc->forms[0]), "description <line>");
  EXPECT_EQ(grammar_form_text(desc->forms[1]), "no description");
  // Own help, the file's help, the server's help for "no".
  EXPECT_EQ(g_.help_for(*desc, "<text>"), "Up to 80 characters");
  // Neither the command nor its file explains "no", so this answer can only come from the grammar
  // loaded in SetUp.
  EXPECT_EQ(g_.help_for(*desc, "no"), "Negate a command or set its defaults");
  // Commands of every mode are in every mode.
  bool has_exit = false;
  // The flag is carried along in the expression, so a later command with another name cannot clear
  // it.
  for (const auto* c : in_if) has_exit = has_exit || c->name == "clis_exit";
  EXPECT_TRUE(has_exit);
}

// The group gives three choices (beta, gamma <n>, nothing) and delta two (present, absent), so
// there are 3 x 2 = 6 forms. An optional part is first taken and then left out, and the rightmost
// choice changes fastest.
TEST_F(GrammarTest, OptionalPartsAndAlternativesExpandIntoForms) {
  std::string error;
  ASSERT_TRUE(g_.load_text("x.grammar", R"(component x
command x_cmd
    modes exec
    syntax alpha [ { beta | gamma <n:integer:1-10> } ] [delta]
    help alpha "a"
    help beta "b"
    help gamma "g"
    help <n> "n"
    help delta "d"
)", false, &error)) << error;
  std::vector<std::string> forms;
  for (const auto& c : g_.commands()) {
    // The list also holds the server's own commands, whose forms must not get into the comparison.
    if (c->name != "x_cmd") continue;
    for (const auto& f : c->forms) forms.push_back(grammar_form_text(f));
    // Form 2 is "alpha gamma <n> delta", counted from 0, and its element 2 is <n>, which carries
    // the bounds 1-10 from the syntax line.
    EXPECT_EQ(c->forms[2].elements[2].lo, 1);
    EXPECT_EQ(c->forms[2].elements[2].hi, 10);
  }
  // The order is compared as well as the content. If x_cmd were not found, the list would be empty
  // and this would fail, so the loop above cannot pass without having checked anything.
  EXPECT_EQ(forms, (std::vector<std::string>{"alpha beta delta", "alpha beta", "alpha gamma <n> delta",
                                             "alpha gamma <n>", "alpha delta", "alpha"}));
}

// One faulty text and the single message it must give. The message starts with the line number,
// because the test puts the file name and a colon in front of it.
struct broken_case {
  // Names the case in a failure report; the test also recognises the NUL case by this exact text,
  // so the two must be changed together.
  const char* what;
  const char* text;
  const char* message;  // expected message after "bad.grammar:"
};

// A fault in one line is reported at that line, a fault of the command as a whole at its "command"
// line: a missing syntax is reported at 2, a bad bound at 4. Many texts also lack help, yet the
// syntax fault is the one reported. In '-1-5' the first minus is a sign, so the range is -1 to 5,
// too low for uinteger. Seven optional words give 2^7 = 128 forms, above the limit of 64.
const broken_case kBroken[] = {
    {"unknown statement", "component x\nfrobnicate 1\n", "2: unknown statement 'frobnicate' (component, mode, help, command)"},
    {"command before component", "command x_cmd\n", "1: command before any component statement"},
    {"attribute outside a command", "component x\n    modes exec\n", "2: indented line outside a command"},
    {"unknown attribute", "component x\ncommand c\n    mdoes exec\n",
     "3: unknown command attribute 'mdoes' (modes, syntax, enters, exits, ends, help)"},
    {"no syntax", "component x\ncommand c\n    modes exec\n", "2: command 'c' has no syntax"},
    {"no modes", "component x\ncommand c\n    syntax foo\n    help foo \"f\"\n", "2: command 'c' names no modes"},
    {"unknown kind", "component x\ncommand c\n    modes exec\n    syntax foo <n:intger>\n",
     "4: unknown argument kind 'intger' in '<n:intger>'"},
    {"bounds reversed", "component x\ncommand c\n    modes exec\n    syntax foo <n:integer:10-1>\n",
     "4: bounds '10-1' have the low end above the high end"},
    {"bounds too wide", "component x\ncommand c\n    modes exec\n    syntax foo <n:uinteger:-1-5>\n",
     "4: bounds '-1-5' exceed what kind 'uinteger' holds"},
    {"bounds on an address", "component x\ncommand c\n    modes exec\n    syntax foo <a:ipaddr:1-2>\n",
     "4: argument kind 'ipaddr' takes no bounds"},
    {"token without name", "component x\ncommand c\n    modes exec\n    syntax foo <a:token>\n",
     "4: a token argument names its token: <a:token:name>"},
    {"unclosed bracket", "component x\ncommand c\n    modes exec\n    syntax foo [bar\n", "4: unclosed '['"},
    {"stray bracket", "component x\ncommand c\n    modes exec\n    syntax foo ] bar\n", "4: unexpected ']'"},
    {"bar outside group", "component x\ncommand c\n    modes exec\n    syntax foo | bar\n",
     "4: '|' outside '[ ]' or '{ }'"},
    {"empty alternative", "component x\ncommand c\n    modes exec\n    syntax foo { bar | }\n", "4: empty alternative"},
    {"form starts with argument", "component x\ncommand c\n    modes exec\n    syntax [foo] <n:integer>\n",
     "4: a form begins with a keyword, not '<n>'"},
    {"everything optional", "component x\ncommand c\n    modes exec\n    syntax [foo]\n",
     "4: a form without any word (everything in it is optional)"},
    {"line not last", "component x\ncommand c\n    modes exec\n    syntax foo <t:line> bar\n",
     "4: a line argument (<t>) must be the last word"},
    {"bad keyword", "component x\ncommand c\n    modes exec\n    syntax foo b@r\n",
     "4: 'b@r' is not a keyword (letters, digits, '-', '_', '.')"},
    {"too many forms", "component x\ncommand c\n    modes exec\n    syntax a [b] [c] [d] [e] [f] [g] [h]\n",
     "4: more than 64 forms"},
    {"unclosed quote", "component x\nhelp foo \"text\n", "2: unclosed '\"'"},
    {"help for unused word",
     "component x\ncommand c\n    modes exec\n    syntax foo\n    help foo \"f\"\n    help bar \"b\"\n",
     "6: help for 'bar', which no syntax of command 'c' uses"},
    {"help twice", "component x\ncommand c\n    modes exec\n    syntax foo\n    help foo \"f\"\n    help foo \"g\"\n",
     "6: help for 'foo' given twice"},
    {"enters and exits", "component x\ncommand c\n    modes exec\n    syntax foo\n    enters configure\n    exits\n",
     "2: command 'c' both enters and leaves a mode"},
    {"root mode in a component file", "component x\nmode top prompt t\n",
     "2: mode 'top' has no parent (only the server's grammar declares the root)"},
    {"mode attribute without value", "component x\nmode m parent configure prompt\n",
     "2: mode attribute 'prompt' has no value"},
    {"unknown mode attribute", "component x\nmode m parent configure colour red\n",
     "2: unknown mode attribute 'colour' (parent, prompt, fq, help)"},
    {"mode twice in a file", "component x\nmode m parent configure\nmode m parent configure\n",
     "3: mode 'm' is declared twice (first at line 2)"},
    {"NUL byte", "component x\nhelp foo \"a\0b\"\n", "2: a NUL byte"},
    // Resolved against the grammar: these parse, and are refused when added.
    {"unknown parent", "component x\nmode m parent nowhere\n", "2: unknown parent mode 'nowhere'"},
    {"mode already declared", "component x\nmode configure parent exec\n",
     "2: mode 'configure' is already declared at <clis built-in>:5"},
    {"unknown mode of a command", "component x\ncommand c\n    modes nowhere\n    syntax foo\n    help foo \"f\"\n",
     "2: command 'c' names unknown mode 'nowhere'"},
    {"enters from a mode that is not the parent",
     "component x\nmode m parent configure\ncommand c\n    modes exec\n    syntax foo\n    enters m\n    help foo \"f\"\n",
     "3: command 'c' enters mode 'm', whose parent is 'configure', but is typed in 'exec'"},
    {"missing help", "component x\ncommand c\n    modes exec\n    syntax foo <n:integer>\n    help foo \"f\"\n",
     "2: no help text for '<n>' in command 'c'"},
    {"duplicate of a server command", "component x\ncommand c\n    modes configure\n    syntax show cli components\n"
     "    help cli \"c\"\n    help components \"c\"\n",
     "2: 'show cli components' is already command 'clis_show_cli_components' of <clis built-in>:29"},
    {"same kinds under other labels",
     "component x\ncommand c\n    modes exec\n    syntax foo <a:integer>\n    help foo \"f\"\n    help <a> \"a\"\n"
     "command d\n    modes exec\n    syntax foo <b:integer:1-5>\n    help foo \"f\"\n    help <b> \"b\"\n",
     "7: 'foo <b>' is already command 'c' of bad.grammar:2"},
};

// All cases run against the same grammar object, so anything a refused file left behind would
// disturb the next ones, many of which declare the same command "c" or mode "m".
TEST_F(GrammarTest, BrokenFilesAreRefusedWithFileLineAndWhat) {
  // Taken once before the loop, so every case is measured against the server's grammar and not
  // against the state after the case before.
  size_t modes = g_.modes().size(), commands = g_.commands().size();
  for (const broken_case& c : kBroken) {
    // The checks in the loop do not stop it; this adds the name of the case to each failure.
    SCOPED_TRACE(c.what);
    std::string text(c.text, c.text + strlen(c.text));
    // A table entry is a plain C string and ends at its first NUL, so this case is built again
    // with an explicit length: 12 bytes for the first line and 14 for the second up to its closing
    // quote.
    if (std::string(c.what) == "NUL byte") text = std::string("component x\nhelp foo \"a\0b\"\n", 26);
    std::string error;
    EXPECT_FALSE(g_.load_text("bad.grammar", text, false, &error));
    // The whole message is compared, not a part of it, so a change of wording in the loader has to
    // be made in the table too.
    EXPECT_EQ(error, std::string("bad.grammar:") + c.message);
    EXPECT_EQ(g_.modes().size(), modes);
    EXPECT_EQ(g_.commands().size(), commands);
  }
}

// Binary mode keeps the line ends as given. The stream closes when the function returns, so the
// content is on disk before a loader reads the directory.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Files may depend on each other whatever their names: "a" comes first by name but needs both the
// mode and the help for <name> from "b". Resolved one at a time in that order, it would be refused
// for an unknown mode.
TEST_F(GrammarTest, DirectoryLoadsFilesInAnyOrderAndRefusesOnlyTheBadOne) {
  cli_test::temp_dir dir;
  // "a" uses the mode and the help text that "b" declares; "c" is broken; "notes.txt" is not a grammar.
  write_file(dir.path() + "/a.grammar",
             "component vlan\ncommand vlan_name\n    modes vlan\n    syntax name <name:word>\n"
             "    help name \"Name the VLAN\"\n");
  write_file(dir.path() + "/b.grammar",
             "component vlan\nmode vlan parent configure\nhelp <name> \"A name\"\n"
             "command vlan_enter\n    modes configure\n    syntax vlan <id:mrange:1-4094>\n    enters vlan\n"
             "    help vlan \"VLAN\"\n    help <id> \"VLAN ids\"\n");
  // It names a mode that "b" does declare, so the missing syntax is its only mistake.
  write_file(dir.path() + "/c.grammar", "component vlan\ncommand broken\n    modes vlan\n");
  write_file(dir.path() + "/notes.txt", "not a grammar");
  std::vector<std::string> errors;
  // The result counts the files that were loaded, here "a" and "b". The broken file shows up only
  // in the errors, and the text file in neither.
  EXPECT_EQ(g_.load_directory(dir.path(), &errors), 2);
  ASSERT_EQ(errors.size(), 1u);
  // For a directory the message carries the full path of the file, where load_text uses the name
  // it is given.
  EXPECT_EQ(errors[0], dir.path() + "/c.grammar:2: command 'broken' has no syntax");
  ASSERT_NE(g_.mode("vlan"), nullptr);
  EXPECT_EQ(g_.mode("vlan")->path, "/exec/configure/vlan");
  bool named = false;
  // Finding the command in the mode proves that the reference from "a" to "b" was resolved.
  for (const auto* c : g_.commands_in("vlan")) named = named || c->name == "vlan_name";
  EXPECT_TRUE(named);
}

// A directory that cannot be opened gives -1, which a caller can tell from 0 files loaded, and the
// error has no line number.
TEST_F(GrammarTest, MissingDirectoryIsReported) {
  std::vector<std::string> errors;
  EXPECT_EQ(g_.load_directory("/nonexistent/grammar", &errors), -1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "/nonexistent/grammar: cannot open the grammar directory");
}

TEST_F(GrammarTest, DynamicRangesOverrideBoundsWithinTheKind) {
  // The element is filled in by hand, so the range rules are tested without a grammar file that
  // uses them.
  grammar_element_s e;
  e.keyword = false;
  e.type = ARG_INTEGER;
  e.lo = 1;
  e.hi = 100;
  e.dynamic = "queue-depth";
  int64_t lo, hi;
  // No range has been set under this name yet, so the element's own 1 to 100 apply.
  g_.bounds(e, &lo, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 100);
  // Refused because the low end 10 is above the high end 5.
  EXPECT_FALSE(g_.set_range("queue-depth", 2, 10, 5));
  // The range 1 to 5 is in order, so it is the second argument that is refused here: 1 fails where
  // 2 is accepted below.
  EXPECT_FALSE(g_.set_range("queue-depth", 1, 1, 5));
  // Too wide a range is accepted, not refused. The constant is a long long because 2^40 does not
  // fit an int.
  EXPECT_TRUE(g_.set_range("queue-depth", 2, -5, 1LL << 40));
  g_.bounds(e, &lo, &hi);
  // The low end falls below the element's own 1, so a dynamic range replaces the static bounds and
  // does not merely narrow them. The high end is cut from 2^40 to the largest value the integer
  // kind holds, 2147483647.
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, INT32_MAX);
}

TEST_F(GrammarTest, TokenItemsComeAndGo) {
  g_.add_token_item("vlan-names", "red", "the red one");
  g_.add_token_item("vlan-names", "blue", "");
  // Adding a name that is already there replaces its help text and makes no second item, so the
  // count stays at 2.
  g_.add_token_item("vlan-names", "red", "still red");
  ASSERT_EQ(g_.token_items("vlan-names").size(), 2u);
  EXPECT_EQ(g_.token_items("vlan-names").at("red"), "still red");
  g_.del_token_item("vlan-names", "red");
  // Deleting an item that was never added changes nothing: only "red" is gone and "blue" remains.
  g_.del_token_item("vlan-names", "green");
  EXPECT_EQ(g_.token_items("vlan-names").size(), 1u);
  g_.del_token("vlan-names");
  // Asking for a token that has been deleted gives an empty set and not an error.
  EXPECT_TRUE(g_.token_items("vlan-names").empty());
}

}  // namespace
