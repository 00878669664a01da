// The grammar loader: reads grammar files line by line into grammar_file_s, then accepts whole files into the
// model once every mode, parent and help text they refer to is known. Nothing of a refused file reaches the
// model.
// Directory entries with 64-bit inode numbers, which a 32-bit readdir cannot report otherwise.
#define _FILE_OFFSET_BITS 64

#include "tools/common/cli_grammar.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// ---- lexical helpers ----

struct word_s {
  // Holds the text after quotes and escapes are resolved, so it may be empty: "" in a file becomes
  // a word without characters.
  std::string text;
  // Tells a quoted text from a bare word with the same letters; parse_file uses it to refuse a
  // quoted text where a statement name belongs.
  bool quoted = false;
};

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be where
// char is signed.
bool is_name_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

// The first character must be a letter or digit, so "running-config" passes while "-x", ".x" and
// an empty text do not. Names of dynamic tokens and ranges go through the same check.
bool valid_keyword(const std::string& w) {
  if (w.empty() || !isalnum(static_cast<unsigned char>(w[0]))) return false;
  return std::all_of(w.begin(), w.end(), is_name_char);
}

// Stricter than a keyword: upper-case letters and dots are refused and a digit cannot come first,
// so "config-if" passes and "Exec" or "1x" does not.
bool valid_mode_name(const std::string& w) {
  if (w.empty() || !islower(static_cast<unsigned char>(w[0]))) return false;
  return std::all_of(w.begin(), w.end(), [](char c) {
    return islower(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// The shape of a C identifier: unlike mode names it has no '-', and it may hold upper-case letters
// or begin with '_'.
bool valid_callback_name(const std::string& w) {
  if (w.empty() || !(isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) return false;
  return std::all_of(w.begin(), w.end(), [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Keywords of a syntax are stored through this, but the words of help lines are kept as typed, so
// help for a keyword must be written in lower case to be found.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The line without its comment: '#' outside double quotes starts one. Trailing blanks go too.
std::string strip_comment(const std::string& line) {
  // The quote state follows the rules of split_words, so both agree on where a quoted text ends
  // and a '#' inside a help text is kept.
  bool quoted = false;
  size_t end = line.size();
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Steps over the escaped character, so that \" does not end the quoted text and expose a later
    // '#' as a comment.
    if (quoted && c == '\\' && i + 1 < line.size()) {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      end = i;
      break;
    }
  }
  while (end > 0 && isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  return line.substr(0, end);
}

// Splits a statement line into words; a text in double quotes is one word, with \" and \\ inside it.
bool split_words(const std::string& line, std::vector<word_s>* words, std::string* error) {
  // Words are appended to the list as they are read, so on failure the caller may find the words
  // before the bad one already in it.
  size_t i = 0;
  while (i < line.size()) {
    if (isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    word_s w;
    if (line[i] == '"') {
      w.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        // A backslash takes the next character literally whatever it is: \" gives a quote, and \n
        // gives the letter n, not a line break.
        if (c == '\\' && i < line.size()) {
          w.text += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          w.text += c;
        }
      }
      if (!closed) {
        *error = "unclosed '\"'";
        return false;
      }
      // A blank or the end of the line must follow the closing quote; otherwise "a"b would
      // silently become two words.
      if (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) {
        *error = "text right after a closing '\"'";
        return false;
      }
    } else {
      while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) {
        if (line[i] == '"') {
          *error = "'\"' inside a word";
          return false;
        }
        w.text += line[i++];
      }
    }
    // Pushed even when the text is empty, which is how an attribute such as prompt "" gets a
    // value.
    words->push_back(w);
  }
  return true;
}

// ---- syntax of a command form ----

using form_list = std::vector<std::vector<grammar_element_s>>;

// A recursive descent parser that expands the syntax while reading it: each level returns the
// complete list of forms its text stands for, so nothing optional or alternative is left in the
// result. "show [a|b]" becomes three forms: "show a", "show b" and "show". The cost is that groups
// multiply, which the form limit holds in check.
class syntax_parser_c {
 public:
  explicit syntax_parser_c(const std::string& text) : text_(text) {}

  // parse_sequence stops in front of '|', ']' and '}' without judging them, since inside a group
  // they belong to its caller. At the top there is no such caller, so whatever remains unread here
  // is an error.
  bool parse(form_list* forms, std::string* error) {
    if (!parse_sequence(forms)) {
      *error = error_;
      return false;
    }
    skip_blanks();
    if (pos_ < text_.size()) {
      char c = text_[pos_];
      *error = c == '|' ? "'|' outside '[ ]' or '{ }'" : std::string("unexpected '") + c + "'";
      return false;
    }
    return true;
  }

 private:
  void skip_blanks() {
    while (pos_ < text_.size() && isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Keeps the first message, which comes from the innermost place that failed, and returns false
  // so that callers can return the call itself.
  bool fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  // Appends each alternative to each form built so far. With "show" as the only form and the
  // alternatives "a", "b" and nothing, the result is "show a", "show b" and "show". The result is
  // built aside, so a failure leaves the old forms in place.
  bool product(form_list* forms, const form_list& alternatives) {
    form_list out;
    for (const auto& f : *forms) {
      for (const auto& a : alternatives) {
        // Checked before each addition, so the list cannot outgrow the limit even for a moment.
        // Without it, n optional groups in a row would give 2^n forms: 5 give 32, 20 give over a
        // million.
        if (out.size() >= CLI_GRAMMAR_MAX_FORMS) {
          return fail("more than " + std::to_string(CLI_GRAMMAR_MAX_FORMS) + " forms");
        }
        std::vector<grammar_element_s> joined = f;
        joined.insert(joined.end(), a.begin(), a.end());
        out.push_back(joined);
      }
    }
    *forms = out;
    return true;
  }

  // alternatives := sequence ('|' sequence)*
  bool parse_alternatives(form_list* out) {
    out->clear();
    for (;;) {
      form_list seq;
      if (!parse_sequence(&seq)) return false;
      for (const auto& s : seq) {
        // Alternatives add up where groups in sequence multiply, so this path needs a limit of its
        // own besides the one in product.
        if (out->size() >= CLI_GRAMMAR_MAX_FORMS) {
          return fail("more than " + std::to_string(CLI_GRAMMAR_MAX_FORMS) + " forms");
        }
        out->push_back(s);
      }
      skip_blanks();
      if (pos_ < text_.size() && text_[pos_] == '|') {
        ++pos_;
        // After a '|' another sequence has to follow, and parse_sequence refuses an empty one, so
        // "[a|]" is an error rather than an optional "a".
        continue;
      }
      return true;
    }
  }

  // sequence := item*; an empty sequence is refused where it stands for an alternative.
  bool parse_sequence(form_list* out) {
    *out = form_list(1);
    // The list starts with one empty form, not with none: product would turn an empty list into an
    // empty list whatever is appended. This flag then tells whether any item was read.
    bool any = false;
    for (;;) {
      skip_blanks();
      if (pos_ >= text_.size()) break;
      char c = text_[pos_];
      // The character stays unread; the caller consumes it and checks that it is the one it
      // expects.
      if (c == '|' || c == ']' || c == '}') break;
      any = true;
      if (c == '[' || c == '{') {
        char close = c == '[' ? ']' : '}';
        ++pos_;
        form_list inner;
        if (!parse_alternatives(&inner)) return false;
        skip_blanks();
        // A wrong closer counts as a missing one: "[a}" is reported as an unclosed '['.
        if (pos_ >= text_.size() || text_[pos_] != close) {
          return fail(std::string("unclosed '") + c + "'");
        }
        ++pos_;
        // An optional group is a choice with one more alternative, the empty one. It comes last,
        // so the forms with the group present precede the one without it.
        if (c == '[') inner.push_back({});
        if (!product(out, inner)) return false;
      } else if (c == '<') {
        grammar_element_s e;
        if (!parse_argument(&e)) return false;
        if (!product(out, form_list{{e}})) return false;
      } else {
        size_t start = pos_;
        // A keyword also ends at a syntax character, so "show[detail]" reads like "show [detail]".
        while (pos_ < text_.size() && !isspace(static_cast<unsigned char>(text_[pos_])) &&
               std::string("[]{}|<>").find(text_[pos_]) == std::string::npos) {
          ++pos_;
        }
        std::string w = text_.substr(start, pos_ - start);
        // Also catches a stray '>': the loop above then stops at once, the word is empty and the
        // check fails, so the parser cannot stand still on a character it does not consume.
        if (!valid_keyword(w)) return fail("'" + w + "' is not a keyword (letters, digits, '-', '_', '.')");
        grammar_element_s e;
        e.word = lower(w);
        if (!product(out, form_list{{e}})) return false;
      }
    }
    // Refuses "[]", "{}" and the missing side of "{a|}", as well as a syntax text without any
    // item.
    if (!any) return fail("empty alternative");
    return true;
  }

  // <label:kind> or <label:kind:bounds>, bounds being lo-hi or @range; a token names its token instead.
  bool parse_argument(grammar_element_s* e) {
    // The argument runs to the first '>', and the position moves past it before the content is
    // checked.
    size_t close = text_.find('>', pos_);
    if (close == std::string::npos) return fail("unclosed '<'");
    std::string inside = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    std::vector<std::string> parts;
    std::stringstream ss(inside);
    std::string part;
    while (std::getline(ss, part, ':')) parts.push_back(part);
    // getline yields no last field when the text ends in ':', so it is added here. "<n:integer:>"
    // then has three parts and fails as empty bounds instead of passing as an argument without
    // bounds.
    if (!inside.empty() && inside.back() == ':') parts.push_back("");
    if (parts.size() < 2 || parts.size() > 3) {
      return fail("argument '<" + inside + ">' is not <label:kind> or <label:kind:bounds>");
    }
    const std::string& label = parts[0];
    if (label.empty() || !std::all_of(label.begin(), label.end(), is_name_char)) {
      return fail("argument label '" + label + "' is not a name (letters, digits, '-', '_', '.')");
    }
    const arg_type_info_s* info = arg_type_by_name(parts[1]);
    if (!info) return fail("unknown argument kind '" + parts[1] + "' in '<" + inside + ">'");
    e->keyword = false;
    // The angle brackets stay in the word. They keep labels apart from keywords, which cannot
    // contain them, and let a help line address the argument as <label>.
    e->word = "<" + label + ">";
    e->type = info->type;
    // The widest bounds of the kind are the default; they stay in force for an argument without
    // bounds and for one with a dynamic range.
    e->lo = info->min;
    e->hi = info->max;
    // For a token the third part is the token's name, not bounds, and it is required: nothing else
    // says which items are valid.
    if (info->type == ARG_TOKEN) {
      if (parts.size() != 3 || parts[2].empty() || !valid_keyword(parts[2])) {
        return fail("a token argument names its token: <" + label + ":token:name>");
      }
      e->dynamic = parts[2];
      return true;
    }
    if (parts.size() == 2) return true;
    const std::string& bounds = parts[2];
    if (!info->bounded) return fail("argument kind '" + parts[1] + "' takes no bounds");
    // Only the name is stored. The range is looked up when bounds() is called, so it may be set or
    // changed after the grammar is loaded.
    if (!bounds.empty() && bounds[0] == '@') {
      std::string name = bounds.substr(1);
      if (!valid_keyword(name)) return fail("dynamic range name '" + name + "' is not a name");
      e->dynamic = name;
      return true;
    }
    // The search starts at the second character so that the sign of a negative low end is not
    // taken for the separator: "-5-10" splits into "-5" and "10", and "-10--1" into "-10" and
    // "-1".
    size_t dash = bounds.find('-', 1);
    int64_t lo, hi;
    if (dash == std::string::npos || !arg_parse_bound(bounds.substr(0, dash), &lo) ||
        !arg_parse_bound(bounds.substr(dash + 1), &hi)) {
      return fail("bounds '" + bounds + "' are not lo-hi or @range");
    }
    if (lo > hi) return fail("bounds '" + bounds + "' have the low end above the high end");
    // Equal ends are allowed, but bounds may only narrow the kind. Wider ones are refused here
    // rather than cut down.
    if (lo < info->min || hi > info->max) {
      return fail("bounds '" + bounds + "' exceed what kind '" + parts[1] + "' holds");
    }
    e->lo = lo;
    e->hi = hi;
    return true;
  }

  // A reference, not a copy: the string given to the constructor must outlive the parser, so a
  // temporary must not be passed.
  const std::string& text_;
  // Index of the next unread character; it only moves forward, as the grammar needs no
  // backtracking.
  size_t pos_ = 0;
  std::string error_;
};

std::string where(const std::string& file, int line) { return file + ":" + std::to_string(line); }

// Words a command's forms use, keywords and labels.
std::set<std::string> words_of(const grammar_command_s& c) {
  // A set, so a word used in several forms is looked up once, and checks that walk it report the
  // first problem in sorted order.
  std::set<std::string> words;
  for (const auto& f : c.forms) {
    for (const auto& e : f.elements) words.insert(e.word);
  }
  return words;
}

// Accepts what can occur as a word of a form: a keyword, or a label in angle brackets. The size
// test refuses "<>", whose label would be empty.
bool valid_help_word(const std::string& w) {
  if (w.size() > 2 && w.front() == '<' && w.back() == '>') {
    std::string label = w.substr(1, w.size() - 2);
    return std::all_of(label.begin(), label.end(), is_name_char);
  }
  return valid_keyword(w);
}

// Checks of a command block that need nothing outside it; empty when it is sound.
std::string finish_command(const grammar_command_s& c, const std::map<std::string, int>& help_lines,
                           int* line) {
  *line = c.line;
  // The line was preset to that of the command statement; only the help check below moves it to a
  // more exact place.
  if (c.forms.empty()) return "command '" + c.name + "' has no syntax";
  if (c.modes.empty() && !c.all_modes) return "command '" + c.name + "' names no modes";
  if (!c.enters.empty() && (c.exits || c.ends)) return "command '" + c.name + "' both enters and leaves a mode";
  if (c.exits && c.ends) return "command '" + c.name + "' both exits and ends";
  // Entering is allowed only from the parent of the entered mode, and check_file tests that
  // against the modes named here; with '*' there would be none to test.
  if (!c.enters.empty() && c.all_modes) {
    return "command '" + c.name + "' enters a mode, so it names the mode it is typed in (not '*')";
  }
  // Signatures ignore labels and bounds, so two forms that differ only in those count as the same.
  // Optional groups can also collide: "show [x] [x]" yields "show x" twice and is refused.
  std::set<std::string> seen;
  for (const auto& f : c.forms) {
    std::string sig = grammar_form_signature(f);
    if (!seen.insert(sig).second) return "command '" + c.name + "' has the form '" + grammar_form_text(f) + "' twice";
  }
  std::set<std::string> words = words_of(c);
  // Help for an unused word is an error, which brings a misspelt or renamed word to light.
  // File-level help is not held to this, as it serves many commands.
  for (const auto& h : c.help) {
    if (!words.count(h.first)) {
      auto it = help_lines.find(h.first);
      if (it != help_lines.end()) *line = it->second;
      return "help for '" + h.first + "', which no syntax of command '" + c.name + "' uses";
    }
  }
  return "";
}

}  // namespace

// ---- forms ----

std::string grammar_form_signature(const grammar_form_s& form) {
  // Two forms with equal signatures are treated as the same command line. "vlan <a:integer:1-10>"
  // and "vlan <b:integer:20-30>" both give "vlan <integer>" and so conflict in one mode, although
  // their bounds do not overlap. Tokens keep their name, so arguments of different tokens do not
  // conflict.
  std::string sig;
  for (const auto& e : form.elements) {
    if (!sig.empty()) sig += " ";
    if (e.keyword) {
      sig += e.word;
    } else if (e.type == ARG_TOKEN) {
      sig += "<token:" + e.dynamic + ">";
    } else {
      sig += std::string("<") + arg_type_info(e.type)->name + ">";
    }
  }
  return sig;
}

// For messages only: labels are shown instead of kinds, so two forms with the same signature can
// have different texts.
std::string grammar_form_text(const grammar_form_s& form) {
  std::string text;
  for (const auto& e : form.elements) {
    if (!text.empty()) text += " ";
    text += e.word;
  }
  return text;
}

// ---- parsing a file ----

bool grammar_c::parse_file(const std::string& name, const std::string& text, bool allow_root, grammar_file_s* out,
                           std::string* error) {
  *out = grammar_file_s();
  out->name = name;
  std::string component;
  // Points into out->commands, whose elements move when the vector grows. It is therefore reset by
  // close_command before another command is added.
  grammar_command_s* cur = nullptr;
  // Line numbers of the open command's help lines, kept so that finish_command can cite the line
  // of an unused help word.
  std::map<std::string, int> cur_help_lines;
  bool cur_has_modes = false;
  int line_no = 0;

  auto fail = [&](int line, const std::string& what) {
    *error = where(name, line) + ": " + what;
    return false;
  };
  // Runs the checks that need the whole block, such as a missing syntax, and resets the
  // per-command state even when they fail. Without an open command it does nothing and succeeds.
  auto close_command = [&]() {
    if (!cur) return true;
    int line;
    std::string why = finish_command(*cur, cur_help_lines, &line);
    cur = nullptr;
    cur_help_lines.clear();
    cur_has_modes = false;
    return why.empty() ? true : fail(line, why);
  };

  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    ++line_no;
    if (raw.find('\0') != std::string::npos) return fail(line_no, "a NUL byte");
    // Lets files with CRLF line ends load; getline removes only the line feed.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = strip_comment(raw);
    // Blank lines and lines with only a comment are skipped before the indentation is looked at,
    // so they may stand inside a command block without ending it. From here on the line has at
    // least one word, which makes words[0] valid.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // Indentation alone decides what a line is: with a leading blank it belongs to the open
    // command, without one it is a statement. "help" exists as both.
    bool indented = isspace(static_cast<unsigned char>(line[0]));
    std::vector<word_s> words;
    std::string why;
    if (!split_words(line, &words, &why)) return fail(line_no, why);
    const std::string& key = words[0].text;

    if (!indented) {
      // Any unindented statement ends the open command, so its errors are reported before those of
      // the new line.
      if (!close_command()) return false;
      if (words[0].quoted) return fail(line_no, "a statement begins with a word, not a quoted text");
      if (key == "component") {
        if (words.size() != 2) return fail(line_no, "component takes one name");
        // Either shape of name will do, so a component may be called "my-comp" or "My_comp". The
        // name holds for the commands that follow, until the next component statement.
        if (!valid_callback_name(words[1].text) && !valid_mode_name(words[1].text)) {
          return fail(line_no, "component name '" + words[1].text + "' is not a name");
        }
        component = words[1].text;
      } else if (key == "mode") {
        if (words.size() < 2) return fail(line_no, "mode takes a name");
        grammar_mode_s m;
        m.name = words[1].text;
        m.file = name;
        m.line = line_no;
        if (!valid_mode_name(m.name)) return fail(line_no, "mode name '" + m.name + "' is not a lower-case name");
        std::set<std::string> given;
        // Attributes come in pairs of name and value in any order, hence the step of two; an odd
        // word at the end is a name without a value.
        for (size_t i = 2; i < words.size(); i += 2) {
          const std::string& k = words[i].text;
          if (i + 1 >= words.size()) return fail(line_no, "mode attribute '" + k + "' has no value");
          if (!given.insert(k).second) return fail(line_no, "mode attribute '" + k + "' given twice");
          const std::string& v = words[i + 1].text;
          if (k == "parent") {
            if (!valid_mode_name(v)) return fail(line_no, "parent '" + v + "' is not a mode name");
            m.parent = v;
          } else if (k == "prompt") {
            m.prompt = v;
          } else if (k == "fq") {
            if (v.empty()) return fail(line_no, "fq element is empty");
            m.fq = v;
          } else if (k == "help") {
            m.help = v;
          } else {
            return fail(line_no, "unknown mode attribute '" + k + "' (parent, prompt, fq, help)");
          }
        }
        // With allow_root unset, a file cannot bring its own root, so its modes must hang below
        // ones that are already known or come with other files.
        if (m.parent.empty() && !allow_root) {
          return fail(line_no, "mode '" + m.name + "' has no parent (only the server's grammar declares the root)");
        }
        // A mode "vlan" without a prompt gets "config-vlan". The test is on whether the attribute
        // was given, not on its text, so an explicit empty prompt is kept. A root without a prompt
        // gets none.
        if (!given.count("prompt") && !m.parent.empty()) m.prompt = "config-" + m.name;
        // Duplicates within the file are refused here; check_file compares only with modes
        // accepted earlier and relies on this.
        for (const auto& other : out->modes) {
          if (other.name == m.name) {
            return fail(line_no, "mode '" + m.name + "' is declared twice (first at line " +
                                     std::to_string(other.line) + ")");
          }
        }
        out->modes.push_back(m);
      } else if (key == "help") {
        if (words.size() != 3) return fail(line_no, "help takes a word and a text: help <word> \"text\"");
        if (!valid_help_word(words[1].text)) return fail(line_no, "'" + words[1].text + "' is not a word or <label>");
        if (out->help.count(words[1].text)) return fail(line_no, "help for '" + words[1].text + "' given twice");
        out->help[words[1].text] = words[2].text;
        out->help_lines[words[1].text] = line_no;
      } else if (key == "command") {
        if (words.size() != 2) return fail(line_no, "command takes one callback name");
        if (component.empty()) return fail(line_no, "command before any component statement");
        if (!valid_callback_name(words[1].text)) {
          return fail(line_no, "callback name '" + words[1].text + "' is not an identifier");
        }
        // The vector may move its elements here, which is harmless because no command is open at
        // this point.
        out->commands.emplace_back();
        cur = &out->commands.back();
        cur->name = words[1].text;
        cur->component = component;
        cur->file = name;
        cur->line = line_no;
      } else {
        return fail(line_no, "unknown statement '" + key + "' (component, mode, help, command)");
      }
      continue;
    }

    // An attribute line of the open command.
    if (!cur) return fail(line_no, "indented line outside a command");
    if (key == "modes") {
      if (cur_has_modes) return fail(line_no, "modes given twice");
      cur_has_modes = true;
      if (words.size() < 2) return fail(line_no, "modes takes at least one mode name, or *");
      for (size_t i = 1; i < words.size(); ++i) {
        const std::string& v = words[i].text;
        if (v == "*") {
          // '*' next to mode names is refused in either order, since the word count is checked
          // wherever the '*' stands.
          if (words.size() != 2) return fail(line_no, "* stands alone: every mode");
          cur->all_modes = true;
        } else if (!valid_mode_name(v)) {
          return fail(line_no, "'" + v + "' is not a mode name");
        } else if (std::find(cur->modes.begin(), cur->modes.end(), v) != cur->modes.end()) {
          return fail(line_no, "mode '" + v + "' named twice");
        } else {
          cur->modes.push_back(v);
        }
      }
    } else if (key == "syntax") {
      size_t at = line.find("syntax") + 6;
      // The syntax parser gets the raw rest of the line, not the split words, because brackets,
      // bars and arguments need no blanks around them.
      std::string body = line.substr(at);
      form_list forms;
      syntax_parser_c parser(body);
      if (body.find_first_not_of(" \t") == std::string::npos) return fail(line_no, "syntax is empty");
      if (!parser.parse(&forms, &why)) return fail(line_no, why);
      for (auto& elements : forms) {
        // "syntax [a]" expands to "a" and to nothing; the empty form would be a command without
        // words. It also protects the call of front() below.
        if (elements.empty()) return fail(line_no, "a form without any word (everything in it is optional)");
        if (!elements.front().keyword) return fail(line_no, "a form begins with a keyword, not '" + elements.front().word + "'");
        // Looks at all words but the last. A line argument takes the rest of what is typed, so a
        // word after it could never be matched.
        for (size_t i = 0; i + 1 < elements.size(); ++i) {
          if (!elements[i].keyword && elements[i].type == ARG_LINE) {
            return fail(line_no, "a line argument (" + elements[i].word + ") must be the last word");
          }
        }
        // The parser limits the forms of one syntax line; this limits the sum over all syntax
        // lines of the command.
        if (cur->forms.size() >= CLI_GRAMMAR_MAX_FORMS) {
          return fail(line_no, "more than " + std::to_string(CLI_GRAMMAR_MAX_FORMS) + " forms");
        }
        cur->forms.push_back(grammar_form_s{elements});
      }
    } else if (key == "enters") {
      if (words.size() != 2 || !valid_mode_name(words[1].text)) return fail(line_no, "enters takes one mode name");
      if (!cur->enters.empty()) return fail(line_no, "enters given twice");
      cur->enters = words[1].text;
    } else if (key == "exits" || key == "ends") {
      if (words.size() != 1) return fail(line_no, key + " takes no value");
      (key == "exits" ? cur->exits : cur->ends) = true;
    } else if (key == "help") {
      if (words.size() != 3) return fail(line_no, "help takes a word and a text: help <word> \"text\"");
      if (!valid_help_word(words[1].text)) return fail(line_no, "'" + words[1].text + "' is not a word or <label>");
      if (cur->help.count(words[1].text)) return fail(line_no, "help for '" + words[1].text + "' given twice");
      cur->help[words[1].text] = words[2].text;
      cur_help_lines[words[1].text] = line_no;
    } else {
      return fail(line_no, "unknown command attribute '" + key + "' (modes, syntax, enters, exits, ends, help)");
    }
  }
  // The last command has no statement after it to close it, so its checks run here.
  return close_command();
}

// ---- accepting files ----

grammar_c::grammar_c() {}

// The pointer is to an object owned by modes_ through a unique_ptr, so it stays valid when more
// modes are accepted and the vector grows.
const grammar_mode_s* grammar_c::mode(const std::string& name) const {
  for (const auto& m : modes_) {
    if (m->name == name) return m.get();
  }
  return nullptr;
}

// Null until a file with a root mode has been accepted; check_file refuses a second root, so the
// first match is the only one.
const grammar_mode_s* grammar_c::root() const {
  for (const auto& m : modes_) {
    if (m->parent.empty()) return m.get();
  }
  return nullptr;
}

// Commands come in the order in which their files were accepted, with those of all modes among
// them.
std::vector<const grammar_command_s*> grammar_c::commands_in(const std::string& mode) const {
  std::vector<const grammar_command_s*> out;
  for (const auto& c : commands_) {
    if (c->all_modes || std::find(c->modes.begin(), c->modes.end(), mode) != c->modes.end()) out.push_back(c.get());
  }
  return out;
}

// The nearest text wins: the command's own, then that of its file, then the one shared by all
// files. An empty result means that none of the three has the word, which check_file rules out for
// words of accepted commands.
std::string grammar_c::help_for(const grammar_command_s& command, const std::string& word) const {
  auto own = command.help.find(word);
  if (own != command.help.end()) return own->second;
  auto file = file_help_.find(command.file);
  if (file != file_help_.end()) {
    auto it = file->second.find(word);
    if (it != file->second.end()) return it->second;
  }
  auto global = global_help_.find(word);
  return global != global_help_.end() ? global->second : std::string();
}

// Returns the first problem found, or an empty string when the file can be accepted. It changes
// nothing, so add_files can ask again about the same file after others have been accepted.
std::string grammar_c::check_file(const grammar_file_s& file) const {
  // Modes: unique, with known parents, and no cycles among the file's own.
  std::map<std::string, const grammar_mode_s*> known;
  for (const auto& m : modes_) known[m->name] = m.get();
  bool has_root = root() != nullptr;
  for (const auto& m : file.modes) {
    if (known.count(m.name)) {
      const grammar_mode_s* other = known[m.name];
      return where(file.name, m.line) + ": mode '" + m.name + "' is already declared at " +
             where(other->file, other->line);
    }
    if (m.parent.empty()) {
      // The flag is also set by the file's own modes, so two roots within one file are refused as
      // well.
      if (has_root) return where(file.name, m.line) + ": a second root mode '" + m.name + "'";
      has_root = true;
    }
  }
  // Accepted modes together with the file's own, so modes may be declared in any order and
  // commands may name either sort.
  std::map<std::string, const grammar_mode_s*> all = known;
  for (const auto& m : file.modes) all[m.name] = &m;
  for (const auto& m : file.modes) {
    const grammar_mode_s* at = &m;
    // Walks up to the root. Among n modes such a walk takes at most n - 1 steps, so exceeding n
    // proves a cycle: with a below b and b below a it would otherwise never end.
    for (size_t steps = 0; !at->parent.empty(); ++steps) {
      auto it = all.find(at->parent);
      if (it == all.end()) return where(file.name, m.line) + ": unknown parent mode '" + at->parent + "'";
      if (steps > all.size()) return where(file.name, m.line) + ": mode '" + m.name + "' is its own ancestor";
      at = it->second;
    }
  }

  // Commands: modes known, entering only from the parent, help complete, no duplicate forms in a mode.
  std::map<std::string, const grammar_command_s*> taken;  // "mode\tsignature" -> command
  // Keys look like "exec\tshow cli components", with "*" in place of the mode for commands of all
  // modes. The commands of this file are added one by one below, so they are also checked against
  // each other.
  for (const auto& c : commands_) {
    for (const auto& f : c->forms) {
      std::string sig = grammar_form_signature(f);
      if (c->all_modes) {
        taken["*\t" + sig] = c.get();
      } else {
        for (const auto& m : c->modes) taken[m + "\t" + sig] = c.get();
      }
    }
  }
  for (const auto& c : file.commands) {
    std::string at = where(file.name, c.line) + ": ";
    for (const auto& m : c.modes) {
      if (!all.count(m)) return at + "command '" + c.name + "' names unknown mode '" + m + "'";
    }
    if (!c.enters.empty()) {
      auto it = all.find(c.enters);
      if (it == all.end()) return at + "command '" + c.name + "' enters unknown mode '" + c.enters + "'";
      // In the built-in grammar "configure" has the parent "exec", so clis_configure may name only
      // "exec" as the mode it is typed in.
      for (const auto& m : c.modes) {
        if (m != it->second->parent) {
          return at + "command '" + c.name + "' enters mode '" + c.enters + "', whose parent is '" +
                 it->second->parent + "', but is typed in '" + m + "'";
        }
      }
    }
    // The same three sources that help_for consults. The shared one holds only texts of accepted
    // files, so a file that relies on another's help has to wait for it.
    for (const auto& w : words_of(c)) {
      bool found = c.help.count(w) || file.help.count(w) || global_help_.count(w);
      if (!found) return at + "no help text for '" + w + "' in command '" + c.name + "'";
    }
    for (const auto& f : c.forms) {
      std::string sig = grammar_form_signature(f);
      const grammar_command_s* other = nullptr;
      // A plain lookup would not do: "show x" in all modes conflicts with "show x" in any single
      // mode, and the reverse. So every entry with the same signature is examined for a common
      // mode.
      for (const auto& t : taken) {
        size_t tab = t.first.find('\t');
        if (t.first.compare(tab + 1, std::string::npos, sig) != 0) continue;
        std::string m = t.first.substr(0, tab);
        // A command of every mode meets every other command of the same form.
        if (c.all_modes || m == "*" || std::find(c.modes.begin(), c.modes.end(), m) != c.modes.end()) {
          other = t.second;
          break;
        }
      }
      if (other) {
        return at + "'" + grammar_form_text(f) + "' is already command '" + other->name + "' of " +
               where(other->file, other->line);
      }
    }
    // Recorded only after the conflict check, so that a command does not collide with itself;
    // repeated forms within one command were refused by finish_command.
    for (const auto& f : c.forms) {
      std::string sig = grammar_form_signature(f);
      if (c.all_modes) {
        taken["*\t" + sig] = &c;
      } else {
        for (const auto& m : c.modes) taken[m + "\t" + sig] = &c;
      }
    }
  }
  return "";
}

// To be called only when check_file has just returned an empty string for this file: nothing is
// verified again here, and the commands are moved out of it.
void grammar_c::accept(grammar_file_s& file) {
  // Modes in an order where every parent comes first.
  std::vector<grammar_mode_s> pending = file.modes;
  // Each pass places at least one mode, because check_file has shown that all parents exist and
  // that there is no cycle. With a missing parent this loop would not end.
  while (!pending.empty()) {
    for (auto it = pending.begin(); it != pending.end();) {
      const grammar_mode_s* parent = it->parent.empty() ? nullptr : mode(it->parent);
      if (!it->parent.empty() && !parent) {
        ++it;
        continue;
      }
      auto m = std::make_unique<grammar_mode_s>(*it);
      // Built from the parent's finished path, which is why the parent must be stored first:
      // "exec" gets "/exec" and depth 1, "configure" below it "/exec/configure" and depth 2.
      m->path = (parent ? parent->path : std::string()) + "/" + m->name;
      m->depth = parent ? parent->depth + 1 : 1;
      modes_.push_back(std::move(m));
      it = pending.erase(it);
    }
  }
  for (auto& c : file.commands) commands_.push_back(std::make_unique<grammar_command_s>(std::move(c)));
  // Keyed by the same file name that each command carries, which is how help_for finds the text
  // again.
  file_help_[file.name] = file.help;
  // emplace leaves an existing entry alone, so for a word explained by several files the file
  // accepted first provides the shared text.
  for (const auto& h : file.help) global_help_.emplace(h.first, h.second);
}

// Files may depend on each other in any order. If the first needs a mode of the second, pass one
// accepts only the second and pass two the first. Passes go on until one accepts nothing, so two
// files that each need the other are both refused.
int grammar_c::add_files(std::vector<grammar_file_s> files, std::vector<std::string>* errors) {
  int accepted = 0;
  bool progress = true;
  while (progress && !files.empty()) {
    progress = false;
    for (auto it = files.begin(); it != files.end();) {
      if (check_file(*it).empty()) {
        accept(*it);
        ++accepted;
        progress = true;
        it = files.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Errors are collected only now, since a file refused in an early pass may have been accepted
  // later. Each message describes the problem that remains against the final model.
  for (const auto& f : files) errors->push_back(check_file(f));
  return accepted;
}

bool grammar_c::load_text(const std::string& name, const std::string& text, bool allow_root, std::string* error) {
  grammar_file_s file;
  if (!parse_file(name, text, allow_root, &file, error)) return false;
  std::vector<std::string> errors;
  std::vector<grammar_file_s> files;
  files.push_back(std::move(file));
  // With a single file in the list the count is 1 or 0, so anything else than 1 means that it was
  // refused.
  if (add_files(std::move(files), &errors) == 1) return true;
  *error = errors.empty() ? name + ": refused" : errors.front();
  return false;
}

// Returns the number of files accepted, or -1 when the directory itself cannot be opened or read.
// A bad file only adds a message and does not stop the others. The root must have been loaded
// before, as files from here may not declare one.
int grammar_c::load_directory(const std::string& dir, std::vector<std::string>* errors) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    errors->push_back(dir + ": cannot open the grammar directory");
    return -1;
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // leaves errno unchanged at the end, so errno must be cleared before each call.
    errno = 0;
    struct dirent* e = readdir(d);
    if (!e) {
      if (errno != 0) {
        // The message is made before closedir, which may change errno.
        errors->push_back(dir + ": cannot read the grammar directory: " + strerror(errno));
        closedir(d);
        return -1;
      }
      break;
    }
    std::string n = e->d_name;
    // sizeof counts the terminating NUL, hence the minus one. The size test below also skips a
    // file whose name is nothing but the suffix.
    size_t sl = sizeof(CLI_GRAMMAR_SUFFIX) - 1;
    if (n.size() > sl && n.compare(n.size() - sl, sl, CLI_GRAMMAR_SUFFIX) == 0) names.push_back(n);
  }
  closedir(d);
  // readdir gives no particular order. Sorting makes the outcome repeatable where order counts:
  // which of two conflicting files is accepted and whose shared help text wins.
  std::sort(names.begin(), names.end());
  std::vector<grammar_file_s> files;
  for (const auto& n : names) {
    std::string path = dir + "/" + n;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      errors->push_back(path + ": cannot read the file");
      continue;
    }
    std::stringstream ss;
    // An empty file gives an empty text, which parses as a file without statements and counts as
    // accepted.
    ss << in.rdbuf();
    grammar_file_s file;
    std::string error;
    // The full path serves as the file's name, so messages cite it with the line number.
    if (!parse_file(path, ss.str(), false, &file, &error)) {
      errors->push_back(error);
      continue;
    }
    files.push_back(std::move(file));
  }
  return add_files(std::move(files), errors);
}

// ---- run-time parts ----

void grammar_c::add_token_item(const std::string& token, const std::string& item, const std::string& help) {
  // Creates the token on first use; adding an item again replaces its help text.
  tokens_[token][item] = help;
}

void grammar_c::del_token_item(const std::string& token, const std::string& item) {
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return;
  it->second.erase(item);
  // A token without items is dropped, so a token is in the map only while it has at least one.
  // Unknown tokens and items are ignored.
  if (it->second.empty()) tokens_.erase(it);
}

void grammar_c::del_token(const std::string& token) { tokens_.erase(token); }

// An unknown token yields a shared empty map, so the reference can be used without a check.
// Otherwise it points into tokens_ and is no longer valid once the token is removed, be it by
// del_token or with its last item.
const std::map<std::string, std::string>& grammar_c::token_items(const std::string& token) const {
  static const std::map<std::string, std::string> kNone;
  auto it = tokens_.find(token);
  return it == tokens_.end() ? kNone : it->second;
}

bool grammar_c::set_range(const std::string& name, int type, int64_t lo, int64_t hi) {
  // The type is a TLV type code, not an arg_type_t: 2 integer, 9 uinteger, 15 longlong, 20 hex.
  // Other codes are refused, as is a low end above the high end; a range of a single value is
  // fine.
  if ((type != 2 && type != 9 && type != 15 && type != 20) || lo > hi) return false;
  // Setting a name again replaces its range, and the next call of bounds() sees the new one.
  ranges_[name] = grammar_range_s{type, lo, hi};
  return true;
}

void grammar_c::bounds(const grammar_element_s& element, int64_t* lo, int64_t* hi) const {
  *lo = element.lo;
  *hi = element.hi;
  // For a token the dynamic name refers to its items and not to a range, so a range of the same
  // name must not be applied.
  if (element.dynamic.empty() || element.type == ARG_TOKEN) return;
  auto it = ranges_.find(element.dynamic);
  // Until the range is set, the argument keeps the widest bounds of its kind. A range that is set
  // is cut to those bounds, since it may have been given for a wider type than the argument's.
  if (it == ranges_.end()) return;
  *lo = std::max(it->second.lo, arg_type_info(element.type)->min);
  *hi = std::min(it->second.hi, arg_type_info(element.type)->max);
}
