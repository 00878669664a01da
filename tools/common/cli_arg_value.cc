// Typed command arguments: the table of kinds and the readers of typed text. Every reader looks at the bytes
// of its text only and refuses rather than guesses (no white space, no trailing characters, no overflow).
#include "tools/common/cli_arg_value.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cli_common/cli_tlv.h"
#include "platform/im/if_index.h"
#include "platform/im/orle_range.h"
#include "platform/str/str_parse.h"

namespace {

// Turns the typed text of one command argument into the bytes of its TLV value and the text to
// show for it. arg_value_parse switches on the kind and passes the text to the reader for that
// kind; the lookup functions find a kind's row in the table by type or by name. Failures come back
// as return values, and `bytes` and `canonical` are written only once the whole text has been
// accepted. The functions share no state but this constant table. For numbers, a value the kind
// cannot hold is no match, while one that only misses the caller's `lo` and `hi` is out of range.
const arg_type_info_s kTypes[] = {
    {"word", ARG_WORD, TLV_TYPE_STRING, 10, false, 0, 0, "WORD"},
    {"line", ARG_LINE, TLV_TYPE_STRING, 0, false, 0, 0, "LINE"},
    {"integer", ARG_INTEGER, TLV_TYPE_INTEGER, 90, true, INT32_MIN, INT32_MAX, "number"},
    {"uinteger", ARG_UINTEGER, TLV_TYPE_UINTEGER, 89, true, 0, UINT32_MAX, "number"},
    {"hex", ARG_HEX, TLV_TYPE_HEX, 85, true, 0, UINT32_MAX, "hex number"},
    {"longlong", ARG_LONGLONG, TLV_TYPE_LONGLONG, 88, true, INT64_MIN, INT64_MAX, "number"},
    {"ipaddr", ARG_IPADDR, TLV_TYPE_IPADDR, 80, false, 0, 0, "A.B.C.D"},
    {"ipprefix", ARG_IPPREFIX, TLV_TYPE_IPPREFIX, 80, false, 0, 0, "A.B.C.D/LEN"},
    {"ipv6addr", ARG_IPV6ADDR, TLV_TYPE_IPV6ADDR, 80, false, 0, 0, "X:X::X"},
    {"ipv6prefix", ARG_IPV6PREFIX, TLV_TYPE_IPV6PREFIX, 80, false, 0, 0, "X:X::X/LEN"},
    {"mac", ARG_MAC, TLV_TYPE_ETHERNET, 75, false, 0, 0, "E.E.E"},
    {"ifname", ARG_IFNAME, TLV_TYPE_IFNAME, 70, false, 0, 0, "interface"},
    {"ifrange", ARG_IFRANGE, TLV_TYPE_INTF_RANGE, 50, false, 0, 0, "interface list"},
    {"mrange", ARG_MRANGE, TLV_TYPE_INT_MULTI_RANGE, 60, true, INT32_MIN, INT32_MAX, "list of numbers"},
    {"token", ARG_TOKEN, TLV_TYPE_STRING, 5, false, 0, 0, "name"},
};

// The length is explicit, so zero bytes inside the value survive; earlier contents are replaced.
void put_bytes(std::string* bytes, const void* p, size_t n) { bytes->assign(static_cast<const char*>(p), n); }

// A decimal number with an optional leading '-' (only when `sign`), no blanks, within int64; false otherwise.
bool parse_decimal(const std::string& text, bool sign, int64_t* out) {
  size_t i = 0;
  bool negative = false;
  if (sign && i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  // Refuses empty text and a lone "-".
  if (i == text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    // The cast matters because isdigit is undefined for a negative char.
    if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
    unsigned d = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying that v * 10 + d still fits. With v = 1844674407370955161 the digit
    // 5 passes and gives UINT64_MAX, while 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  if (negative) {
    // The magnitude of INT64_MIN is one above INT64_MAX, so it is allowed here and then assigned
    // directly, because negating it as an int64_t would overflow.
    if (v > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    *out = v == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(v);
  } else {
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
    *out = static_cast<int64_t>(v);
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digits with or without "0x", at most 16 of them.
bool parse_hex(const std::string& text, uint64_t* out) {
  size_t i = 0;
  // A bare "0x" is too short to count as a prefix, so its 'x' is then refused as a digit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
  // Sixteen hex digits fill 64 bits exactly, which is why the loop needs no overflow test. Leading
  // zeros count towards the sixteen.
  if (i == text.size() || text.size() - i > 16) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    int d = hex_digit(text[i]);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

bool parse_prefix_length(const std::string& text, int max, unsigned char* out) {
  int64_t n;
  // `n` is compared with `max` only after parse_decimal has set it. The callers pass 32 or 128, so
  // the result fits one byte.
  if (text.empty() || text.size() > 3 || !parse_decimal(text, false, &n) || n > max) return false;
  // "0" is a valid length, but "024" is refused.
  if (text.size() > 1 && text[0] == '0') return false;
  *out = static_cast<unsigned char>(n);
  return true;
}

bool parse_ipv4(const std::string& text, uint32_t* host_word) {
  uint32_t net;
  if (str_parse_ip(text.data(), text.data() + text.size(), &net, 0) != STR_PARSE_COMPLETE) return false;
  *host_word = ntohl(net);
  return true;
}

bool parse_ipv6(const std::string& text, unsigned char* addr) {
  // INET6_ADDRSTRLEN counts the terminating zero, so text of that size is already too long. `addr`
  // must have room for 16 bytes, which are filled in network order.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
  return inet_pton(AF_INET6, text.c_str(), addr) == 1;
}

// "aabb.ccdd.eeff", or six pairs of hex digits separated by ':' or '-'.
bool parse_mac(const std::string& text, unsigned char* mac) {
  std::vector<int> nibbles;
  // Fourteen characters are twelve digits and two dots; the seventeen of the other form are twelve
  // digits and five separators. Either way exactly twelve nibbles are collected, which the final
  // loop relies on.
  if (text.size() == 14 && text[4] == '.' && text[9] == '.') {
    for (size_t i = 0; i < text.size(); ++i) {
      if (i == 4 || i == 9) continue;
      int d = hex_digit(text[i]);
      if (d < 0) return false;
      nibbles.push_back(d);
    }
  } else if (text.size() == 17) {
    char sep = text[2];
    if (sep != ':' && sep != '-') return false;
    for (size_t i = 0; i < text.size(); ++i) {
      // Separators stand at 2, 5, 8, 11 and 14 and must all equal the first one, so a mix of ':'
      // and '-' is refused.
      if (i % 3 == 2) {
        if (text[i] != sep) return false;
        continue;
      }
      int d = hex_digit(text[i]);
      if (d < 0) return false;
      nibbles.push_back(d);
    }
  } else {
    return false;
  }
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(nibbles[2 * i] * 16 + nibbles[2 * i + 1]);
  return true;
}

std::vector<std::string> split_commas(const std::string& text) {
  // There is at least one item, even for empty text, and "a,,b" or a trailing comma yields an
  // empty item. Both list readers refuse empty items.
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// One item of an interface list: a name, or a name, '-' and the number of the last interface of the range.
bool parse_if_item(const std::string& item, uint32_t* first, uint32_t* last) {
  if (item.empty() || item.size() > 64) return false;
  // The whole item is tried as a name first, so a name that itself contains '-' is not cut apart.
  if (if_index_from_name(item.c_str(), first) == 0) {
    *last = *first;
    return true;
  }
  size_t dash = item.rfind('-');
  if (dash == std::string::npos || dash == 0) return false;
  std::string head = item.substr(0, dash);
  int64_t n;
  std::string tail = item.substr(dash + 1);
  // The limit of 0xFFFF also keeps the later cast to unsigned exact.
  if (tail.empty() || (tail.size() > 1 && tail[0] == '0') || !parse_decimal(tail, false, &n) || n > 0xFFFF) {
    return false;
  }
  // `first` may be written even when the item is refused further down, so the caller must check
  // the result before using it.
  if (if_index_from_name(head.c_str(), first) != 0) return false;
  // The last interface takes its kind and slot from the first; only the number differs. A zero
  // index or an end below the start is refused, while equal ends are accepted.
  uint32_t end = if_index_make(if_index_kind(*first), if_index_slot(*first), static_cast<unsigned>(n));
  if (end == 0 || end < *first) return false;
  *last = end;
  return true;
}

arg_value_status_t parse_ifrange(const std::string& text, std::string* bytes, std::string* canonical) {
  std::vector<std::string> items = split_commas(text);
  if (items.size() > ARG_RANGE_MAX_ITEMS) return ARG_VALUE_NO_MATCH;
  std::vector<orle_intf_mono_range_> ranges;
  std::string shown;
  for (const std::string& item : items) {
    orle_intf_mono_range_ r;
    if (!parse_if_item(item, &r.first, &r.last)) return ARG_VALUE_NO_MATCH;
    char name[2 * IF_INDEX_NAME_MAX + 8];
    // The shown text is rebuilt from the indexes, so it carries the formatter's spelling and not
    // the typed one.
    if (snprintf_if_index_range(name, sizeof name, r.first, r.last) < 0) return ARG_VALUE_NO_MATCH;
    if (!shown.empty()) shown += ",";
    shown += name;
    ranges.push_back(r);
  }
  // The value is a header followed by the ranges in typed order, with duplicates and overlaps
  // kept. Bytes 4 to 7 of the header hold the count, and the rest of the header stays zero.
  std::string out(ORLE_INTF_RANGE_HEADER + ranges.size() * sizeof(orle_intf_mono_range_), '\0');
  uint32_t count = static_cast<uint32_t>(ranges.size());
  memcpy(&out[4], &count, 4);
  if (!ranges.empty()) memcpy(&out[ORLE_INTF_RANGE_HEADER], ranges.data(), ranges.size() * sizeof ranges[0]);
  *bytes = out;
  *canonical = shown;
  return ARG_VALUE_OK;
}

// `lo` and `hi` must lie within int32, because the accepted ends are stored as int32_t.
arg_value_status_t parse_mrange(const std::string& text, int64_t lo, int64_t hi, std::string* bytes,
                                std::string* canonical) {
  std::vector<std::string> items = split_commas(text);
  if (items.size() > ARG_RANGE_MAX_ITEMS) return ARG_VALUE_NO_MATCH;
  std::vector<orle_int_mono_range_> ranges;
  bool out_of_range = false;
  std::string shown;
  for (const std::string& item : items) {
    // A '-' after the first character separates the two ends; a leading one is a sign.
    size_t dash = item.find('-', 1);
    // "-5--2" splits at index 2 into -5 and -2, whereas "-5" has no separator and is a single
    // number.
    int64_t a, b;
    if (dash == std::string::npos) {
      if (!parse_decimal(item, true, &a)) return ARG_VALUE_NO_MATCH;
      b = a;
    } else if (!parse_decimal(item.substr(0, dash), true, &a) || !parse_decimal(item.substr(dash + 1), true, &b)) {
      return ARG_VALUE_NO_MATCH;
    }
    if (a > b) return ARG_VALUE_NO_MATCH;
    // Since a <= b, testing `a` against `lo` and `b` against `hi` covers the whole range. The
    // verdict waits until the loop ends, so a malformed later item still makes the list no match
    // instead of out of range.
    if (a < lo || b > hi) out_of_range = true;
    if (!shown.empty()) shown += ",";
    // Numbers are printed afresh: "1-3,05,7-7" is shown as "1-3,5,7".
    shown += a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b);
    ranges.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b)});
  }
  if (out_of_range) return ARG_VALUE_OUT_OF_RANGE;
  std::string out(ORLE_INT_MULTI_RANGE_HEADER + ranges.size() * sizeof(orle_int_mono_range_), '\0');
  uint32_t count = static_cast<uint32_t>(ranges.size());
  memcpy(&out[4], &count, 4);
  // `ranges` cannot be empty here, as split_commas returns at least one item and each accepted
  // item adds one range.
  memcpy(&out[ORLE_INT_MULTI_RANGE_HEADER], ranges.data(), ranges.size() * sizeof ranges[0]);
  *bytes = out;
  *canonical = shown;
  return ARG_VALUE_OK;
}

// A number of a numeric kind: the text's value (sign only where the kind has one), then the bounds.
arg_value_status_t parse_number(arg_type_t type, const std::string& text, int64_t lo, int64_t hi,
                                std::string* bytes, std::string* canonical) {
  int64_t v;
  if (type == ARG_HEX) {
    uint64_t h;
    // Up to 64 bits can be read, but the value is stored in 32, so anything larger is no match.
    if (!parse_hex(text, &h) || h > UINT32_MAX) return ARG_VALUE_NO_MATCH;
    v = static_cast<int64_t>(h);
  } else if (!parse_decimal(text, type == ARG_INTEGER || type == ARG_LONGLONG, &v)) {
    return ARG_VALUE_NO_MATCH;
  }
  const arg_type_info_s* info = arg_type_info(type);
  // The order decides the answer. For an integer limited to 1..100, 3000000000 does not fit the
  // kind and is no match, while 70000 fits and is out of range.
  if (v < info->min || v > info->max) return ARG_VALUE_NO_MATCH;
  if (v < lo || v > hi) return ARG_VALUE_OUT_OF_RANGE;
  // A longlong takes 8 bytes and the other numeric kinds 4, in host byte order. The shown text
  // stays as typed, so "007" keeps its zeros.
  if (type == ARG_LONGLONG) {
    put_bytes(bytes, &v, 8);
  } else if (type == ARG_INTEGER) {
    int32_t w = static_cast<int32_t>(v);
    put_bytes(bytes, &w, 4);
  } else {
    uint32_t w = static_cast<uint32_t>(v);
    put_bytes(bytes, &w, 4);
  }
  *canonical = text;
  return ARG_VALUE_OK;
}

}  // namespace

const arg_type_info_s* arg_type_info(arg_type_t type) {
  for (const arg_type_info_s& t : kTypes) {
    if (t.type == type) return &t;
  }
  // A type without a row gets the "word" row, so the result is never null and parse_number uses it
  // unchecked.
  return &kTypes[0];
}

const arg_type_info_s* arg_type_by_name(const std::string& name) {
  for (const arg_type_info_s& t : kTypes) {
    if (name == t.name) return &t;
  }
  // Names must match exactly, including case; callers have to handle null for an unknown one.
  return nullptr;
}

bool arg_parse_bound(const std::string& text, int64_t* out) {
  // Hex needs its prefix here: "0x10" is 16 and "10" is ten. A signed hex bound such as "-0x1"
  // falls through to the decimal reader, which refuses it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t h;
    if (!parse_hex(text, &h) || h > static_cast<uint64_t>(INT64_MAX)) return false;
    *out = static_cast<int64_t>(h);
    return true;
  }
  return parse_decimal(text, true, out);
}

arg_value_status_t arg_value_parse(arg_type_t type, const std::string& text, int64_t lo, int64_t hi,
                                   std::string* bytes, std::string* canonical) {
  // No kind accepts empty text; an empty word has to be typed as "".
  if (text.empty()) return ARG_VALUE_NO_MATCH;
  switch (type) {
    case ARG_WORD: {
      std::string value = text;
      // Quotes around the whole word are dropped from the value but kept in the shown text. A lone
      // quote, or one inside an unquoted word, is no match.
      if (text[0] == '"') {
        if (text.size() < 2 || text.back() != '"') return ARG_VALUE_NO_MATCH;
        value = text.substr(1, text.size() - 2);
      } else if (text.find('"') != std::string::npos) {
        return ARG_VALUE_NO_MATCH;
      }
      // The extra byte is the terminating zero, so "" gives a value of one zero byte.
      bytes->assign(value.c_str(), value.size() + 1);
      *canonical = text;
      return ARG_VALUE_OK;
    }
    case ARG_LINE:
    case ARG_TOKEN:
      // Quotes are ordinary characters in these kinds and stay in the value.
      bytes->assign(text.c_str(), text.size() + 1);
      *canonical = text;
      return ARG_VALUE_OK;
    case ARG_INTEGER:
    case ARG_UINTEGER:
    case ARG_HEX:
    case ARG_LONGLONG:
      return parse_number(type, text, lo, hi, bytes, canonical);
    case ARG_IPADDR: {
      uint32_t w;
      if (!parse_ipv4(text, &w)) return ARG_VALUE_NO_MATCH;
      put_bytes(bytes, &w, 4);
      *canonical = text;
      return ARG_VALUE_OK;
    }
    case ARG_IPPREFIX: {
      size_t slash = text.find('/');
      unsigned char v[8] = {0};
      uint32_t w;
      if (slash == std::string::npos || !parse_ipv4(text.substr(0, slash), &w) ||
          !parse_prefix_length(text.substr(slash + 1), 32, &v[4])) {
        return ARG_VALUE_NO_MATCH;
      }
      memcpy(v, &w, 4);
      put_bytes(bytes, v, 8);
      *canonical = text;
      return ARG_VALUE_OK;
    }
    case ARG_IPV6ADDR: {
      unsigned char a[16];
      if (!parse_ipv6(text, a)) return ARG_VALUE_NO_MATCH;
      // Unlike the IPv4 word, these bytes stay in network order.
      put_bytes(bytes, a, 16);
      *canonical = text;
      return ARG_VALUE_OK;
    }
    case ARG_IPV6PREFIX: {
      size_t slash = text.find('/');
      // Sixteen address bytes are followed by the length; both readers must succeed before the
      // buffer is used, so it needs no initial value.
      unsigned char v[17];
      if (slash == std::string::npos || !parse_ipv6(text.substr(0, slash), v) ||
          !parse_prefix_length(text.substr(slash + 1), 128, &v[16])) {
        return ARG_VALUE_NO_MATCH;
      }
      put_bytes(bytes, v, 17);
      *canonical = text;
      return ARG_VALUE_OK;
    }
    case ARG_MAC: {
      unsigned char m[6];
      if (!parse_mac(text, m)) return ARG_VALUE_NO_MATCH;
      put_bytes(bytes, m, 6);
      *canonical = text;
      return ARG_VALUE_OK;
    }
    case ARG_IFNAME: {
      uint32_t index;
      char name[IF_INDEX_NAME_MAX];
      // The typed name is turned into an index and back, so value and shown text both hold the
      // formatter's spelling.
      if (text.size() >= 64 || if_index_from_name(text.c_str(), &index) != 0 ||
          snprintf_if_index(name, sizeof name, index) < 0) {
        return ARG_VALUE_NO_MATCH;
      }
      bytes->assign(name, strlen(name) + 1);
      *canonical = name;
      return ARG_VALUE_OK;
    }
    case ARG_IFRANGE:
      return parse_ifrange(text, bytes, canonical);
    case ARG_MRANGE:
      return parse_mrange(text, lo, hi, bytes, canonical);
  }
  // Reached only when `type` is none of the kinds above.
  return ARG_VALUE_NO_MATCH;
}
