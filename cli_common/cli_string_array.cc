// string_array_c: copies of strings in an owning pointer array.
#include "cli_common/cli_string_array.h"

#include <string.h>

#include "cli_common/cli_string.h"
#include "cli_common/cli_syslog.h"

namespace {
// The source name under which the system logs this family's out-of-memory reports.
const char kSource[] = "cli_common/cli_string_array";
}  // namespace

int string_array_c::add(const char* s) {
  if (s == nullptr) return 0;
  char* copy = strdup(s);
  if (copy == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  // A slot that cannot be had is reported by the array; the copy is still ours.
  if (!array<char*, 2>::add(copy)) {
    free(copy);
    return 0;
  }
  return 1;
}

int string_array_c::push_front(const char* s) {
  if (s == nullptr) return 0;
  char* copy = strdup(s);
  if (copy == nullptr) return 0;
  if (!insert(0, copy)) {
    free(copy);
    return 0;
  }
  return 1;
}

int string_array_c::tokenize(const char* text, const char* delimiters) {
  if (text == nullptr) return 1;
  if (delimiters == nullptr) delimiters = "";
  // strtok_r writes into its text: work on a copy.
  fixed_string_c work;
  if (work.copy(text, nullptr) < 0) return 0;  // reported by the string
  unsigned before = count();
  char* state = nullptr;
  for (char* token = strtok_r(work.data(), delimiters, &state); token != nullptr;
       token = strtok_r(nullptr, delimiters, &state)) {
    if (!add(token)) {
      truncate(before);
      return 0;
    }
  }
  return 1;
}

int string_array_c::has_string(const char* s) const {
  if (s == nullptr) return 0;
  for (unsigned i = 0; i < count(); ++i) {
    if (strcmp(data()[i], s) == 0) return 1;
  }
  return 0;
}

void string_array_c::del(const char* s) {
  if (s == nullptr) return;
  for (unsigned i = count(); i-- > 0;) {
    if (strcmp(data()[i], s) == 0) array<char*, 2>::del(i);
  }
}

void string_array_c::del_last(const char* s) {
  if (s == nullptr) return;
  for (unsigned i = count(); i-- > 0;) {
    if (strcmp(data()[i], s) == 0) {
      array<char*, 2>::del(i);
      return;
    }
  }
}

string_array_c& string_array_c::operator=(const string_array_c& other) {
  if (&other == this) return *this;
  unsigned before = count();
  for (unsigned i = 0; i < other.count(); ++i) {
    if (!add(other.data()[i])) {
      truncate(before);
      break;
    }
  }
  return *this;
}

void string_array_c::truncate(unsigned from) {
  while (count() > from) array<char*, 2>::del(count() - 1);
}
