// Argument access: the exported getters, each a line or two over the shared lookup.
//
// Password texts pass through local records only, and every such record and clear-text buffer is wiped before
// the call returns, so that no copy of a clear password stays behind on the stack.
#include "cli_common/cli_args.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "cli_common/cli_command_context.h"
#include "cli_common/internal/cli_args_lookup.h"
#include "platform/im/im.h"
#include "platform/threads/welo_crypt.h"

// Hands the arguments of a command to its handler as typed values. args_of leads from the context
// to the message and its incoming items, and the helpers in the unnamed namespace look an item up
// there by type and cli_arg_ref. The exported families differ in the reference they build: by
// label alone, from an index, within a mode, or with a level. Plain values are copied into the
// caller's storage, while ranges and generic data come back as the item's own value pointer. The
// result is 0 when the context is null or nothing suitable is found, so callers must test it
// before they use an output.
static_assert(sizeof(cli_password_t) == 272, "the password record is 272 bytes");
// read_password picks the two fields out of the raw item bytes at these offsets, so moving a field
// would change what is read from a message.
static_assert(offsetof(cli_password_t, type) == 8 && offsetof(cli_password_t, text) == 12, "password layout");
// cli_get_nameorip and cli_iget_nameorip ask for sizeof *out bytes, so a change of the struct
// would change the size they request from the lookup.
static_assert(sizeof(cli_nameorip_t) == 260, "the name-or-address record is 260 bytes");

namespace {

// Longest rendered text cli_get_interface hands out for an item that is not an interface name.
const unsigned kRenderedNameMax = 40;
// One buffer per thread: a name handed out from here holds until the same thread next renders an
// item that is not an interface name. Callers that need it longer must copy it.
thread_local char g_rendered_name[kRenderedNameMax + 1];

// The one place where a null context is caught for the helpers below. They pass the null on as
// "not found", so the exported getters need no check of their own.
const tlv_ptrs_c* args_of(_cli_data_t* cdata) {
  msg_c* msg = cli_cdata_to_msg(cdata);
  return msg != nullptr ? &msg->incoming() : nullptr;
}

// `size` is the number of bytes asked for, and `out` must have room for all of them; many getters
// pass a void pointer, so the compiler cannot check it. The && reduces the lookup's answer to 0 or
// 1.
int copy(_cli_data_t* cdata, int type, const cli_arg_ref& ref, void* out, unsigned size) {
  const tlv_ptrs_c* args = args_of(cdata);
  return args != nullptr && cli_arg_copy(*args, type, ref, out, size);
}

int copy_record(_cli_data_t* cdata, int type, const cli_arg_ref& ref, void* out, unsigned size) {
  const tlv_ptrs_c* args = args_of(cdata);
  return args != nullptr && cli_arg_copy_record(*args, type, ref, out, size);
}

int text(_cli_data_t* cdata, int type, const cli_arg_ref& ref, const char** out) {
  const tlv_ptrs_c* args = args_of(cdata);
  return args != nullptr && cli_arg_text(*args, type, ref, out);
}

// For callers that need the item itself, to check its length or to hand out its value in place.
const tlv_c* find(_cli_data_t* cdata, int type, const cli_arg_ref& ref) {
  const tlv_ptrs_c* args = args_of(cdata);
  return args != nullptr ? cli_arg_find(*args, type, ref) : nullptr;
}

// A range value that holds every range its count promises.
template <typename Range>
int range(_cli_data_t* cdata, int type, const cli_arg_ref& ref, Range** out,
          int (*fits)(const void*, size_t)) {
  const tlv_c* item = find(cdata, type, ref);
  // The count inside the value is data from the message, so it is checked against the item's real
  // length before the cast. Without this, a caller looping over the count could run past the end
  // of the value. `*out` is left alone on failure; on success it points at the item's value, so it
  // lasts no longer than that value does.
  if (item == nullptr || !fits(item->get(), item->length())) return 0;
  *out = static_cast<Range*>(item->get());
  return 1;
}

int ipprefix(_cli_data_t* cdata, const cli_arg_ref& ref, unsigned int* addr, unsigned char* length) {
  // The value is 8 bytes: the address in bytes 0 to 3 and the prefix length in byte 4. Bytes 5 to
  // 7 are fetched but not used.
  unsigned char value[8];
  if (!copy(cdata, TLV_TYPE_IPPREFIX, ref, value, sizeof value)) return 0;
  // The address bytes are copied as they stand, with no change of byte order. Both outputs are
  // written only after the lookup has succeeded.
  memcpy(addr, value, 4);
  *length = value[4];
  return 1;
}

// Entry `entry` of an AS-number list; `check_count` says whether the list's count must cover it.
int asn(_cli_data_t* cdata, const cli_arg_ref& ref, unsigned entry, bool check_count, unsigned int* number,
        unsigned int* flag) {
  const tlv_c* item = find(cdata, TLV_TYPE_ASN_LIST, ref);
  if (item == nullptr) return 0;
  const unsigned char* value = static_cast<const unsigned char*>(item->get());
  uint32_t count;
  // The 4-byte count at the front must be there before it can be read. memcpy is used because the
  // value need not be aligned for a 32-bit load.
  if (item->length() < 4) return 0;
  memcpy(&count, value, 4);
  // Entries count from 0, so a count of 3 admits entries 0 to 2. With `check_count` false the
  // count is ignored and only the length test below decides.
  if (check_count && entry >= count) return 0;
  // Each entry takes 8 bytes after the 4-byte count, the number first and then the flag. Entry 2
  // starts at 4 + 16 = 20 and needs a value of at least 28 bytes. The sum is done in 64 bits
  // because entry 536870912 times 8 would wrap to 0 in 32 bits and pass for entry 0.
  const uint64_t at = 4 + 8 * (uint64_t)entry;
  if (at + 8 > item->length()) return 0;
  memcpy(number, value + at, 4);
  // The flag is optional: a caller that does not want it passes null. `number` must not be null.
  if (flag != nullptr) memcpy(flag, value + at + 4, 4);
  return 1;
}

// Decodes an encoded password text in place; false when it cannot be decoded.
bool decode_password(cli_password_t& record) {
  // A text of another type is taken as it is and counts as success.
  if (record.type != WELO_PASSWORD_TYPE_3 && record.type != WELO_PASSWORD_TYPE_7) return true;
  char clear[WELO_CLEAR_MAX];
  memset(clear, 0, sizeof clear);
  bool ok = welo_decrypt(record.text, record.type, clear) == 0;
  if (ok) {
    // The old text is cleared first, so that no tail of a longer encoded text remains behind a
    // shorter clear one. The copy stops one byte short of the field, which keeps the final zero.
    memset(record.text, 0, sizeof record.text);
    memcpy(record.text, clear, strnlen(clear, sizeof record.text - 1));
    // Type 0 marks the text as no longer encoded, so the caller sees a type that matches it. When
    // decoding fails, the record keeps its encoded text and type.
    record.type = 0;
  }
  // explicit_bzero rather than memset, since a compiler may drop a memset of a buffer that is not
  // read again. It runs on the failure path too, because a failed decode may have left part of the
  // text.
  explicit_bzero(clear, sizeof clear);
  return ok;
}

// The password record of the item, decoded, into `record`.
bool read_password(_cli_data_t* cdata, const char* label, cli_password_t& record) {
  // Zeroing comes before any return, so the record is defined even on failure. It also supplies
  // the terminating zero, as the text copy below leaves out the last byte of the field.
  memset(&record, 0, sizeof record);
  const tlv_c* item = find(cdata, TLV_TYPE_PASSWORD, cli_arg_ref::first(label));
  // The length must match exactly; a shorter item would be read past its end by the copies below.
  if (item == nullptr || item->length() != sizeof(cli_password_t)) return false;
  const unsigned char* value = static_cast<const unsigned char*>(item->get());
  memcpy(&record.type, value + offsetof(cli_password_t, type), sizeof record.type);
  // A text from another process need not end within its field.
  memcpy(record.text, value + offsetof(cli_password_t, text), sizeof record.text - 1);
  return decode_password(record);
}

// Replaces a quoted text by what lies between its quotes; false when it has no closing quote or is empty.
bool strip_quotes(char* text) {
  // A text that does not start with a quote passes unchanged, and so does an empty one.
  if (text[0] != '"' && text[0] != '\'') return true;
  // The closing quote must be of the same kind as the opening one, and the first match ends the
  // text: anything after it is dropped.
  char* close = strchr(text + 1, text[0]);
  if (close == nullptr || close == text + 1) return false;
  size_t n = (size_t)(close - text - 1);
  // The regions overlap, hence memmove. For "ab" in double quotes, n is 2 and the buffer then
  // holds a, b, b, quote; the memset clears the last two, which both ends the text and removes the
  // leftover password characters.
  memmove(text, text + 1, n);
  memset(text + n, 0, strlen(text + n));
  return true;
}

// cli_get_interface with `ref` naming the label.
int interface(_cli_data_t* cdata, const cli_arg_ref& ref, const char** name) {
  const tlv_ptrs_c* args = args_of(cdata);
  if (args == nullptr) return 0;
  // A real interface name wins. Only when there is none is an item of any type under the same
  // reference rendered as text.
  if (cli_arg_text(*args, TLV_TYPE_IFNAME, ref, name)) return 1;
  const tlv_c* item = cli_arg_find(*args, TLV_TYPE_ANY, ref);
  if (item == nullptr) return 0;
  fixed_string_c rendered;
  item->to_string(rendered);
  // A rendered text longer than 40 characters is cut to 40; snprintf always terminates it.
  snprintf(g_rendered_name, sizeof g_rendered_name, "%s", rendered.c_str());
  *name = g_rendered_name;
  return 1;
}

}  // namespace

extern "C" {

// Gives null for a null context only; any other pointer must be a real context, as it is
// dereferenced.
msg_c* cli_cdata_to_msg(_cli_data_t* cdata) {
  return cdata != nullptr ? &cli_context_of(cdata)->msg() : nullptr;
}

// ---- Keywords ----

int cli_is_set(_cli_data_t* cdata, const char* label) { return find(cdata, TLV_TYPE_ANY, cli_arg_ref::first(label)) != nullptr; }
int cli_iis_set(_cli_data_t* cdata, const char* label, int* index) {
  return find(cdata, TLV_TYPE_ANY, cli_arg_ref::from(label, index)) != nullptr;
}
int cli_mis_set(_cli_data_t* cdata, const char* mode, const char* label) {
  return find(cdata, TLV_TYPE_ANY, cli_arg_ref::in_mode(mode, label)) != nullptr;
}

int cli_is_debug(_cli_data_t* cdata) {
  int at = 0;
  // The lookup leaves the position of "debug" in `at`, which the next search builds on.
  if (!cli_iis_set(cdata, "debug", &at)) return 0;
  // "no" just before "debug" or anywhere after it negates it; before the first item there is nothing.
  int from = at - 1;
  // If "debug" is item 4, the search for "no" starts at item 3, so a "no" at item 2 does not
  // negate it.
  return !cli_iis_set(cdata, "no", &from);
}

// ---- Texts ----

int cli_get_string(_cli_data_t* cdata, const char* label, const char** out) {
  return text(cdata, TLV_TYPE_STRING, cli_arg_ref::first(label), out);
}
int cli_iget_string(_cli_data_t* cdata, const char* label, const char** out, int* index) {
  return text(cdata, TLV_TYPE_STRING, cli_arg_ref::from(label, index), out);
}
int cli_mget_string(_cli_data_t* cdata, const char* mode, const char* label, const char** out) {
  return text(cdata, TLV_TYPE_STRING, cli_arg_ref::in_mode(mode, label), out);
}

// ---- Numbers ----

int cli_get_integer(_cli_data_t* cdata, const char* label, int* out) {
  return copy(cdata, TLV_TYPE_INTEGER, cli_arg_ref::first(label), out, 4);
}
int cli_iget_integer(_cli_data_t* cdata, const char* label, int* out, int* index) {
  return copy(cdata, TLV_TYPE_INTEGER, cli_arg_ref::from(label, index), out, 4);
}
int cli_mget_integer(_cli_data_t* cdata, const char* mode, const char* label, int* out) {
  return copy(cdata, TLV_TYPE_INTEGER, cli_arg_ref::in_mode(mode, label), out, 4);
}
int cli_lget_integer(_cli_data_t* cdata, int level, const char* label, int* out) {
  return copy(cdata, TLV_TYPE_INTEGER, cli_arg_ref::up(level, label), out, 4);
}

int cli_get_uinteger(_cli_data_t* cdata, const char* label, unsigned int* out) {
  return copy(cdata, TLV_TYPE_UINTEGER, cli_arg_ref::first(label), out, 4);
}
int cli_iget_uinteger(_cli_data_t* cdata, const char* label, unsigned int* out, int* index) {
  return copy(cdata, TLV_TYPE_UINTEGER, cli_arg_ref::from(label, index), out, 4);
}
int cli_mget_uinteger(_cli_data_t* cdata, const char* mode, const char* label, unsigned int* out) {
  return copy(cdata, TLV_TYPE_UINTEGER, cli_arg_ref::in_mode(mode, label), out, 4);
}
int cli_lget_uinteger(_cli_data_t* cdata, int level, const char* label, unsigned int* out) {
  return copy(cdata, TLV_TYPE_UINTEGER, cli_arg_ref::up(level, label), out, 4);
}

// `out` must have room for 8 bytes, twice what the other number getters write.
int cli_get_longlong(_cli_data_t* cdata, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_LONGLONG, cli_arg_ref::first(label), out, 8);
}
int cli_iget_longlong(_cli_data_t* cdata, const char* label, void* out, int* index) {
  return copy(cdata, TLV_TYPE_LONGLONG, cli_arg_ref::from(label, index), out, 8);
}

int cli_get_hex(_cli_data_t* cdata, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_HEX, cli_arg_ref::first(label), out, 4);
}
int cli_iget_hex(_cli_data_t* cdata, const char* label, void* out, int* index) {
  return copy(cdata, TLV_TYPE_HEX, cli_arg_ref::from(label, index), out, 4);
}

int cli_get_bd(_cli_data_t* cdata, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_BD, cli_arg_ref::first(label), out, 4);
}
int cli_iget_bd(_cli_data_t* cdata, const char* label, void* out, int* index) {
  return copy(cdata, TLV_TYPE_BD, cli_arg_ref::from(label, index), out, 4);
}

// ---- Addresses ----

int cli_get_ipaddr(_cli_data_t* cdata, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_IPADDR, cli_arg_ref::first(label), out, 4);
}
int cli_iget_ipaddr(_cli_data_t* cdata, const char* label, void* out, int* index) {
  return copy(cdata, TLV_TYPE_IPADDR, cli_arg_ref::from(label, index), out, 4);
}
int cli_mget_ipaddr(_cli_data_t* cdata, const char* mode, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_IPADDR, cli_arg_ref::in_mode(mode, label), out, 4);
}
int cli_lget_ipaddr(_cli_data_t* cdata, int level, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_IPADDR, cli_arg_ref::up(level, label), out, 4);
}

int cli_get_ipprefix(_cli_data_t* cdata, const char* label, unsigned int* addr, unsigned char* length) {
  return ipprefix(cdata, cli_arg_ref::first(label), addr, length);
}
int cli_iget_ipprefix(_cli_data_t* cdata, const char* label, unsigned int* addr, unsigned char* length,
                      int* index) {
  return ipprefix(cdata, cli_arg_ref::from(label, index), addr, length);
}
int cli_mget_ipprefix(_cli_data_t* cdata, const char* mode, const char* label, unsigned int* addr,
                      unsigned char* length) {
  return ipprefix(cdata, cli_arg_ref::in_mode(mode, label), addr, length);
}

int cli_get_ethernet(_cli_data_t* cdata, const char* label, unsigned char* out) {
  return copy(cdata, TLV_TYPE_ETHERNET, cli_arg_ref::first(label), out, 6);
}
int cli_iget_ethernet(_cli_data_t* cdata, const char* label, unsigned char* out, int* index) {
  return copy(cdata, TLV_TYPE_ETHERNET, cli_arg_ref::from(label, index), out, 6);
}

int cli_get_ipv6addr(_cli_data_t* cdata, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_IPV6ADDR, cli_arg_ref::first(label), out, 16);
}
int cli_iget_ipv6addr(_cli_data_t* cdata, const char* label, void* out, int* index) {
  return copy(cdata, TLV_TYPE_IPV6ADDR, cli_arg_ref::from(label, index), out, 16);
}
int cli_mget_ipv6addr(_cli_data_t* cdata, const char* mode, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_IPV6ADDR, cli_arg_ref::in_mode(mode, label), out, 16);
}

// `out` must hold 17 bytes, one more than for a plain IPv6 address, so a 16-byte address buffer is
// too small.
int cli_get_ipv6prefix(_cli_data_t* cdata, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_IPV6PREFIX, cli_arg_ref::first(label), out, 17);
}
int cli_iget_ipv6prefix(_cli_data_t* cdata, const char* label, void* out, int* index) {
  return copy(cdata, TLV_TYPE_IPV6PREFIX, cli_arg_ref::from(label, index), out, 17);
}
int cli_mget_ipv6prefix(_cli_data_t* cdata, const char* mode, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_IPV6PREFIX, cli_arg_ref::in_mode(mode, label), out, 17);
}

int cli_get_community(_cli_data_t* cdata, const char* label, void* out) {
  return copy_record(cdata, TLV_TYPE_COMMUNITY, cli_arg_ref::first(label), out, 16);
}
int cli_iget_community(_cli_data_t* cdata, const char* label, void* out, int* index) {
  return copy_record(cdata, TLV_TYPE_COMMUNITY, cli_arg_ref::from(label, index), out, 16);
}

int cli_get_nameorip(_cli_data_t* cdata, const char* label, cli_nameorip_t* out) {
  return copy_record(cdata, TLV_TYPE_NAMEORIP, cli_arg_ref::first(label), out, sizeof *out);
}
int cli_iget_nameorip(_cli_data_t* cdata, const char* label, cli_nameorip_t* out, int* index) {
  return copy_record(cdata, TLV_TYPE_NAMEORIP, cli_arg_ref::from(label, index), out, sizeof *out);
}

// ---- Passwords ----

int cli_get_password(_cli_data_t* cdata, const char* label, cli_password_t* out) {
  cli_password_t record;
  // The password is decoded into the local record, and `out` is touched only on success.
  bool ok = read_password(cdata, label, record);
  if (ok) {
    // Only the type and the text are copied, so the 8 bytes of `out` before the type keep what the
    // caller had there.
    memcpy(&out->type, &record.type, sizeof record.type);
    memcpy(out->text, record.text, sizeof record.text);
  }
  // Wiped whether or not the read succeeded, since the record may hold a password in either case.
  explicit_bzero(&record, sizeof record);
  return ok;
}

int cli_get_password_stripped(_cli_data_t* cdata, const char* label, cli_password_t* out) {
  cli_password_t record;
  // Quotes are stripped after decoding, so they are looked for in the clear text. A text with a
  // missing closing quote or nothing between its quotes makes the whole call fail.
  bool ok = read_password(cdata, label, record) && strip_quotes(record.text);
  // The whole record is copied here, so the 8 bytes before the type become zero in `out`, unlike
  // in cli_get_password.
  if (ok) memcpy(out, &record, sizeof record);
  explicit_bzero(&record, sizeof record);
  return ok;
}

// ---- AS numbers ----

int cli_get_asn(_cli_data_t* cdata, const char* label, unsigned int* number, unsigned int* flag) {
  return asn(cdata, cli_arg_ref::first(label), 0, false, number, flag);
}
int cli_iget_asn(_cli_data_t* cdata, const char* label, unsigned int* number, unsigned int* flag, int* index) {
  return asn(cdata, cli_arg_ref::from(label, index), 0, false, number, flag);
}
// `entry` is input only: a zero-based position that is read and not advanced. To walk a list, the
// caller raises it until the call returns 0. It must not be null, even when the context is.
int cli_get_asnlist_index(_cli_data_t* cdata, const char* label, unsigned int* number, unsigned int* flag,
                          unsigned int* entry) {
  return asn(cdata, cli_arg_ref::first(label), *entry, true, number, flag);
}

// ---- Ranges ----

int cli_get_integer_mrange(_cli_data_t* cdata, const char* label, orle_int_multi_range_** out) {
  return range(cdata, TLV_TYPE_INT_MULTI_RANGE, cli_arg_ref::first(label), out, orle_int_multi_range_fits);
}
int cli_iget_integer_mrange(_cli_data_t* cdata, const char* label, orle_int_multi_range_** out, int* index) {
  return range(cdata, TLV_TYPE_INT_MULTI_RANGE, cli_arg_ref::from(label, index), out, orle_int_multi_range_fits);
}
int cli_mget_integer_mrange(_cli_data_t* cdata, const char* mode, const char* label, orle_int_multi_range_** out) {
  return range(cdata, TLV_TYPE_INT_MULTI_RANGE, cli_arg_ref::in_mode(mode, label), out, orle_int_multi_range_fits);
}
// VLAN ranges arrive as the same item type as integer ranges, so the same size check applies.
int cli_get_vlan_mrange(_cli_data_t* cdata, const char* label, orle_int_multi_range_** out) {
  return cli_get_integer_mrange(cdata, label, out);
}

int cli_get_vinterface_range(_cli_data_t* cdata, const char* label, orle_intf_range_t_** out) {
  return range(cdata, TLV_TYPE_INTF_RANGE, cli_arg_ref::first(label), out, orle_intf_range_fits);
}
int cli_iget_vinterface_range(_cli_data_t* cdata, const char* label, orle_intf_range_t_** out, int* index) {
  return range(cdata, TLV_TYPE_INTF_RANGE, cli_arg_ref::from(label, index), out, orle_intf_range_fits);
}
int cli_mget_vinterface_range(_cli_data_t* cdata, const char* mode, const char* label, orle_intf_range_t_** out) {
  return range(cdata, TLV_TYPE_INTF_RANGE, cli_arg_ref::in_mode(mode, label), out, orle_intf_range_fits);
}

// Copies 36 bytes to `out`, whereas the vinterface getters above hand out a pointer into the item.
int cli_get_interface_range(_cli_data_t* cdata, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_IFRANGE, cli_arg_ref::first(label), out, 36);
}
int cli_iget_interface_range(_cli_data_t* cdata, const char* label, void* out, int* index) {
  return copy(cdata, TLV_TYPE_IFRANGE, cli_arg_ref::from(label, index), out, 36);
}

// ---- Interfaces ----

int cli_get_interface(_cli_data_t* cdata, const char* label, const char** name) {
  return interface(cdata, cli_arg_ref::first(label), name);
}
// Accepts interface names only. It does not fall back to rendered text as cli_get_interface and
// cli_mget_interface do.
int cli_iget_interface(_cli_data_t* cdata, const char* label, const char** name, int* index) {
  return text(cdata, TLV_TYPE_IFNAME, cli_arg_ref::from(label, index), name);
}
int cli_mget_interface(_cli_data_t* cdata, const char* mode, const char* label, const char** name) {
  return interface(cdata, cli_arg_ref::in_mode(mode, label), name);
}

int cli_get_iod(_cli_data_t* cdata, const char* label, unsigned long* iod) {
  // The name is looked up only if one was found, so im_get_if_by_name does not see the null
  // pointer. 0 stands for no interface.
  const char* name = nullptr;
  *iod = cli_get_interface(cdata, label, &name) ? im_get_if_by_name(name) : 0;
  // im_is_if_ready answers 0 for a ready interface. An interface that exists but is not ready is
  // reported as not found, with `*iod` set back to 0.
  if (*iod != 0 && im_is_if_ready((uint32_t)*iod) == 0) return 1;
  *iod = 0;
  return 0;
}
// Differs from cli_get_iod on failure: without a name `*iod` is left untouched, and for an
// interface that is not ready it keeps the handle although the result is 0. Callers must go by the
// result, not by `*iod`.
int cli_iget_iod(_cli_data_t* cdata, const char* label, unsigned long* iod, int* index) {
  const char* name = nullptr;
  if (!cli_iget_interface(cdata, label, &name, index)) return 0;
  *iod = im_get_if_by_name(name);
  return *iod != 0 && im_is_if_ready((uint32_t)*iod) == 0;
}

// ---- Generic data ----

int cli_get_generic_data(_cli_data_t* cdata, const char* label, void** out) {
  // No length is returned with the pointer, so the caller must know the size of the data from
  // elsewhere; cli_iget_tlv reports it.
  const tlv_c* item = find(cdata, TLV_TYPE_GENERIC, cli_arg_ref::first(label));
  if (item == nullptr) return 0;
  *out = item->get();
  return 1;
}
// Reads the same item type as cli_get_generic_data, but copies 12 bytes, so the caller's copy does
// not depend on the message.
int cli_get_bit_exp(_cli_data_t* cdata, const char* label, void* out) {
  return copy(cdata, TLV_TYPE_GENERIC, cli_arg_ref::first(label), out, 12);
}
int cli_iget_tlv(_cli_data_t* cdata, const char* label, int type, void** out, int* index) {
  const tlv_c* item = find(cdata, type, cli_arg_ref::from(label, index));
  if (item == nullptr) return 0;
  *out = item->get();
  // The length takes the place of the usual 1, so an item with an empty value gives 0 just as a
  // missing one does.
  return (int)item->length();
}

}  // extern "C"
