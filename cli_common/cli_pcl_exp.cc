// Policy expressions: the lexer, the operator-precedence parser with its tree, the prefix and infix forms,
// the help provider and the exported handle API.
//
// Invariants: the parse stack's bottom marker stays at position 0 until the tree is closed; a node with
// is_expr set never sits directly on another one (the syntax checks allow an operand only where one is
// expected), so the top terminal is found within the top two entries. No function here recurses.
#include "cli_common/cli_pcl_exp.h"

#include <assert.h>
#include <stdint.h>
#include <string.h>

#include "cli_common/cli_syslog.h"
#include "cli_common/cli_trace.h"

namespace {

// The source name under which allocation failures of this file are logged.
const char kSource[] = "cli_common/cli_pcl_exp";

// Where a misuse trace was raised, for its "%s".
#define EXP_STR2(x) #x
#define EXP_STR(x) EXP_STR2(x)
#define EXP_HERE "cli_common/cli_pcl_exp:" EXP_STR(__LINE__)

// The standard white-space class of the C locale, whatever locale the process has set.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Characters that end a name (besides the NUL).
bool ends_name(char c) {
  switch (c) {
    case '(': case ')': case '|': case '&': case ' ': case '\t': case '\n': case '\r':
      return true;
    default:
      return false;
  }
}

bool span_is(const char* begin, const char* end, const char* word) {
  const size_t n = strlen(word);
  return (size_t)(end - begin) == n && memcmp(begin, word, n) == 0;
}

}  // namespace

// ---- lexer ----

void exp_lexer_c::set_expression(const char* text) {
  start = text != nullptr ? text : "";
  cursor = start;
}

int exp_lexer_c::next_span(const char** begin, const char** end) {
  const char* p = cursor;
  while (is_space(*p)) ++p;
  *begin = p;
  if (*p == '\0') {
    cursor = p;
    *end = p;
    return EXP_TOK_END;
  }

  const char c = *p++;
  int code;
  switch (c) {
    case '(':
      code = EXP_TOK_LPAREN;
      break;
    case ')':
      code = EXP_TOK_RPAREN;
      break;
    case '!':
      code = EXP_TOK_NOT;
      break;
    case '&':
    case '|':
      if (*p == c) {
        ++p;
        code = c == '&' ? EXP_TOK_AND : EXP_TOK_OR;
      } else {
        code = EXP_TOK_ERROR;  // the cursor stays behind the lone character
      }
      break;
    default: {
      // A name: up to a delimiter, without the white space (\v, \f) that the delimiters do not cover.
      while (*p != '\0' && !ends_name(*p)) ++p;
      const char* e = p;
      while (e > *begin && is_space(e[-1])) --e;
      cursor = p;
      *end = e;
      if (span_is(*begin, e, "and")) return EXP_TOK_AND;
      if (span_is(*begin, e, "or")) return EXP_TOK_OR;
      if (span_is(*begin, e, "not")) return EXP_TOK_NOT;
      return EXP_TOK_NAME;
    }
  }
  cursor = p;
  *end = p;
  return code;
}

int exp_lexer_c::get_next(string_c& token) {
  const char* begin;
  const char* end;
  const int code = next_span(&begin, &end);
  token.release_str();
  token.copy(begin, end);  // on failure the token stays null (reported by the string)
  return code;
}

const char* exp_lexer_c::get_current() const {
  const char* p = cursor;
  while (is_space(*p)) ++p;
  return p;
}

// ---- nodes ----

exp_node_c::exp_node_c(int k, const char* t)
    : kind(k), text(t), is_expr(k == EXP_TOK_NAME ? 1 : 0), left(nullptr), right(nullptr) {}

exp_node_c::exp_node_c(int k, const char* begin, const char* end)
    : kind(k), text(), is_expr(k == EXP_TOK_NAME ? 1 : 0), left(nullptr), right(nullptr) {
  text.copy(begin, end);
}

namespace {

// Deletes a subtree without recursion, in the reverse of the order in which its tokens were read: while the
// current node has a right operand, that operand is rotated up (the node becomes its left operand); a node
// without a right operand is deleted and its left operand taken next. Every node is deleted with both
// operands already detached, so no destructor goes deeper.
void destroy_subtree(exp_node_c* n) {
  while (n != nullptr) {
    exp_node_c* r = n->right;
    if (r != nullptr) {
      n->right = r->left;
      r->left = n;
      n = r;
    } else {
      exp_node_c* l = n->left;
      n->left = nullptr;
      delete n;
      n = l;
    }
  }
}

}  // namespace

exp_node_c::~exp_node_c() {
  exp_node_c* l = left;
  exp_node_c* r = right;
  left = nullptr;
  right = nullptr;
  destroy_subtree(r);
  destroy_subtree(l);
}

// ---- parse stack ----

int exp_stack_c::push_node(int kind, const char* text) {
  return push_node(kind, text, text != nullptr ? text + strlen(text) : nullptr);
}

int exp_stack_c::push_node(int kind, const char* begin, const char* end) {
  if (begin != nullptr && end == nullptr) end = begin + strlen(begin);
  if (begin != nullptr && end < begin) end = begin;
  exp_node_c* node = new (CLI_MALLOC_HEAP, CLI_MTRACK_EXP) exp_node_c(kind, begin, end);
  if (node == nullptr || (begin != nullptr && (size_t)node->text.length() != (size_t)(end - begin))) {
    delete node;
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  if (!add(node)) {  // the array has reported the failure
    delete node;
    return 0;
  }
  return 1;
}

exp_node_c* exp_stack_c::top() {
  if (count() == 0) {
    cli_trace("par: exp_stack_c::top used with empty stack %s", EXP_HERE);
    return nullptr;
  }
  return data()[count() - 1];
}

int exp_stack_c::get_terminal() {
  for (unsigned i = count(); i-- > 0;) {
    if (!data()[i]->is_expr) return data()[i]->kind;
  }
  return EXP_TOK_BOTTOM;
}

int exp_stack_c::reduce_paren() {
  const unsigned n = count();
  if (n < 3) return 0;
  exp_node_c** s = data();
  exp_node_c* open = s[n - 3];
  exp_node_c* close = s[n - 1];
  if (open->kind != EXP_TOK_LPAREN || open->is_expr || !s[n - 2]->is_expr || close->kind != EXP_TOK_RPAREN ||
      close->is_expr) {
    return 0;
  }
  remove(n - 1);
  remove(n - 3);
  delete close;
  delete open;
  return 1;
}

int exp_stack_c::reduce_not() {
  const unsigned n = count();
  if (n < 2) return 0;
  exp_node_c** s = data();
  exp_node_c* op = s[n - 2];
  exp_node_c* operand = s[n - 1];
  if (op->kind != EXP_TOK_NOT || op->is_expr || !operand->is_expr) return 0;
  op->left = operand;
  op->is_expr = 1;
  remove(n - 1);
  return 1;
}

int exp_stack_c::reduce_binary() {
  const unsigned n = count();
  if (n < 3) return 0;
  exp_node_c** s = data();
  exp_node_c* l = s[n - 3];
  exp_node_c* op = s[n - 2];
  exp_node_c* r = s[n - 1];
  if (!l->is_expr || (op->kind != EXP_TOK_AND && op->kind != EXP_TOK_OR) || op->is_expr || !r->is_expr) {
    return 0;
  }
  op->left = l;
  op->right = r;
  op->is_expr = 1;
  remove(n - 1);
  remove(n - 3);
  return 1;
}

int exp_stack_c::reduce() { return reduce_paren() || reduce_not() || reduce_binary(); }

// ---- parser ----

const char exp_c::precedence[65] = "xxxxxxxx>>>>>x>x><>><<>x><<><<>x><>><<>xx<<<<<=<>x>>>x>x=<<<<<xx";
static_assert(sizeof exp_c::precedence == 65, "8 rows of 8 entries and the NUL");

exp_c::exp_c() : parsed_flag(0) {}

exp_c::~exp_c() { reset(); }

void exp_c::reset() {
  for (unsigned i = 0; i < stack.count(); ++i) delete stack.data()[i];
  stack.reset();
  parsed_flag = 0;
}

int exp_c::parse(const char* text, const char*& where) { return parse(text, where, nullptr); }

int exp_c::parse(const char* text, const char*& where, int* stop) {
  reset();
  if (text == nullptr) text = "";
  where = text;
  if (stop != nullptr) *stop = EXP_TOK_END;

  exp_lexer_c lexer;
  lexer.set_expression(text);
  const char* begin;
  const char* end;
  int t = lexer.next_span(&begin, &end);
  if (t != EXP_TOK_LPAREN) return EXP_PARSE_NO_OPEN;

  if (!stack.push_node(EXP_TOK_BOTTOM, "$")) return EXP_PARSE_ERROR;
  int open_groups = 0;
  for (;;) {
    exp_node_c* top = stack.top();
    if (top == nullptr) return EXP_PARSE_ERROR;
    if (top->kind == EXP_TOK_NAME || top->kind == EXP_TOK_RPAREN || top->is_expr) {
      // An operand is complete: an operator or a close may follow.
      if (t != EXP_TOK_AND && t != EXP_TOK_OR && t != EXP_TOK_RPAREN && t != EXP_TOK_END) {
        return EXP_PARSE_ERROR;
      }
      if (t == EXP_TOK_RPAREN) --open_groups;
    } else {
      // An operand is expected.
      if (t != EXP_TOK_NAME && t != EXP_TOK_NOT && t != EXP_TOK_LPAREN) return EXP_PARSE_ERROR;
      if (t == EXP_TOK_LPAREN) ++open_groups;
    }
    assert(t >= 0 && t < 8);
    for (;;) {
      const int terminal = stack.get_terminal();
      assert(terminal >= 0 && terminal < 8);
      if (precedence[terminal * 8 + t] != '>') break;
      if (!stack.reduce()) return EXP_PARSE_ERROR;
    }
    if (!stack.push_node(t, begin, end)) return EXP_PARSE_ERROR;
    where = lexer.get_current();
    t = lexer.next_span(&begin, &end);
    if (t == EXP_TOK_END || t == EXP_TOK_ERROR) break;  // neither is pushed; after a lone "&" nothing is read
  }
  if (stop != nullptr) *stop = t;
  if (open_groups > 0) return EXP_PARSE_UNCLOSED;

  // Close the tree: drop the bottom marker and reduce what is left.
  assert(stack.count() > 0 && stack.data()[0]->kind == EXP_TOK_BOTTOM);
  exp_node_c* bottom = stack.data()[0];
  stack.remove(0);
  delete bottom;
  unsigned size;
  do {
    size = stack.count();
    stack.reduce();
  } while (stack.count() != size);
  if (stack.count() != 1 || !stack.data()[0]->is_expr) return EXP_PARSE_ERROR;

  // The markers of fully-qualified command strings may not appear anywhere in the text.
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == 25 || *p == 30 || *p == 31) {
      where = p;
      return EXP_PARSE_BAD_CHAR;
    }
  }

  where = lexer.get_current();
  parsed_flag = 1;
  return EXP_PARSE_OK;
}

const exp_node_c* exp_c::root() {
  if (!parsed_flag || stack.count() != 1) return nullptr;
  return stack.data()[0];
}

namespace {

// Text written from its end towards its start, in one general-heap block.
class back_text {
 public:
  back_text() : data_(nullptr), capacity_(0), start_(0) {}
  ~back_text() { cli_heap_free(data_); }
  back_text(const back_text&) = delete;
  back_text& operator=(const back_text&) = delete;

  // Puts the `n` bytes at `s` in front of the text. False (text unchanged, out of memory reported) when the
  // block cannot grow.
  bool prepend(const char* s, size_t n) {
    if (n > start_ && !grow(n)) return false;
    start_ -= n;
    memcpy(data_ + start_, s, n);
    return true;
  }
  bool prepend(const char* s) { return prepend(s, strlen(s)); }

  const char* begin() const { return data_ + start_; }
  const char* end() const { return data_ + capacity_; }

 private:
  // Room for `n` more bytes in front: a block twice as large (or just large enough), the text at its end.
  bool grow(size_t n) {
    const size_t used = capacity_ - start_;
    size_t want = capacity_ < 256 ? 256 : capacity_;
    if (want > SIZE_MAX / 2 - n) {
      CLI_OUT_OF_MEMORY(kSource);
      return false;
    }
    want = 2 * want + n;
    char* block = static_cast<char*>(cli_heap_malloc(want));
    if (block == nullptr) {
      CLI_OUT_OF_MEMORY(kSource);
      return false;
    }
    if (used > 0) memcpy(block + want - used, data_ + start_, used);
    cli_heap_free(data_);
    data_ = block;
    capacity_ = want;
    start_ = want - used;
    return true;
  }

  char* data_;
  size_t capacity_;
  size_t start_;  // the text is [start_, capacity_)
};

// Entries of the walk stack of the output forms: a node pointer, with two low bits telling what to do with
// it. Nodes come from the allocator and are aligned, so the two low bits are free.
const uintptr_t kVisit = 0;  // write the node's subtree (schedule its parts)
const uintptr_t kToken = 1;  // write the node's own token: prefix its text, infix its operator
const uintptr_t kOpen = 2;   // infix: the "(" in front of a binary node
const uintptr_t kClose = 3;  // infix: the ")" behind a binary node
const uintptr_t kWhat = 3;

// How far below the top of the walk stack the nodes (and, half as far, their texts) are fetched ahead.
const unsigned kFetchAhead = 16;

bool push_step(array<uintptr_t, 0>& steps, const exp_node_c* node, uintptr_t what) {
  assert(node != nullptr && ((uintptr_t)node & kWhat) == 0);
  return steps.add((uintptr_t)node | what) != 0;
}

const exp_node_c* step_node(uintptr_t step) { return (const exp_node_c*)(step & ~kWhat); }

}  // namespace

int exp_c::write_form(string_c& out, bool infix_form) {
  const exp_node_c* r = root();
  if (r == nullptr) return 0;

  // The form is written backwards, from its last token to its first. Read forwards, a left-leaning chain
  // (a || b || c ..., which parses into a chain of left operands) starts with every operator of the chain,
  // and each operator's left operand is known only once that operator has been read: a walk in reading order
  // waits for one node after the other. Backwards, each operator's right operand is written first, while
  // its left operand is being fetched.
  back_text text;
  array<uintptr_t, 0> steps;
  const bool wrap = infix_form && r->kind != EXP_TOK_AND && r->kind != EXP_TOK_OR;
  bool ok = (!wrap || text.prepend(")", 1)) && push_step(steps, r, kVisit);
  while (ok && steps.count() > 0) {
    const unsigned count = steps.count();
    const uintptr_t step = steps.data()[count - 1];
    steps.remove(count - 1);
    if (count > kFetchAhead) __builtin_prefetch(step_node(steps.data()[count - 1 - kFetchAhead]));
    if (count > kFetchAhead / 2) __builtin_prefetch(step_node(steps.data()[count - 1 - kFetchAhead / 2])->text.str());
    const exp_node_c* node = step_node(step);
    const bool binary = node->kind == EXP_TOK_AND || node->kind == EXP_TOK_OR;
    switch (step & kWhat) {
      case kOpen:
        ok = text.prepend("(", 1);
        continue;
      case kClose:
        ok = text.prepend(")", 1);
        continue;
      case kToken:
        if (!infix_form) {
          // Prefix: the node's text, with the blank that separates it from the token before it.
          ok = text.prepend(node->text.c_str()) && (node == r || text.prepend(" ", 1));
        } else {
          ok = text.prepend(binary ? (node->kind == EXP_TOK_AND ? " && " : " || ") : "!");
        }
        continue;
      default:
        break;
    }
    // Visit: schedule the parts in reverse reading order, so that the last part is written first.
    __builtin_prefetch(node->left);
    __builtin_prefetch(node->right);
    if (binary) {
      ok = node->left != nullptr && node->right != nullptr;
      if (!infix_form) {
        // node, left, right
        ok = ok && push_step(steps, node, kToken) && push_step(steps, node->left, kVisit) &&
             push_step(steps, node->right, kVisit);
      } else {
        // "(" left operator right ")"
        ok = ok && push_step(steps, node, kOpen) && push_step(steps, node->left, kVisit) &&
             push_step(steps, node, kToken) && push_step(steps, node->right, kVisit) &&
             push_step(steps, node, kClose);
      }
    } else if (node->kind == EXP_TOK_NOT) {
      // The operator, then its operand.
      ok = node->left != nullptr && push_step(steps, node, kToken) && push_step(steps, node->left, kVisit);
    } else {
      ok = text.prepend(node->text.c_str()) && (infix_form || node == r || text.prepend(" ", 1));
    }
  }
  if (ok && wrap) ok = text.prepend("(", 1);
  if (!ok) return 0;
  // copy makes the new block before it releases the old one: on failure `out` keeps its text.
  return out.copy(text.begin(), text.end());
}

int exp_c::prefix(string_c& out) { return write_form(out, false); }

int exp_c::infix(string_c& out) { return write_form(out, true); }

void exp_c::get_help(const char* text, help_label_ptrs_c& labels) {
  if (text == nullptr || *text == '\0') {
    labels.add("Start pcl expression with '('", "(", 1, 1, nullptr, 2, nullptr);
    return;
  }
  const char* where;
  int stop = EXP_TOK_END;
  // A whole expression followed by a lone "&" or "|" is still being typed ("(a) &" on the way to "&&").
  if (parse(text, where, &stop) == EXP_PARSE_OK && stop == EXP_TOK_END) {
    labels.add("Expression complete", "Expression", 0, 1, nullptr, 2, nullptr);
    return;
  }
  if (stack.count() == 0) return;  // the text did not start with "("
  stack.reduce();
  const exp_node_c* top = stack.top();
  if (top == nullptr) return;
  if (!top->is_expr) {
    labels.add("NOT operator, negate a policy test", "!", 0, 1, nullptr, 2, nullptr);
    labels.add("Start a group", "(", 0, 1, nullptr, 2, nullptr);
    labels.add("Name of Policy test", "WORD", 0, 1, nullptr, 2, nullptr);
  } else {
    labels.add("AND operator", "&&", 0, 1, nullptr, 2, nullptr);
    labels.add("OR operator", "||", 0, 1, nullptr, 2, nullptr);
    labels.add("Close grouping", ")", 0, 1, nullptr, 2, nullptr);
  }
}

// ---- handle API ----

namespace {

// What cli_new_exp returns: a lexer over the prefix form, the parser with the tree, the last token returned
// and the prefix form itself.
class exp_handle_c : public malloc_c {
 public:
  exp_lexer_c lexer;
  exp_c parser;
  string_c token;
  string_c prefix_text;
};

}  // namespace

extern "C" void* cli_new_exp(const char* text) {
  exp_handle_c* h = new (CLI_MALLOC_HEAP, CLI_MTRACK_EXP) exp_handle_c;
  if (h == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return nullptr;
  }
  const char* where;
  int stop = EXP_TOK_END;
  const int rc = h->parser.parse(text, where, &stop);
  if (rc != EXP_PARSE_OK || stop != EXP_TOK_END) {
    cli_trace("par: Error parsing %s", text != nullptr ? text : "");
    delete h;
    return nullptr;
  }
  if (!h->parser.prefix(h->prefix_text)) {
    delete h;
    return nullptr;
  }
  h->lexer.set_expression(h->prefix_text.c_str());
  return h;
}

extern "C" int cli_exp_get_next(void* exp_id, const char** token) {
  if (exp_id == nullptr) {
    cli_trace("par: cli_exp_get_next::null exp_id %s", EXP_HERE);
    if (token != nullptr) *token = "";
    return EXP_TOK_ERROR;
  }
  exp_handle_c* h = static_cast<exp_handle_c*>(exp_id);
  const char* begin;
  const char* end;
  int code = h->lexer.next_span(&begin, &end);
  h->token.release_str();
  const size_t length = (size_t)(end - begin);
  if (code != EXP_TOK_END && (!h->token.copy(begin, end) || (size_t)h->token.length() != length)) {
    code = EXP_TOK_ERROR;  // out of memory: never hand out a name without its text
  }
  if (token != nullptr) *token = h->token.c_str();
  return code;
}

extern "C" void cli_del_exp(void* exp_id) {
  if (exp_id == nullptr) {
    cli_trace("par: cli_del_exp::null exp_id %s", EXP_HERE);
    return;
  }
  delete static_cast<exp_handle_c*>(exp_id);
}
