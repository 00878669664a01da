// print_buffer_c: the text a command prints, inline while short, on the heap when it grows.
#include "cli_common/cli_print_buffer.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "cli_common/cli_malloc.h"
#include "cli_common/cli_syslog.h"

namespace {
// The source name under which the system logs this family's out-of-memory reports.
const char kSource[] = "cli_common/cli_print_buffer";
}  // namespace

print_buffer_c::print_buffer_c() : text_(inline_), length_(0), capacity_(kInlineSize) { inline_[0] = '\0'; }

print_buffer_c::~print_buffer_c() {
  if (!is_inline()) cli_heap_free(text_);
}

void print_buffer_c::reset() {
  if (!is_inline()) cli_heap_free(text_);
  text_ = inline_;
  length_ = 0;
  capacity_ = kInlineSize;
  inline_[0] = '\0';
}

int print_buffer_c::resize(unsigned n) {
  if (capacity_ > n) return 1;
  bool can_double = n <= UINT32_MAX / 2;
  if (is_inline()) {
    // The first move to the heap asks for twice the request only; the caller keeps what still fits inline.
    char* block = can_double ? static_cast<char*>(cli_heap_malloc((size_t)2 * n)) : nullptr;
    if (block == nullptr) return 0;
    memcpy(block, text_, length_ + 1);
    text_ = block;
    capacity_ = 2 * n;
    return 1;
  }
  unsigned size = 2 * n;
  char* block = can_double ? static_cast<char*>(cli_heap_realloc(text_, size)) : nullptr;
  if (block == nullptr) {
    size = n;
    block = static_cast<char*>(cli_heap_realloc(text_, size));
  }
  if (block == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  text_ = block;
  capacity_ = size;
  return 1;
}

print_buffer_c& print_buffer_c::operator+=(const char* s) {
  if (s == nullptr) return *this;
  size_t add = strlen(s);
  // The text may move: remember where a source inside the buffer lies.
  uintptr_t at = (uintptr_t)s, base = (uintptr_t)text_;
  bool own = at >= base && at - base < capacity_;
  size_t offset = own ? at - base : 0;
  if (add > (size_t)UINT32_MAX - 1 - length_ || !resize(length_ + (unsigned)add + 1)) {
    add = capacity_ - 1 - length_;
  }
  if (own) s = text_ + offset;
  if (add >= 1) {
    memmove(text_ + length_, s, add);
    length_ += (uint32_t)add;
    text_[length_] = '\0';
  }
  assert(length_ < capacity_);
  return *this;
}

int print_buffer_c::vappend(const char* fmt, va_list ap) {
  va_list again;
  va_copy(again, ap);
  const unsigned room = capacity_ - length_;
  const int n = vsnprintf(text_ + length_, room, fmt, ap);
  if (n < 0) {
    text_[length_] = '\0';
    va_end(again);
    return -1;
  }
  if ((unsigned)n < room) {
    length_ += (uint32_t)n;
  } else if ((unsigned)n <= UINT32_MAX - 1 - length_ && resize(length_ + (unsigned)n + 1)) {
    vsnprintf(text_ + length_, capacity_ - length_, fmt, again);
    length_ += (uint32_t)n;
  } else {
    // The first pass kept what fits, terminated at the end of the buffer.
    length_ = capacity_ - 1;
  }
  va_end(again);
  assert(length_ < capacity_ && text_[length_] == '\0');
  return n;
}
