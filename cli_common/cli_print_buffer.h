// print_buffer_c collects the text a command prints. Short output stays in a 4096-byte inline area; longer
// output moves to a general-heap block that grows by doubling the request. The text is never null and always
// NUL-terminated. A buffer belongs to the command that fills it; there is no locking.
#ifndef CLI_COMMON_CLI_PRINT_BUFFER_H
#define CLI_COMMON_CLI_PRINT_BUFFER_H

#include <stdarg.h>
#include <stdint.h>

class print_buffer_c {
 public:
  // Bytes of the inline area.
  static const unsigned kInlineSize = 4096;

  // The inline area holding the empty text; length 0, capacity 4096.
  print_buffer_c();
  ~print_buffer_c();
  print_buffer_c(const print_buffer_c&) = delete;
  print_buffer_c& operator=(const print_buffer_c&) = delete;

  // Releases a heap block; back to the empty inline text, capacity 4096.
  void reset();
  // Empties the text and keeps the storage, for a buffer that is filled and sent again and again.
  void clear() {
    length_ = 0;
    text_[0] = '\0';
  }

  // Makes room for `n` bytes: nothing to do while the capacity is greater than `n`. Leaving the inline area
  // takes a block of 2n bytes (0 without a report when it cannot be had); a heap block is reallocated to 2n,
  // else to exactly n bytes (0 and reported when neither can be had). The text is unchanged on failure.
  int resize(unsigned n);

  // Appends `s` (null appends nothing); `s` may point into the buffer. When the buffer cannot grow, as much
  // of `s` as fits is kept, filling it up to capacity - 1 characters, and the rest is dropped.
  print_buffer_c& operator+=(const char* s);
  // Appends the printf-style text of `fmt` and `ap`, formatted in place at the end of the text; the buffer grows
  // when it does not fit (and the text is formatted once more). The arguments must not point into the buffer.
  // Returns the length of the formatted text, also when the buffer could not grow and only what fits was kept;
  // -1 when formatting fails (nothing is added).
  int vappend(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

  // The text; never null.
  operator char*() const { return text_; }
  const char* c_str() const { return text_; }
  // Characters of text.
  unsigned length() const { return length_; }
  // Bytes at the text; 4096 while the text is inline.
  unsigned capacity() const { return capacity_; }
  // True while the text lies in the inline area.
  bool is_inline() const { return text_ == inline_; }

 private:
  // Text
  char* text_;
  // Bookkeeping
  uint32_t length_;
  uint32_t capacity_;
  // Storage for output of up to 4095 characters
  char inline_[kInlineSize];
};

#endif
