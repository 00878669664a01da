// The TLV payload: tlv_c, one type-label-value item, and tlv_ptrs_c, the ordered list of items that every
// message between the CLI server and the components carries, with its byte form.
//
// An item keeps a value of up to 61 bytes in its inline area and a longer one in a general-heap block of
// length + 1 bytes that it owns; value storage only grows, except that destroying the item or replace_val
// releases it. `text`, `key`, `aux1` and `aux2` are the item's own and never travel in the byte form.
//
// Byte form of a list, all integers 32-bit unsigned in host order (big-endian on the device), written and read
// byte-wise so that the buffer needs no alignment:
//
//     offset 0   20 bytes   list header (readers skip it)
//     offset 20  records, one after another, no gap and no padding:
//                  0  type (the 16-bit type code, zero-extended)
//                  4  record length = 16 + label length + value length
//                  8  value length
//                 12  label length = characters of the label + 1
//                 16  the label and its NUL, then the value bytes
//
// A reader also accepts a form without the list header (records from offset 0), takes only the low 16 bits of a
// type, and refuses a record whose lengths do not add up or whose label has no NUL within its label length.
#ifndef CLI_COMMON_CLI_TLV_H
#define CLI_COMMON_CLI_TLV_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cli_common/cli_array.h"
#include "cli_common/cli_string.h"

// Type codes: how an item's value is read. Multi-byte numbers are in host order.
enum tlv_type_t {
  TLV_TYPE_UNSET = 0,             // no value
  TLV_TYPE_STRING = 1,            // text with its NUL
  TLV_TYPE_INTEGER = 2,           // signed 32-bit
  TLV_TYPE_IPADDR = 3,            // IPv4 address as one 32-bit word, first octet in the most significant byte
  TLV_TYPE_IPPREFIX = 4,          // 8 bytes: address word as for IPADDR, prefix length in byte 4
  TLV_TYPE_DATA = 5,              // opaque bytes
  TLV_TYPE_IFNAME = 6,            // interface name text with its NUL
  TLV_TYPE_KEYWORD = 7,           // 32-bit integer 1; the label is the keyword
  TLV_TYPE_ETHERNET = 8,          // 6-byte MAC address
  TLV_TYPE_UINTEGER = 9,          // unsigned 32-bit
  TLV_TYPE_SID = 10,              // 72-byte NSAP record
  TLV_TYPE_NID = 11,              // 72-byte NSAP record
  TLV_TYPE_LID = 12,              // 72-byte NSAP record
  TLV_TYPE_NET = 13,              // 72-byte NSAP record
  TLV_TYPE_COMMUNITY = 14,        // 16 bytes: flags word, number word, flags word, number word
  TLV_TYPE_LONGLONG = 15,         // unsigned 64-bit
  TLV_TYPE_IFRANGE = 16,          // 36-byte interface range record
  TLV_TYPE_PASSWORD = 17,         // 272-byte record: signed 32-bit number at 8, text at 12
  TLV_TYPE_IPV6ADDR = 18,         // 16-byte IPv6 address
  TLV_TYPE_IPV6PREFIX = 19,       // 17 bytes: IPv6 address, prefix length
  TLV_TYPE_HEX = 20,              // unsigned 32-bit shown in hexadecimal
  TLV_TYPE_LABEL = 21,            // value not shown; the label is what is shown
  TLV_TYPE_DASH_TEXT = 22,        // text with its NUL, shown after "-- "
  TLV_TYPE_GENERIC = 23,          // generic data of any length (a bit expression is 12 bytes)
  TLV_TYPE_SIGNED = 25,           // signed 32-bit
  TLV_TYPE_RANGE = 26,            // two signed 32-bit: from, to
  TLV_TYPE_MRANGE = 27,           // count word at 4, from 8 count pairs (from, to) of signed 32-bit
  TLV_TYPE_HEX4 = 28,             // 4 bytes
  TLV_TYPE_HEX8_COLON = 29,       // 8 bytes
  TLV_TYPE_HEX8_GROUPS = 30,      // 8 bytes as four 16-bit groups
  TLV_TYPE_URI = 31,              // URI record of the command-output library (platform/cmd/cmd_uri.h)
  TLV_TYPE_INTF_RANGE = 33,       // interface range list: count word at 4, from 16 count (first, last) indexes
  TLV_TYPE_HEX_RANGE = 34,        // two 32-bit: from, to
  TLV_TYPE_HEX_MRANGE = 35,       // count word at 0, from 4 count pairs (from, to)
  TLV_TYPE_RANGE_B = 36,          // as RANGE
  TLV_TYPE_INT_MULTI_RANGE = 37,  // as MRANGE
  TLV_TYPE_URANGE = 38,           // two unsigned 32-bit: from, to
  TLV_TYPE_NUMBER = 39,           // signed 32-bit
  TLV_TYPE_ASN_LIST = 40,         // count word at 0, from 4 count entries (number word, dotted-form flag word)
  TLV_TYPE_DECIMAL = 44,          // a 4-byte float, or integer part at 8, fraction at 12, fraction digits at 16
  TLV_TYPE_BATCH = 45,            // a serialized list (a batched message)
  TLV_TYPE_DURATION = 46,         // signed 32-bit seconds
  TLV_TYPE_IFINDEX_ARRAY = 47,    // array of 32-bit interface indexes
  TLV_TYPE_NAMEORIP = 48,         // 260 bytes: kind word at 0; 0x40000002: IPv4 word at 4, else text at 4
  TLV_TYPE_TEXT = 49,             // text with its NUL
  TLV_TYPE_HEX_BYTES = 50,        // signed 32-bit count at 0, then count bytes
  TLV_TYPE_BD = 51,               // bridge-domain number, signed 32-bit
  TLV_TYPE_MRANGE_COMMA = 52,     // as MRANGE
  TLV_TYPE_ANY = 255              // never stored: given to a lookup that takes a type, matches every type
};

// Kind word of a TLV_TYPE_NAMEORIP value that holds an IPv4 address.
#define TLV_NAMEORIP_IPV4 0x40000002u

class tlv_c {
 public:
  // Bytes of the inline value area, and the longest value it holds.
  static const unsigned kInlineSize = 64;
  static const unsigned kInlineCapacity = 61;

  // An item of its own comes from the general heap through the failure switch; a failed allocation yields
  // null. The items of a list mostly live in the list's item chunks instead (tlv_ptrs_c), constructed in place;
  // delete releases either kind where it came from, so an item may be deleted by whoever holds it.
  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t, void* slot) noexcept { return slot; }
  static void operator delete(void* item) noexcept;
  static void operator delete(void*, void*) noexcept {}

  // An unset item: type 0, empty label, no text, length 0, caller words 0.
  tlv_c();
  // init_tlv, then set with the arguments. Construction cannot report a failed set; tlv_ptrs_c::add can.
  tlv_c(int type, const char* label, const void* value, unsigned length, const char* text = nullptr,
        unsigned key = 0, unsigned aux1 = 0, unsigned aux2 = 0);
  // init_tlv, then set from the other item (an empty text when the other has none).
  tlv_c(const tlv_c& other);
  // Releases the value block, the text and the label.
  ~tlv_c();

  // Type 0, length 0, value at the inline area, caller words 0. Releases nothing: the constructors' first
  // step, never to be called on an item that holds a value block.
  void init_tlv();

  // Stores the type (low 16 bits), the label (null counts as ""), the text (null: none), the caller words and
  // `length` bytes of `value` (null only with length 0). Storage that can hold the value is reused. `label`,
  // `value` and `text` may point into this item's own label, value and text. 1; 0 when a block cannot be had
  // or `value` is null with a length: the item then has its new type and caller words, the label and text
  // that could be copied (else empty and none), and no value (length 0; the next set starts from the inline
  // area).
  int set(int type, const char* label, const void* value, unsigned length, const char* text, unsigned key,
          unsigned aux1, unsigned aux2);
  // set from the other item's fields as the copy constructor does; setting an item from itself changes
  // nothing and returns 1.
  int set(const tlv_c& other);
  // As set(other); the result is lost, so use set where it matters.
  tlv_c& operator=(const tlv_c& other);

  // set with TLV_TYPE_KEYWORD, the label, the 32-bit integer 1 as value, the text, caller words 0.
  int set_keyword(const char* label, const char* text = nullptr);
  // For TLV_TYPE_STRING and TLV_TYPE_IFNAME only: set with `str` (null counts as "") and its NUL as value, no
  // text, caller words 0. 0 with the item unchanged for any other type; else set's result.
  int set_string(int type, const char* label, const char* str);
  // The label becomes `label` (null counts as ""). 1, or 0 with the label unchanged when it cannot grow.
  int set_label(const char* label);

  // Adopts `block`, a general-heap block of `length` bytes, as the value (the item releases it later) after
  // releasing a value block of its own; length and capacity become `length`; type, label and text stay.
  // 0 when `block` is null, `length` is 0, or `block` is this item's inline area.
  int replace_val(void* block, unsigned length);

  // Copies the value to `dst`. 0 when the value is longer than `size`, or `type` is neither TLV_TYPE_ANY nor
  // the item's type; else 1.
  int copy_val(int type, void* dst, unsigned size) const;

  // True when type, length, label and value bytes are equal; text and caller words are not compared.
  bool operator==(const tlv_c& other) const;
  bool operator!=(const tlv_c& other) const { return !(*this == other); }

  // For TLV_TYPE_STRING and TLV_TYPE_IFNAME values that hold their NUL: stores the value in `out`, 1.
  // Otherwise 0 and `out` untouched (a value without a NUL within its length is not a string).
  int get_string(const char** out) const;

  // The value (null after a failed set).
  void* get() const { return value_; }
  // Renders the value as text into `out` (a non-empty text form wins).
  void to_string(fixed_string_c& out) const;

  int type() const { return type_; }
  const char* label() const { return label_.c_str(); }
  // The text form, or null when the item has none.
  const char* text() const { return text_.str(); }
  unsigned length() const { return length_; }
  // Bytes the current value storage holds: 61 inline, the value length after a block was taken.
  unsigned capacity() const { return capacity_; }
  bool is_inline() const { return value_ == inline_; }
  unsigned key() const { return key_; }
  unsigned aux1() const { return aux1_; }
  unsigned aux2() const { return aux2_; }

 private:
  friend class tlv_ptrs_c;
  friend class msg_c;

  // set with a label of `label_length` characters (measured by the caller; null counts as "").
  int assign(int type, const char* label, size_t label_length, const void* value, unsigned length,
             const char* text, unsigned key, unsigned aux1, unsigned aux2);
  // True when set with these sizes and no text would take no memory, so that it cannot fail.
  bool fits(size_t label_length, unsigned length) const {
    return label_length + 1 < label_.capacity() && (value_ == nullptr ? kInlineCapacity : capacity_) >= length;
  }
  // True when the label is the `n` characters at `label`.
  bool label_is(const char* label, size_t n) const {
    return label_.length() == n && memcmp(label_.c_str(), label, n) == 0;
  }
  // Releases a value block; the value becomes null with length and capacity 0.
  void drop_value();
  // The label becomes `prefix`, ":", the old label, in storage that reserve_prefix has grown.
  void put_prefix(const char* prefix, unsigned prefix_length);
  // Grows the label's storage for put_prefix; false when it cannot.
  bool reserve_prefix(unsigned prefix_length);

  // Identity
  uint16_t type_;
  fixed_string_c label_;
  string_c text_;
  // Value storage
  void* value_;
  uint32_t length_;
  alignas(8) unsigned char inline_[kInlineSize];
  uint32_t capacity_;
  // Caller words
  uint32_t key_;
  uint32_t aux1_;
  uint32_t aux2_;
};

struct tlv_item_chunk;

// An ordered list of owned items. Lookups return the item inside the list, valid until it is deleted or the
// list is reset or assigned; an `int* index` argument may be null. The inherited array gives the item count
// (count()), operator[] (null for a bad index), del(position) and reset().
//
// Item storage. A list constructs its items in chunks of item slots that it takes from the general heap, a few
// slots at first and more as it grows, and exactly as many as a decode or a copy is about to add; an item that
// no chunk can hold is a heap item of its own. A chunk lives while the list takes items from it or any of its
// items lives, so an item taken out of the list (remove) stays valid until it is deleted. A list whose items
// are all gone (reset) builds its next items in the same chunk again.
class tlv_ptrs_c : public array<tlv_c*, 1> {
 public:
  // Bytes of the list header at the front of the byte form.
  static const unsigned kHeaderSize = 20;

  // Empty, owning its items, header block zero.
  tlv_ptrs_c();
  // Destroys the items (array) and lets go of the item chunk.
  ~tlv_ptrs_c();
  tlv_ptrs_c(const tlv_ptrs_c&) = delete;

  // Makes room for `items` more items: pointer storage and item slots, so that adding them takes no more memory
  // unless an item needs a heap value, text or label. A hint: 1, or 0 when the room cannot be had (nothing is
  // reported, the items are as they were, and adding then takes memory as it goes).
  int reserve(unsigned items);

  using array<tlv_c*, 1>::count;

  // Appends a new item made from the arguments. 1; 0 with the list unchanged when the item, its value or
  // label or text, or the array slot cannot be had (reported).
  int add(int type, const char* label, const void* value, unsigned length, const char* text = nullptr,
          unsigned key = 0, unsigned aux1 = 0, unsigned aux2 = 0);
  // Appends a copy of `item` (as the item's copy constructor makes it); 1, or 0 as above.
  int add(const tlv_c& item);
  // add(TLV_TYPE_STRING, label, str, strlen(str) + 1); a null `str` counts as "".
  int add_string(const char* label, const char* str);

  // Sets the first item that find(type, label, null) returns and returns that result; without one, add.
  int set(int type, const char* label, const void* value, unsigned length, const char* text = nullptr,
          unsigned key = 0, unsigned aux1 = 0, unsigned aux2 = 0);
  // set with the item's fields (an empty text when it has none).
  int set(const tlv_c& item);

  // From position *index (0 without an index) on, the first item with `label` (null counts as "") and, unless
  // `type` is TLV_TYPE_ANY, `type`. Every position examined is stored in *index, so on a hit it holds the
  // item's position and on a miss the last position examined (unchanged when the start is not below the
  // count, or negative). The n-th occurrence: start at 0, add one after each hit.
  tlv_c* find(int type, const char* label, int* index = nullptr) const;
  // The first item from position 0 with `label` and (TLV_TYPE_ANY or) `type`; null when none.
  tlv_c* get_tlv(int type, const char* label) const;
  // From position *index (0 without an index), the first item whose key is `key`; on a hit *index becomes its
  // position, on a miss it is unchanged.
  tlv_c* find(unsigned int key, int* index) const;
  // As find(key, index), comparing the type; TLV_TYPE_ANY is not a wildcard here.
  tlv_c* find_oftype(int type, int* index) const;
  // The first item equal to `item` (operator==); null when none.
  tlv_c* find(const tlv_c& item) const;

  // Whether the matching find returns an item (1 or 0).
  int has_tlv(int type, const char* label, int* index = nullptr) const;
  int has_tlv(const tlv_c& item) const;

  // find; stores the value and its length. 1, or 0 with the outputs untouched.
  int get(int type, const char* label, const void** value, int* length, int* index = nullptr) const;
  // find; copies exactly `size` bytes of the value to `dst`. 0 when nothing is found or the value is shorter
  // than `size` (or `size` is negative).
  int copy_val(int type, const char* label, void* dst, int size, int* index = nullptr) const;
  // find with TLV_TYPE_INTEGER / TLV_TYPE_UINTEGER; copies the first 4 value bytes. 0 with `out` untouched
  // when nothing is found or the value has fewer than 4 bytes.
  int get_integer(const char* label, int* out, int* index = nullptr) const;
  int get_uinteger(const char* label, unsigned* out, int* index = nullptr) const;
  // find with TLV_TYPE_STRING only (not TLV_TYPE_IFNAME); stores the value as tlv_c::get_string does. 1 or 0.
  int get_string(const char* label, const char** out, int* index = nullptr) const;
  // find with TLV_TYPE_ANY; renders the item into `out`. 1, or 0 with `out` untouched.
  int to_string(const char* label, fixed_string_c& out, int* index = nullptr) const;

  // Items with `label`, any type.
  unsigned count(const char* label) const;
  // Items equal to `item` (operator==).
  unsigned count(const tlv_c& item) const;

  // Every label becomes `prefix` ":" label. 1; 0 with no label changed when one cannot grow.
  int prepend_label(const char* prefix);
  // Deletes every item with `label`, any type, from the last position to the first; returns how many.
  unsigned del_label(const char* label);

  // Releases every own item and the pointer storage, then appends a copy of each of the other list's items in
  // order; the header block is not copied. When a copy cannot be made the list is left empty (reported), so a
  // caller sees the failure as an item count that differs from the other list's. Assigning a list to itself
  // leaves it unchanged.
  tlv_ptrs_c& operator=(const tlv_ptrs_c& other);

  // Writes the byte form into `buf`. Returns 20 plus the record lengths; -1 when `size` is below 20 or a record
  // does not fit with at least one byte to spare (traced; what was written stays in `buf`).
  int serialize(char* buf, unsigned size) const;
  // Appends the items of the byte form of `length` bytes at `buf` (items already in the list stay). Returns
  // the list's whole item count; -1 when the bytes are not a byte form (with or without the header), end in a
  // cut record, or an item cannot be had: the items read before the fault then stay appended (tlv_form_read
  // says which). An input shorter than the header adds nothing (traced as left-over data).
  int deserialize(const char* buf, int length);

  // The 20-byte header block that serialize writes first: zero, never changed by the list.
  const char* header() const { return header_; }

 private:
  friend class heap_list_sink;
  friend class msg_c;

  // From position *index (0 without an index), the first item that `match` accepts; on a hit *index becomes its
  // position, on a miss it is unchanged.
  template <typename Match>
  tlv_c* first_from(int* index, Match match) const;
  // find with the label's length measured.
  tlv_c* find_sized(int type, const char* label, size_t label_length, int* index) const;
  // Appends a new item with these fields and a label of `label_length` characters; add's result.
  int append(int type, const char* label, size_t label_length, const void* value, unsigned length, const char* text,
             unsigned key, unsigned aux1, unsigned aux2);
  // An empty item in a slot of the list's chunk, or of its own when no chunk can be had; null when neither can.
  tlv_c* new_item();
  // Makes the list's chunk one with `slots` free slots: true when it is, or a new chunk could be had.
  bool chunk_room(unsigned slots);

  // Byte form
  char header_[kHeaderSize];
  // Item storage: the chunk new items are built in; null until the first add.
  tlv_item_chunk* chunk_;
};

#endif
