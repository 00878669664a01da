// The TLV item, the heap list of items and the byte form they travel in. The byte-form reader is the one place
// where outside bytes enter the library's messages: every length it reads is checked against the room left
// before anything is read behind it, and sums are taken in 64 bits so that no length can wrap.
#include "cli_common/cli_tlv.h"

#include <assert.h>
#include <string.h>

#include "cli_common/cli_syslog.h"
#include "cli_common/cli_tlv_string.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_tlv_form.h"

namespace {

// The source name under which the system logs this family's out-of-memory reports.
const char kSource[] = "cli_common/cli_tlv";

// The value of a keyword item.
const uint32_t kKeywordValue = 1;

inline const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

inline void put_u32(char* p, uint32_t v) { memcpy(p, &v, sizeof v); }

inline uint32_t get_u32(const char* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// ---- item storage ----
//
// Every item is preceded by one slot word that names the chunk holding it, or null for an item in a heap block of
// its own. A chunk is one general-heap block: its header, then `slots` slots of kSlotSize bytes, handed out front
// to back. Its `live` count is the number of its items alive plus one while its list builds new items in it; the
// chunk is released when the count reaches 0. A chunk whose list is its only holder has no item left, and its
// list starts again from its first slot.

struct tlv_item_chunk {
  uint32_t live;
  uint32_t used;   // slots handed out since the chunk was last empty
  uint32_t slots;  // slots the chunk has
};

namespace {

// The slot word: room for a pointer that keeps the item behind it aligned as it must be.
const size_t kSlotWord = 8;
static_assert(sizeof(tlv_item_chunk*) <= kSlotWord && alignof(tlv_c) <= kSlotWord, "slot word");
const size_t kSlotSize = (kSlotWord + sizeof(tlv_c) + kSlotWord - 1) / kSlotWord * kSlotWord;
// The chunk header, padded so that the slots stay aligned.
const size_t kChunkHeader = (sizeof(tlv_item_chunk) + kSlotWord - 1) / kSlotWord * kSlotWord;
// Slots of a list's first chunk, and the most that a chunk for adds one by one has (chunks sized for a decode or
// a copy have as many as it needs). In between, each new chunk has as many slots as the list has items, so that
// the list's chunks double.
const unsigned kFirstChunkSlots = 4;
const unsigned kMaxGrowthSlots = 64;

inline tlv_item_chunk*& slot_word(void* item) {
  return *reinterpret_cast<tlv_item_chunk**>(static_cast<char*>(item) - kSlotWord);
}

void chunk_release(tlv_item_chunk* chunk) {
  assert(chunk->live > 0);
  if (--chunk->live == 0) cli_heap_free(chunk);
}

tlv_item_chunk* chunk_new(unsigned slots) {
  if (slots > (UINT32_MAX - kChunkHeader) / kSlotSize) return nullptr;
  tlv_item_chunk* chunk = static_cast<tlv_item_chunk*>(cli_heap_malloc(kChunkHeader + slots * kSlotSize));
  if (chunk == nullptr) return nullptr;
  chunk->live = 1;
  chunk->used = 0;
  chunk->slots = slots;
  return chunk;
}

unsigned chunk_free_slots(const tlv_item_chunk* chunk) {
  if (chunk == nullptr) return 0;
  return chunk->live == 1 ? chunk->slots : chunk->slots - chunk->used;
}

}  // namespace

// ---- tlv_c ----

void* tlv_c::operator new(size_t size) noexcept {
  char* block = static_cast<char*>(cli_heap_malloc(kSlotWord + size));
  if (block == nullptr) return nullptr;
  void* item = block + kSlotWord;
  slot_word(item) = nullptr;
  return item;
}

void tlv_c::operator delete(void* item) noexcept {
  if (item == nullptr) return;
  tlv_item_chunk* chunk = slot_word(item);
  if (chunk == nullptr) {
    cli_heap_free(static_cast<char*>(item) - kSlotWord);
  } else {
    chunk_release(chunk);
  }
}

tlv_c::tlv_c() { init_tlv(); }

tlv_c::tlv_c(int type, const char* label, const void* value, unsigned length, const char* text, unsigned key,
             unsigned aux1, unsigned aux2) {
  init_tlv();
  set(type, label, value, length, text, key, aux1, aux2);
}

tlv_c::tlv_c(const tlv_c& other) {
  init_tlv();
  set(other);
}

tlv_c::~tlv_c() {
  if (value_ != nullptr && value_ != inline_) cli_heap_free(value_);
}

void tlv_c::init_tlv() {
  type_ = TLV_TYPE_UNSET;
  length_ = 0;
  value_ = inline_;
  capacity_ = kInlineCapacity;
  key_ = aux1_ = aux2_ = 0;
}

void tlv_c::drop_value() {
  if (value_ != nullptr && value_ != inline_) cli_heap_free(value_);
  value_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

int tlv_c::set(int type, const char* label, const void* value, unsigned length, const char* text, unsigned key,
               unsigned aux1, unsigned aux2) {
  label = or_empty(label);
  return assign(type, label, strlen(label), value, length, text, key, aux1, aux2);
}

int tlv_c::assign(int type, const char* label, size_t label_length, const void* value, unsigned length,
                  const char* text, unsigned key, unsigned aux1, unsigned aux2) {
  if (value_ == nullptr) {
    value_ = inline_;
    capacity_ = kInlineCapacity;
  }
  type_ = (uint16_t)type;
  key_ = key;
  aux1_ = aux1;
  aux2_ = aux2;

  // Label and text are copied before the value storage changes, so that either may be read from it.
  bool copied = true;
  if (label_.assign(or_empty(label), label_length) != 0) {
    label_.reset();
    copied = false;
  }
  if (text == nullptr) {
    text_.release_str();
  } else if (text[0] == '\0') {
    text_.set_empty();  // a copy of an item without a text form: no block for it
  } else if (text_.copy(text, nullptr) == 0) {
    text_.release_str();
    copied = false;
  }
  length_ = 0;
  if (!copied || (value == nullptr && length > 0)) {
    drop_value();
    return 0;
  }

  if (capacity_ < length) {
    // The new block is filled before the old one goes, so the value may come from the old one.
    void* block = length < UINT32_MAX ? cli_heap_malloc((size_t)length + 1) : nullptr;
    if (block == nullptr) {
      CLI_OUT_OF_MEMORY(kSource);
      drop_value();
      return 0;
    }
    memcpy(block, value, length);
    if (value_ != inline_) cli_heap_free(value_);
    value_ = block;
    capacity_ = length;
  } else if (length > 0) {
    memmove(value_, value, length);
  }
  length_ = length;
  return 1;
}

int tlv_c::set(const tlv_c& other) {
  if (&other == this) return 1;
  return assign(other.type_, other.label(), other.label_.length(), other.value_, other.length_,
                or_empty(other.text()), other.key_, other.aux1_, other.aux2_);
}

tlv_c& tlv_c::operator=(const tlv_c& other) {
  set(other);
  return *this;
}

int tlv_c::set_keyword(const char* label, const char* text) {
  return set(TLV_TYPE_KEYWORD, label, &kKeywordValue, sizeof kKeywordValue, text, 0, 0, 0);
}

int tlv_c::set_string(int type, const char* label, const char* str) {
  if (type != TLV_TYPE_STRING && type != TLV_TYPE_IFNAME) return 0;
  str = or_empty(str);
  return set(type, label, str, (unsigned)strlen(str) + 1, nullptr, 0, 0, 0);
}

int tlv_c::set_label(const char* label) { return label_.copy(or_empty(label), nullptr) == 0 ? 1 : 0; }

int tlv_c::replace_val(void* block, unsigned length) {
  if (block == nullptr || length == 0 || block == inline_) return 0;
  if (value_ != nullptr && value_ != inline_ && value_ != block) cli_heap_free(value_);
  value_ = block;
  length_ = length;
  capacity_ = length;
  return 1;
}

int tlv_c::copy_val(int type, void* dst, unsigned size) const {
  if (type != TLV_TYPE_ANY && type != type_) return 0;
  return tlv_value_copy(value_, length_, dst, size);
}

bool tlv_c::operator==(const tlv_c& other) const {
  return type_ == other.type_ && length_ == other.length_ && strcmp(label(), other.label()) == 0 &&
         (length_ == 0 || memcmp(value_, other.value_, length_) == 0);
}

int tlv_c::get_string(const char** out) const {
  if (type_ != TLV_TYPE_STRING && type_ != TLV_TYPE_IFNAME) return 0;
  if (!tlv_value_is_string(value_, length_)) return 0;
  if (out != nullptr) *out = static_cast<const char*>(value_);
  return 1;
}

void tlv_c::to_string(fixed_string_c& out) const {
  cli_tlv_to_string(out, type_, label(), value_, length_, or_empty(text()));
}

bool tlv_c::reserve_prefix(unsigned prefix_length) {
  return label_.resize(prefix_length + 1 + label_.length() + 1) == 1;
}

void tlv_c::put_prefix(const char* prefix, unsigned prefix_length) {
  unsigned old_length = label_.length();
  assert(label_.capacity() > prefix_length + 1 + old_length);
  char* text = label_.data();
  memmove(text + prefix_length + 1, text, old_length + 1);
  memcpy(text, prefix, prefix_length);
  text[prefix_length] = ':';
  label_.recount();
}

// ---- tlv_ptrs_c ----

tlv_ptrs_c::tlv_ptrs_c() : chunk_(nullptr) { memset(header_, 0, sizeof header_); }

tlv_ptrs_c::~tlv_ptrs_c() {
  // The items go with the array after this; those still in the chunk keep it until then.
  if (chunk_ != nullptr) chunk_release(chunk_);
}

bool tlv_ptrs_c::chunk_room(unsigned slots) {
  if (chunk_free_slots(chunk_) >= slots) return true;
  tlv_item_chunk* fresh = chunk_new(slots);
  if (fresh == nullptr) return false;
  if (chunk_ != nullptr) chunk_release(chunk_);
  chunk_ = fresh;
  return true;
}

tlv_c* tlv_ptrs_c::new_item() {
  if (chunk_free_slots(chunk_) == 0) {
    unsigned slots = count() < kFirstChunkSlots ? kFirstChunkSlots : count();
    if (slots > kMaxGrowthSlots) slots = kMaxGrowthSlots;
    // A list that grows by a chunk makes room for the chunk's items in its pointer storage at the same time.
    if (chunk_room(slots)) reserve(slots);
  }
  if (chunk_free_slots(chunk_) == 0) return new tlv_c();  // short of memory, one item may still be had
  tlv_item_chunk* chunk = chunk_;
  if (chunk->live == 1 && chunk->used != 0) {
    // None of its items is left (the list was emptied): every slot is free again, and the pointer storage
    // takes room for them at once.
    chunk->used = 0;
    array::reserve(count() + chunk->slots);
  }
  char* slot = reinterpret_cast<char*>(chunk) + kChunkHeader + (size_t)chunk->used * kSlotSize;
  ++chunk->used;
  ++chunk->live;
  void* item = slot + kSlotWord;
  slot_word(item) = chunk;
  return new (item) tlv_c();
}

int tlv_ptrs_c::reserve(unsigned items) {
  if (items == 0) return 1;
  if (items > UINT32_MAX - 1 - count() || !array::reserve(count() + items)) return 0;
  return chunk_room(items) ? 1 : 0;
}

int tlv_ptrs_c::append(int type, const char* label, size_t label_length, const void* value, unsigned length,
                       const char* text, unsigned key, unsigned aux1, unsigned aux2) {
  tlv_c* item = new_item();
  if (item == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  if (!item->assign(type, label, label_length, value, length, text, key, aux1, aux2) || !array::add(item)) {
    delete item;
    return 0;
  }
  return 1;
}

int tlv_ptrs_c::add(int type, const char* label, const void* value, unsigned length, const char* text,
                    unsigned key, unsigned aux1, unsigned aux2) {
  label = or_empty(label);
  return append(type, label, strlen(label), value, length, text, key, aux1, aux2);
}

int tlv_ptrs_c::add(const tlv_c& item) {
  return append(item.type_, item.label(), item.label_.length(), item.value_, item.length_, or_empty(item.text()),
                item.key_, item.aux1_, item.aux2_);
}

int tlv_ptrs_c::add_string(const char* label, const char* str) {
  str = or_empty(str);
  return add(TLV_TYPE_STRING, label, str, (unsigned)strlen(str) + 1, nullptr, 0, 0, 0);
}

int tlv_ptrs_c::set(int type, const char* label, const void* value, unsigned length, const char* text,
                    unsigned key, unsigned aux1, unsigned aux2) {
  label = or_empty(label);
  const size_t label_length = strlen(label);
  tlv_c* item = find_sized(type, label, label_length, nullptr);
  if (item != nullptr) return item->assign(type, label, label_length, value, length, text, key, aux1, aux2);
  return append(type, label, label_length, value, length, text, key, aux1, aux2);
}

int tlv_ptrs_c::set(const tlv_c& item) {
  const size_t label_length = item.label_.length();
  const char* text = or_empty(item.text());
  tlv_c* found = find_sized(item.type_, item.label(), label_length, nullptr);
  if (found != nullptr) {
    return found->assign(item.type_, item.label(), label_length, item.value_, item.length_, text, item.key_,
                         item.aux1_, item.aux2_);
  }
  return append(item.type_, item.label(), label_length, item.value_, item.length_, text, item.key_, item.aux1_,
                item.aux2_);
}

tlv_c* tlv_ptrs_c::find(int type, const char* label, int* index) const {
  label = or_empty(label);
  return find_sized(type, label, strlen(label), index);
}

tlv_c* tlv_ptrs_c::find_sized(int type, const char* label, size_t label_length, int* index) const {
  unsigned start = index != nullptr ? (unsigned)*index : 0;  // a negative start is not below the count
  const unsigned n = count();
  if (start >= n) return nullptr;
  tlv_c* const* items = data();
  for (unsigned i = start; i < n; ++i) {
    tlv_c* item = items[i];
    if ((type == TLV_TYPE_ANY || type == item->type_) && item->label_is(label, label_length)) {
      if (index != nullptr) *index = (int)i;
      return item;
    }
  }
  if (index != nullptr) *index = (int)(n - 1);
  return nullptr;
}

tlv_c* tlv_ptrs_c::get_tlv(int type, const char* label) const { return find(type, label, nullptr); }

template <typename Match>
tlv_c* tlv_ptrs_c::first_from(int* index, Match match) const {
  unsigned start = index != nullptr ? (unsigned)*index : 0;
  tlv_c* const* items = data();
  for (unsigned i = start; i < count(); ++i) {
    if (match(*items[i])) {
      if (index != nullptr) *index = (int)i;
      return items[i];
    }
  }
  return nullptr;
}

tlv_c* tlv_ptrs_c::find(unsigned int key, int* index) const {
  return first_from(index, [key](const tlv_c& item) { return item.key_ == key; });
}

tlv_c* tlv_ptrs_c::find_oftype(int type, int* index) const {
  return first_from(index, [type](const tlv_c& item) { return item.type_ == type; });
}

tlv_c* tlv_ptrs_c::find(const tlv_c& item) const {
  tlv_c* const* items = data();
  for (unsigned i = 0; i < count(); ++i) {
    if (*items[i] == item) return items[i];
  }
  return nullptr;
}

int tlv_ptrs_c::has_tlv(int type, const char* label, int* index) const {
  return find(type, label, index) != nullptr ? 1 : 0;
}

int tlv_ptrs_c::has_tlv(const tlv_c& item) const { return find(item) != nullptr ? 1 : 0; }

int tlv_ptrs_c::get(int type, const char* label, const void** value, int* length, int* index) const {
  tlv_c* item = find(type, label, index);
  if (item == nullptr) return 0;
  if (value != nullptr) *value = item->value_;
  if (length != nullptr) *length = (int)item->length_;
  return 1;
}

int tlv_ptrs_c::copy_val(int type, const char* label, void* dst, int size, int* index) const {
  tlv_c* item = find(type, label, index);
  return item != nullptr ? tlv_value_copy_exactly(item->value_, item->length_, dst, size) : 0;
}

int tlv_ptrs_c::get_integer(const char* label, int* out, int* index) const {
  tlv_c* item = find(TLV_TYPE_INTEGER, label, index);
  if (item == nullptr || item->length_ < 4) return 0;
  if (out != nullptr) memcpy(out, item->value_, 4);
  return 1;
}

int tlv_ptrs_c::get_uinteger(const char* label, unsigned* out, int* index) const {
  tlv_c* item = find(TLV_TYPE_UINTEGER, label, index);
  if (item == nullptr || item->length_ < 4) return 0;
  if (out != nullptr) memcpy(out, item->value_, 4);
  return 1;
}

int tlv_ptrs_c::get_string(const char* label, const char** out, int* index) const {
  tlv_c* item = find(TLV_TYPE_STRING, label, index);
  return item != nullptr ? item->get_string(out) : 0;
}

int tlv_ptrs_c::to_string(const char* label, fixed_string_c& out, int* index) const {
  tlv_c* item = find(TLV_TYPE_ANY, label, index);
  if (item == nullptr) return 0;
  item->to_string(out);
  return 1;
}

unsigned tlv_ptrs_c::count(const char* label) const {
  label = or_empty(label);
  const size_t label_length = strlen(label);
  unsigned n = 0;
  tlv_c* const* items = data();
  for (unsigned i = 0; i < count(); ++i) n += items[i]->label_is(label, label_length);
  return n;
}

unsigned tlv_ptrs_c::count(const tlv_c& item) const {
  unsigned n = 0;
  tlv_c* const* items = data();
  for (unsigned i = 0; i < count(); ++i) n += *items[i] == item;
  return n;
}

int tlv_ptrs_c::prepend_label(const char* prefix) {
  prefix = or_empty(prefix);
  size_t prefix_length = strlen(prefix);
  if (prefix_length > UINT32_MAX / 2) return 0;
  tlv_c* const* items = data();
  // Every label is grown first, so that the rewrite itself cannot fail half-way.
  for (unsigned i = 0; i < count(); ++i) {
    if (!items[i]->reserve_prefix((unsigned)prefix_length)) return 0;
  }
  for (unsigned i = 0; i < count(); ++i) items[i]->put_prefix(prefix, (unsigned)prefix_length);
  return 1;
}

unsigned tlv_ptrs_c::del_label(const char* label) {
  label = or_empty(label);
  const size_t label_length = strlen(label);
  unsigned deleted = 0;
  for (unsigned i = count(); i-- > 0;) {
    if (data()[i]->label_is(label, label_length)) {
      del(i);
      ++deleted;
    }
  }
  return deleted;
}

tlv_ptrs_c& tlv_ptrs_c::operator=(const tlv_ptrs_c& other) {
  if (&other == this) return *this;
  reset();
  reserve(other.count());
  tlv_c* const* items = other.data();
  for (unsigned i = 0; i < other.count(); ++i) {
    if (!add(*items[i])) {
      // Empty rather than partly copied: nothing half-done, and the count tells the caller.
      reset();
      break;
    }
  }
  return *this;
}

int tlv_ptrs_c::serialize(char* buf, unsigned size) const {
  tlv_form_writer writer(buf, size);
  if (!writer.header(header_)) return -1;
  tlv_c* const* items = data();
  for (unsigned i = 0; i < count(); ++i) {
    const tlv_c* item = items[i];
    if (!writer.record(item->type_, item->label(), item->label_.length(), item->value_, item->length_)) return -1;
  }
  return writer.total();
}

// Appends the records of one deserialize call to a heap list.
class heap_list_sink final : public tlv_form_sink {
 public:
  explicit heap_list_sink(tlv_ptrs_c& list) : list_(list) {}
  bool append(const tlv_form_record& r) override {
    return list_.append((int)(r.type & 0xFFFF), r.label, r.label_length, r.value, r.length, nullptr, 0, 0, 0) == 1;
  }
  unsigned mark() const override { return list_.count(); }
  void drop(unsigned from, unsigned to) override {
    for (unsigned i = to; i-- > from;) list_.del(i);
  }

 private:
  tlv_ptrs_c& list_;
};

int tlv_ptrs_c::deserialize(const char* buf, int length) {
  reserve(tlv_form_count(buf, length));
  heap_list_sink sink(*this);
  if (tlv_form_read(buf, length, sink) < 0) return -1;
  return (int)count();
}

// ---- value access ----

int tlv_value_copy(const void* value, unsigned length, void* dst, unsigned size) {
  if (length > size) return 0;
  if (length > 0) {
    if (dst == nullptr || value == nullptr) return 0;
    memcpy(dst, value, length);
  }
  return 1;
}

int tlv_value_copy_exactly(const void* value, unsigned length, void* dst, int size) {
  if (size < 0 || length < (unsigned)size) return 0;
  if (size > 0) {
    if (dst == nullptr || value == nullptr) return 0;
    memcpy(dst, value, (size_t)size);
  }
  return 1;
}

bool tlv_value_is_string(const void* value, unsigned length) {
  return value != nullptr && length > 0 && memchr(value, '\0', length) != nullptr;
}

// ---- byte form ----

bool tlv_form_writer::header(const void* header) {
  if (buf_ == nullptr || size_ < TLV_FORM_HEADER_SIZE) {
    cli_trace("api: tlv_ptrs serialize: buffer too small %s", "");
    return false;
  }
  if (header != nullptr) {
    memcpy(buf_, header, TLV_FORM_HEADER_SIZE);
  } else {
    memset(buf_, 0, TLV_FORM_HEADER_SIZE);
  }
  total_ = TLV_FORM_HEADER_SIZE;
  return true;
}

bool tlv_form_writer::record(unsigned type, const char* label, const void* value, unsigned length) {
  label = or_empty(label);
  return record(type, label, strlen(label), value, length);
}

bool tlv_form_writer::record(unsigned type, const char* label, size_t characters, const void* value,
                             unsigned length) {
  const uint64_t label_length = (uint64_t)characters + 1;
  const uint64_t record_length = TLV_FORM_RECORD_SIZE + label_length + length;
  // A record needs at least one byte to spare; the total must also stay a valid result.
  const uint64_t room = size_ - total_;
  if (record_length >= room || total_ + record_length > INT32_MAX) {
    cli_trace("api: tlv_ptrs serialize: buffer too small %s", "");
    return false;
  }
  char* p = buf_ + total_;
  put_u32(p, (uint32_t)(type & 0xFFFF));
  put_u32(p + 4, (uint32_t)record_length);
  put_u32(p + 8, length);
  put_u32(p + 12, (uint32_t)label_length);
  memcpy(p + TLV_FORM_RECORD_SIZE, label, (size_t)label_length);
  if (length > 0) memcpy(p + TLV_FORM_RECORD_SIZE + label_length, value, length);
  total_ += (uint32_t)record_length;
  return true;
}

namespace {

enum class pass_result { done, cut, mismatch, refused };

// One pass over the records from `p` with `room` bytes left.
pass_result read_records(const char* p, int64_t room, tlv_form_sink& sink) {
  while (room > 0) {
    uint32_t words[4];  // type, record length, value length, label length
    for (uint32_t& w : words) {
      if (room < 4) return pass_result::cut;
      w = get_u32(p);
      p += 4;
      room -= 4;
    }
    const uint64_t value_length = words[2], label_length = words[3];
    const uint64_t body = value_length + label_length;
    if (words[1] != body + TLV_FORM_RECORD_SIZE || body > (uint64_t)room) return pass_result::mismatch;
    // The label must end within its field: a label without its NUL would be read past the record.
    const char* nul = label_length != 0 ? static_cast<const char*>(memchr(p, '\0', (size_t)label_length)) : nullptr;
    if (nul == nullptr) return pass_result::mismatch;
    tlv_form_record record = {words[0], p, (uint32_t)(nul - p), p + label_length, words[2]};
    if (!sink.append(record)) return pass_result::refused;
    p += body;
    room -= (int64_t)body;
  }
  return pass_result::done;
}

}  // namespace

unsigned tlv_form_count(const char* buf, int length) {
  if (buf == nullptr || length < (int)(TLV_FORM_HEADER_SIZE + TLV_FORM_RECORD_SIZE)) return 0;
  const char* p = buf + TLV_FORM_HEADER_SIZE;
  uint32_t room = (uint32_t)length - TLV_FORM_HEADER_SIZE;
  unsigned n = 0;
  while (room >= TLV_FORM_RECORD_SIZE) {
    const uint32_t record_length = get_u32(p + 4);
    if (record_length <= TLV_FORM_RECORD_SIZE || record_length > room) break;
    ++n;
    p += record_length;
    room -= record_length;
  }
  return n;
}

int tlv_form_read(const char* buf, int length, tlv_form_sink& sink) {
  if (length >= (int)TLV_FORM_HEADER_SIZE && buf == nullptr) return -1;
  const int64_t room = (int64_t)length - TLV_FORM_HEADER_SIZE;
  if (room < 0) {
    cli_trace("dxc: Deserialize: left over data %s", "");
    return 1;
  }
  const unsigned start = sink.mark();
  pass_result r = read_records(buf + TLV_FORM_HEADER_SIZE, room, sink);
  if (r == pass_result::mismatch) {
    // Perhaps a form without the list header: read it again from its first byte.
    const unsigned first_pass_end = sink.mark();
    r = read_records(buf, length, sink);
    if (r == pass_result::mismatch) {
      // Not a header-less form either: the records after the header were real, the second reading was not.
      cli_trace("api: tlv_ptrs deserialize: mangled data %s", "");
      sink.drop(first_pass_end, sink.mark());
      return -1;
    }
    // The form had no header: what the first pass read from offset 20 was garbage.
    sink.drop(start, first_pass_end);
  }
  return r == pass_result::done ? 1 : -1;
}
