// msg_c: building a message in both of its lists all or nothing, its lookups, its byte form and its copy.
#include "cli_common/cli_msg.h"

#include <string.h>

#include "cli_common/cli_syslog.h"

namespace {

// The name the system logs for this file's out-of-memory reports.
const char kSource[] = "cli_common/cli_msg";

// The value of the range item of `type` in place, when it holds every range its count promises.
template <typename Range>
int get_range(const tlv_ptrs_c& list, int type, const char* label, int (*fits)(const void*, size_t), Range** out,
              int* index) {
  const void* value = nullptr;
  int length = 0;
  if (!list.get(type, label, &value, &length, index) || !fits(value, (size_t)length)) return 0;
  *out = static_cast<Range*>(const_cast<void*>(value));
  return 1;
}

}  // namespace

msg_c::msg_c() : next_(nullptr) { reset(); }

void msg_c::reset() {
  timeout_ = kDefaultTimeout;
  batch_length_ = 0;
  batched_ = 0;
  batch_ack_ = 0;
  outgoing_.reset();
  incoming_.reset();
  quix_msg_ref_clear(&ref_);
}

// ---- all-or-nothing changes of both lists ----

template <typename Op>
int msg_c::add_both(Op op) {
  if (!op(outgoing_)) return 0;
  if (!op(incoming_)) {
    // Lists keep insertion order, so the item just appended is the last one.
    outgoing_.del(outgoing_.count() - 1);
    return 0;
  }
  return 1;
}

template <typename Op>
bool msg_c::set_one(tlv_ptrs_c& list, int type, const char* label, Op op, set_undo* undo) {
  int position = 0;
  tlv_c* found = list.find(type, label, &position);
  if (found == nullptr) {
    // The set appends, and a failed append leaves the list as it was.
    if (!op(list)) return false;
    undo->position = list.count() - 1;
    undo->previous = nullptr;
    return true;
  }
  // The set rewrites `found` in place and leaves it damaged when it fails, so keep it as it was first. The copy
  // keeps a null text null, which costs no block.
  tlv_c* previous = new tlv_c();
  if (previous == nullptr ||
      !previous->set(found->type(), found->label(), found->get(), found->length(), found->text(), found->key(),
                     found->aux1(), found->aux2())) {
    CLI_OUT_OF_MEMORY(kSource);
    delete previous;
    return false;
  }
  undo->position = (unsigned)position;
  undo->previous = previous;
  if (!op(list)) {
    undo_set(list, *undo);
    return false;
  }
  return true;
}

void msg_c::undo_set(tlv_ptrs_c& list, const set_undo& undo) {
  if (undo.previous == nullptr) {
    list.del(undo.position);
    return;
  }
  tlv_c*& slot = list[undo.position];
  delete slot;
  slot = undo.previous;
}

template <typename Op>
int msg_c::set_both(int type, const char* label, Op op) {
  set_undo out_undo, in_undo;
  if (!set_one(outgoing_, type, label, op, &out_undo)) return 0;
  if (!set_one(incoming_, type, label, op, &in_undo)) {
    undo_set(outgoing_, out_undo);
    return 0;
  }
  delete out_undo.previous;
  delete in_undo.previous;
  return 1;
}

// ---- building ----

int msg_c::add(const char* label, const char* text) {
  return add_both([&](tlv_ptrs_c& list) { return list.add_string(label, text); });
}

int msg_c::add(int type, const char* label, const void* value, unsigned length, const char* text) {
  return add_both([&](tlv_ptrs_c& list) { return list.add(type, label, value, length, text); });
}

int msg_c::add(const char* label, int value) {
  return add_both([&](tlv_ptrs_c& list) { return list.add(TLV_TYPE_INTEGER, label, &value, sizeof value); });
}

int msg_c::add(const tlv_c& item) {
  return add_both([&](tlv_ptrs_c& list) { return list.add(item); });
}

int msg_c::set(const tlv_c& item) {
  return set_both(item.type(), item.label(), [&](tlv_ptrs_c& list) { return list.set(item); });
}

int msg_c::set(const char* label, int value) {
  return set(TLV_TYPE_INTEGER, label, &value, sizeof value);
}

int msg_c::set(const char* label, unsigned value) {
  return set(TLV_TYPE_UINTEGER, label, &value, sizeof value);
}

int msg_c::set(const char* label, const char* text) {
  if (text == nullptr) text = "";
  return set(TLV_TYPE_STRING, label, text, (unsigned)strlen(text) + 1);
}

int msg_c::set(int type, const char* label, const void* value, unsigned length) {
  return set_both(type, label, [&](tlv_ptrs_c& list) { return list.set(type, label, value, length); });
}

void msg_c::set_cmd_args(const tlv_ptrs_c& args) {
  for (unsigned i = 0; i < args.count(); ++i) {
    if (!add(*args.data()[i])) return;
  }
}

// ---- lookups ----

int msg_c::get(const char* label, int* out, int* index) const {
  return incoming_.copy_val(TLV_TYPE_INTEGER, label, out, sizeof *out, index);
}

int msg_c::get(const char* label, unsigned* out, int* index) const {
  return incoming_.copy_val(TLV_TYPE_UINTEGER, label, out, sizeof *out, index);
}

int msg_c::get(const char* label, orle_intf_range_t_** out, int* index) const {
  return get_range(incoming_, TLV_TYPE_INTF_RANGE, label, orle_intf_range_fits, out, index);
}

int msg_c::get(const char* label, orle_int_multi_range_** out, int* index) const {
  return get_range(incoming_, TLV_TYPE_INT_MULTI_RANGE, label, orle_int_multi_range_fits, out, index);
}

int msg_c::get(const char* label, const char** out, int* index) const {
  return incoming_.get_string(label, out, index);
}

int msg_c::get(const char* label, fixed_string_c& out, int* index) const {
  return incoming_.to_string(label, out, index);
}

int msg_c::get(int type, const char* label, const void** value, int* length, int* index) const {
  return incoming_.get(type, label, value, length, index);
}

int msg_c::copy_val(int type, const char* label, void* dst, int size, int* index) const {
  return incoming_.copy_val(type, label, dst, size, index);
}

int msg_c::has_tlv(int type, const char* label, int* index) const { return incoming_.has_tlv(type, label, index); }

tlv_c* msg_c::find(int type, const char* label, int* index) const { return incoming_.find(type, label, index); }

// ---- byte form and copy ----

int msg_c::serialize(char* buf, unsigned size) const { return outgoing_.serialize(buf, size); }

int msg_c::deserialize(const char* buf, int length) {
  outgoing_.reset();
  incoming_.reset();
  return incoming_.deserialize(buf, length);
}

int msg_c::copy_msg(const msg_c& other) {
  if (&other == this) return 1;
  timeout_ = other.timeout_;
  batched_ = other.batched_;
  batch_ack_ = other.batch_ack_;
  batch_length_ = other.batch_length_;
  if (other.batched_ != 0) memcpy(&ref_, &other.ref_, sizeof ref_);
  // A list that cannot copy an item is left empty, which the counts show.
  outgoing_ = other.outgoing_;
  if (outgoing_.count() != other.outgoing_.count()) return 0;
  incoming_ = other.incoming_;
  return incoming_.count() == other.incoming_.count() ? 1 : 0;
}
