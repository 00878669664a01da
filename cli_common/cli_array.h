// array<T, N>: the library's one container, a growable array of pointers (or pointer-sized words) kept in the
// place of the object that holds it. N, stored at construction as the ownership word, says what deleting an
// element does: 0 nothing, 1 destroy the element object, 2 release the element block with malloc_c::free.
// When a compare function is set, add keeps the elements in ascending order (stable: equal elements keep
// their insertion order).
//
// Invariant after every successful insertion: count < capacity (one slot is always free). Storage grows to
// 2 x (count + 1) elements, or, when that cannot be had, to count + 2; it never shrinks. A failed growth
// leaves the array as it was and reports the out-of-memory message.
#ifndef CLI_COMMON_CLI_ARRAY_H
#define CLI_COMMON_CLI_ARRAY_H

#include <assert.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "cli_common/cli_malloc.h"
#include "cli_common/cli_syslog.h"
#include "cli_common/cli_trace.h"

template <typename T, unsigned N>
class array : public malloc_c {
  static_assert(N <= 2, "ownership is 0, 1 or 2");

 public:
  typedef int (*compare_fn)(T, T);

  array() : data_(nullptr), dummy_(), count_(0), capacity_(0), ownership_(N), compare_(nullptr) {}
  ~array() { reset(); }
  array(const array&) = delete;
  array& operator=(const array&) = delete;

  // Elements in use.
  unsigned count() const { return count_; }
  // Elements the storage holds.
  unsigned capacity() const { return capacity_; }
  // What deleting an element does (N, unless the holder changed it with set_ownership).
  unsigned ownership() const { return ownership_; }
  // Lets a holder whose list changes hands at run time say what deleting does from now on (0, 1 or 2).
  void set_ownership(unsigned ownership) {
    assert(ownership <= 2);
    ownership_ = ownership;
  }
  // The compare function; null when the array keeps insertion order.
  compare_fn compare() const { return compare_; }
  void set_compare(compare_fn compare) { compare_ = compare; }
  // Element storage; null while empty and never grown.
  T* data() const { return data_; }

  // Stores `item` at the end, or in order when a compare function is set. 1, or 0 when the storage cannot
  // grow (the item is not stored and stays the caller's).
  int add(T item) { return insert(find_position(item), item); }

  // Makes the storage hold `n` elements with the spare slot (a capacity above `n`), for a holder that knows how
  // many elements it is about to add. 1 when it does (also when it did already); 0 when it cannot grow: the
  // array is as it was, and nothing is reported (an add that then fails reports it).
  int reserve(unsigned n) {
    if (n < capacity_) return 1;
    T* grown = grow_to((uint64_t)n + 1);
    if (grown == nullptr) return 0;
    data_ = grown;
    capacity_ = n + 1;
    return 1;
  }

  // Stores `item` at position `pos` (clamped to the count), moving later elements up. 1, or 0 as add.
  int insert(unsigned pos, T item) {
    if (pos > count_) pos = count_;
    if (!make_room()) return 0;
    if (pos < count_) memmove(&data_[pos + 1], &data_[pos], (count_ - pos) * sizeof(T));
    data_[pos] = item;
    ++count_;
    assert(consistent());
    return 1;
  }

  // Element i; for i not below the count, traces and returns the zero dummy element.
  T& operator[](unsigned i) {
    if (i >= count_) {
      cli_trace("log: Array bad index");
      dummy_ = T();
      return dummy_;
    }
    return data_[i];
  }

  // Disposes of element i as the ownership says and closes the gap; a bad index is traced and ignored.
  void del(unsigned i) {
    if (i >= count_) {
      cli_trace("log: Invalid index in array delete");
      return;
    }
    T item = data_[i];
    close_gap(i);
    dispose(item);
  }

  // As del, without disposing of the element.
  void remove(unsigned i) {
    if (i >= count_) {
      cli_trace("log: invalid index in array pop");
      return;
    }
    close_gap(i);
  }

  // Disposes of every element and keeps the storage, for an array that is about to be filled again.
  void clear() {
    unsigned count = count_;
    count_ = 0;
    for (unsigned i = 0; i < count; ++i) dispose(data_[i]);
  }

  // Disposes of every element, releases the storage.
  void reset() {
    // Take the elements out first, so that an element's destructor never sees a half-reset array.
    T* data = data_;
    unsigned count = count_;
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    for (unsigned i = 0; i < count; ++i) dispose(data[i]);
    if (data != nullptr) this->free(data);
  }

 private:
  unsigned find_position(T item) const {
    if (compare_ == nullptr || count_ == 0 || compare_(item, data_[count_ - 1]) >= 0) return count_;
    if (compare_(item, data_[0]) < 0) return 0;
    unsigned lo = 0, hi = count_;  // the position is the first element that compares greater than item
    while (lo < hi) {
      unsigned mid = lo + (hi - lo) / 2;
      if (compare_(item, data_[mid]) >= 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  // Room for count + 1 elements with one slot to spare. Short of memory, the smallest storage that still
  // keeps the spare slot is tried before giving up.
  bool make_room() {
    if (count_ + 1 < capacity_) return true;
    uint64_t want = 2 * ((uint64_t)count_ + 1);
    T* grown = grow_to(want);
    if (grown == nullptr) {
      want = (uint64_t)count_ + 2;
      grown = grow_to(want);
    }
    if (grown == nullptr) {
      CLI_OUT_OF_MEMORY("cli_array");
      return false;
    }
    data_ = grown;
    capacity_ = (uint32_t)want;
    return true;
  }

  T* grow_to(uint64_t elements) {
    if (elements > UINT32_MAX / sizeof(T)) return nullptr;
    unsigned bytes = (unsigned)elements * (unsigned)sizeof(T);
    if (data_ == nullptr) return static_cast<T*>(this->malloc(bytes, CLI_MTRACK_ARRAY));
    return static_cast<T*>(this->realloc(data_, bytes));
  }

  void close_gap(unsigned i) {
    if (i + 1 < count_) memmove(&data_[i], &data_[i + 1], (count_ - i - 1) * sizeof(T));
    --count_;
    assert(consistent());
  }

  // The storage invariant: no storage holds nothing; storage keeps one slot free.
  bool consistent() const { return data_ == nullptr ? count_ == 0 && capacity_ == 0 : count_ < capacity_; }

  void dispose(T item) {
    assert(ownership_ <= 2);
    if constexpr (std::is_pointer<T>::value) {
      if (item == nullptr) return;
      if (ownership_ == 1) {
        if constexpr (!std::is_void<typename std::remove_pointer<T>::type>::value) delete item;
      } else if (ownership_ == 2) {
        this->free(const_cast<void*>(static_cast<const void*>(item)));
      }
    }
  }

  // Element storage
  T* data_;
  T dummy_;
  // Bookkeeping
  uint32_t count_;
  uint32_t capacity_;
  uint32_t ownership_;
  compare_fn compare_;
};

#endif
