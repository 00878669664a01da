// The command tree (see cli_fq_tree.h).
//
// Invariant: every record but the root has exactly one parent, which holds it among its children; the parent
// pointer is what lets destruction and the walks climb back up without recursion. The walks keep their own
// stack (and the text they build) in general-heap blocks that pass the allocation-failure switch.
#include "cli_common/cli_fq_tree.h"

#include <assert.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "cli_common/cli_fq.h"
#include "cli_common/cli_syslog.h"
#include "cli_common/cli_trace.h"

namespace {

// The source name under which the tree reports running out of memory.
const char kSource[] = "cli_common/cli_fq";
const char kElement = FQ_ELEMENT_MARKER;

// A growable run of plain values in one general-heap block, for the walks' stacks and the texts they build.
template <typename T>
class heap_run {
  static_assert(std::is_trivially_copyable<T>::value, "plain values only");

 public:
  heap_run() : data_(nullptr), size_(0), capacity_(0) {}
  ~heap_run() { cli_heap_free(data_); }
  heap_run(const heap_run&) = delete;
  heap_run& operator=(const heap_run&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  T& back() { return data_[size_ - 1]; }
  void pop() { --size_; }
  void truncate(size_t size) {
    if (size < size_) size_ = size;
  }

  // Appends `n` values from `src`; false (nothing appended, out of memory reported) when it cannot grow.
  bool append(const T* src, size_t n) {
    if (!reserve(n)) return false;
    memcpy(data_ + size_, src, n * sizeof(T));
    size_ += n;
    return true;
  }
  bool push(const T& value) { return append(&value, 1); }
  // Appends `n` copies of `value`.
  bool fill(const T& value, size_t n) {
    if (!reserve(n)) return false;
    for (size_t i = 0; i < n; ++i) data_[size_ + i] = value;
    size_ += n;
    return true;
  }

 private:
  bool reserve(size_t more) {
    if (more <= capacity_ - size_) return true;
    if (more > SIZE_MAX / sizeof(T) / 2 - size_) {
      CLI_OUT_OF_MEMORY(kSource);
      return false;
    }
    size_t want = 2 * (size_ + more);
    if (want < 16) want = 16;
    T* grown = static_cast<T*>(cli_heap_realloc(data_, want * sizeof(T)));
    if (grown == nullptr) {
      want = size_ + more;
      grown = static_cast<T*>(cli_heap_realloc(data_, want * sizeof(T)));
    }
    if (grown == nullptr) {
      CLI_OUT_OF_MEMORY(kSource);
      return false;
    }
    data_ = grown;
    capacity_ = want;
    return true;
  }

  T* data_;
  size_t size_;
  size_t capacity_;
};

typedef heap_run<char> text_run;

// One level of a depth-first walk: the record, the index of its next child to visit, and what the walk's
// text held before the record was entered.
struct walk_frame {
  const cmd_rec_c* rec;
  unsigned next;
  size_t mark;
};

const char* name_of(const cmd_rec_c* rec) { return rec->name.c_str(); }

// The text of a record of the temporary tree of cli_fq_mult_to_single_array: right behind the record, in the
// same block (see add_inline_child).
const char* inline_name_of(const cmd_rec_c* rec) { return reinterpret_cast<const char*>(rec + 1); }

typedef const char* (*name_fn)(const cmd_rec_c*);

cmd_rec_c* child_at(const cmd_rec_c* rec, unsigned i) { return rec->children.data()[i]; }

// Appends the single form of `rec` to `text`, climbing the parent pointers twice: once to size it, once to
// fill it from the back.
bool append_single_form(const cmd_rec_c* rec, text_run& text) {
  size_t total = 0;
  for (const cmd_rec_c* r = rec; r->parent != nullptr; r = r->parent) total += 1 + strlen(name_of(r));
  size_t start = text.size();
  if (!text.fill('\0', total)) return false;
  char* out = text.data() + start;
  size_t pos = total;
  for (const cmd_rec_c* r = rec; r->parent != nullptr; r = r->parent) {
    size_t n = strlen(name_of(r));
    pos -= n;
    memcpy(out + pos, name_of(r), n);
    out[--pos] = kElement;
  }
  assert(pos == 0);
  return true;
}

// Appends `n` bytes of `src` to `out`; false (out unchanged) when it cannot grow.
bool append_to(string_c& out, const char* src, size_t n) {
  if (n == 0) return true;
  size_t had = out.length();
  if (had + n + 1 > (size_t)INT_MAX || !out.resize((int)(had + n + 1))) return false;
  memcpy(out.data() + had, src, n);
  out.data()[had + n] = '\0';
  return true;
}

// Blanks in front of a record at `level` of the readable form.
size_t indent_of(long level) {
  if (level < 0) level = 0;
  if (level > CMD_DB_MAX_INDENT_LEVEL) level = CMD_DB_MAX_INDENT_LEVEL;
  return 2 * (size_t)level;
}

// Writes the indentation, the name and, for a record with children, " {".
bool open_readable(const cmd_rec_c* rec, long level, text_run& text) {
  const char* name = name_of(rec);
  return text.fill(' ', indent_of(level)) && text.append(name, strlen(name)) &&
         (rec->is_leaf() || text.append(" {", 2));
}

// Appends the readable form of the subtree of `top` at `level` to `text`.
bool append_readable(const cmd_rec_c* top, long level, text_run& text) {
  heap_run<walk_frame> stack;
  if (!open_readable(top, level, text) || !stack.push(walk_frame{top, 0, 0})) return false;
  while (!stack.empty()) {
    walk_frame& f = stack.back();
    long depth = level + (long)stack.size() - 1;
    const cmd_rec_c* rec = f.rec;
    if (f.next < rec->children.count()) {
      const cmd_rec_c* child = child_at(rec, f.next++);
      if (!text.push('\n') || !open_readable(child, depth + 1, text) || !stack.push(walk_frame{child, 0, 0}))
        return false;
      continue;
    }
    if (!rec->is_leaf() && !(text.push('\n') && text.fill(' ', indent_of(depth)) && text.push('}')))
      return false;
    stack.pop();
  }
  return true;
}

}  // namespace

// ---- Records ----

cmd_rec_c::cmd_rec_c() : name(), parent(nullptr), children() {}

cmd_rec_c::~cmd_rec_c() {
  // Take the subtree apart from its deepest last leaf upwards, so that each record destroyed has no children
  // left and its own destructor returns at once: no recursion, whatever the depth.
  cmd_rec_c* cur = this;
  for (;;) {
    unsigned n = cur->children.count();
    if (n > 0) {
      cur = child_at(cur, n - 1);
      continue;
    }
    if (cur == this) break;
    cmd_rec_c* up = cur->parent;
    assert(up != nullptr && up->children.count() > 0 && child_at(up, up->children.count() - 1) == cur);
    up->children.remove(up->children.count() - 1);
    delete cur;
    cur = up;
  }
}

cmd_rec_c* cmd_rec_c::add_sub_cmd(const char* text) {
  cmd_rec_c* child = new (static_cast<void*>(this), CLI_MTRACK_CMDREC) cmd_rec_c;
  if (child == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return nullptr;
  }
  if (text != nullptr) {
    child->name = text;
    if (child->name.is_null()) {  // the string has reported it
      delete child;
      return nullptr;
    }
  }
  child->parent = this;
  if (!children.add(child)) {  // the array has reported it
    delete child;
    return nullptr;
  }
  return child;
}

cmd_rec_c* cmd_rec_c::find_sub_cmd(const char* text) {
  unsigned n = children.count();
  for (unsigned i = 0; i < n; ++i) {
    cmd_rec_c* child = child_at(this, i);
    if (child->name == text) return child;
  }
  return nullptr;
}

int cmd_rec_c::del_sub_cmd_rec(cmd_rec_c* child) {
  unsigned n = children.count();
  for (unsigned i = 0; i < n; ++i) {
    if (child_at(this, i) == child) {
      children.del(i);
      return 1;
    }
  }
  return 0;
}

void cmd_rec_c::reset() {
  // Nothing is cleared: the walk only visits (a stack that cannot grow ends it early, which changes nothing).
  heap_run<walk_frame> stack;
  if (!stack.push(walk_frame{this, 0, 0})) return;
  while (!stack.empty()) {
    walk_frame& f = stack.back();
    if (f.next < f.rec->children.count()) {
      const cmd_rec_c* child = child_at(f.rec, f.next++);
      if (!stack.push(walk_frame{child, 0, 0})) return;
    } else {
      stack.pop();
    }
  }
}

int cmd_rec_c::mk_fq_single(string_c& out) const {
  text_run text;
  if (!append_single_form(this, text)) return 0;
  return append_to(out, text.data(), text.size()) ? 1 : 0;
}

namespace {

// Appends to `out` the single form of every leaf at or below `top`, depth first, children in order; `path`
// holds the single form of `top` and the names come from `name`. The path of the record on top of the walk is
// extended and cut back in place, so no leaf rebuilds its ancestors' part. False when an entry or the walk's
// stack cannot be had; what was appended is then taken back.
bool append_leaves(const cmd_rec_c* top, text_run& path, string_array_c& out, name_fn name) {
  const unsigned had = out.count();
  heap_run<walk_frame> stack;
  bool ok = stack.push(walk_frame{top, 0, path.size()});
  while (ok && !stack.empty()) {
    walk_frame& f = stack.back();
    const cmd_rec_c* rec = f.rec;
    if (rec->is_leaf()) {
      ok = path.push('\0') && out.add(path.data());
      path.truncate(f.mark);
      stack.pop();
    } else if (f.next < rec->children.count()) {
      const cmd_rec_c* child = child_at(rec, f.next++);
      size_t mark = path.size();
      const char* text = name(child);
      ok = path.push(kElement) && path.append(text, strlen(text)) && stack.push(walk_frame{child, 0, mark});
    } else {
      path.truncate(f.mark);
      stack.pop();
    }
  }
  if (!ok) {
    while (out.count() > had) out.del(out.count() - 1);
    return false;
  }
  return true;
}

}  // namespace

int cmd_rec_c::gather_leaf_nodes(string_array_c& out) const {
  text_run path;  // the single form of the record on top of the walk
  return append_single_form(this, path) && append_leaves(this, path, out, name_of) ? 1 : 0;
}

int cmd_rec_c::add_to_fq_multi(string_c& out, int level) const {
  if (level < 0) level = 0;
  text_run text;
  if (!append_readable(this, level, text)) return 0;
  return append_to(out, text.data(), text.size()) ? 1 : 0;
}

// ---- Trees ----

namespace {

// What following a single form down from the root found.
enum lookup_result_t {
  LOOKUP_FOUND,      // every command of the chain exists
  LOOKUP_MISSING,    // a command of the chain is not there
  LOOKUP_BAD_TOKEN,  // the string holds a block marker or could not be lexed
};

// Follows the single form `single` from `root`: `found` = the last record found (the root when the string
// names no command) and `parent` the record it was found in (null for the root).
lookup_result_t follow_single(cmd_rec_c* root, const char* single, cmd_rec_c*& found, cmd_rec_c*& parent) {
  fq_lexer_c lexer;
  if (!lexer.set_fq_cmd(single)) return LOOKUP_BAD_TOKEN;
  fixed_string_c text;
  cmd_rec_c* search_in = root;
  found = root;
  parent = nullptr;
  for (;;) {
    switch (lexer.get_next(text)) {
      case FQ_PUSH:
        search_in = found;
        break;
      case FQ_CMD:
        parent = search_in;
        found = search_in->find_sub_cmd(text.c_str());
        if (found == nullptr) return LOOKUP_MISSING;
        break;
      case FQ_END:
        return LOOKUP_FOUND;
      default:
        return LOOKUP_BAD_TOKEN;
    }
  }
}

// Adds every command of the multi-form string `fq` below `root` (the algorithm of add_fq_cmd), making each
// record with `add(parent, text, length)`, which returns the new child or null (reported).
template <typename AddChild>
int fill_from_fq(cmd_rec_c* root, const char* fq, AddChild add) {
  if (!cli_fq_is_multi(fq)) return 0;
  fq_lexer_c lexer;
  if (!lexer.set_fq_cmd(fq)) return 0;
  // One slot per open level, holding the last command added on it (null while there is none yet); the
  // stack owns nothing.
  array<cmd_rec_c*, 0> stack;
  if (!stack.add(root)) return 0;
  cmd_rec_c* current = root;
  cmd_rec_c* last = root;
  fixed_string_c text;
  for (;;) {
    switch (lexer.get_next(text)) {
      case FQ_PUSH:
        if (!stack.add(nullptr)) return 0;
        current = last;
        break;
      case FQ_CMD:
        if (current == nullptr) {
          // After the outermost block closed (or inside a block that no command opened) there is no record
          // for the command to go below; refuse the string rather than guess a mode.
          cli_trace("lex: Command outside any mode %s", text.c_str());
          return 0;
        }
        last = add(current, text.c_str(), text.length());
        if (last == nullptr) return 0;
        stack[stack.count() - 1] = last;
        break;
      case FQ_POP:
        // The lexer lets a closer through only for an open block, so the stack holds the root and that
        // block's slot.
        assert(stack.count() >= 2);
        if (current != nullptr) current = current->parent;
        stack.remove(stack.count() - 1);
        last = stack[stack.count() - 1];
        break;
      case FQ_END:
        return 1;
      default:
        return 0;
    }
  }
}

// A child of `parent` named `text` (`length` bytes), kept as the record's own name.
cmd_rec_c* add_named_child(cmd_rec_c* parent, const char* text, size_t) { return parent->add_sub_cmd(text); }

// A child of `parent` whose text lies right behind the record in the same block, its name left unset: one
// block per record instead of two. Only for a tree that nobody outside reads by name (the temporary tree of
// cli_fq_mult_to_single_array); inline_name_of reads the text. Null when the block cannot be had (reported).
cmd_rec_c* add_inline_child(cmd_rec_c* parent, const char* text, size_t length) {
  void* block = cmd_rec_c::operator new(sizeof(cmd_rec_c) + length + 1, static_cast<void*>(parent),
                                        CLI_MTRACK_CMDREC);
  if (block == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return nullptr;
  }
  cmd_rec_c* child = new (block) cmd_rec_c;
  char* own = reinterpret_cast<char*>(child + 1);
  memcpy(own, text, length);
  own[length] = '\0';
  child->parent = parent;
  if (!parent->children.add(child)) {  // the array has reported it
    delete child;
    return nullptr;
  }
  return child;
}

}  // namespace

cmd_db_c::cmd_db_c() { name = "__top__"; }

int cmd_db_c::add_fq_cmd(const char* fq) { return fill_from_fq(this, fq, add_named_child); }

int cmd_db_c::get_fq_single(string_array_c& out) const {
  if (!gather_leaf_nodes(out)) return -1;
  return (int)out.count();
}

int cmd_db_c::get_fq_multi(string_c& out) const {
  text_run text;
  bool ok = text.push('{');
  unsigned n = children.count();
  for (unsigned i = 0; ok && i < n; ++i) ok = text.push('\n') && append_readable(child_at(this, i), 1, text);
  ok = ok && text.append("\n}", 3);  // with the NUL
  if (!ok || !out.copy(text.data(), nullptr)) return 0;
  return 1;
}

int cmd_db_c::find_fq_single(const char* fq, cmd_rec_c*& rec) {
  if (fq == nullptr || cli_fq_is_single(fq) || !cli_fq_is_multi(fq)) return 0;
  fixed_string_c single;
  if (!cli_fq_mult_to_single(fq, single)) return 0;
  cmd_rec_c *found, *parent;
  switch (follow_single(this, single.c_str(), found, parent)) {
    case LOOKUP_FOUND:
      rec = found;
      return 1;
    case LOOKUP_MISSING:
      return 0;
    default:
      rec = nullptr;
      return 0;
  }
}

int cmd_db_c::del_fq_single(const char* fq) {
  if (fq == nullptr) return 0;
  cmd_rec_c *found, *parent;
  switch (follow_single(this, fq, found, parent)) {
    case LOOKUP_FOUND:
      if (parent == nullptr) return 0;  // the string named no command
      return parent->del_sub_cmd_rec(found);
    case LOOKUP_MISSING:
      return 0;
    default:
      cli_trace("lex: Invalid token type in del_fq_single %s", "");
      return 0;
  }
}

int cmd_db_c::del_fq_cmd(const char* fq) {
  if (!cli_fq_is_multi(fq)) return 0;
  string_array_c singles;
  cli_fq_mult_to_single_array(fq, singles);
  int removed = 0;
  unsigned n = singles.count();
  for (unsigned i = 0; i < n; ++i) removed += del_fq_single(singles[i]);
  return removed;
}

int cli_fq_mult_to_single_array(const char* fq, string_array_c& out) {
  // The tree lives only for this call, so its records carry their text inline: a large configuration then
  // costs one block per command less to build, to walk and to give back.
  cmd_db_c db;
  if (!fill_from_fq(&db, fq, add_inline_child)) return 0;
  text_run path;
  return append_leaves(&db, path, out, inline_name_of) ? (int)out.count() : 0;
}
