// string_array_c: an ordered list of owned copies of NUL-terminated strings. Entries are copies made in the
// array's own place (type CLI_MTRACK_STRING), never null, kept in insertion order, and released when they are
// deleted or the array is reset or destroyed. Not thread-aware.
#ifndef CLI_COMMON_CLI_STRING_ARRAY_H
#define CLI_COMMON_CLI_STRING_ARRAY_H

#include <type_traits>

#include "cli_common/cli_array.h"

class string_array_c : public array<char*, 2> {
 public:
  string_array_c() = default;
  string_array_c(const string_array_c&) = delete;

  // Deletes entry `index` (the array's del); any integer type, so that del(0) is never taken for a null
  // string. A bad index is traced and ignored.
  template <typename I, typename std::enable_if<std::is_integral<I>::value, int>::type = 0>
  void del(I index) {
    array<char*, 2>::del((unsigned)index);
  }

  // Appends a copy of `s`. 1; 0 when `s` is null (nothing added) or the copy or the slot cannot be had
  // (reported; nothing added).
  int add(const char* s);
  // Inserts a copy of `s` at position 0. 1; 0 with nothing added when `s` is null or the copy or the slot
  // cannot be had.
  int push_front(const char* s);
  // Appends every token of `text` split at any of the `delimiters` (runs of delimiters separate, there are no
  // empty tokens; null delimiters make the whole text one token). 1; 0 when an entry cannot be added, in
  // which case none of the text's tokens are kept. A null text adds nothing.
  int tokenize(const char* text, const char* delimiters);
  // 1 when an entry equals `s` byte for byte; 0 otherwise and for a null `s`.
  int has_string(const char* s) const;
  // Deletes every entry equal to `s`; a null `s` deletes nothing.
  void del(const char* s);
  // Deletes the last entry equal to `s`, if any.
  void del_last(const char* s);
  // Appends copies of all of the other array's entries, in order (this array is not emptied first). When a
  // copy cannot be made none of them are kept. Assigning an array to itself changes nothing.
  string_array_c& operator=(const string_array_c& other);

 private:
  // Deletes the entries from position `from` on (undoing a partly done append).
  void truncate(unsigned from);
};

#endif
