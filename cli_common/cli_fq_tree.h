// The command tree: a set of fully-qualified commands kept as a tree of command texts. Each record is one
// command; its children are the commands inside the mode it enters, in the order they were added; the root
// ("__top__") stands above the top mode. The tree is filled from fq strings in either form, searched and
// pruned by fq strings, and written back as the single forms of its leaves or as an indented text.
//
// Siblings may share a name: adding a command twice gives two records. Children are searched linearly by
// name, since a tree holds the handful of commands of one request.
//
// Every walk of a tree (destruction, reset, leaves, readable form, single form of a record) runs with an
// explicit stack on the heap, never by recursion, so no depth of nesting can overflow a thread's stack; a
// walk whose stack cannot grow stops with the out-of-memory message and its failure value. A tree has no lock:
// one thread uses it at a time.
#ifndef CLI_COMMON_CLI_FQ_TREE_H
#define CLI_COMMON_CLI_FQ_TREE_H

#include "cli_common/cli_array.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_string_array.h"

// Levels of the readable form that still indent deeper; records below them are written at this indentation
// (78 blanks), so that the text of a deep chain grows linearly with its depth.
#define CMD_DB_MAX_INDENT_LEVEL 39

// One record of the tree. Records are allocated in the place of their parent, type CLI_MTRACK_CMDREC.
class cmd_rec_c : public malloc_c {
 public:
  // Empty name, no parent, no children.
  cmd_rec_c();
  // Destroys the whole subtree below the record.
  ~cmd_rec_c();
  cmd_rec_c(const cmd_rec_c&) = delete;
  cmd_rec_c& operator=(const cmd_rec_c&) = delete;

  // 1 when the record has no children.
  int is_leaf() const { return children.count() == 0 ? 1 : 0; }

  // Appends a new child named `text` (null leaves the name unset). The child, or null when it cannot be
  // allocated (the out-of-memory message is logged and nothing changes).
  cmd_rec_c* add_sub_cmd(const char* text);

  // The first child whose name equals `text` byte for byte (an unset name and a null text compare as ""),
  // or null.
  cmd_rec_c* find_sub_cmd(const char* text);

  // Removes `child` (compared by pointer) from the children and destroys it with its subtree. 1, or 0 when it
  // is not a child of this record.
  int del_sub_cmd_rec(cmd_rec_c* child);

  // Visits every record of the subtree and changes nothing (the tree is not cleared).
  void reset();

  // Appends the record's single form to `out`: an element marker and the name of each ancestor below the
  // root, from the top, then an element marker and its own name; nothing for a record without parent. 1, or
  // 0 when `out` cannot grow (then unchanged).
  int mk_fq_single(string_c& out) const;

  // Appends to `out` the single form of every leaf at or below the record, depth first, children in order.
  // 1, or 0 when an entry or the walk's stack cannot be had; what was appended is then taken back.
  int gather_leaf_nodes(string_array_c& out) const;

  // Appends the readable form of the subtree at indentation `level` (negative counts as 0): 2 * level blanks
  // and the name, then, when there are children, " {", each child on its own line at level + 1, and a line of
  // the record's indentation and "}". 1, or 0 when `out` cannot grow (then unchanged).
  int add_to_fq_multi(string_c& out, int level) const;

  // The command text; "__top__" for the root of a tree.
  string_c name;
  // The record that holds this one among its children; null for the root.
  cmd_rec_c* parent;
  // Owned records of the mode this command enters, in the order they were added.
  array<cmd_rec_c*, 1> children;
};

// A tree: itself the root record "__top__".
class cmd_db_c : public cmd_rec_c {
 public:
  // An empty tree.
  cmd_db_c();

  // Adds every command of `fq`, a multi-form (or single-form) string, beside what the tree holds. 1; 0 when
  // `fq` is not in multi form, the lexer rejects it, a command text follows the close of the outermost block
  // (it would have no record to go below), or a record cannot be allocated. Records added before a failure
  // stay.
  int add_fq_cmd(const char* fq);

  // Appends the single form of every leaf (an empty tree is one leaf with the empty form). The number of
  // entries `out` then holds; -1 when they cannot all be appended (`out` is then as it was).
  int get_fq_single(string_array_c& out) const;

  // Replaces `out` with the readable form of the whole tree: "{", each child of the root at level 1 on its own
  // line, then a line "}". An empty tree gives "{\n}". 1, or 0 when the text cannot be built (`out` unchanged).
  int get_fq_multi(string_c& out) const;

  // Finds the record of the first command chain of the multi-form string `fq`: `rec` = that record (the root
  // when the string names no command) and 1. 0 when `fq` is null, is in single form (a single-form string is
  // not taken here), is not in multi form, or a command of the chain is missing; `rec` is then null when the
  // chain was followed to an unexpected token and otherwise left alone.
  int find_fq_single(const char* fq, cmd_rec_c*& rec);

  // Removes the record named by the single-form string `fq` (taken without conversion), with its subtree; the
  // first of equal siblings goes. 1; 0 when a command is missing, the string names no command or holds block
  // markers ("lex: Invalid token type in del_fq_single " is traced for these), and nothing changes.
  int del_fq_single(const char* fq);

  // Removes every command that the multi-form string `fq` carries, one single form after the other. The
  // number of single forms removed; 0 when `fq` is not in multi form.
  int del_fq_cmd(const char* fq);
};

// Appends to `out` the single forms of all commands of `fq` (the leaves of a tree built from it, depth first).
// The number of entries `out` then holds; 0 when the tree cannot be built or listed (`out` unchanged).
int cli_fq_mult_to_single_array(const char* fq, string_array_c& out);

#endif
