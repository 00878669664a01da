// String parsing of the platform: incremental matchers for IPv4 addresses and host names.
//
// Both matchers walk the text once, never read at or past its end, and decide with plain ASCII classes (no
// locale), so that what a user may type does not depend on the process's settings.
#include "platform/str/str_parse.h"

#include <string.h>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of [begin, end), or of the NUL-terminated text when `end` is null; false for bad arguments.
bool text_length(const char* begin, const char* end, unsigned flags, size_t* n) {
  if (begin == nullptr || flags != 0) return false;
  if (end == nullptr) {
    *n = strlen(begin);
    return true;
  }
  if (end < begin) return false;
  *n = (size_t)(end - begin);
  return true;
}

// Host-name limits: characters of a label, characters of the whole name (a trailing root "." not counted).
const unsigned kLabelMax = 63;
const size_t kNameMax = 253;

}  // namespace

extern "C" int str_parse_ip(const char* begin, const char* end, uint32_t* address, unsigned flags) {
  size_t n = 0;
  if (!text_length(begin, end, flags, &n)) return STR_PARSE_INVALID;

  unsigned char octets[4] = {0, 0, 0, 0};
  unsigned dots = 0;    // parts finished so far
  unsigned digits = 0;  // digits of the part being read
  unsigned value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = begin[i];
    if (is_digit(c)) {
      if (digits == 1 && value == 0) return STR_PARSE_NO_MATCH;  // a leading zero
      value = value * 10 + (unsigned)(c - '0');
      ++digits;
      if (value > 255) return STR_PARSE_NO_MATCH;
    } else if (c == '.') {
      if (digits == 0 || dots == 3) return STR_PARSE_NO_MATCH;
      octets[dots++] = (unsigned char)value;
      digits = 0;
      value = 0;
    } else {
      return STR_PARSE_NO_MATCH;
    }
  }
  if (dots < 3 || digits == 0) return STR_PARSE_PARTIAL;
  octets[3] = (unsigned char)value;
  if (address != nullptr) memcpy(address, octets, sizeof octets);  // network order: first part first
  return STR_PARSE_COMPLETE;
}

extern "C" int str_parse_hostname(const char* begin, const char* end, unsigned flags) {
  size_t n = 0;
  if (!text_length(begin, end, flags, &n)) return STR_PARSE_INVALID;
  if (n == 0) return STR_PARSE_PARTIAL;

  unsigned label = 0;        // characters of the label being read
  bool label_digits = true;  // the label being read has digits only
  bool last_digits = false;  // the last finished label had digits only
  for (size_t i = 0; i < n; ++i) {
    const char c = begin[i];
    if (is_letter(c)) {
      label_digits = false;
    } else if (is_digit(c)) {
      // keeps label_digits as it is
    } else if (c == '-') {
      if (label == 0) return STR_PARSE_NO_MATCH;  // a label never starts with "-"
      label_digits = false;
    } else if (c == '.') {
      if (label == 0 || begin[i - 1] == '-') return STR_PARSE_NO_MATCH;  // empty label, or ends with "-"
      last_digits = label_digits;
      label = 0;
      label_digits = true;
      continue;
    } else {
      return STR_PARSE_NO_MATCH;
    }
    if (++label > kLabelMax) return STR_PARSE_NO_MATCH;
  }

  const char last = begin[n - 1];
  if (last == '.') {
    // Complete as an absolute name, unless its last label reads as a number; another label may follow.
    if (n - 1 > kNameMax) return STR_PARSE_NO_MATCH;
    if (!last_digits) return STR_PARSE_COMPLETE;
    return n + 1 <= kNameMax ? STR_PARSE_PARTIAL : STR_PARSE_NO_MATCH;
  }
  if (n > kNameMax) return STR_PARSE_NO_MATCH;
  if (last == '-') return (label < kLabelMax && n < kNameMax) ? STR_PARSE_PARTIAL : STR_PARSE_NO_MATCH;
  if (!label_digits) return STR_PARSE_COMPLETE;
  // All digits so far: a letter, or a further label, can still make it a name.
  const bool can_grow = (label < kLabelMax && n < kNameMax) || n + 2 <= kNameMax;
  return can_grow ? STR_PARSE_PARTIAL : STR_PARSE_NO_MATCH;
}
