// The command parser of the CLI server: a line typed in a mode, read against the grammar (cli_grammar.h), gives
// the command to run and its arguments as the TLV items the component's getters read; or the error and the byte
// at which the line went wrong, for the caret text; or, for the shell's '?' and TAB, what may come next.
//
// Reading a line. The line is cut into words at blanks; a text in double quotes is one word, and a word that
// ends in ',' goes on with the next one (so "Ethernet1/1-4, Ethernet2/1" is one interface list). A '|' outside
// quotes ends the command; what follows it is the output modifier, of which there is one: "xml" (or an
// abbreviation of it), asking for XML output. The words are then matched against every form of every command
// of the mode, all forms in step, word by word. At each word the best kind of match wins and the forms that
// match less well drop out:
//     a keyword typed in full  >  a dynamic token item typed in full  >  an abbreviation (of a keyword or an
//     item)  >  an argument (the more specific kind first: a number before an address before an interface
//     name before an interface list before a word before the rest of the line)
// Two different words that the same abbreviation starts make the line ambiguous at that word. A word that no
// form takes is invalid there (or out of range, when it is a number of the right kind outside the bounds).
// When the words run out before a form is complete, the line is incomplete.
//
// Every keyword of the command becomes an item of TLV_TYPE_KEYWORD labelled with the full keyword; a dynamic
// token item a TLV_TYPE_STRING labelled with the argument's label; every other argument an item of its kind's
// type (cli_arg_value.h) labelled "<label>", with the word as typed as the item's text. Items are in line order.
#ifndef TOOLS_COMMON_CLI_PARSER_H
#define TOOLS_COMMON_CLI_PARSER_H

#include <stddef.h>

#include <string>
#include <vector>

#include "tools/common/cli_grammar.h"

// Result codes of a parse (the library's error codes).
#define CLI_PARSE_OK 0
#define CLI_PARSE_OUT_OF_RANGE (-17)  // "Token out of range"
#define CLI_PARSE_INCOMPLETE (-19)    // "Incomplete command"
#define CLI_PARSE_INVALID (-20)       // "Invalid command"
#define CLI_PARSE_AMBIGUOUS (-28)     // "Ambiguous command"

// Output formats of "_CLI_OUTPUT_FORMAT_FIELD".
#define CLI_OUTPUT_TEXT 1
#define CLI_OUTPUT_XML 2

// One argument item of a parsed command.
struct parsed_item_s {
  std::string label;        // the full keyword, or "<label>"
  unsigned short type = 0;  // TLV type code
  std::string value;        // the value's bytes
  std::string typed;        // the word as typed ("" for keywords)
};

struct parse_result_s {
  int code = CLI_PARSE_OK;
  // Byte of the line at which the word that went wrong begins; npos when the line ended too early.
  size_t error_pos = std::string::npos;
  // The parser's own error text for the caret form ("% Ambiguous command"); empty: the generic one.
  std::string error_text;
  const grammar_command_s* command = nullptr;  // null with code 0: the line holds no command
  const grammar_form_s* form = nullptr;
  std::vector<parsed_item_s> items;
  std::string canonical;  // the command with every word in full and as the device writes it
  bool negated = false;   // the form begins with "no"
  int output_format = CLI_OUTPUT_TEXT;
};

// One line of '?' help: a word that may come next (a keyword, a dynamic item, "<label>" of an argument, or
// "<cr>" when the command may end here) and its help text.
struct help_entry_s {
  std::string word;
  std::string help;
};

class parser_c {
 public:
  // Reads against `grammar`, which must outlive the parser; dynamic items and ranges are read at every call.
  explicit parser_c(const grammar_c& grammar) : grammar_(grammar) {}

  // Parses `line` as typed in `mode` (a mode name).
  parse_result_s parse(const std::string& mode, const std::string& line) const;

  // '?' typed at the end of `line`: when the line ends in a blank (or is empty), every word that may come
  // next; otherwise every word that may complete the last one. The entries are sorted: keywords and items by
  // name, then arguments, then "<cr>". The result carries the error when the words before fail to parse (the
  // entries are then empty).
  parse_result_s help(const std::string& mode, const std::string& line, std::vector<help_entry_s>* entries) const;

  // TAB at the end of `line`: the keywords and dynamic items that may complete its last word (or, after a
  // blank, that may come next), sorted and without repeats; `word_start` receives the byte where that word
  // begins. Arguments are not offered: they have no fixed text.
  void complete(const std::string& mode, const std::string& line, size_t* word_start,
                std::vector<std::string>* words) const;

 private:
  const grammar_c& grammar_;
};

#endif
