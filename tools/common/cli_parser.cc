// The command parser: words of a line matched against all forms of a mode in step (see cli_parser.h for the
// ranking), with the candidates that survive each word carried to the next.
#include "tools/common/cli_parser.h"

#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>

#include "cli_common/cli_tlv.h"

namespace {

// Scores of a word against a form's element (0: no match).
const int kExactKeyword = 600;
const int kExactItem = 500;
const int kAbbreviation = 400;
// The specificity added must keep the sum below kAbbreviation: a keyword or token item, even
// abbreviated, outranks an argument, and help() recognises an argument by a score from kArgument
// up to, but not including, kAbbreviation.
const int kArgument = 100;  // plus the kind's specificity
const int kLineGoesOn = 1;  // a word inside a line argument already begun

// A word with its byte span in the line, `end` exclusive. After a list is joined, `text` is
// shorter than the span, since the blanks between its parts are dropped.
struct token_s {
  std::string text;
  size_t begin = 0;
  size_t end = 0;
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The byte of the '|' that ends the command part (outside double quotes), or npos.
size_t find_pipe(const std::string& line) {
  // No escape character exists: each double quote flips the state. An unclosed quote therefore
  // hides a later '|', and tokenize then reports the quote.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '|' && !quoted) return i;
  }
  return std::string::npos;
}

// Words of line[0, end). A quote runs to the next quote; an unclosed one makes `bad_quote` its byte.
std::vector<token_s> tokenize(const std::string& line, size_t end, size_t* bad_quote) {
  std::vector<token_s> tokens;
  *bad_quote = std::string::npos;
  size_t i = 0;
  while (i < end) {
    if (isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    token_s t;
    t.begin = i;
    while (i < end && !isspace(static_cast<unsigned char>(line[i]))) {
      if (line[i] == '"') {
        size_t close = line.find('"', i + 1);
        // A closing quote beyond `end` does not count. The unfinished word is still added to the
        // result, so callers must look at `bad_quote` before they use the tokens.
        if (close == std::string::npos || close >= end) {
          *bad_quote = i;
          i = end;
          break;
        }
        i = close + 1;
      } else {
        ++i;
      }
    }
    t.end = i;
    t.text = line.substr(t.begin, t.end - t.begin);
    // A list goes on after a comma and a blank.
    if (!tokens.empty() && !tokens.back().text.empty() && tokens.back().text.back() == ',') {
      // "1, 3" becomes the single word "1,3" that begins at the '1'. Only a comma at the end of
      // the previous word joins; "1 ,3" stays two words.
      tokens.back().text += t.text;
      tokens.back().end = t.end;
    } else {
      tokens.push_back(t);
    }
  }
  return tokens;
}

std::string trim_right(const std::string& s) {
  size_t end = s.size();
  while (end > 0 && isspace(static_cast<unsigned char>(s[end - 1]))) --end;
  return s.substr(0, end);
}

std::string bounds_text(const grammar_element_s& e, int64_t lo, int64_t hi) {
  if (e.type == ARG_HEX) {
    char buf[64];
    snprintf(buf, sizeof buf, "0x%llx-0x%llx", static_cast<unsigned long long>(lo),
             static_cast<unsigned long long>(hi));
    return buf;
  }
  return std::to_string(lo) + "-" + std::to_string(hi);
}

// One form being matched.
struct candidate_s {
  const grammar_command_s* command = nullptr;
  const grammar_form_s* form = nullptr;
  size_t pos = 0;        // next element
  // Once set, the candidate accepts any further word and counts as complete.
  bool in_line = false;  // a line argument took the rest
  std::vector<parsed_item_s> items;
  std::vector<std::string> words;  // canonical words
};

// How a word matched one candidate's next element.
struct match_s {
  int score = 0;
  // Set with a score of 0: the word had the right shape but broke the bounds. It matters only when
  // no other candidate takes the word.
  bool out_of_range = false;
  std::string range;            // bounds text for the message
  // Compared between candidates to tell a real ambiguity from several forms that share the same
  // word. A leading \x01 marks an abbreviation that fits several items of one token.
  std::string word;             // the completed keyword or item (abbreviations)
  parsed_item_s item;
  std::string canonical;
};

// The set of surviving candidates, or the first error. When run() fails it empties `live`, so
// `code` must be checked before the candidates are read.
struct state_s {
  std::vector<candidate_s> live;
  int code = CLI_PARSE_OK;
  size_t error_pos = std::string::npos;
  std::string error_text;
};

// Carries all candidate forms through the line one word at a time, without backtracking. It keeps
// references to the grammar and the line, so both must outlive it, and candidates point into the
// grammar's commands.
class matcher_c {
 public:
  matcher_c(const grammar_c& grammar, const std::string& line, size_t command_end)
      : grammar_(grammar), line_(line), command_end_(command_end) {}

  // Every form of the commands of `mode`, at its start.
  void start(const std::string& mode, state_s* s) const {
    // Candidates keep the order of acceptance, then of the forms in a command. parse() relies on
    // it, since it takes the first complete one.
    for (const grammar_command_s* c : grammar_.commands_in(mode)) {
      for (const grammar_form_s& f : c->forms) {
        candidate_s cand;
        cand.command = c;
        cand.form = &f;
        s->live.push_back(cand);
      }
    }
  }

  // Rates one word against the candidate's next element without changing the candidate; a score of
  // 0 means no match. help() also calls it to test a half-typed word.
  match_s match(const candidate_s& c, const token_s& t) const {
    match_s m;
    // The item stored at the argument's first word already holds the whole rest of the line, so
    // later words only keep the candidate alive and add nothing.
    if (c.in_line) {
      m.score = kLineGoesOn;
      return m;
    }
    // The form is used up, so one more word rules it out.
    if (c.pos >= c.form->elements.size()) return m;
    const grammar_element_s& e = c.form->elements[c.pos];
    if (e.keyword) {
      // Keywords ignore case because the grammar holds them in lower case; token items below are
      // compared exactly as typed.
      std::string typed = lower(t.text);
      if (typed == e.word) {
        m.score = kExactKeyword;
      } else if (starts_with(e.word, typed)) {
        m.score = kAbbreviation;
      } else {
        return m;
      }
      m.word = e.word;
      m.item.label = e.word;
      m.item.type = TLV_TYPE_KEYWORD;
      int32_t one = 1;
      m.item.value.assign(reinterpret_cast<const char*>(&one), 4);
      m.canonical = e.word;
      return m;
    }
    if (e.type == ARG_TOKEN) {
      const auto& items = grammar_.token_items(e.dynamic);
      std::string found;
      int prefixes = 0;
      // An exact name wins even when it begins other items: with "red" and "redwood", typing "red"
      // picks "red", while "re" fits both and is ambiguous.
      if (items.count(t.text)) {
        found = t.text;
        m.score = kExactItem;
      } else {
        for (const auto& it : items) {
          if (starts_with(it.first, t.text)) {
            ++prefixes;
            found = it.first;
          }
        }
        if (prefixes == 0) return m;
        m.score = kAbbreviation;
        // Two items of one token under one abbreviation: the word names neither.
        if (prefixes > 1) found = "\x01" + t.text;
      }
      m.word = found;
      m.item.label = e.word;
      m.item.type = TLV_TYPE_STRING;
      // The size includes the terminating NUL, which is part of the string value.
      m.item.value.assign(found.c_str(), found.size() + 1);
      m.item.typed = t.text;
      m.canonical = found;
      return m;
    }
    int64_t lo, hi;
    grammar_.bounds(e, &lo, &hi);
    std::string text = t.text;
    // Taken from the raw line, not from the tokens, so inner runs of blanks survive. Only blanks
    // before the '|' or the line's end are cut.
    if (e.type == ARG_LINE) text = trim_right(line_.substr(t.begin, command_end_ - t.begin));
    std::string bytes, canonical;
    arg_value_status_t st = arg_value_parse(e.type, text, lo, hi, &bytes, &canonical);
    if (st == ARG_VALUE_OUT_OF_RANGE) {
      m.out_of_range = true;
      m.range = bounds_text(e, lo, hi);
      return m;
    }
    if (st != ARG_VALUE_OK) return m;
    const arg_type_info_s* info = arg_type_info(e.type);
    m.score = kArgument + info->specificity;
    m.item.label = e.word;
    m.item.type = info->tlv_type;
    m.item.value = bytes;
    m.item.typed = text;
    m.canonical = canonical;
    return m;
  }

  // Matches the words `tokens` in step. Stops at the first word that no candidate takes.
  void run(const std::vector<token_s>& tokens, state_s* s) const {
    // Each word is scored against all live candidates before any is dropped, because the best
    // score decides which of them survive.
    for (const token_s& t : tokens) {
      std::vector<match_s> matches;
      int best = 0;
      std::string range;
      for (const candidate_s& c : s->live) {
        matches.push_back(match(c, t));
        best = std::max(best, matches.back().score);
        // With several bounded arguments at this place, the message shows the bounds of the first
        // candidate that refused the value.
        if (matches.back().out_of_range && range.empty()) range = matches.back().range;
      }
      if (best == 0) {
        s->error_pos = t.begin;
        if (!range.empty()) {
          s->code = CLI_PARSE_OUT_OF_RANGE;
          s->error_text = "% Value out of range (" + range + ")";
        } else {
          s->code = CLI_PARSE_INVALID;
        }
        s->live.clear();
        return;
      }
      // Only abbreviations can be ambiguous. "in" against "interface" and "inventory" gives two
      // words and fails; "int" against two forms that both go on with "interface" gives one word,
      // and both forms stay live.
      if (best == kAbbreviation) {
        std::set<std::string> words;
        for (const match_s& m : matches) {
          if (m.score == best) words.insert(m.word);
        }
        if (words.size() > 1 || (*words.begin())[0] == '\x01') {
          s->code = CLI_PARSE_AMBIGUOUS;
          s->error_pos = t.begin;
          s->error_text = "% Ambiguous command";
          s->live.clear();
          return;
        }
      }
      std::vector<candidate_s> next;
      for (size_t i = 0; i < s->live.size(); ++i) {
        // A weaker match is gone for good: if "sh" abbreviates a keyword here, a form that would
        // take "sh" as an argument is not tried again, even when a later word fails.
        if (matches[i].score != best) continue;
        candidate_s c = s->live[i];
        if (!c.in_line) {
          const grammar_element_s& e = c.form->elements[c.pos];
          c.items.push_back(matches[i].item);
          c.words.push_back(matches[i].canonical);
          ++c.pos;
          if (!e.keyword && e.type == ARG_LINE) c.in_line = true;
        }
        next.push_back(c);
      }
      s->live = next;
    }
  }

 private:
  const grammar_c& grammar_;
  const std::string& line_;
  size_t command_end_;
};

// A line argument counts only after its first word, since `in_line` is set when that word is
// taken.
bool complete_here(const candidate_s& c) { return c.in_line || c.pos == c.form->elements.size(); }

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += " ";
    out += w;
  }
  return out;
}

// Splits the line at its output modifier. False (with the error in `r`) for a modifier that is not "xml".
bool read_modifier(const std::string& line, size_t* command_end, parse_result_s* r) {
  size_t pipe = find_pipe(line);
  *command_end = pipe == std::string::npos ? line.size() : pipe;
  if (pipe == std::string::npos) return true;
  std::string rest = line.substr(pipe + 1);
  size_t b = rest.find_first_not_of(" \t");
  std::string word = b == std::string::npos ? "" : trim_right(rest.substr(b));
  if (word.empty()) {
    r->code = CLI_PARSE_INCOMPLETE;
    r->error_pos = std::string::npos;
    return false;
  }
  // Any beginning of "xml" in either case will do, such as "x" or "XM". A second word after it
  // makes the modifier invalid.
  if (!starts_with("xml", lower(word))) {
    r->code = CLI_PARSE_INVALID;
    // `b` counts from the byte after the '|'. In "show | foo" the pipe is byte 5 and `b` is 1, so
    // the error points at byte 7, the 'f'.
    r->error_pos = pipe + 1 + b;
    r->error_text = "% Invalid output modifier (xml)";
    return false;
  }
  r->output_format = CLI_OUTPUT_XML;
  return true;
}

// The text of one help line for element `e` of `c`.
std::string element_help(const grammar_c& g, const grammar_command_s& c, const grammar_element_s& e) {
  std::string h = g.help_for(c, e.word);
  if (!e.keyword && arg_type_info(e.type)->bounded) {
    int64_t lo, hi;
    g.bounds(e, &lo, &hi);
    const arg_type_info_s* info = arg_type_info(e.type);
    // The bounds are shown only when they differ from the kind's own limits, so an unrestricted
    // argument keeps its plain help text.
    if (lo != info->min || hi != info->max) h += " (" + bounds_text(e, lo, hi) + ")";
  }
  return h;
}

}  // namespace

// The modifier is cut off first, then quotes are checked, then the words are matched. Error
// positions are bytes of the whole line, or npos when the line merely stops too early.
parse_result_s parser_c::parse(const std::string& mode, const std::string& line) const {
  parse_result_s r;
  size_t command_end;
  if (!read_modifier(line, &command_end, &r)) return r;
  size_t bad_quote;
  std::vector<token_s> tokens = tokenize(line, command_end, &bad_quote);
  if (bad_quote != std::string::npos) {
    r.code = CLI_PARSE_INVALID;
    r.error_pos = bad_quote;
    r.error_text = "% Unclosed quote";
    return r;
  }
  if (tokens.empty()) {
    // A blank line is no error and yields no command, but a modifier with nothing before it is
    // refused at the '|'.
    if (command_end != line.size()) {
      r.code = CLI_PARSE_INVALID;
      r.error_pos = command_end;
    }
    return r;
  }
  matcher_c m(grammar_, line, command_end);
  state_s s;
  m.start(mode, &s);
  m.run(tokens, &s);
  if (s.code != CLI_PARSE_OK) {
    r.code = s.code;
    r.error_pos = s.error_pos;
    r.error_text = s.error_text;
    return r;
  }
  // Unfinished longer forms are passed over: with "show" and "show vlan" both live after "show",
  // the shorter one is taken.
  for (const candidate_s& c : s.live) {
    if (!complete_here(c)) continue;
    r.command = c.command;
    r.form = c.form;
    r.items = c.items;
    // Holds completed words, so "int" appears as "interface". The mode stack builds the
    // fully-qualified command from this text.
    r.canonical = join(c.words);
    r.negated = !c.form->elements.empty() && c.form->elements[0].keyword && c.form->elements[0].word == "no";
    return r;
  }
  // The words all matched, but each surviving form still expects another one.
  r.code = CLI_PARSE_INCOMPLETE;
  r.error_pos = std::string::npos;
  return r;
}

parse_result_s parser_c::help(const std::string& mode, const std::string& line,
                              std::vector<help_entry_s>* entries) const {
  parse_result_s r;
  entries->clear();
  size_t pipe = find_pipe(line);
  if (pipe != std::string::npos) {
    // After the '|': the modifiers.
    std::string rest = line.substr(pipe + 1);
    size_t b = rest.find_first_not_of(" \t");
    std::string word = b == std::string::npos ? "" : rest.substr(b);
    if (starts_with("xml", lower(word))) entries->push_back({"xml", "Show the output as XML"});
    return r;
  }
  // A trailing blank asks what may come next; without it the last word is still being typed and
  // its possible completions are wanted.
  bool next_word = line.empty() || isspace(static_cast<unsigned char>(line.back()));
  size_t bad_quote;
  std::vector<token_s> tokens = tokenize(line, line.size(), &bad_quote);
  if (bad_quote != std::string::npos) return r;
  token_s partial;
  if (!next_word && !tokens.empty()) {
    // The unfinished word is kept away from run(), which would reject it as ambiguous just when
    // its several completions should be listed.
    partial = tokens.back();
    tokens.pop_back();
  }
  matcher_c m(grammar_, line, line.size());
  state_s s;
  m.start(mode, &s);
  m.run(tokens, &s);
  if (s.code != CLI_PARSE_OK) {
    r.code = s.code;
    r.error_pos = s.error_pos;
    r.error_text = s.error_text;
    return r;
  }
  // The maps sort the entries and merge forms that share a next word; emplace keeps the help text
  // of the first form.
  std::map<std::string, std::string> words, args;
  bool cr = false;
  for (const candidate_s& c : s.live) {
    if (complete_here(c)) {
      if (next_word) cr = true;
      if (c.in_line) continue;
      if (c.pos == c.form->elements.size()) continue;
    }
    const grammar_element_s& e = c.form->elements[c.pos];
    std::string h = element_help(grammar_, *c.command, e);
    if (e.keyword) {
      if (next_word || starts_with(e.word, lower(partial.text))) words.emplace(e.word, h);
      continue;
    }
    if (e.type == ARG_TOKEN) {
      for (const auto& it : grammar_.token_items(e.dynamic)) {
        // An item without its own help text shows that of the argument's label.
        if (next_word || starts_with(it.first, partial.text)) words.emplace(it.first, it.second.empty() ? h : it.second);
      }
    }
    if (next_word) {
      args.emplace(e.word, h);
    } else {
      match_s mm = m.match(c, partial);
      // The upper limit leaves out token arguments, whose matching items were already added to
      // `words`.
      if (mm.score >= kArgument && mm.score < kAbbreviation) args.emplace(e.word, h);
    }
  }
  for (const auto& w : words) entries->push_back({w.first, w.second});
  for (const auto& a : args) entries->push_back({a.first, a.second});
  if (cr) entries->push_back({"<cr>", ""});
  return r;
}

// Built on help(), keeping only what can be typed literally. The words are whole, meant to replace
// the text from `word_start`: for "show vl" that is byte 5.
void parser_c::complete(const std::string& mode, const std::string& line, size_t* word_start,
                        std::vector<std::string>* words) const {
  words->clear();
  *word_start = line.size();
  if (find_pipe(line) != std::string::npos) {
    size_t pipe = find_pipe(line);
    std::string rest = line.substr(pipe + 1);
    size_t b = rest.find_first_not_of(" \t");
    std::string word = b == std::string::npos ? "" : rest.substr(b);
    if (b != std::string::npos) *word_start = pipe + 1 + b;
    if (starts_with("xml", lower(word))) words->push_back("xml");
    return;
  }
  std::vector<help_entry_s> entries;
  parse_result_s r = help(mode, line, &entries);
  if (r.code != CLI_PARSE_OK) return;
  bool next_word = line.empty() || isspace(static_cast<unsigned char>(line.back()));
  if (!next_word) {
    size_t bad;
    std::vector<token_s> tokens = tokenize(line, line.size(), &bad);
    if (!tokens.empty()) *word_start = tokens.back().begin;
  }
  for (const auto& e : entries) {
    // Labels such as "<vlan-id>" and "<cr>" describe input and are not text to insert.
    if (e.word == "<cr>" || (e.word.size() > 1 && e.word.front() == '<' && e.word.back() == '>')) continue;
    words->push_back(e.word);
  }
}
