// Policy expressions: parenthesised boolean combinations of policy-test names, such as
// (gold && !(silver || bronze)), that some commands take as an argument.
//
// The parser checks the text, builds an expression tree by operator precedence (NOT binds tightest and is
// right-associative; AND binds tighter than OR; both binary operators are left-associative) and gives the
// expression back in prefix (Polish) order, which a component evaluates with a simple recursive reader:
//   expression:  conjunction { OR conjunction }
//   conjunction: factor { AND factor }
//   factor:      NAME | NOT factor | "(" expression ")"
// The text must begin with "(" and empty parentheses are an error. While the user is still typing, the same
// parser offers the help labels for the next token.
//
// The text comes from anyone and the parser runs on threads with small stacks, so nothing here recurses:
// parsing is a shift-reduce loop over an explicit stack, and destroying a tree and writing its prefix or infix
// form are loops over the heap, whatever the depth of nesting.
//
// No locking: a parser or an expression handle belongs to one thread.
#ifndef CLI_COMMON_CLI_PCL_EXP_H
#define CLI_COMMON_CLI_PCL_EXP_H

#include "cli_common/cli_array.h"
#include "cli_common/cli_help_label.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_string.h"

// Token codes, returned by the lexer and stored as node kinds.
enum {
  EXP_TOK_ERROR = -1,  // a lone "&" or "|"
  EXP_TOK_END = 0,     // end of input
  EXP_TOK_NAME = 1,    // a policy-test name
  EXP_TOK_AND = 2,     // "&&" or the word "and"
  EXP_TOK_OR = 3,      // "||" or the word "or"
  EXP_TOK_NOT = 4,     // "!" or the word "not"
  EXP_TOK_LPAREN = 5,  // "("
  EXP_TOK_RPAREN = 6,  // ")"
  EXP_TOK_BOTTOM = 7,  // "$", the bottom marker of the parse stack; never produced by the lexer
};

// Results of exp_c::parse.
enum {
  EXP_PARSE_OK = 0,
  EXP_PARSE_NO_OPEN = -1,     // the text does not begin with "("
  EXP_PARSE_UNCLOSED = 4,     // a group is still open at the end
  EXP_PARSE_BAD_CHAR = CLI_ERR_MARKER_IN_TEXT,  // the text holds a character with code 25, 30 or 31 (fq markers)
  EXP_PARSE_ERROR = CLI_ERR_GENERAL,            // any other syntax error, or out of memory
};

// Reads the tokens of an expression text. Names run up to one of "()|& \t\n\r" (or the end), lose surrounding
// white space and may hold "!" after their first character; the words "and", "or" and "not" (lower case
// only) are the operators.
class exp_lexer_c {
 public:
  exp_lexer_c() : cursor(""), start("") {}

  // Starts reading `text` (null reads as ""); the text must outlive the reading.
  void set_expression(const char* text);

  // The code of the next token; `token` becomes its text ("" at the end). After a lone "&" or "|"
  // (EXP_TOK_ERROR) the cursor stays behind that one character. When the text cannot be stored (out of
  // memory, reported) `token` is left null.
  int get_next(string_c& token);

  // As get_next, without copying: [*begin, *end) is the token's text inside the expression.
  int next_span(const char** begin, const char** end);

  // The first non-space character at or after the cursor; the cursor does not move.
  const char* get_current() const;

  // The cursor and the start of the text.
  const char* cursor;
  const char* start;
};

// One node of an expression tree, or one entry of the parse stack. Allocated on the heap under
// CLI_MTRACK_EXP. A node owns its operands: deleting it deletes its whole subtree (without recursion).
class exp_node_c : public malloc_c {
 public:
  // A node of `kind` whose text is a copy of `text` (or of [begin, end)); a name starts as a complete
  // sub-expression. When the copy cannot be made the text is left null.
  exp_node_c(int kind, const char* text);
  exp_node_c(int kind, const char* begin, const char* end);
  ~exp_node_c();
  exp_node_c(const exp_node_c&) = delete;
  exp_node_c& operator=(const exp_node_c&) = delete;

  // Token code.
  int kind;
  // The token's text as typed ("&&" or "and", "!" or "not", the name).
  string_c text;
  // 1 when the node stands for a complete sub-expression (a name, or a reduced AND, OR or NOT).
  int is_expr;
  // First operand; the operand of a NOT.
  exp_node_c* left;
  // Second operand of AND and OR.
  exp_node_c* right;
};

// The parse stack. It owns nothing: the parser deletes nodes itself.
class exp_stack_c : public array<exp_node_c*, 0> {
 public:
  // Pushes a new node of `kind` with a copy of `text` (or [begin, end); a null `end` means up to the NUL).
  // 1, or 0 when the node cannot be allocated (out-of-memory report; the stack is unchanged).
  int push_node(int kind, const char* text);
  int push_node(int kind, const char* begin, const char* end);

  // The top node; null for an empty stack (traced as misuse).
  exp_node_c* top();

  // The kind of the topmost node that is not a complete sub-expression; EXP_TOK_BOTTOM when there is none.
  int get_terminal();

  // Applies the first reduction that fits the top of the stack (parenthesis, NOT, binary operator). 1 when
  // one applied, else 0 with the stack unchanged.
  int reduce();
  // "(" expr ")" becomes expr. 1, or 0 when the top does not fit.
  int reduce_paren();
  // NOT expr becomes one NOT sub-expression. 1, or 0 when the top does not fit.
  int reduce_not();
  // expr AND|OR expr becomes one sub-expression. 1, or 0 when the top does not fit.
  int reduce_binary();
};

// The parser. After a successful parse the stack holds exactly one node, the root of the tree, until the
// next reset or parse.
class exp_c {
 public:
  // Operator precedence, row by row: row = the stack's top terminal, column = the incoming token (both token
  // codes 0 to 7). '>' means reduce first; '<', '=' and 'x' mean shift.
  static const char precedence[65];

  exp_c();
  ~exp_c();
  exp_c(const exp_c&) = delete;
  exp_c& operator=(const exp_c&) = delete;

  // Deletes every node on the stack with its subtree, empties the stack and clears the parsed flag.
  void reset();

  // Parses `text`. Returns EXP_PARSE_OK (0), EXP_PARSE_NO_OPEN (-1, `where` = `text`), EXP_PARSE_UNCLOSED
  // (4), EXP_PARSE_BAD_CHAR (-21, `where` at the character) or EXP_PARSE_ERROR (-500). For an error met while
  // reading, `where` points at the start of the offending token; for 4 and for -500 found when the tree is
  // closed, behind the last token read. Reading stops at a lone "&" or "|": when what came before it is a
  // whole expression the result is 0, and `where` points behind that character so that the caller sees the
  // rest. On success `where` points at the first non-space character after what was read (the NUL when the
  // whole text was used). A null text gives -1 with `where` at an empty text.
  int parse(const char* text, const char*& where);

  // 1 after a successful parse, else 0.
  int parsed() const { return parsed_flag; }

  // The root of the parsed tree; null when not parsed.
  const exp_node_c* root();

  // `out` becomes the prefix form: operators and names as typed, separated by one blank ("&& gold ! || silver
  // bronze"). 1; 0 when not parsed or out of memory (`out` unchanged).
  int prefix(string_c& out);

  // `out` becomes the fully parenthesised infix form with the symbols "&&", "||" and "!" ("(gold && !(silver
  // || bronze))"); a root that is not AND or OR is wrapped in one more pair. 1; 0 when not parsed or out of
  // memory (`out` unchanged).
  int infix(string_c& out);

  // Adds to `labels` the choices for the next token of `text`, which the user is still typing (the parser's
  // previous tree is replaced): the start label for an empty text, "Expression complete" for a whole
  // expression, else the operand or the operator labels according to what the text expects next.
  void get_help(const char* text, help_label_ptrs_c& labels);

  // As parse; `*stop` receives the code of the token that ended the reading (EXP_TOK_END, or EXP_TOK_ERROR
  // for a lone "&" or "|", whatever came before it).
  int parse(const char* text, const char*& where, int* stop);

 private:
  // Writes the prefix (or infix) form of the root into `out`.
  int write_form(string_c& out, bool infix_form);

  // Parse state
  exp_stack_c stack;
  int parsed_flag;
};

extern "C" {
// Parses `text` and returns a handle that gives the expression back token by token in prefix order; null
// when the text is not a whole expression ("par: Error parsing ..." traced) or memory runs out. A text whose
// reading stops at a lone "&" or "|" is refused, so that a mistyped operator never drops the rest of a
// policy.
void* cli_new_exp(const char* text);
// The code of the next token of the prefix form (EXP_TOK_END at the end, and from then on); `*token` (when
// `token` is given) points at its text, kept in the handle until the next call ("" when none). -1 for a
// null handle (traced), or when the token's text cannot be stored.
int cli_exp_get_next(void* exp_id, const char** token);
// Destroys a handle with its tree and strings; a null handle is traced and ignored.
void cli_del_exp(void* exp_id);
}

#endif
