// Rendering TLV values as text. Every read of a value goes through value_view, which checks the offset against
// the value's length, so that a value from outside (a received message) can never make rendering read past it.
// Formats name the type of the value they print (a 32-bit word is read as int32_t/uint32_t and cast where a
// format asks for a long), so the text is the same on the 32-bit device and on a 64-bit host.
#include "cli_common/cli_tlv_string.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cli_common/cli_tlv.h"
#include "platform/cmd/cmd_uri.h"
#include "platform/im/if_index.h"

namespace {

// Room for the interface range texts of TLV_TYPE_INTF_RANGE.
const size_t kRangeText = 256;
// Largest digit count of a TLV_TYPE_DECIMAL fraction: the longest text a message can carry on (its byte form
// stays below 32768 bytes), less the integer part (at most 11 characters) and the point. Leading zeros are digits
// too, so a fraction may well have more of them than a 32-bit number has; but a value from outside must not make
// a rendering take more memory than any message could hold.
const uint32_t kMaxFractionDigits = 32767 - 12;
// What a password record shows in place of its text (the same whatever the text, so not even its length shows).
const char kPasswordMask[] = "******";

// The bytes of a value, read only within its length.
class value_view {
 public:
  value_view(const void* value, unsigned length)
      : p_(static_cast<const unsigned char*>(value)), n_(value != nullptr ? length : 0) {}

  // True when `size` bytes from `offset` lie inside the value.
  bool has(uint64_t offset, uint64_t size) const { return offset <= n_ && size <= n_ - offset; }
  uint32_t length() const { return n_; }

  // The byte, 32-bit word and 64-bit number at `offset`; the caller has checked has().
  unsigned char byte(uint32_t offset) const { return p_[offset]; }
  uint32_t word(uint32_t offset) const {
    uint32_t w;
    memcpy(&w, p_ + offset, sizeof w);
    return w;
  }
  int32_t sword(uint32_t offset) const { return (int32_t)word(offset); }
  uint64_t u64(uint32_t offset) const {
    uint64_t v;
    memcpy(&v, p_ + offset, sizeof v);
    return v;
  }
  // The text from `offset` up to its NUL or the end of the value.
  const char* text(uint32_t offset) const { return reinterpret_cast<const char*>(p_) + offset; }
  int text_length(uint32_t offset) const { return (int)strnlen(text(offset), n_ - offset); }

 private:
  const unsigned char* p_;
  uint32_t n_;
};

// Appends `piece`; false once `out` cannot grow (reported by `out`). A list stops at the first piece that does not
// fit, so that what `out` holds is the front of the rendering rather than a text with entries missing from its
// middle, which would read as a complete value.
bool put(fixed_string_c& out, const char* piece) { return out.append(piece, nullptr) == 0; }

// True when `p` lies in the storage of `out`.
bool inside(const fixed_string_c& out, const void* p) {
  uintptr_t a = (uintptr_t)p, b = (uintptr_t)out.c_str();
  return p != nullptr && a >= b && a - b < out.capacity();
}

// Writes an IPv4 address word, most significant byte first.
void dotted(char* buf, size_t size, uint32_t w) {
  snprintf(buf, size, "%d.%d.%d.%d", (int)(w >> 24), (int)(w >> 16 & 0xFF), (int)(w >> 8 & 0xFF), (int)(w & 0xFF));
}

// "%d" of `from` when it equals `to`, else "%d-%d".
void signed_range(char* buf, size_t size, int32_t from, int32_t to) {
  if (from == to) {
    snprintf(buf, size, "%d", from);
  } else {
    snprintf(buf, size, "%d-%d", from, to);
  }
}

// Range lists: `count_at` holds the pair count, pairs of (from, to) words follow from `pairs_at`.
bool render_range_list(fixed_string_c& out, const value_view& v, uint32_t count_at, uint32_t pairs_at, bool hex,
                       const char* separator) {
  if (!v.has(count_at, 4)) return false;
  uint32_t count = v.word(count_at);
  if (!v.has(pairs_at, (uint64_t)count * 8)) return false;
  out = "";
  char buf[32];
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = pairs_at + 8 * i;
    if (hex) {
      snprintf(buf, sizeof buf, "0x%x-0x%x", (unsigned)v.word(at), (unsigned)v.word(at + 4));
    } else {
      signed_range(buf, sizeof buf, v.sword(at), v.sword(at + 4));
    }
    if ((i > 0 && !put(out, separator)) || !put(out, buf)) break;
  }
  return true;
}

// TLV_TYPE_INTF_RANGE: count at 4, ranges of (first, last) interface indexes from 16.
bool render_interface_ranges(fixed_string_c& out, const value_view& v) {
  if (!v.has(4, 4)) return false;
  uint32_t count = v.word(4);
  if (count > 0 && !v.has(16, (uint64_t)count * 8)) return false;
  out = "";
  char buf[kRangeText];
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 16 + 8 * i;
    if (snprintf_if_index_range(buf, sizeof buf, v.word(at), v.word(at + 4)) <= 0 || buf[0] == '\0') continue;
    // The separator goes by position: a range that wrote nothing still counts as one before the next.
    if ((i > 0 && !put(out, ", ")) || !put(out, buf)) break;
  }
  return true;
}

// TLV_TYPE_ASN_LIST: count at 0, entries of (number, dotted-form flag) from 4.
bool render_asn_list(fixed_string_c& out, const value_view& v) {
  if (!v.has(0, 4)) return false;
  uint32_t count = v.word(0);
  if (!v.has(4, (uint64_t)count * 8)) return false;
  out = "";
  char buf[32];
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t number = v.word(4 + 8 * i), flag = v.word(8 + 8 * i);
    if (flag == 0) {
      snprintf(buf, sizeof buf, "%u", (unsigned)number);
    } else if (number >> 16 == 0) {
      snprintf(buf, sizeof buf, "%d", (int)(number & 0xFFFF));
    } else {
      snprintf(buf, sizeof buf, "%d.%d", (int)(number >> 16), (int)(number & 0xFFFF));
    }
    if ((i > 0 && !put(out, " ")) || !put(out, buf)) break;
  }
  return true;
}

// TLV_TYPE_COMMUNITY: "<left>:<right>" from two (flags, number) pairs.
bool render_community(fixed_string_c& out, const value_view& v) {
  if (!v.has(0, 16)) return false;
  char left[32] = "", right[16] = "";
  uint32_t flags = v.word(0), number = v.word(4);
  // Each later flag that is set replaces what an earlier one wrote.
  if (flags & 2) snprintf(left, sizeof left, "*");
  if (flags & 1) snprintf(left, sizeof left, "%u", (unsigned)number);
  if (flags & 4) snprintf(left, sizeof left, "%u.%u", (unsigned)(number >> 16), (unsigned)(number & 0xFFFF));
  if (flags & 8) dotted(left, sizeof left, number);
  flags = v.word(8);
  number = v.word(12);
  if (flags & 2) snprintf(right, sizeof right, "*");
  if (flags & 1) snprintf(right, sizeof right, "%u", (unsigned)number);
  out.format("%s:%s", left, right);
  return true;
}

// TLV_TYPE_HEX8_GROUPS: four 16-bit groups joined with ":", trailing zero groups left out but the first kept.
bool render_hex_groups(fixed_string_c& out, const value_view& v) {
  if (!v.has(0, 8)) return false;
  unsigned last = 0;
  for (unsigned g = 1; g < 4; ++g) {
    if (v.byte(2 * g) != 0 || v.byte(2 * g + 1) != 0) last = g;
  }
  char buf[24];
  char* p = buf;
  for (unsigned g = 0; g <= last; ++g) {
    p += snprintf(p, sizeof buf - (size_t)(p - buf), "%s%02hhx%02hhx", g > 0 ? ":" : "", v.byte(2 * g),
                  v.byte(2 * g + 1));
  }
  out = buf;
  return true;
}

// TLV_TYPE_HEX_BYTES: signed count at 0, bytes from 4, grouped by two with "." and by eight with ":".
bool render_hex_bytes(fixed_string_c& out, const value_view& v) {
  if (!v.has(0, 4)) return false;
  int32_t count = v.sword(0);
  if (count > 0 && !v.has(4, (uint64_t)count)) return false;
  out = "";
  static const char kDigits[] = "0123456789abcdef";
  // Built in pieces, so a long value costs a few appends rather than one per byte.
  char piece[64];
  size_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (used + 3 >= sizeof piece) {
      piece[used] = '\0';
      if (!put(out, piece)) return true;
      used = 0;
    }
    if (i > 0 && i % 8 == 0) {
      piece[used++] = ':';
    } else if (i > 0 && i % 2 == 0) {
      piece[used++] = '.';
    }
    unsigned char b = v.byte(4 + (uint32_t)i);
    piece[used++] = kDigits[b >> 4];
    piece[used++] = kDigits[b & 0xF];
  }
  piece[used] = '\0';
  put(out, piece);
  return true;
}

// TLV_TYPE_DECIMAL: a 4-byte float, or integer part, fraction and fraction digits at 8, 12 and 16.
bool render_decimal(fixed_string_c& out, const value_view& v) {
  if (v.length() > 4) {
    if (!v.has(8, 12)) return false;
    uint32_t digits = v.word(16);
    if (digits > kMaxFractionDigits) return false;
    // The digit count is a width argument, not part of a format built from the value.
    out.format("%d.%0*d", v.sword(8), (int)digits, v.sword(12));
    return true;
  }
  if (!v.has(0, 4)) return false;
  float f;
  memcpy(&f, v.text(0), sizeof f);
  out.format("%f", (double)f);
  return true;
}

// The rendering of the table; false for a type without one and for a value too short for its type.
bool render(fixed_string_c& out, unsigned short type, const char* label, const value_view& v) {
  char buf[64];
  switch (type) {
    case TLV_TYPE_STRING:
    case TLV_TYPE_IFNAME:
    case TLV_TYPE_TEXT:
      // copy reads the text before it writes `out`, in which the value may lie.
      if (v.length() == 0) {
        out = "";
      } else {
        out.copy(v.text(0), v.text(0) + v.length());
      }
      return true;
    case TLV_TYPE_DASH_TEXT:
      out.format("-- %.*s", v.length() > 0 ? v.text_length(0) : 0, v.length() > 0 ? v.text(0) : "");
      return true;
    case TLV_TYPE_KEYWORD:
    case TLV_TYPE_LABEL:
      out = label != nullptr ? label : "";
      return true;
    default:
      break;
  }

  // Types with fixed-size parts: each needs its bytes.
  switch (type) {
    case TLV_TYPE_INTEGER:
    case TLV_TYPE_SIGNED:
    case TLV_TYPE_BD:
      if (!v.has(0, 4)) return false;
      out.format("%ld", (long)v.sword(0));
      return true;
    case TLV_TYPE_NUMBER:
      if (!v.has(0, 4)) return false;
      out.format("%d", v.sword(0));
      return true;
    case TLV_TYPE_UINTEGER:
      if (!v.has(0, 4)) return false;
      out.format("%lu", (unsigned long)v.word(0));
      return true;
    case TLV_TYPE_LONGLONG:
      if (!v.has(0, 8)) return false;
      out.format("%llu", (unsigned long long)v.u64(0));
      return true;
    case TLV_TYPE_HEX:
      if (!v.has(0, 4)) return false;
      out.format("0x%lx", (unsigned long)v.word(0));
      return true;
    case TLV_TYPE_IPADDR:
      if (!v.has(0, 4)) return false;
      dotted(buf, sizeof buf, v.word(0));
      out = buf;
      return true;
    case TLV_TYPE_IPPREFIX:
      if (!v.has(0, 5)) return false;
      dotted(buf, sizeof buf, v.word(0));
      out.format("%s/%d", buf, (int)v.byte(4));
      return true;
    case TLV_TYPE_ETHERNET:
      if (!v.has(0, 6)) return false;
      out.format("%.2X%.2X.%.2X%.2X.%.2X%.2X", v.byte(0), v.byte(1), v.byte(2), v.byte(3), v.byte(4), v.byte(5));
      return true;
    case TLV_TYPE_PASSWORD:
      // The encryption type, never the password: rendered values reach traces and the message log.
      if (!v.has(0, 12)) return false;
      out.format("%d %s", v.sword(8), kPasswordMask);
      return true;
    case TLV_TYPE_HEX4:
      if (!v.has(0, 4)) return false;
      out.format("0x%02hhx%02hhx%02hhx%02hhx", v.byte(0), v.byte(1), v.byte(2), v.byte(3));
      return true;
    case TLV_TYPE_HEX8_COLON:
      if (!v.has(0, 8)) return false;
      out.format("%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", v.byte(0), v.byte(1), v.byte(2),
                 v.byte(3), v.byte(4), v.byte(5), v.byte(6), v.byte(7));
      return true;
    case TLV_TYPE_HEX8_GROUPS:
      return render_hex_groups(out, v);
    case TLV_TYPE_URI: {
      if (!v.has(0, sizeof(cmd_uri_t))) return false;
      cmd_uri_t uri;  // the value need not be aligned for the record
      memcpy(&uri, v.text(0), sizeof uri);
      const char* text = cmd_uri_2str(&uri);
      if (text == nullptr) return false;
      out = text;
      return true;
    }
    case TLV_TYPE_COMMUNITY:
      return render_community(out, v);
    case TLV_TYPE_RANGE:
    case TLV_TYPE_RANGE_B:
      if (!v.has(0, 8)) return false;
      signed_range(buf, sizeof buf, v.sword(0), v.sword(4));
      out = buf;
      return true;
    case TLV_TYPE_HEX_RANGE:
      if (!v.has(0, 8)) return false;
      out.format("0x%x-0x%x", (unsigned)v.word(0), (unsigned)v.word(4));
      return true;
    case TLV_TYPE_URANGE:
      if (!v.has(0, 8)) return false;
      out.format("%u-%u", (unsigned)v.word(0), (unsigned)v.word(4));
      return true;
    case TLV_TYPE_MRANGE:
    case TLV_TYPE_INT_MULTI_RANGE:
      return render_range_list(out, v, 4, 8, false, ", ");
    case TLV_TYPE_MRANGE_COMMA:
      return render_range_list(out, v, 4, 8, false, ",");
    case TLV_TYPE_HEX_MRANGE:
      return render_range_list(out, v, 0, 4, true, ", ");
    case TLV_TYPE_INTF_RANGE:
      return render_interface_ranges(out, v);
    case TLV_TYPE_ASN_LIST:
      return render_asn_list(out, v);
    case TLV_TYPE_DECIMAL:
      return render_decimal(out, v);
    case TLV_TYPE_DURATION: {
      if (!v.has(0, 4)) return false;
      int32_t s = v.sword(0);
      out.format("%d:%d:%d", (int)(s / 3600), (int)(s % 3600 / 60), (int)(s % 60));
      return true;
    }
    case TLV_TYPE_NAMEORIP:
      if (!v.has(0, 4)) return false;
      if (v.word(0) == TLV_NAMEORIP_IPV4) {
        if (!v.has(4, 4)) return false;
        dotted(buf, sizeof buf, v.word(4));
        out = buf;
      } else {
        out.copy(v.text(4), v.text(4) + v.text_length(4));
      }
      return true;
    case TLV_TYPE_HEX_BYTES:
      return render_hex_bytes(out, v);
    default:
      return false;
  }
}

}  // namespace

void cli_tlv_to_string(fixed_string_c& out, unsigned short type, const char* label, const void* value,
                       unsigned length, const char* text) {
  // What `out` held goes first (emptying it takes no memory): a rendering that runs short of memory then keeps the
  // front of its own text, never the text of an earlier one, which a caller rendering item after item into one
  // string would show as this item's value. Arguments that lie in `out` itself are read where they are.
  if (!inside(out, text) && !inside(out, label) && !inside(out, value)) out = "";
  // A password's text form may be what the user typed: it is never shown, the masked rendering is.
  if (text != nullptr && text[0] != '\0' && type != TLV_TYPE_PASSWORD) {
    out = text;
    return;
  }
  if (!render(out, type, label, value_view(value, length))) out.format("?%p/%d?", value, (int)length);
}
