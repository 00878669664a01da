// Help labels: the label, the owned label list with its duplicate merging and display order, and the
// user@host help provider.
#include "cli_common/cli_help_label.h"

#include <stdlib.h>
#include <string.h>

#include "cli_common/cli_syslog.h"
#include "platform/str/str_parse.h"

namespace {

// The source name under which allocation failures of this file are logged.
const char kSource[] = "cli_common/cli_help_label";

const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

// True when `copy` holds what `original` asked for: a text for a text, null for null.
bool copied(const string_c& copy, const char* original) { return original == nullptr || !copy.is_null(); }

}  // namespace

help_label_c::help_label_c(const char* help_text, const char* name_text, unsigned attr_word,
                           unsigned sortable_word, const char* extra, unsigned role)
    : help(help_text),
      name(name_text),
      attr(attr_word),
      sortable(sortable_word),
      extra_text(extra),
      static_role(role) {}

help_label_c::help_label_c(const help_label_c* other)
    : help(other != nullptr ? other->help.c_str() : ""),
      name(other != nullptr ? other->name.c_str() : ""),
      attr(other != nullptr ? other->attr : 0),
      sortable(other != nullptr ? other->sortable : 0),
      extra_text(other != nullptr ? other->extra_text.c_str() : ""),
      static_role(other != nullptr ? other->static_role : 0) {}

int help_label_ptrs_c::add(const char* help, const char* name, unsigned attr, unsigned sortable,
                           const char* extra_text, unsigned static_role, const char* suffix) {
  // The stored help text has its first letter raised, so a label merges only with a help text that was
  // passed already capitalised (and without a suffix): the library's own labels all are.
  for (unsigned i = 0; i < count(); ++i) {
    help_label_c* label = data()[i];
    if (label != nullptr && label->name == name && label->help == help) {
      label->static_role |= static_role;
      return 1;
    }
  }

  help_label_c* label = new (CLI_MALLOC_HEAP, CLI_MTRACK_HELPLABEL)
      help_label_c(nullptr, name, attr, sortable, extra_text, static_role);
  if (label == nullptr || !copied(label->name, name) || !copied(label->extra_text, extra_text)) {
    delete label;
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  // A help text that cannot be formatted is left empty: the token itself is still worth offering.
  if (suffix != nullptr) {
    label->help.format("%s%s", or_empty(help), suffix);
  } else {
    label->help.format("%s", or_empty(help));
  }
  label->help.ucfirst();
  if (!array<help_label_c*, 1>::add(label)) {  // the array has reported the failure
    delete label;
    return 0;
  }
  return 1;
}

int help_label_ptrs_c::add_and_set_static_role(help_label_ptrs_c& other, unsigned static_role) {
  // Labels are held by pointer and never moved by add, so the texts passed stay valid even when `other` is
  // this list and grows.
  const unsigned n = other.count();
  int ok = 1;
  for (unsigned i = 0; i < n; ++i) {
    const help_label_c* label = other.data()[i];
    if (label == nullptr) continue;
    if (!add(label->help.c_str(), label->name.c_str(), label->attr, label->sortable, label->extra_text.c_str(),
             static_role, nullptr)) {
      ok = 0;
    }
  }
  return ok;
}

void help_label_ptrs_c::sort() {
  const unsigned n = count();
  if (n < 2) return;
  help_label_c** labels = data();

  // From the last position to the first, move each non-sortable label in front of those already moved to
  // the back: the non-sortable labels keep their relative order behind every sortable one.
  unsigned back = n;  // labels[back, n) are the non-sortable ones, in their original order
  for (unsigned i = n; i-- > 0;) {
    help_label_c* label = labels[i];
    if (label != nullptr && label->sortable != 0) continue;
    memmove(&labels[i], &labels[i + 1], (back - i - 1) * sizeof labels[0]);
    labels[--back] = label;
  }
  if (back > 1) qsort(labels, back, sizeof labels[0], help_label_cmp);
}

extern "C" int help_label_cmp(const void* a, const void* b) {
  const help_label_c* x = *static_cast<const help_label_c* const*>(a);
  const help_label_c* y = *static_cast<const help_label_c* const*>(b);
  return strcmp(x != nullptr ? x->name.c_str() : "", y != nullptr ? y->name.c_str() : "");
}

namespace {

void offer(help_label_ptrs_c& labels, const char* help, const char* name) {
  labels.add(help, name, 0, 1, nullptr, 2, nullptr);
}

bool acceptable(int status) { return status == 0 || status == 1; }

}  // namespace

void user_at_host_c::get_help(const char* text, help_label_ptrs_c& labels) {
  if (text == nullptr || *text == '\0') {
    offer(labels, "IP address", "A.B.C.D");
    offer(labels, "Username@Hostname or Hostname", "WORD");
    return;
  }
  const char* end = text + strlen(text);
  const char* at = strrchr(text, '@');
  if (at != nullptr && at + 1 == end) {
    offer(labels, "IP address", "A.B.C.D");
    offer(labels, "Hostname", "WORD");
    return;
  }

  // After an "@" only the host is left to check; without one the text may still be a user or a host.
  const bool host_side = at != nullptr;
  const char* part = host_side ? at + 1 : text;
  if (!host_side) offer(labels, "At sign", "@");

  uint32_t address = 0;
  if (acceptable(str_parse_ip(part, end, &address, 0))) offer(labels, "IP address", "A.B.C.D");
  if (acceptable(str_parse_hostname(part, end, 0))) {
    offer(labels, host_side ? "Hostname" : "Username@Hostname or Hostname", "WORD");
  } else if (!host_side) {
    offer(labels, "Username", "WORD");
  }
}
