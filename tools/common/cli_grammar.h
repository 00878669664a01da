// The command grammar of the CLI server: the modes, the commands each component ships in its grammar file, the
// help texts, and the run-time parts that components change through the server (dynamic token items and
// dynamic ranges). docs/grammar.md describes the file format; this is its loader and the model the parser
// (cli_parser.h) reads.
//
// Loading is all or nothing per file: a file with a mistake is refused whole, with "file:line: what is wrong",
// and the rest of the grammar stays as it was. Files may use modes and help texts that other files declare,
// whatever their order: a directory is loaded by accepting, pass after pass, every file whose references are
// all known, until no more can be accepted; what remains is refused with its first unresolved reference.
//
// Invariants of an accepted grammar: mode names are unique, every mode but the one root ("exec") has a parent,
// and a mode's path is its parent's path, "/" and its name ("/exec/configure/if"); every command form begins
// with a keyword, every word of it has a help text, and no two commands accept the same sequence of words and
// argument kinds in one mode; a command that enters a mode is typed only in that mode's parent.
#ifndef TOOLS_COMMON_CLI_GRAMMAR_H
#define TOOLS_COMMON_CLI_GRAMMAR_H

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/cli_arg_value.h"

// Setting that names the grammar directory, and its default.
#define CLI_GRAMMAR_DIR_SETTING "CLI_GRAMMAR_DIR"
// Grammar files of a directory end in this.
#define CLI_GRAMMAR_SUFFIX ".grammar"
// Most forms one command may expand to (optional parts and alternatives multiply).
#define CLI_GRAMMAR_MAX_FORMS 64

// One word of a command form: a keyword, or an argument of a kind.
struct grammar_element_s {
  bool keyword = true;
  std::string word;        // keyword in lower case, or the argument's label with its brackets ("<vlan-id>")
  arg_type_t type = ARG_WORD;
  int64_t lo = 0, hi = 0;  // bounds of a bounded kind
  std::string dynamic;     // a numeric kind's dynamic range name, or the token of ARG_TOKEN; empty: none
};

// One linear form of a command, with optional parts and alternatives expanded.
struct grammar_form_s {
  std::vector<grammar_element_s> elements;
};

struct grammar_mode_s {
  std::string name;     // "if"
  std::string parent;   // "configure"; empty for the root
  std::string path;     // "/exec/configure/if"
  std::string prompt;   // the part of the prompt in parentheses ("config-if"); empty: none
  std::string fq;       // the mode's element in fq strings when a built-in enters it ("conf"); empty: the
                        // canonical text of the command that entered it
  std::string help;
  std::string file;
  int line = 0;
  int depth = 0;        // number of '/' in the path
};

struct grammar_command_s {
  std::string name;       // callback name, the "_CLI_COMMAND_FIELD" of the command message
  std::string component;  // the component that registered the callback
  std::vector<std::string> modes;  // where it is typed; empty together with all_modes
  bool all_modes = false;
  std::vector<grammar_form_s> forms;
  std::string enters;     // mode entered on success (not for a form that begins with "no")
  bool exits = false;     // leaves the current mode on success
  bool ends = false;      // returns to the root mode on success
  std::map<std::string, std::string> help;  // word or "<label>" -> help text
  std::string file;
  int line = 0;
};

// One parsed file before it is accepted.
struct grammar_file_s {
  std::string name;  // as shown in messages
  std::vector<grammar_mode_s> modes;
  std::vector<grammar_command_s> commands;
  std::map<std::string, std::string> help;       // file-wide help texts
  std::map<std::string, int> help_lines;
};

// A bounded dynamic range as a component set it.
struct grammar_range_s {
  int type = 0;  // TLV type code of the bounds: 2, 9, 15 or 20
  int64_t lo = 0, hi = 0;
};

class grammar_c {
 public:
  grammar_c();
  grammar_c(const grammar_c&) = delete;
  grammar_c& operator=(const grammar_c&) = delete;

  // Reads `text` as the grammar file `name` into `out`. `allow_root`: the file may declare the root mode (the
  // server's own grammar). True, or false with "name:line: what" in `error`.
  static bool parse_file(const std::string& name, const std::string& text, bool allow_root, grammar_file_s* out,
                         std::string* error);

  // Accepts what it can of `files` (see the top of this file). Returns the number of files accepted; each
  // refused file adds one "name:line: what" to `errors`.
  int add_files(std::vector<grammar_file_s> files, std::vector<std::string>* errors);
  // parse_file, then add_files of that one file. True when it was accepted.
  bool load_text(const std::string& name, const std::string& text, bool allow_root, std::string* error);
  // Every "*.grammar" file of `dir`, in name order; a file that cannot be read or parsed is refused with its
  // message. Returns the number of files accepted; -1 when the directory cannot be opened (a message in
  // `errors`).
  int load_directory(const std::string& dir, std::vector<std::string>* errors);

  // The mode called `name`, or null.
  const grammar_mode_s* mode(const std::string& name) const;
  // The root mode, or null before the server's grammar is loaded.
  const grammar_mode_s* root() const;
  // Every mode, in the order they were accepted.
  const std::vector<std::unique_ptr<grammar_mode_s>>& modes() const { return modes_; }
  // The commands typed in `mode` (those of every mode included), in the order they were accepted.
  std::vector<const grammar_command_s*> commands_in(const std::string& mode) const;
  // Every accepted command.
  const std::vector<std::unique_ptr<grammar_command_s>>& commands() const { return commands_; }
  // The help text of `word` for `command`: its own, its file's, then a file-wide one of any accepted file.
  std::string help_for(const grammar_command_s& command, const std::string& word) const;

  // Dynamic token items. Adding an item that is there replaces its help text; removing one that is not
  // there does nothing.
  void add_token_item(const std::string& token, const std::string& item, const std::string& help);
  void del_token_item(const std::string& token, const std::string& item);
  void del_token(const std::string& token);
  // The items of `token` and their help texts, in name order (empty for an unknown token).
  const std::map<std::string, std::string>& token_items(const std::string& token) const;

  // Dynamic ranges. False (nothing changed) when `type` is not 2, 9, 15 or 20, or lo > hi.
  bool set_range(const std::string& name, int type, int64_t lo, int64_t hi);
  // The bounds of an argument: the dynamic range it names when a component set it, else its own bounds.
  void bounds(const grammar_element_s& element, int64_t* lo, int64_t* hi) const;

 private:
  // Why `file` cannot be accepted now (empty: it can), against the accepted grammar and the file itself.
  std::string check_file(const grammar_file_s& file) const;
  void accept(grammar_file_s& file);

  // Accepted model.
  std::vector<std::unique_ptr<grammar_mode_s>> modes_;
  std::vector<std::unique_ptr<grammar_command_s>> commands_;
  std::map<std::string, std::map<std::string, std::string>> file_help_;  // file -> word -> text
  std::map<std::string, std::string> global_help_;                       // word -> first file-wide text

  // Run-time parts.
  std::map<std::string, std::map<std::string, std::string>> tokens_;
  std::map<std::string, grammar_range_s> ranges_;
};

// The signature of a form for duplicate checks and messages: keywords as they are, arguments as
// "<kind>" ("<token:name>" for tokens), separated by blanks.
std::string grammar_form_signature(const grammar_form_s& form);
// The form as a user would read it: keywords and labels separated by blanks.
std::string grammar_form_text(const grammar_form_s& form);

#endif
