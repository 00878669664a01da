// The library's string classes and word comparisons.
//
// string_c owns one NUL-terminated block, or nothing (a null string, which reads as "" wherever a text is
// needed). It keeps only the pointer, for members of objects that exist by the thousand, and takes its block
// through malloc_c in the place where the string itself lies, so that a string inside the shared segment keeps
// its text there (type CLI_MTRACK_STRING).
//
// fixed_string_c keeps short texts (labels, rendered values, formatted messages) in a 100-byte inline buffer
// and moves to a general-heap block when it outgrows it; growth doubles the request. Its text is never null,
// always NUL-terminated, and its length field equals the character count after every operation.
//
// Neither class locks: an object is used by one thread at a time. An operation whose allocation fails reports
// the out-of-memory catalogue message and leaves the object as it was.
#ifndef CLI_COMMON_CLI_STRING_H
#define CLI_COMMON_CLI_STRING_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cli_common/cli_malloc.h"

class string_c : public malloc_c {
 public:
  // A null string.
  string_c() : str_(nullptr) {}
  // A copy of `s`, or a null string when `s` is null (or when the copy cannot be made).
  string_c(const char* s);
  // A copy of the other string's text in this string's place (null stays null).
  string_c(const string_c& other);
  ~string_c() { release_str(); }

  // Releases the block; the string becomes null.
  void release_str() {
    if (str_ != nullptr) release_block();
  }
  // The text becomes "" without a block of its own (releasing the old one): a string that is empty but not
  // null, as the items copied without a text form have by the thousand, costs nothing until it changes, when
  // it takes a block as any string does. Cannot fail.
  void set_empty();

  // Copies `s` first, then releases the old block, so assigning the string's own text is safe. A null `s`
  // makes the string null. When the copy cannot be made the string keeps its old text.
  string_c& operator=(const char* s);
  string_c& operator=(const string_c& other) { return *this = other.str_; }

  // Byte-wise equality; a null on either side counts as "".
  bool operator==(const char* s) const;
  bool operator!=(const char* s) const { return !(*this == s); }
  bool operator==(const string_c& other) const { return *this == other.str_; }
  bool operator!=(const string_c& other) const { return !(*this == other.str_); }

  // The text, or null for a null string.
  const char* str() const { return str_; }
  // The block itself for in-place edits (null for a null string); writes must keep the NUL inside the block.
  char* data() { return str_; }
  // The text; "" for a null string. Never null.
  const char* c_str() const { return str_ != nullptr ? str_ : ""; }
  operator const char*() const { return c_str(); }
  // True for a null string.
  bool is_null() const { return str_ == nullptr; }

  // Characters before the NUL; 0 for a null string.
  unsigned length() const;

  // Makes the block `n` bytes long (a null string becomes "" in a new block); a shorter block cuts the text
  // so that it stays terminated. 1, or 0 when n < 1 or the block cannot be had (text unchanged).
  int resize(int n);

  // Appends one character (appending NUL changes nothing). On failure the text is unchanged.
  string_c& operator+=(char c);
  // Appends `s` (null counts as ""); `s` may point into this string. On failure the text is unchanged.
  string_c& operator+=(const char* s);

  // The text becomes the bytes from `begin` up to `end` (exclusive; a NUL on the way ends them), or all of
  // `begin` when `end` is null; the range may lie inside this string. 1; 0 with nothing changed when `begin`
  // is null, `end` lies before `begin` or the block cannot be had.
  int copy(const char* begin, const char* end);

  // The text becomes the printf-style result; the arguments may point into this string. 1; 0 with the text
  // unchanged when `fmt` is null, formatting fails, or the block cannot be had.
  int format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int vformat(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

  // Position of the first `c`, or -1 (always for a null string); searching for NUL yields the length.
  int index_of(char c) const;
  // Position of the last `c`, or -1 (also for a null or empty string); NUL yields the length of a non-empty
  // string.
  int last_index_of(char c) const;

  // Every character through the standard lower-case / upper-case mapping, in place.
  void lower();
  void upper();
  // The first character upper-cased.
  void ucfirst();
  // Removes leading and trailing white space (the standard white-space class) in place; returns the new length.
  unsigned trim();
  // Replaces every run of blanks (" " only, not tabs) by one blank, in place; a leading or trailing run
  // becomes one blank.
  void compress_white_spaces();

 private:
  // Keeps `block` as the text, releasing the old one.
  void take(char* block);
  // Releases the block (there is one); the string becomes null.
  void release_block();

  // The owned NUL-terminated block, or null, or the shared empty text.
  char* str_;
  // The text of every string made empty by set_empty; never written (a string with it has no character to
  // write) and never released.
  static char empty_[1];
};

class fixed_string_c {
 public:
  // Bytes of the inline buffer.
  static const unsigned kInlineSize = 100;

  // Empty text in the inline buffer, capacity 100.
  fixed_string_c() : text_(inline_), capacity_(kInlineSize), length_(0) { inline_[0] = '\0'; }
  // Empty, then assigned the other string's text (an empty string when the copy cannot grow).
  fixed_string_c(const fixed_string_c& other);
  // A copy of `s` (empty for null, or when the copy cannot grow).
  explicit fixed_string_c(const char* s);
  ~fixed_string_c() {
    if (!is_inline()) cli_heap_free(text_);
  }

  // Releases a heap block; back to the empty inline text, capacity 100.
  void reset();

  // Makes room for `n` bytes: nothing to do while the capacity is greater than `n`; otherwise tries 2n bytes,
  // then exactly n. 1, or 0 when neither can be had (reported; text unchanged).
  int resize(unsigned n);

  // The text becomes `s` (empty for null); `s` may point into this string. On failure the text is unchanged.
  fixed_string_c& operator=(const char* s);
  fixed_string_c& operator=(const fixed_string_c& other);

  // Appends `s` (a null `s` appends nothing); `s` may point into this string. On failure the text is
  // unchanged.
  fixed_string_c& operator+=(const char* s);
  fixed_string_c& operator+=(const fixed_string_c& other) { return *this += other.text_; }

  // Appends the bytes from `begin` up to `end` (exclusive; a NUL on the way ends them), or all of `begin`
  // when `end` is null. 0; -1 with nothing changed when `begin` is null, `end` lies before `begin` or the
  // string cannot grow.
  int append(const char* begin, const char* end);
  // As append into an emptied string; 0, or -1 with the text unchanged (nothing happens for a bad range).
  int copy(const char* begin, const char* end);
  // The text becomes the `n` characters at `s`, which the caller has measured: they hold no NUL. `s` may point
  // into this string. 0, or -1 with the text unchanged when the string cannot grow.
  int assign(const char* s, size_t n) {
    if (n + 1 < capacity_) {  // no growth: the short texts of labels and values
      memmove(text_, s, n);
      text_[n] = '\0';
      length_ = (uint32_t)n;
      return 0;
    }
    return put(0, s, n) ? 0 : -1;
  }

  // The text becomes the printf-style result; the arguments may point into this string. 1; 0 with the text
  // unchanged when `fmt` is null, formatting fails, or the string cannot grow.
  int format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int vformat(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

  // Byte-wise equality with `s` (null counts as ""); spelled out so that a comparison never falls back to
  // comparing pointers through the conversion below.
  bool operator==(const char* s) const;
  bool operator!=(const char* s) const { return !(*this == s); }

  // The text; never null.
  const char* c_str() const { return text_; }
  operator const char*() const { return text_; }
  // The text for in-place edits; writes must stay below capacity(), and recount() afterwards.
  char* data() { return text_; }
  // Characters before the NUL.
  unsigned length() const { return length_; }
  // Bytes available at the text; 100 while the text is inline.
  unsigned capacity() const { return capacity_; }
  // True while the text lies in the inline buffer.
  bool is_inline() const { return text_ == inline_; }
  // Recounts the length after an in-place edit through data(); returns it.
  unsigned recount();

  // Position of the first `c`, or -1; searching for NUL yields the length.
  int index_of(char c) const;
  // Case mapping of every character up to the NUL, in place.
  void lower();
  void upper();
  // Removes leading and trailing white space in place; returns the new length.
  unsigned trim();

  // Replaces every non-overlapping occurrence of `what`, left to right, by `with` (null counts as ""). 1 when
  // at least one occurrence was replaced; 0 with nothing changed when `what` is null or empty, does not occur,
  // or the new text cannot be built.
  int string_replace(const char* what, const char* with);

 private:
  // Takes the other string's text, leaving it empty; moves a heap block instead of copying it.
  void take(fixed_string_c& other);
  // Replaces the text from position `at` (at most the length) on by the `n` bytes at `src`, which may lie
  // inside this string. False with the text unchanged when the string cannot grow.
  bool put(unsigned at, const char* src, size_t n);
  // Moves the text into a block of exactly `size` bytes (a new one while inline); false when none is had.
  bool grow_to(unsigned size);

  // Text
  char* text_;
  // Bookkeeping
  uint32_t capacity_;
  uint32_t length_;
  // Storage for texts of up to 99 characters
  char inline_[kInlineSize];
};

// Whether the first token of `str` (up to white space, the NUL or `end`; null `end` means the end of `str`)
// is a case-insensitive abbreviation of `word`: 1 for a null or empty `str`; 0 when no character matches or
// the token goes on after the matched characters. `matched`, when given, receives the number of matched
// characters (0 for a null or empty `str`).
int cli_strnstr(const char* str, const char* end, const char* word, int* matched);

// Compares at most `n` characters after mapping both to lower case: -1 when `a`'s character of the first
// differing pair is the smaller, 1 when it is the larger, 0 when `n` characters compared equal or both texts
// ended together. A text that ends first is the smaller (its NUL compares below any character); null counts
// as "".
int strncmpi(const char* a, const char* b, unsigned n);

#endif
