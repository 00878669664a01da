// The string classes and word comparisons. Every operation that allocates builds its result before it lets go
// of the old text, so that a failure leaves the string as it was and arguments may point into the string.
#include "cli_common/cli_string.h"

#include <assert.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "cli_common/cli_format.h"
#include "cli_common/cli_syslog.h"

namespace {

// The source name under which the system logs this family's out-of-memory reports.
const char kSource[] = "cli_common/cli_string";

// True when `p` lies in the `size` bytes at `block`.
bool points_into(const char* p, const char* block, size_t size) {
  uintptr_t a = (uintptr_t)p, b = (uintptr_t)block;
  return block != nullptr && a >= b && a - b < size;
}

// Bytes of the range [begin, end), stopping at a NUL; all of `begin` for a null `end`.
size_t range_length(const char* begin, const char* end) {
  return end == nullptr ? strlen(begin) : strnlen(begin, (size_t)(end - begin));
}

// Removes leading and trailing white space of the `length` characters at `text`; returns the new length.
unsigned trim_in_place(char* text, unsigned length) {
  unsigned first = 0;
  while (first < length && isspace((unsigned char)text[first])) ++first;
  unsigned last = length;
  while (last > first && isspace((unsigned char)text[last - 1])) --last;
  unsigned kept = last - first;
  if (first > 0) memmove(text, text + first, kept);
  text[kept] = '\0';
  return kept;
}

}  // namespace

// ---- string_c ----

string_c::string_c(const char* s) : str_(nullptr) {
  if (s == nullptr) return;
  str_ = strdup(s);
  if (str_ == nullptr) CLI_OUT_OF_MEMORY(kSource);
}

string_c::string_c(const string_c& other) : string_c(other.str_) {}

char string_c::empty_[1] = {'\0'};

void string_c::release_block() {
  if (str_ != empty_) free(str_);
  str_ = nullptr;
}

void string_c::set_empty() {
  release_str();
  str_ = empty_;
}

void string_c::take(char* block) {
  char* old = str_;
  str_ = block;
  if (old != nullptr && old != empty_) free(old);
}

string_c& string_c::operator=(const char* s) {
  if (s == nullptr) {
    release_str();
    return *this;
  }
  char* copy = strdup(s);
  if (copy == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return *this;
  }
  take(copy);
  return *this;
}

bool string_c::operator==(const char* s) const { return strcmp(c_str(), s != nullptr ? s : "") == 0; }

unsigned string_c::length() const { return str_ != nullptr ? (unsigned)strlen(str_) : 0; }

int string_c::resize(int n) {
  if (n < 1) return 0;
  if (str_ == nullptr || str_ == empty_) {
    char* block = static_cast<char*>(malloc((unsigned)n, CLI_MTRACK_STRING));
    if (block == nullptr) {
      CLI_OUT_OF_MEMORY(kSource);
      return 0;
    }
    block[0] = '\0';
    str_ = block;
    return 1;
  }
  char* block = static_cast<char*>(realloc(str_, (unsigned)n));
  if (block == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  // A shorter block cuts the text; the last byte keeps it terminated.
  block[n - 1] = '\0';
  str_ = block;
  return 1;
}

string_c& string_c::operator+=(char c) {
  if (c == '\0') return *this;
  unsigned len = length();
  if (len > INT32_MAX - 2) {
    CLI_OUT_OF_MEMORY(kSource);
    return *this;
  }
  if (!resize((int)len + 2)) return *this;
  str_[len] = c;
  str_[len + 1] = '\0';
  return *this;
}

string_c& string_c::operator+=(const char* s) {
  const char* src = s != nullptr ? s : "";
  size_t add = strlen(src);
  unsigned len = length();
  if (add > (size_t)INT32_MAX - 1 - len) {
    CLI_OUT_OF_MEMORY(kSource);
    return *this;
  }
  // The block may move: remember where a source inside it lies.
  bool own = points_into(src, str_, (size_t)len + 1);
  size_t offset = own ? (size_t)(src - str_) : 0;
  if (!resize((int)(len + add + 1))) return *this;
  if (own) src = str_ + offset;
  memmove(str_ + len, src, add);
  str_[len + add] = '\0';
  return *this;
}

int string_c::copy(const char* begin, const char* end) {
  if (begin == nullptr || (end != nullptr && end < begin)) return 0;
  size_t n = range_length(begin, end);
  if (n > (size_t)INT32_MAX - 1) {
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  char* block = static_cast<char*>(malloc((unsigned)n + 1, CLI_MTRACK_STRING));
  if (block == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  memcpy(block, begin, n);
  block[n] = '\0';
  take(block);
  return 1;
}

int string_c::format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = vformat(fmt, ap);
  va_end(ap);
  return result;
}

int string_c::vformat(const char* fmt, va_list ap) {
  int count = cli_vprintf_count(fmt, ap);
  if (count == 0) return 0;
  char* block = static_cast<char*>(malloc((unsigned)count + 1, CLI_MTRACK_STRING));
  if (block == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(block, (size_t)count + 1, fmt, copy);
  va_end(copy);
  if (n < 0) {
    free(block);
    return 0;
  }
  take(block);
  return 1;
}

int string_c::index_of(char c) const {
  if (str_ == nullptr) return -1;
  const char* p = strchr(str_, c);
  return p != nullptr ? (int)(p - str_) : -1;
}

int string_c::last_index_of(char c) const {
  if (str_ == nullptr || str_[0] == '\0') return -1;
  const char* p = strrchr(str_, c);
  return p != nullptr ? (int)(p - str_) : -1;
}

void string_c::lower() {
  if (str_ == nullptr) return;
  for (char* p = str_; *p != '\0'; ++p) *p = (char)tolower((unsigned char)*p);
}

void string_c::upper() {
  if (str_ == nullptr) return;
  for (char* p = str_; *p != '\0'; ++p) *p = (char)toupper((unsigned char)*p);
}

void string_c::ucfirst() {
  if (str_ != nullptr && str_[0] != '\0') str_[0] = (char)toupper((unsigned char)str_[0]);
}

unsigned string_c::trim() {
  const unsigned n = length();
  if (n == 0) return 0;  // nothing to write (and the shared empty text is never written)
  return trim_in_place(str_, n);
}

void string_c::compress_white_spaces() {
  if (str_ == nullptr || str_[0] == '\0') return;
  char* out = str_;
  bool in_run = false;
  for (const char* p = str_; *p != '\0'; ++p) {
    if (*p == ' ') {
      if (in_run) continue;
      in_run = true;
    } else {
      in_run = false;
    }
    *out++ = *p;
  }
  *out = '\0';
}

// ---- fixed_string_c ----

fixed_string_c::fixed_string_c(const fixed_string_c& other) : fixed_string_c() { *this = other; }

fixed_string_c::fixed_string_c(const char* s) : fixed_string_c() { *this = s; }

void fixed_string_c::reset() {
  if (!is_inline()) cli_heap_free(text_);
  text_ = inline_;
  capacity_ = kInlineSize;
  length_ = 0;
  inline_[0] = '\0';
}

bool fixed_string_c::grow_to(unsigned size) {
  char* block;
  if (is_inline()) {
    block = static_cast<char*>(cli_heap_malloc(size));
    if (block == nullptr) return false;
    memcpy(block, text_, length_ + 1);
  } else {
    block = static_cast<char*>(cli_heap_realloc(text_, size));
    if (block == nullptr) return false;
  }
  text_ = block;
  capacity_ = size;
  return true;
}

int fixed_string_c::resize(unsigned n) {
  if (capacity_ > n) return 1;
  // Doubling the request keeps repeated appends from reallocating each time; when that much cannot be had,
  // the exact size may still be.
  if (n <= UINT32_MAX / 2 && grow_to(2 * n)) return 1;
  if (grow_to(n)) return 1;
  CLI_OUT_OF_MEMORY(kSource);
  return 0;
}

bool fixed_string_c::put(unsigned at, const char* src, size_t n) {
  assert(at <= length_);
  if (n > (size_t)UINT32_MAX - 1 - at) {
    CLI_OUT_OF_MEMORY(kSource);
    return false;
  }
  // The text may move: remember where a source inside it lies.
  bool own = points_into(src, text_, capacity_);
  size_t offset = own ? (size_t)(src - text_) : 0;
  if (!resize(at + (unsigned)n + 1)) return false;
  if (own) src = text_ + offset;
  memmove(text_ + at, src, n);
  length_ = at + (unsigned)n;
  text_[length_] = '\0';
  return true;
}

fixed_string_c& fixed_string_c::operator=(const char* s) {
  if (s == nullptr) {
    length_ = 0;
    text_[0] = '\0';
    return *this;
  }
  put(0, s, strlen(s));
  return *this;
}

fixed_string_c& fixed_string_c::operator=(const fixed_string_c& other) {
  if (&other != this) *this = other.text_;
  return *this;
}

fixed_string_c& fixed_string_c::operator+=(const char* s) {
  if (s != nullptr) put(length_, s, strlen(s));
  return *this;
}

int fixed_string_c::append(const char* begin, const char* end) {
  if (begin == nullptr || (end != nullptr && end < begin)) return -1;
  return put(length_, begin, range_length(begin, end)) ? 0 : -1;
}

int fixed_string_c::copy(const char* begin, const char* end) {
  if (begin == nullptr || (end != nullptr && end < begin)) return -1;
  return put(0, begin, range_length(begin, end)) ? 0 : -1;
}

int fixed_string_c::format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = vformat(fmt, ap);
  va_end(ap);
  return result;
}

int fixed_string_c::vformat(const char* fmt, va_list ap) {
  int count = cli_vprintf_count(fmt, ap);
  if (count == 0) return 0;
  // The arguments may point into this string's text: the result is built aside first.
  fixed_string_c result;
  if (!result.resize((unsigned)count + 1)) return 0;
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(result.text_, result.capacity_, fmt, copy);
  va_end(copy);
  if (n < 0) return 0;
  // A %c of NUL ends the text early; the length counts what reads as the text.
  result.recount();
  if (!resize((unsigned)count + 1)) return 0;
  memcpy(text_, result.text_, result.length_ + 1);
  length_ = result.length_;
  return 1;
}

bool fixed_string_c::operator==(const char* s) const { return strcmp(text_, s != nullptr ? s : "") == 0; }

unsigned fixed_string_c::recount() {
  length_ = (uint32_t)strlen(text_);
  return length_;
}

int fixed_string_c::index_of(char c) const {
  const char* p = strchr(text_, c);
  return p != nullptr ? (int)(p - text_) : -1;
}

void fixed_string_c::lower() {
  for (char* p = text_; *p != '\0'; ++p) *p = (char)tolower((unsigned char)*p);
}

void fixed_string_c::upper() {
  for (char* p = text_; *p != '\0'; ++p) *p = (char)toupper((unsigned char)*p);
}

unsigned fixed_string_c::trim() {
  if (length_ == 0) return 0;
  trim_in_place(text_, length_);
  return recount();
}

void fixed_string_c::take(fixed_string_c& other) {
  if (other.is_inline()) {
    // At most 99 characters: they fit whatever this string holds.
    memcpy(text_, other.text_, other.length_ + 1);
    length_ = other.length_;
  } else {
    if (!is_inline()) cli_heap_free(text_);
    text_ = other.text_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    other.text_ = other.inline_;
    other.capacity_ = kInlineSize;
  }
  other.length_ = 0;
  other.inline_[0] = '\0';
}

int fixed_string_c::string_replace(const char* what, const char* with) {
  if (what == nullptr || what[0] == '\0') return 0;
  const char* hit = strstr(text_, what);
  if (hit == nullptr) return 0;
  if (with == nullptr) with = "";
  size_t what_length = strlen(what);
  fixed_string_c result;
  const char* rest = text_;
  for (; hit != nullptr; hit = strstr(rest, what)) {
    if (result.append(rest, hit) < 0 || result.append(with, nullptr) < 0) return 0;
    rest = hit + what_length;
  }
  if (result.append(rest, nullptr) < 0) return 0;
  take(result);
  return 1;
}

// ---- word comparisons ----

int cli_strnstr(const char* str, const char* end, const char* word, int* matched) {
  if (matched != nullptr) *matched = 0;
  if (str == nullptr || str[0] == '\0') return 1;
  if (end == nullptr) end = str + strlen(str);
  if (str == end) return 1;
  if (word == nullptr) word = "";
  const char* s = str;
  const char* w = word;
  int count = 0;
  while (s < end && *s != '\0' && *w != '\0' && tolower((unsigned char)*s) == tolower((unsigned char)*w)) {
    ++s;
    ++w;
    ++count;
  }
  if (matched != nullptr) *matched = count;
  if (count == 0) return 0;
  // The token of `str` must end where the match ended: it is then a prefix of `word`.
  return (s >= end || *s == '\0' || isspace((unsigned char)*s)) ? 1 : 0;
}

int strncmpi(const char* a, const char* b, unsigned n) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (unsigned i = 0; i < n; ++i) {
    int ca = tolower((unsigned char)a[i]);
    int cb = tolower((unsigned char)b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;  // both ended together
  }
  return 0;
}
