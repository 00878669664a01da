// Help labels: the choices that argument-specific code offers when the user asks for help or completion in
// the middle of an argument. A label pairs the token that may be typed next (a keyword such as "&&" or a
// placeholder such as "WORD" or "A.B.C.D") with its help text. A label list merges duplicates (same name and
// same help text: the role bits are ORed together) and sorts by name for display.
//
// user_at_host_c is the ready-made provider for arguments of the form user@host; the policy-expression parser
// (cli_pcl_exp.h) is the other one. A list belongs to the thread that answers the help request.
#ifndef CLI_COMMON_CLI_HELP_LABEL_H
#define CLI_COMMON_CLI_HELP_LABEL_H

#include <stdint.h>

#include "cli_common/cli_array.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_string.h"

class tlv_ptrs_c;

// One label. Allocated on the heap under CLI_MTRACK_HELPLABEL: new (CLI_MALLOC_HEAP, CLI_MTRACK_HELPLABEL).
class help_label_c : public malloc_c {
 public:
  // Copies the texts (a null text stays null) and stores the numbers. A text that cannot be copied is left
  // null (reported as out of memory by the string).
  help_label_c(const char* help, const char* name, unsigned attr, unsigned sortable, const char* extra_text,
               unsigned static_role);
  // Copies every field of `other`; its null texts become "" (a null `other` gives an empty label).
  explicit help_label_c(const help_label_c* other);
  help_label_c(const help_label_c&) = delete;
  help_label_c& operator=(const help_label_c&) = delete;

  // Help text; its first character is upper-cased when the label is added to a list.
  string_c help;
  // The token offered.
  string_c name;
  // Attribute word for the consumer of the list (1 only for the label that starts a policy expression).
  uint32_t attr;
  // Non-zero: the label takes part in sorting by name.
  uint32_t sortable;
  // A further text, stored and copied for the consumer.
  string_c extra_text;
  // Role bits; adding a label that is already in the list ORs the new bits into these.
  uint32_t static_role;
};

// An owned list of labels, in the order they were added (or by the array's compare function when the list's
// creator set one), and the command's argument list for providers to consult.
class help_label_ptrs_c : public array<help_label_c*, 1> {
 public:
  help_label_ptrs_c() : args(nullptr) {}

  // Adds a label whose help text is `help` followed by `suffix` (when given) with its first letter raised.
  // A label already in the list with the same name and a stored help text equal to `help` as passed (null
  // counts as "") only gets `static_role` ORed into its role bits. 1 when a label was added or merged; 0 when
  // it could not be allocated (out-of-memory report; the list is unchanged).
  int add(const char* help, const char* name, unsigned attr, unsigned sortable, const char* extra_text,
          unsigned static_role, const char* suffix);

  // add() of every label of `other` in order (help, name, attr, sortable, extra text; null texts as ""),
  // with `static_role` and no suffix. `other` may be this list. 1, or 0 when some label could not be added.
  int add_and_set_static_role(help_label_ptrs_c& other, unsigned static_role);

  // The sortable labels in byte order of their names (equal names in no defined order), followed by the
  // others in the order they were added. Lists of fewer than two labels are left alone.
  void sort();

  // Stores the command's argument list; the list never reads or owns it.
  void set_args(tlv_ptrs_c* a) { args = a; }

  // The command's argument list, or null.
  tlv_ptrs_c* args;
};

// qsort comparison of two help_label_c* elements: byte-wise comparison of the names, a null name (or label)
// counting as "". Negative, 0 or positive as strcmp.
extern "C" int help_label_cmp(const void* a, const void* b);

// Help provider for arguments of the form user@host: offers "@", an address, a host name or a user name,
// according to what the platform's parsers accept of the text typed so far.
class user_at_host_c {
 public:
  // Adds to `labels` the choices for `text` (null or empty: the start of the argument). Labels are added with
  // attr 0, sortable 1, no extra text, role bits 2 and no suffix.
  static void get_help(const char* text, help_label_ptrs_c& labels);
};

#endif
