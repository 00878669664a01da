// msg_c: building a message in both of its lists all or nothing, its lookups, its byte form and its copy.
#include "cli_common/cli_msg.h"

#include <assert.h>
#include <string.h>

#include "cli_common/cli_syslog.h"

namespace {

// The name the system logs for this file's out-of-memory reports.
const char kSource[] = "cli_common/cli_msg";

inline const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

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

msg_c::msg_c() : mirrored_(true), next_(nullptr) { reset(); }

void msg_c::reset() {
  timeout_ = kDefaultTimeout;
  batch_length_ = 0;
  batched_ = 0;
  batch_ack_ = 0;
  outgoing_.reset();
  incoming_.reset();
  mirrored_ = true;
  quix_msg_ref_clear(&ref_);
}

// ---- all-or-nothing changes of both lists ----

int msg_c::add_both(const fields& f) {
  prime(outgoing_);
  prime(incoming_);
  if (!outgoing_.append(f.type, f.label, f.label_length, f.value, f.length, f.text, f.key, f.aux1, f.aux2)) {
    return 0;
  }
  if (!incoming_.append(f.type, f.label, f.label_length, f.value, f.length, f.text, f.key, f.aux1, f.aux2)) {
    // Lists keep insertion order, so the item just appended is the last one.
    outgoing_.del(outgoing_.count() - 1);
    return 0;
  }
  return 1;
}

msg_c::set_step msg_c::plan(const tlv_ptrs_c& list, const fields& f) {
  int position = 0;
  tlv_c* found = list.find_sized(f.type, f.label, f.label_length, &position);
  // A replacement without a text, whose label and value fit where the item keeps them now, takes no memory.
  const bool sure = found != nullptr && f.text == nullptr && (f.value != nullptr || f.length == 0) &&
                    found->fits(f.label_length, f.length);
  return {found, (unsigned)position, sure};
}

msg_c::set_step msg_c::plan_incoming(const set_step& out, const fields& f) const {
  if (!mirrored_) return plan(incoming_, f);
  if (out.found == nullptr) return {nullptr, 0, false};
  tlv_c* found = incoming_.data()[out.position];
  assert((f.type == TLV_TYPE_ANY || found->type() == f.type) && found->label_is(f.label, f.label_length));
  const bool sure = f.text == nullptr && (f.value != nullptr || f.length == 0) && found->fits(f.label_length, f.length);
  return {found, out.position, sure};
}

bool msg_c::apply(tlv_ptrs_c& list, const set_step& step, const fields& f, tlv_c** previous) {
  *previous = nullptr;
  if (step.found == nullptr) {
    // An append that fails leaves the list as it was.
    return list.append(f.type, f.label, f.label_length, f.value, f.length, f.text, f.key, f.aux1, f.aux2) == 1;
  }
  tlv_c* found = step.found;
  if (step.sure) {
    found->assign(f.type, f.label, f.label_length, f.value, f.length, f.text, f.key, f.aux1, f.aux2);
    return true;
  }
  // The set rewrites the item in place and leaves it damaged when it fails, so keep it as it was first. The
  // copy keeps a null text null, which costs no block.
  tlv_c* copy = new tlv_c();
  if (copy == nullptr || !copy->set(found->type(), found->label(), found->get(), found->length(), found->text(),
                                    found->key(), found->aux1(), found->aux2())) {
    CLI_OUT_OF_MEMORY(kSource);
    delete copy;
    return false;
  }
  if (!found->assign(f.type, f.label, f.label_length, f.value, f.length, f.text, f.key, f.aux1, f.aux2)) {
    undo(list, step, copy);
    return false;
  }
  *previous = copy;
  return true;
}

void msg_c::undo(tlv_ptrs_c& list, const set_step& step, tlv_c* previous) {
  if (step.found == nullptr) {
    list.del(list.count() - 1);
    return;
  }
  tlv_c*& slot = list[step.position];
  delete slot;
  slot = previous;
}

int msg_c::set_both(const fields& f) {
  prime(outgoing_);
  prime(incoming_);
  const set_step out = plan(outgoing_, f), in = plan_incoming(out, f);
  tlv_c* out_previous = nullptr;
  tlv_c* in_previous = nullptr;
  if (out.sure) {
    // The outgoing step cannot fail: the incoming one goes first, so that its failure leaves nothing to undo.
    if (!apply(incoming_, in, f, &in_previous)) return 0;
    apply(outgoing_, out, f, &out_previous);
  } else {
    if (!apply(outgoing_, out, f, &out_previous)) return 0;
    if (!apply(incoming_, in, f, &in_previous)) {
      undo(outgoing_, out, out_previous);
      return 0;
    }
  }
  delete out_previous;
  delete in_previous;
  return 1;
}

// ---- building ----

int msg_c::add(const char* label, const char* text) {
  text = or_empty(text);
  label = or_empty(label);
  return add_both({TLV_TYPE_STRING, label, strlen(label), text, (unsigned)strlen(text) + 1, nullptr, 0, 0, 0});
}

int msg_c::add(int type, const char* label, const void* value, unsigned length, const char* text) {
  label = or_empty(label);
  return add_both({type, label, strlen(label), value, length, text, 0, 0, 0});
}

int msg_c::add(const char* label, int value) {
  label = or_empty(label);
  return add_both({TLV_TYPE_INTEGER, label, strlen(label), &value, sizeof value, nullptr, 0, 0, 0});
}

int msg_c::add(const tlv_c& item) {
  return add_both({item.type(), item.label(), item.label_.length(), item.get(), item.length(), or_empty(item.text()),
                   item.key(), item.aux1(), item.aux2()});
}

int msg_c::set(const tlv_c& item) {
  return set_both({item.type(), item.label(), item.label_.length(), item.get(), item.length(), or_empty(item.text()),
                   item.key(), item.aux1(), item.aux2()});
}

int msg_c::set(const char* label, int value) { return set(TLV_TYPE_INTEGER, label, &value, sizeof value); }

int msg_c::set(const char* label, unsigned value) { return set(TLV_TYPE_UINTEGER, label, &value, sizeof value); }

int msg_c::set(const char* label, const char* text) {
  text = or_empty(text);
  return set(TLV_TYPE_STRING, label, text, (unsigned)strlen(text) + 1);
}

int msg_c::set(int type, const char* label, const void* value, unsigned length) {
  label = or_empty(label);
  return set_both({type, label, strlen(label), value, length, nullptr, 0, 0, 0});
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

tlv_c* msg_c::find(int type, const char* label, int* index) const {
  mirrored_ = false;  // the caller may change the item
  return incoming_.find(type, label, index);
}

// ---- byte form and copy ----

int msg_c::serialize(char* buf, unsigned size) const { return outgoing_.serialize(buf, size); }

int msg_c::deserialize(const char* buf, int length) {
  // Emptied, not released: a message that is decoded into again and again (a command context) keeps its room.
  outgoing_.clear();
  incoming_.clear();
  mirrored_ = false;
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
  mirrored_ = false;
  outgoing_ = other.outgoing_;
  if (outgoing_.count() != other.outgoing_.count()) return 0;
  incoming_ = other.incoming_;
  if (incoming_.count() != other.incoming_.count()) return 0;
  mirrored_ = other.mirrored_;
  return 1;
}
