// The fixed-arena TLV list: fixed_tlv_ptrs_c carries a 16384-byte arena inside the object, from which a bump
// allocator (buffer_alloc_c) carves the list header, the pointer array of at most 200 records, the records
// (fixed_tlv_c) and copies of every label, value and text. The list takes no heap memory at all: it can live on
// a stack frame or in static storage, is emptied by one reset, and writes and reads the byte form of the heap
// list (cli_tlv.h) with a filled-in header.
//
// Arena layout after reset: the 20-byte header at the start, then the pointer array (200 pointers), then
// records and copies in the order they were taken. Strings and values are packed with no rounding; records and
// the pointer array are aligned to a pointer (the padding counts as used), which on the 32-bit device adds
// nothing to the 32-byte records and 800-byte array and on a 64-bit host gives 56-byte records and a 1600-byte
// array after 4 bytes of padding. Nothing is released on its own: copies that set leaves behind and the bytes of
// a failed add stay used until the next reset.
#ifndef CLI_COMMON_CLI_FIXED_TLV_H
#define CLI_COMMON_CLI_FIXED_TLV_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cli_common/cli_string.h"
#include "cli_common/cli_tlv.h"

// A bump allocator over a caller's buffer. The buffer is never filled to its last byte: a request succeeds only
// while the bytes used plus the request stay below the size.
class buffer_alloc_c {
 public:
  // Hands out the `size` bytes at `buf` (which stays the caller's).
  buffer_alloc_c(void* buf, unsigned size);

  // Every byte is free again.
  void reset() { next_ = base_; }

  // The next `n` bytes, unaligned; null when bytes used + `n` is not below the size.
  void* malloc(unsigned n);
  // As malloc, first skipping to a multiple of `align` (a power of two); the skipped bytes count as used.
  void* malloc_aligned(unsigned n, unsigned align);
  // A copy of `s` and its NUL; null for a null `s` or when it does not fit.
  char* strdup(const char* s);
  // A copy of the `n` bytes at `p` (no bytes for n = 0); null when they do not fit, or `p` is null with n > 0.
  void* memdup(const void* p, unsigned n);

  // Bytes handed out so far (padding included), and the buffer's size.
  unsigned used() const { return (unsigned)(next_ - base_); }
  unsigned size() const { return size_; }

 private:
  char* base_;
  char* next_;
  uint32_t size_;
};

// One record of a fixed list; every pointer points into the list's arena.
class fixed_tlv_c {
 public:
  // Stores type and caller words and copies label (null counts as ""), value and text (when not null) into
  // `alloc`. 1; 0 when a copy does not fit or `value` is null with a length: the record is then cleared (type
  // 0, label, value and text null, length 0) and the out-of-memory message is reported.
  int set(unsigned short type, const char* label, const void* value, unsigned length, const char* text,
          unsigned key, unsigned aux1, unsigned aux2, buffer_alloc_c& alloc);
  // set with `str` (null counts as "") and its NUL as value, no text, caller words 0.
  int set(unsigned short type, const char* label, const char* str, buffer_alloc_c& alloc);

  // TLV_TYPE_STRING and TLV_TYPE_IFNAME: the value, when it holds its NUL; any other type: the text, when the
  // record has one. 1 with `out` set, else 0 with `out` untouched.
  int get_string(const char** out) const;
  // As tlv_c::copy_val: 0 when the value is longer than `size` or `type` is neither TLV_TYPE_ANY nor the
  // record's type; else copies the value, 1.
  int copy_val(int type, void* dst, unsigned size) const;
  // Type 0: "TLV_TYPE_UNSET"; otherwise the value rendered as for tlv_c (a non-empty text wins).
  void to_string(fixed_string_c& out) const;

  int type() const { return type_; }
  // The label; null for a record whose set failed (no lookup matches it and serialize skips it).
  const char* label() const { return label_; }
  const void* get() const { return value_; }
  unsigned length() const { return length_; }
  // The text form, or null when none was given.
  const char* text() const { return text_; }
  unsigned key() const { return key_; }
  unsigned aux1() const { return aux1_; }
  unsigned aux2() const { return aux2_; }

 private:
  friend class fixed_tlv_ptrs_c;

  // Label lengths from this one on are not kept: the label is measured when it is written.
  static const uint16_t kLongLabel = 0xFFFF;

  // Type 0, every pointer null, every number 0.
  void clear();
  // set with a label of `label_length` characters (measured by the caller).
  int assign(unsigned short type, const char* label, size_t label_length, const void* value, unsigned length,
             const char* text, unsigned key, unsigned aux1, unsigned aux2, buffer_alloc_c& alloc);
  // Characters of the label (which is not null).
  size_t label_length() const { return label_length_ != kLongLabel ? label_length_ : strlen(label_); }

  uint16_t type_;
  uint16_t label_length_;  // characters of the label, or kLongLabel (in the padding after the type)
  const char* label_;
  const void* value_;
  uint32_t length_;
  const char* text_;
  uint32_t key_;
  uint32_t aux1_;
  uint32_t aux2_;
};

class fixed_list_sink;

class fixed_tlv_ptrs_c {
 public:
  // Bytes of the arena, and records a list holds at most.
  static const unsigned kArenaSize = 16384;
  static const unsigned kMaxItems = 200;

  // Sets up the allocator over the arena, then reset.
  fixed_tlv_ptrs_c();
  fixed_tlv_ptrs_c(const fixed_tlv_ptrs_c&) = delete;

  // Empties the list and the arena and stamps a fresh header (17, 17, process id, endpoint id, monotonic time
  // stamp). Should the header or the pointer array not fit, the failure is reported and the list refuses every
  // add until a reset succeeds.
  void reset();

  // Appends a record with copies of the arguments. 1; 0 when 200 records are in use ("Out of local memory"
  // trace), when the record does not fit, or when its copies do not fit ("Could add fixed tlv" trace and the
  // out-of-memory message); the bytes taken by a failed add stay used.
  int add(unsigned short type, const char* label, const void* value, unsigned length, const char* text = nullptr,
          unsigned key = 0, unsigned aux1 = 0, unsigned aux2 = 0);
  // add with the record's fields.
  int add(const fixed_tlv_c& record);
  // add with the item's type, label, value, length, text (an empty text when it has none) and caller words.
  int add(const tlv_c& item);

  // Sets the first record found by find(type, label, null) again, with fresh copies (the old ones stay used),
  // and returns that result; without one, add. A failed set leaves that record cleared in the list.
  int set(unsigned short type, const char* label, const void* value, unsigned length, const char* text = nullptr,
          unsigned key = 0, unsigned aux1 = 0, unsigned aux2 = 0);
  // set with the item's type, label, value, length and text (an empty text when it has none); caller words 0.
  int set(const tlv_c& item);

  // As tlv_ptrs_c::find: from *index (0 without an index) the first record with `label` and (TLV_TYPE_ANY or)
  // `type`, *index following every position examined. Cleared records never match.
  fixed_tlv_c* find(int type, const char* label, int* index = nullptr) const;
  // find(item's type, item's label, null): by type and label only, the values are not compared.
  fixed_tlv_c* find(const tlv_c& item) const;
  int has_tlv(int type, const char* label, int* index = nullptr) const;
  int has_tlv(const tlv_c& item) const;

  // As the heap list's lookups of the same names (cli_tlv.h), on records.
  int get(int type, const char* label, const void** value, int* length, int* index = nullptr) const;
  int copy_val(int type, const char* label, void* dst, int size, int* index = nullptr) const;
  // find with TLV_TYPE_STRING; the record's get_string.
  int get_string(const char* label, const char** out, int* index = nullptr) const;
  int to_string(const char* label, fixed_string_c& out, int* index = nullptr) const;

  // Append every record (item) of the other list in order with add, stopping at the first failure; this list
  // is not emptied first, and cleared records of the other list are passed over. 1 when all were added, else
  // 0. A list assigned to itself appends copies of its own records.
  int operator=(const fixed_tlv_ptrs_c& other);
  int operator=(const tlv_ptrs_c& other);

  // The byte form of the heap list with this list's header; cleared records are skipped (traced). Bytes
  // written, or -1 as tlv_ptrs_c::serialize.
  int serialize(char* buf, unsigned size) const;
  // Appends the records of a byte form with add; the record count, or -1: the records read before the fault
  // stay appended, as for tlv_ptrs_c::deserialize (records taken out again leave their arena bytes used).
  int deserialize(const char* buf, int length);

  // Records in use (cleared ones included), and 200 after a successful reset (0 before).
  unsigned count() const { return count_; }
  unsigned capacity() const { return capacity_; }
  // Record `i`; null for a bad index.
  fixed_tlv_c* operator[](unsigned i) const { return i < count_ ? items_[i] : nullptr; }
  // The 20-byte header stamped at the last reset; null when it did not fit.
  const void* header() const { return header_; }
  // The arena's allocator (how much is used).
  const buffer_alloc_c& allocator() const { return alloc_; }

 private:
  friend class fixed_list_sink;

  // add with a label of `label_length` characters.
  int append(unsigned short type, const char* label, size_t label_length, const void* value, unsigned length,
             const char* text, unsigned key, unsigned aux1, unsigned aux2);
  // True when `p` points into the arena, as every pointer of the list does.
  bool in_arena(const void* p) const;

  // Header
  void* header_;
  // Memory
  buffer_alloc_c alloc_;
  alignas(8) char arena_[kArenaSize];
  // Records
  fixed_tlv_c** items_;
  uint32_t count_;
  uint32_t capacity_;
};

#endif
