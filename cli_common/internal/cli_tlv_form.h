// What the heap TLV list and the fixed-arena list share inside the library: value access and the byte form's
// writer and reader (the form itself is described in cli_tlv.h). Not installed; components use the lists.
#ifndef CLI_COMMON_INTERNAL_CLI_TLV_FORM_H
#define CLI_COMMON_INTERNAL_CLI_TLV_FORM_H

#include <stddef.h>
#include <stdint.h>

// ---- Value access shared by both item kinds ----

// The items' copy_val: copies the `length` bytes of `value` to `dst` when they fit in `size` bytes. 1, or 0 when
// they do not fit (or `dst` is null with a length).
int tlv_value_copy(const void* value, unsigned length, void* dst, unsigned size);
// The lists' copy_val: copies exactly `size` bytes of the value to `dst`. 1, or 0 when the value is shorter,
// `size` is negative, or `dst` is null with a size.
int tlv_value_copy_exactly(const void* value, unsigned length, void* dst, int size);
// True when the value is a string: it holds a NUL within its length.
bool tlv_value_is_string(const void* value, unsigned length);

// ---- The byte form, shared by the heap list and the fixed-arena list ----

// Sizes of the byte form: the list header, and the fixed part of a record.
#define TLV_FORM_HEADER_SIZE 20u
#define TLV_FORM_RECORD_SIZE 16u

// Writes a byte form front to back with the room checks of serialize.
class tlv_form_writer {
 public:
  tlv_form_writer(char* buf, unsigned size) : buf_(buf), size_(size), total_(0) {}
  // Writes the 20-byte list header (zeros for a null `header`). False, traced, when the buffer is null or
  // smaller than 20 bytes.
  bool header(const void* header);
  // Appends one record with a label of `label_length` characters; false, traced, when it does not fit with at
  // least one byte to spare.
  bool record(unsigned type, const char* label, size_t label_length, const void* value, unsigned length);
  // As the previous, measuring the label (null counts as "").
  bool record(unsigned type, const char* label, const void* value, unsigned length);
  // Bytes written so far.
  int total() const { return (int)total_; }

 private:
  char* buf_;
  uint32_t size_;
  uint32_t total_;
};

// One record as the reader found it; label and value point into the input, the label is NUL-terminated.
struct tlv_form_record {
  uint32_t type;  // the record's type word (the list stores its low 16 bits)
  const char* label;
  uint32_t label_length;  // characters of the label, its NUL not counted
  const void* value;
  uint32_t length;
};

// The records a byte form of `length` bytes at `buf` holds after its header, as far as their record lengths
// lead: what a reader is about to add (an estimate for a form that turns out mangled or header-less).
unsigned tlv_form_count(const char* buf, int length);

// Receives the records of tlv_form_read.
class tlv_form_sink {
 public:
  // Stores one record; false stops the read, which then fails.
  virtual bool append(const tlv_form_record& record) = 0;
  // Records the sink holds (a position: records are stored one after another).
  virtual unsigned mark() const = 0;
  // Takes out the records stored at positions [from, to), keeping those after them.
  virtual void drop(unsigned from, unsigned to) = 0;

 protected:
  ~tlv_form_sink() = default;
};

// Reads the byte form of `length` bytes at `buf` into `sink`, first after the list header and, when a record
// there does not add up, once more from offset 0 (a form without the header). 1 when the whole input was read
// (or it is shorter than the header, traced as left-over data); -1 when it ends in a cut word, a record does
// not add up on both passes (traced as mangled), or the sink refuses a record. What a read stored before its
// fault stays in the sink: the records of the pass that read the input as it is - the header-less one, unless
// that one did not add up either. The records a pass misread are taken out again.
int tlv_form_read(const char* buf, int length, tlv_form_sink& sink);

#endif
