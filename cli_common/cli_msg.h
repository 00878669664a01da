// msg_c: the unit the library sends and receives - a request to the CLI server, a command delivered to a
// component, a reply, a command inside a batch. Its content is a list of TLV items labelled with the field names
// of cli_msg_fields.h; the transport adds opcode and addresses, and the wire form is exactly the byte form of the
// outgoing list (a 20-byte zero header, then the records; no header of the message's own).
//
// A message holds two lists. Every add and set writes the item into both, all or nothing (a step that may fail
// goes first, so that the other list is never touched when it does), so a message built locally reads back with
// the same lookups as a received one; every lookup reads the incoming list. deserialize empties both and fills the incoming list only, so the reply fields a handler sets on a
// received message are the only items its reply carries.
//
// Beside the lists a message keeps the transport reference of the message it was received as (the queue drops
// and answers through it), the timeout its queue uses, and the batch marks: a batch or a batch acknowledgement is
// not decoded; its payload stays addressed by the reference's payload word and the batch length.
//
// A message is used by one thread at a time. Heap messages come from malloc_c's operator new under
// CLI_MTRACK_MSG.
#ifndef CLI_COMMON_CLI_MSG_H
#define CLI_COMMON_CLI_MSG_H

#include <stdint.h>

#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_tlv.h"
#include "platform/im/orle_range.h"
#include "platform/quix/quix.h"

class msg_c : public malloc_c {
 public:
  // Timeout in seconds of a new or reset message.
  static constexpr unsigned kDefaultTimeout = 300;
  // Fields a list of a message built here has room for from its first field on.
  static constexpr unsigned kTypicalFields = 16;

  // Both lists empty, then reset; no next message.
  msg_c();
  msg_c(const msg_c&) = delete;
  msg_c& operator=(const msg_c&) = delete;

  // Timeout 300, batch length 0, not batched; both lists emptied (items destroyed, storage released); the
  // transport reference empty (quix_msg_ref_clear). A message the reference still held is not dropped: that is
  // its queue's business. The next pointer stays.
  void reset();

  // ---- Building: every form writes the item into both lists. 1 when both took it; 0 when either could not
  // ---- (out of memory, reported), and the message is then as it was before the call.

  // A TLV_TYPE_STRING item of `text` with its NUL; a null text counts as "".
  int add(const char* label, const char* text);
  // An item with these fields; `text` is its text form (not sent).
  int add(int type, const char* label, const void* value, unsigned length, const char* text = nullptr);
  // A TLV_TYPE_INTEGER item of 4 bytes. Serves SAP numbers too: quix_sap_t is a signed 32-bit number.
  int add(const char* label, int value);
  // A copy of `item`.
  int add(const tlv_c& item);

  // The set forms replace the first item of the same type and label in each list, or append one.
  // With the fields of `item`.
  int set(const tlv_c& item);
  // TLV_TYPE_INTEGER, 4 bytes. This is also the SAP form: a SAP travels as a signed 32-bit integer.
  int set(const char* label, int value);
  // TLV_TYPE_UINTEGER, 4 bytes.
  int set(const char* label, unsigned value);
  // TLV_TYPE_STRING with the NUL; a null text counts as "".
  int set(const char* label, const char* text);
  // Any type.
  int set(int type, const char* label, const void* value, unsigned length);

  // Appends a copy of each item of `args`, in order, with add; stops at the first item that cannot be added
  // (the items before it stay).
  void set_cmd_args(const tlv_ptrs_c& args);

  // ---- Lookups: on the incoming list. `index` (may be null: from position 0) is the position to start at and
  // ---- receives the positions examined, as tlv_ptrs_c::find does. 1 when found; 0 with the output untouched.

  // The TLV_TYPE_INTEGER item's 4 bytes. Serves SAP numbers too (quix_sap_t*).
  int get(const char* label, int* out, int* index = nullptr) const;
  // The TLV_TYPE_UINTEGER item's 4 bytes.
  int get(const char* label, unsigned* out, int* index = nullptr) const;
  // A pointer to the value of the TLV_TYPE_INTF_RANGE item, valid while the item lives. 0 as well when the value
  // is shorter than the ranges its count promises.
  int get(const char* label, orle_intf_range_t_** out, int* index = nullptr) const;
  // A pointer to the value of the TLV_TYPE_INT_MULTI_RANGE item; 0 as well for a value shorter than its count.
  int get(const char* label, orle_int_multi_range_** out, int* index = nullptr) const;
  // A pointer to the text of the TLV_TYPE_STRING item (one whose value holds its NUL).
  int get(const char* label, const char** out, int* index = nullptr) const;
  // The item of any type rendered as text.
  int get(const char* label, fixed_string_c& out, int* index = nullptr) const;
  // The value pointer and length of the item of `type` (TLV_TYPE_ANY: any type).
  int get(int type, const char* label, const void** value, int* length, int* index = nullptr) const;
  // Copies exactly `size` bytes of the value of the item to `dst`; 0 as well when the value is shorter.
  int copy_val(int type, const char* label, void* dst, int size, int* index = nullptr) const;
  // 1 when an item of `type` and `label` is there.
  int has_tlv(int type, const char* label, int* index = nullptr) const;
  // The item itself, valid until the incoming list changes; null when none.
  tlv_c* find(int type, const char* label, int* index = nullptr) const;

  // ---- Byte form

  // Writes the outgoing list's byte form into `buf`: the byte count, or -1 when `size` cannot hold it with at
  // least one byte to spare (what was written stays in `buf`).
  int serialize(char* buf, unsigned size) const;
  // Empties both lists (keeping their room for items), then reads the byte form of `length` bytes into the
  // incoming list. The item count, or
  // -1 when the bytes are not a byte form or an item cannot be had: the outgoing list is then empty and the
  // incoming one holds the items read before the fault (so that, for one, the sender a batch names can still
  // be read from it).
  int deserialize(const char* buf, int length);

  // Copies timeout, batch marks and batch length of `other`, its transport reference when `other` is batched
  // (a batch travels by its reference), and both lists. 1; 0 when an item could not be copied: the message is
  // then incomplete and only fit to be reset or destroyed. The next pointer is not copied.
  int copy_msg(const msg_c& other);

  // ---- Transport state

  // Seconds that a send waits (alarm) and a receive waits for a message; 0 = without limit.
  void set_timeout(unsigned seconds) { timeout_ = seconds; }
  unsigned timeout() const { return timeout_; }

  // The reference of the transport message this message was received as (empty after reset or a drop).
  quix_msg_ref_s& ref() { return ref_; }
  const quix_msg_ref_s& ref() const { return ref_; }

  // Batch marks. A batched message's payload is the reference's payload word with batch_length() bytes.
  unsigned is_batched() const { return batched_; }
  unsigned is_batch_ack() const { return batch_ack_; }
  int batch_length() const { return batch_length_; }
  const void* batch_payload() const { return ref_.payload; }
  // Marks the message a batch (ack 0) or a batch acknowledgement (ack 1) of `length` payload bytes.
  void set_batched(unsigned ack, int length) {
    batched_ = 1;
    batch_ack_ = ack != 0 ? 1 : 0;
    batch_length_ = length;
  }
  // Points the batch payload at `payload` (a block of batch_length() bytes that the caller keeps alive while
  // the message is sent).
  void set_batch_payload(void* payload) { ref_.payload = payload; }
  // Marks the message an ordinary one (its payload is decoded into the lists).
  void clear_batched() {
    batched_ = 0;
    batch_ack_ = 0;
  }

  // The link of the lists that own heap messages; set by the list's owner.
  msg_c* next() const { return next_; }
  void set_next(msg_c* next) { next_ = next; }

  // The lists themselves: outgoing (what serialize writes) and incoming (what lookups read).
  tlv_ptrs_c& outgoing() {
    mirrored_ = false;  // the caller may change the list
    return outgoing_;
  }
  const tlv_ptrs_c& outgoing() const { return outgoing_; }
  tlv_ptrs_c& incoming() {
    mirrored_ = false;
    return incoming_;
  }
  const tlv_ptrs_c& incoming() const { return incoming_; }

 private:
  // The fields of one item to write, its label measured once.
  struct fields {
    int type;
    const char* label;
    size_t label_length;
    const void* value;
    unsigned length;
    const char* text;
    unsigned key, aux1, aux2;
  };
  // What a set does to one list: replace the item found there (at its position), or append one. A replacement
  // that takes no memory cannot fail; one that can fail is undone from a copy of the item as it was.
  struct set_step {
    tlv_c* found;
    unsigned position;
    bool sure;
  };

  // Gives an empty list room for the fields most messages carry, so that building one takes a few blocks.
  static void prime(tlv_ptrs_c& list) {
    if (list.capacity() == 0) list.reserve(kTypicalFields);
  }
  // Appends the item to the outgoing list, then to the incoming one; takes the first back out when the second
  // cannot be had.
  int add_both(const fields& f);
  // Sets the item in both lists, all or nothing.
  int set_both(const fields& f);
  // Looks for the item `f` sets in `list`.
  static set_step plan(const tlv_ptrs_c& list, const fields& f);
  // The step of the incoming list, found at the outgoing step's position while the lists are mirrored.
  set_step plan_incoming(const set_step& out, const fields& f) const;
  // Carries out a step that may fail; on failure `list` is as it was. On success `*previous` is the replaced
  // item as it was (to undo the step with undo), or null for an append.
  static bool apply(tlv_ptrs_c& list, const set_step& step, const fields& f, tlv_c** previous);
  // Puts `list` back as apply found it.
  static void undo(tlv_ptrs_c& list, const set_step& step, tlv_c* previous);

  // Content
  tlv_ptrs_c outgoing_;
  tlv_ptrs_c incoming_;
  // True while both lists hold items of the same types and labels in the same order, as every add and set
  // leaves them: an item is then found at the same position in both, and a set looks it up once. Cleared
  // whenever a list or one of its items is handed out to be changed.
  mutable bool mirrored_;
  // Transport state
  quix_msg_ref_s ref_;
  uint32_t timeout_;
  int32_t batch_length_;
  uint32_t batched_;
  uint32_t batch_ack_;
  // List link
  msg_c* next_;
};

#endif
