// String helpers of the platform (see str_util.h).
#include "platform/str/str_util.h"

namespace {

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Only A to Z change, so "[" and bytes from 0x80 up compare as they are.
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c; }

}  // namespace

extern "C" char* str_eatspaces(const char* s) {
  if (s == nullptr) return nullptr;
  while (is_space((unsigned char)*s)) ++s;
  return const_cast<char*>(s);
}

extern "C" int str_ncmpi(const char* a, const char* b, size_t n) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (size_t i = 0; i < n; ++i) {
    // The cast makes bytes from 0x80 up sort after ASCII even where plain char is signed.
    unsigned char ca = fold((unsigned char)a[i]);
    unsigned char cb = fold((unsigned char)b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    // The bytes are equal here, so a NUL ends both strings and reading on would pass their ends.
    if (ca == '\0') break;
  }
  return 0;
}

extern "C" const char* str_basename(const char* s) {
  if (s == nullptr) return nullptr;
  const char* base = s;
  for (const char* p = s; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}
