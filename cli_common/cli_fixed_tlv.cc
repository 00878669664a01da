// The fixed-arena TLV list: a bump allocator over the list's own arena, the records it carves from it, and the
// list operations. Invariant: every pointer of the list (header, pointer array, records and their copies) lies
// inside the list's arena, and count_ <= capacity_ <= kMaxItems.
#include "cli_common/cli_fixed_tlv.h"

#include <assert.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "cli_common/cli_syslog.h"
#include "cli_common/cli_tlv_string.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_tlv_form.h"
#include "platform/hevel/msglog.h"
#include "platform/sysmgr/brisa_clock.h"
#include "platform/threads/welo.h"

namespace {

// The source name under which the system logs this family's out-of-memory reports.
const char kSource[] = "cli_common/cli_fixed_tlv";

// Depth of the back-traces logged when the list runs out of room.
const int kBacktraceDepth = 2;

// The first two header fields.
const uint16_t kHeaderMark = 17;

// Logs a back-trace of the caller under `name` (a literal), so that a list that ran out of room can be traced to
// its builder.
void log_backtrace(const char* name) { syslog_backtrace(name, kBacktraceDepth); }

// Labels and strings go to strlen and strcmp, which need a real string. A null label is therefore
// stored and searched for as "".
inline const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

// The process and endpoint ids that every header written by this process carries: asked for once, so that a
// reset costs no system call, and once more in a child after fork.
std::atomic<bool> g_ids_known{false};
// Both are written before g_ids_known is set and read after it is tested, so the flag alone orders
// them and relaxed access is enough here.
std::atomic<uint32_t> g_pid{0}, g_epid{0};

// Runs in the child after fork. The parent's ids stay in place, but with the flag cleared the next
// writer_ids call overwrites them before they are used.
void forget_ids_in_child() { g_ids_known.store(false, std::memory_order_relaxed); }

void writer_ids(uint32_t* pid, uint32_t* epid) {
  // The static is initialised once per process, and before any id is cached, so a fork made after
  // the ids are known finds the handler in place.
  static const int registered = pthread_atfork(nullptr, nullptr, forget_ids_in_child);
  (void)registered;
  // Two threads may both find the flag clear; they then ask for and store the same process-wide
  // values, so no lock is needed.
  if (!g_ids_known.load(std::memory_order_acquire)) {
    g_pid.store((uint32_t)getpid(), std::memory_order_relaxed);
    g_epid.store(welo_get_epid(), std::memory_order_relaxed);
    // Must come last: the release store pairs with the acquire load above, so a thread that sees
    // true also sees both ids.
    g_ids_known.store(true, std::memory_order_release);
  }
  *pid = g_pid.load(std::memory_order_relaxed);
  *epid = g_epid.load(std::memory_order_relaxed);
}

}  // namespace

// ---- buffer_alloc_c ----

buffer_alloc_c::buffer_alloc_c(void* buf, unsigned size)
    : base_(static_cast<char*>(buf)), next_(static_cast<char*>(buf)), size_(size) {}

void* buffer_alloc_c::malloc(unsigned n) {
  // At least one byte stays free: with 90 of 100 bytes used, a block of 9 fits and one of 10 is
  // refused. So next_ stays inside the arena, and even a block of zero bytes has an address there,
  // which the list's in_arena assertions rely on. The sum is taken in 64 bits because a large n
  // could wrap round in 32.
  if ((uint64_t)used() + n >= size_) return nullptr;
  void* block = next_;
  next_ += n;
  assert(used() < size_);
  return block;
}

void* buffer_alloc_c::malloc_aligned(unsigned n, unsigned align) {
  // The mask align - 1 below selects the low address bits only for a power of two.
  assert(align != 0 && (align & (align - 1)) == 0);
  // The distance to the next multiple of align: for an address ending in 5 and align 8 it is 3,
  // for one already aligned 0.
  const unsigned pad = (unsigned)(-(uintptr_t)next_ & (align - 1));
  // The padding counts towards the room needed and next_ moves only afterwards, so a refused
  // request leaves the arena as it was.
  if ((uint64_t)used() + pad + n >= size_) return nullptr;
  next_ += pad;
  void* block = next_;
  next_ += n;
  assert(used() < size_);
  return block;
}

char* buffer_alloc_c::strdup(const char* s) {
  // Null comes back both for a null string and for lack of room; a caller has to look at its own
  // argument to tell them apart, as assign does for the text.
  if (s == nullptr) return nullptr;
  size_t n = strlen(s) + 1;
  // malloc takes an unsigned count, so a longer size would be cut by the cast and the copy would
  // overrun the block.
  if (n > UINT32_MAX) return nullptr;
  char* copy = static_cast<char*>(malloc((unsigned)n));
  if (copy != nullptr) memcpy(copy, s, n);
  return copy;
}

void* buffer_alloc_c::memdup(const void* p, unsigned n) {
  // A null pointer is accepted only with length 0. That case still yields a non-null block, so an
  // empty value is not mistaken for a failed copy.
  if (p == nullptr && n > 0) return nullptr;
  void* copy = malloc(n);
  if (copy != nullptr && n > 0) memcpy(copy, p, n);
  return copy;
}

// ---- fixed_tlv_c ----

void fixed_tlv_c::clear() {
  // Only the pointers are dropped. The bytes they referred to stay used in the arena, which cannot
  // take back single blocks.
  type_ = TLV_TYPE_UNSET;
  label_length_ = 0;
  label_ = nullptr;
  value_ = nullptr;
  length_ = 0;
  text_ = nullptr;
  key_ = aux1_ = aux2_ = 0;
}

int fixed_tlv_c::set(unsigned short type, const char* label, const void* value, unsigned length, const char* text,
                     unsigned key, unsigned aux1, unsigned aux2, buffer_alloc_c& alloc) {
  label = or_empty(label);
  // assign works from an explicit label length and writes the NUL itself, so callers that know the
  // length can pass it straight on.
  return assign(type, label, strlen(label), value, length, text, key, aux1, aux2, alloc);
}

int fixed_tlv_c::assign(unsigned short type, const char* label, size_t label_length, const void* value,
                        unsigned length, const char* text, unsigned key, unsigned aux1, unsigned aux2,
                        buffer_alloc_c& alloc) {
  type_ = type;
  key_ = key;
  aux1_ = aux1;
  aux2_ = aux2;
  length_ = length;
  // Copies are taken before any field points elsewhere, so the arguments may be this record's own fields.
  char* label_copy =
      label_length < UINT32_MAX ? static_cast<char*>(alloc.malloc((unsigned)label_length + 1)) : nullptr;
  if (label_copy != nullptr) {
    memcpy(label_copy, label, label_length);
    label_copy[label_length] = '\0';
  }
  // Each copy is tried only when the one before it succeeded, so a failure takes no further room
  // from the arena.
  const void* value_copy = label_copy != nullptr ? alloc.memdup(value, length) : nullptr;
  const char* text_copy = text != nullptr && value_copy != nullptr ? alloc.strdup(text) : nullptr;
  // A missing text copy is a failure only when a text was given. On failure the former contents
  // are lost too: when set replaces a listed record, that record stays in the list with a null
  // label, and searching, copying and serializing pass over it.
  if (label_copy == nullptr || value_copy == nullptr || (text != nullptr && text_copy == nullptr)) {
    clear();
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  label_ = label_copy;
  // The field has 16 bits. A plain cast would turn a length of 65541 into 5, so long labels store
  // the mark kLongLabel instead.
  label_length_ = label_length < kLongLabel ? (uint16_t)label_length : kLongLabel;
  value_ = value_copy;
  text_ = text_copy;
  return 1;
}

int fixed_tlv_c::set(unsigned short type, const char* label, const char* str, buffer_alloc_c& alloc) {
  str = or_empty(str);
  // The stored length includes the NUL: "ab" takes 3 bytes, and a null string is stored as one NUL
  // byte.
  return set(type, label, str, (unsigned)strlen(str) + 1, nullptr, 0, 0, 0, alloc);
}

int fixed_tlv_c::get_string(const char** out) const {
  const char* s;
  // For the two string types the value itself is the string, provided it passes the check; any
  // other type can only offer the text stored beside its value. The result points to the record's
  // own copy, and `out` may be null just to ask whether there is one.
  if (type_ == TLV_TYPE_STRING || type_ == TLV_TYPE_IFNAME) {
    if (!tlv_value_is_string(value_, length_)) return 0;
    s = static_cast<const char*>(value_);
  } else if (text_ != nullptr) {
    s = text_;
  } else {
    return 0;
  }
  if (out != nullptr) *out = s;
  return 1;
}

int fixed_tlv_c::copy_val(int type, void* dst, unsigned size) const {
  // TLV_TYPE_ANY waives the type check; otherwise a mismatch leaves dst untouched.
  if (type != TLV_TYPE_ANY && type != type_) return 0;
  return tlv_value_copy(value_, length_, dst, size);
}

void fixed_tlv_c::to_string(fixed_string_c& out) const {
  // This is the state clear leaves, with no label or value to format.
  if (type_ == TLV_TYPE_UNSET) {
    out = "TLV_TYPE_UNSET";
    return;
  }
  cli_tlv_to_string(out, type_, label_, value_, length_, text_);
}

// ---- fixed_tlv_ptrs_c ----

fixed_tlv_ptrs_c::fixed_tlv_ptrs_c() : header_(nullptr), alloc_(arena_, kArenaSize), items_(nullptr) { reset(); }

void fixed_tlv_ptrs_c::reset() {
  // The arena is used again from its start, so records, values and strings handed out earlier must
  // not be used after this.
  alloc_.reset();
  // Emptied before anything is allocated: if an allocation below fails, the capacity is still 0
  // and append refuses instead of writing through a null items_.
  count_ = 0;
  capacity_ = 0;
  items_ = nullptr;
  header_ = alloc_.malloc(TLV_FORM_HEADER_SIZE);
  if (header_ == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    log_backtrace("reset");
    return;
  }
  // 17, 17, the writer's process and endpoint, and when the list was started.
  char* h = static_cast<char*>(header_);
  uint32_t pid, epid;
  writer_ids(&pid, &epid);
  // The header takes 20 bytes: the mark at 0 and 2, the process id at 4, the endpoint at 8 and the
  // clock at 12. memcpy is used as the fields are laid into raw bytes without regard to alignment.
  memcpy(h, &kHeaderMark, 2);
  memcpy(h + 2, &kHeaderMark, 2);
  memcpy(h + 4, &pid, 4);
  memcpy(h + 8, &epid, 4);
  // The arena is not wiped by a reset, so without a clock reading the 8 bytes are zeroed to keep
  // old contents out of the header.
  if (brisa_sys_mclock_get(h + 12) != 0) memset(h + 12, 0, 8);

  // The whole pointer array is taken now, since a block cannot grow once others lie behind it. It
  // needs aligning because the header before it may end at any byte.
  void* items = alloc_.malloc_aligned(kMaxItems * sizeof(fixed_tlv_c*), alignof(fixed_tlv_c*));
  if (items == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    log_backtrace("reset");
    return;
  }
  items_ = static_cast<fixed_tlv_c**>(items);
  capacity_ = kMaxItems;
}

int fixed_tlv_ptrs_c::add(unsigned short type, const char* label, const void* value, unsigned length,
                          const char* text, unsigned key, unsigned aux1, unsigned aux2) {
  label = or_empty(label);
  return append(type, label, strlen(label), value, length, text, key, aux1, aux2);
}

int fixed_tlv_ptrs_c::append(unsigned short type, const char* label, size_t label_length, const void* value,
                             unsigned length, const char* text, unsigned key, unsigned aux1, unsigned aux2) {
  assert(count_ <= capacity_ && capacity_ <= kMaxItems);
  if (count_ + 1 > capacity_) {
    cli_trace("api: Out of local memory %s", "fixed_tlv_ptrs_c");
    log_backtrace("add");
    return 0;
  }
  // The record comes first in the arena; assign then places its label, value and text copies
  // behind it.
  void* block = alloc_.malloc_aligned(sizeof(fixed_tlv_c), alignof(fixed_tlv_c));
  if (block == nullptr) return 0;
  fixed_tlv_c* record = new (block) fixed_tlv_c();
  record->clear();
  // On failure the bytes already taken stay used until the next reset, but the record is not in
  // items_ and count_ is unchanged.
  if (!record->assign(type, label, label_length, value, length, text, key, aux1, aux2, alloc_)) {
    cli_trace("api: Could add fixed tlv %s", "Out of memory?");
    log_backtrace("add");
    return 0;
  }
  assert(in_arena(items_) && in_arena(record) && in_arena(record->label_) && in_arena(record->value_));
  // Entered only when complete, so find and serialize do not meet a half-built record.
  items_[count_++] = record;
  return 1;
}

bool fixed_tlv_ptrs_c::in_arena(const void* p) const {
  const char* at = static_cast<const char*>(p);
  return at >= arena_ && at < arena_ + kArenaSize;
}

int fixed_tlv_ptrs_c::add(const fixed_tlv_c& record) {
  const size_t label_length = record.label_ != nullptr ? record.label_length() : 0;
  // Blocks do not move once allocated, so `record` may belong to this same list. Its key and aux
  // numbers are carried over.
  return append(record.type_, or_empty(record.label_), label_length, record.value_, record.length_, record.text_,
                record.key_, record.aux1_, record.aux2_);
}

int fixed_tlv_ptrs_c::add(const tlv_c& item) {
  const char* label = item.label();
  // A null text becomes "" here, so for a type other than the string types get_string on the new
  // record succeeds with an empty string.
  return append((unsigned short)item.type(), label, strlen(label), item.get(), item.length(), or_empty(item.text()),
                item.key(), item.aux1(), item.aux2());
}

int fixed_tlv_ptrs_c::set(unsigned short type, const char* label, const void* value, unsigned length,
                          const char* text, unsigned key, unsigned aux1, unsigned aux2) {
  // Type and label together identify a field: the same label under another type is added as a
  // second record. Replacing takes fresh copies and does not reclaim the old ones, so setting one
  // field repeatedly uses up the arena until a reset.
  fixed_tlv_c* record = find(type, label, nullptr);
  if (record != nullptr) return record->set(type, label, value, length, text, key, aux1, aux2, alloc_);
  return add(type, label, value, length, text, key, aux1, aux2);
}

int fixed_tlv_ptrs_c::set(const tlv_c& item) {
  return set((unsigned short)item.type(), item.label(), item.get(), item.length(), or_empty(item.text()), 0, 0, 0);
}

fixed_tlv_c* fixed_tlv_ptrs_c::find(int type, const char* label, int* index) const {
  // `index` is both the start and the position found. With labels "a", "b", "a", searching "a"
  // from 0 gives 0, and from 1 gives 2; to go on, the caller must add one first. A start of -1
  // becomes 4294967295 and finds nothing.
  unsigned start = index != nullptr ? (unsigned)*index : 0;  // a negative start is not below the count
  if (start >= count_) return nullptr;
  label = or_empty(label);
  for (unsigned i = start; i < count_; ++i) {
    // Written on each step, so after a failed search it holds the last position, not the start;
    // the result, not the index, tells whether there was a match.
    if (index != nullptr) *index = (int)i;
    fixed_tlv_c* record = items_[i];
    // A record cleared by a failed set has no label, which strcmp could not take.
    if (record->label_ == nullptr) continue;
    if ((type == TLV_TYPE_ANY || type == record->type_) && strcmp(record->label_, label) == 0) return record;
  }
  return nullptr;
}

fixed_tlv_c* fixed_tlv_ptrs_c::find(const tlv_c& item) const { return find(item.type(), item.label(), nullptr); }

int fixed_tlv_ptrs_c::has_tlv(int type, const char* label, int* index) const {
  return find(type, label, index) != nullptr ? 1 : 0;
}

int fixed_tlv_ptrs_c::has_tlv(const tlv_c& item) const { return find(item) != nullptr ? 1 : 0; }

int fixed_tlv_ptrs_c::get(int type, const char* label, const void** value, int* length, int* index) const {
  fixed_tlv_c* record = find(type, label, index);
  if (record == nullptr) return 0;
  // The value is lent, not copied: it points into the arena and holds until the list is reset.
  if (value != nullptr) *value = record->value_;
  if (length != nullptr) *length = (int)record->length_;
  return 1;
}

int fixed_tlv_ptrs_c::copy_val(int type, const char* label, void* dst, int size, int* index) const {
  fixed_tlv_c* record = find(type, label, index);
  return record != nullptr ? tlv_value_copy_exactly(record->value_, record->length_, dst, size) : 0;
}

int fixed_tlv_ptrs_c::get_string(const char* label, const char** out, int* index) const {
  // Only TLV_TYPE_STRING records are searched, so an interface name is not found here although the
  // record's own get_string accepts that type.
  fixed_tlv_c* record = find(TLV_TYPE_STRING, label, index);
  return record != nullptr ? record->get_string(out) : 0;
}

int fixed_tlv_ptrs_c::to_string(const char* label, fixed_string_c& out, int* index) const {
  // The first record with the label is formatted, whatever its type.
  fixed_tlv_c* record = find(TLV_TYPE_ANY, label, index);
  if (record == nullptr) return 0;
  record->to_string(out);
  return 1;
}

int fixed_tlv_ptrs_c::operator=(const fixed_tlv_ptrs_c& other) {
  // Only the records there were at the start: assigning a list to itself appends each of them once.
  const unsigned n = other.count_;
  for (unsigned i = 0; i < n; ++i) {
    const fixed_tlv_c* record = other.items_[i];
    if (record->label_ == nullptr) continue;
    // Assignment appends to what the list holds, and records added before a failure stay in it.
    if (!add(*record)) return 0;
  }
  return 1;
}

int fixed_tlv_ptrs_c::operator=(const tlv_ptrs_c& other) {
  // Appends like the assignment above, and likewise stops at the first record that does not fit.
  for (unsigned i = 0; i < other.count(); ++i) {
    if (!add(*other.data()[i])) return 0;
  }
  return 1;
}

int fixed_tlv_ptrs_c::serialize(char* buf, unsigned size) const {
  tlv_form_writer writer(buf, size);
  // The header goes out as reset wrote it, so its time is that of the reset, not of this call.
  if (!writer.header(header_)) return -1;
  for (unsigned i = 0; i < count_; ++i) {
    const fixed_tlv_c* record = items_[i];
    if (record->label_ == nullptr) {
      cli_trace("api: Passing null value for command label %s", "");
      continue;
    }
    // Only type, label and value are written. Text, key and aux numbers stay behind, and a list
    // read back has null and zeros for them.
    if (!writer.record(record->type_, record->label_, record->label_length(), record->value_, record->length_)) {
      return -1;
    }
  }
  return writer.total();
}

// Appends the records of one deserialize call to a fixed list; records taken out again leave their arena bytes
// used.
class fixed_list_sink final : public tlv_form_sink {
 public:
  explicit fixed_list_sink(fixed_tlv_ptrs_c& list) : list_(list) {}
  bool append(const tlv_form_record& r) override {
    // The type is cut to the 16 bits that a record holds.
    return list_.append((unsigned short)(r.type & 0xFFFF), r.label, r.label_length, r.value, r.length, nullptr, 0, 0,
                        0) == 1;
  }
  unsigned mark() const override { return list_.count_; }
  void drop(unsigned from, unsigned to) override {
    assert(from <= to && to <= list_.count_);
    // Closes the gap in the pointer array: with 5 records, drop(1, 3) moves the pointers at 3 and
    // 4 to 1 and 2 and leaves 3. memmove is needed because the two areas may overlap.
    memmove(list_.items_ + from, list_.items_ + to, (list_.count_ - to) * sizeof *list_.items_);
    list_.count_ -= to - from;
  }

 private:
  fixed_tlv_ptrs_c& list_;
};

int fixed_tlv_ptrs_c::deserialize(const char* buf, int length) {
  fixed_list_sink sink(*this);
  // Records are appended to those already present, and this list keeps its own header.
  if (tlv_form_read(buf, length, sink) < 0) return -1;
  // The count covers the whole list: 3 records read into a list of 2 give 5.
  return (int)count_;
}
