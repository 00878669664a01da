// The walks of the replay over a component's records in the shared database: the record walk, which replays a
// request's lines in key order through the skip rules, and the named-command walk of the restart replay.
//
// A walk keeps one record in memory at a time (its key, its data list and its argument list, reused from record
// to record) and one key buffer. After each record of the record walk the iterator is started again at that
// record's own key bytes, so that records written by a callback (the server storing a line the callback
// changed) are met, or not, by their place in the key order alone: none is read twice and none is passed over.
#include "cli_common/internal/cli_replay_walk.h"

#include <string.h>

#include "cli_common/cli_cfg_db.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_fq.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/cli_unique.h"
#include "cli_common/internal/cli_tlv_form.h"
#include "platform/im/im.h"
#include "platform/sdb/sdb.h"
#include "platform/sysmgr/syserr.h"
#include "platform/tsp/tsp.h"

namespace {

// ctags option bits read here.
const unsigned kBracketSteps = 2;
const unsigned kNoInterfaceWait = 4;
// The walk yields after this many records, and after every this-many failing callbacks.
const int kRecordsPerYield = 10;
const int kFailuresPerYield = 5;
// The mode path of configuration mode itself.
const char kConfModePath[] = "/exec/configure";

// Finds the argument list in a record's data as a list decode would see it (the first TLV_TYPE_DATA item
// "_CLI_ARGS_FIELD" of the items read), without making the items: a walk needs nothing else of the data. A
// read that takes records out again (a form read once more without its header) is left to the list decode.
class args_finder final : public tlv_form_sink {
 public:
  bool append(const tlv_form_record& r) override {
    if (value == nullptr && (r.type & 0xFFFFu) == TLV_TYPE_DATA && strcmp(r.label, CLI_ARGS_FIELD) == 0) {
      value = r.value;
      length = r.length;
    }
    ++records_;
    return true;
  }
  unsigned mark() const override { return records_; }
  void drop(unsigned from, unsigned to) override {
    records_ -= to - from;
    redone = true;
  }

  const void* value = nullptr;
  uint32_t length = 0;
  bool redone = false;

 private:
  unsigned records_ = 0;
};

// One record as the walks read it. The argument list keeps its storage from record to record.
struct record_s {
  cli_sdb_key_c key;
  tlv_ptrs_c args;
  // In args; null when the record has none.
  const char* fq = nullptr;
  const char* command = nullptr;
  // The interface of a line of an interface mode.
  bool if_line = false;
  fixed_string_c ifname;
  // The key as the traces print it (rendered only while the component traces).
  fixed_string_c rendered;

  // Reads the key of the record just read: false when it cannot be read (traced by the key; the fields are then
  // partly the previous record's and are not to be looked at).
  bool read_key(const ruv_datum_& k) {
    if (!key.set_cli_sdb_key(&k)) {
      cli_component_g.add_trace("Skipping a record whose key cannot be read");
      return false;
    }
    if (cli_component_g.traces_on()) key.to_string(rendered);
    return true;
  }
  // Reads the data: the argument list inside "_CLI_ARGS_FIELD", its fq command and command name.
  void read_args(const ruv_datum_& d) {
    fq = command = nullptr;
    if (!cli_replay_record_args(static_cast<const char*>(d.ptr), d.length, args)) return;
    args.get_string(CLI_FQ_COMMAND_FIELD, &fq);
    args.get_string(CLI_COMMAND_NAME_FIELD, &command);
  }
  // Whether the fq command lies in an interface mode, and which (needs read_args).
  void read_interface() { if_line = fq != nullptr && cli_fq_get_interface(fq, ifname) == 1; }
};

// The iterator of a walk, ended however the walk ends.
class cursor_c {
 public:
  explicit cursor_c(const char* uri) : uri_(uri), it_() {}
  ~cursor_c() { sdb_iterator_done(&it_); }
  cursor_c(const cursor_c&) = delete;
  cursor_c& operator=(const cursor_c&) = delete;

  // Starts at the byte form of `pattern`.
  int start(const cli_sdb_key_c& pattern) {
    ruv_datum_ at;
    if (pattern.get_sdb_key(&at, buf_, cli_sdb_key_c::kBufferSize) < 0) return SDB_ERR_TOO_BIG;
    return sdb_iterator_init(&it_, uri_, &at, SDB_ITER_AT_KEY);
  }
  // Starts again at the key just read, from a copy of its bytes: the datum the read gave is the iterator's and
  // goes when it is started again. A record's own bytes, not the key read back and written again, so that a key
  // the byte form cannot reproduce (a longer fq command than a key keeps, say) cannot send the walk back.
  int restart_at(const ruv_datum_& key) {
    if (key.length < 0 || key.length > (int32_t)sizeof buf_) return SDB_ERR_TOO_BIG;
    memcpy(buf_, key.ptr, (size_t)key.length);
    ruv_datum_ at = {buf_, key.length};
    return sdb_iterator_init(&it_, uri_, &at, SDB_ITER_AT_KEY);
  }
  int first(ruv_datum_* key, ruv_datum_* data) { return sdb_getkey(&it_, key, data); }
  int next(ruv_datum_* key, ruv_datum_* data) { return sdb_getnext(&it_, key, data); }

 private:
  const char* uri_;
  sdb_iterator_s it_;
  // Serialized patterns, and a copy of the key to start again at: every key the store can hold fits.
  char buf_[SDB_KEY_MAX];
};

// What the skip rules look at besides the record.
struct walk_view_s {
  const cli_replay_walk_s& walk;
  unsigned options;     // ctags options of the component
  const char* own_tag;  // the component's tag, "" without one
  bool restarting;      // a restart replay is under way
};

// ---- skip rules ----
// A record is passed over when a rule holds for it, tested in the order of the table; the first that holds
// skips it and writes its trace (with the fq command), and the later rules are not tested.

// The line lies in an interface mode and the request is for the lines outside interfaces.
bool interface_line_outside_request(const record_s& r, const walk_view_s& w) {
  return r.if_line && w.walk.non_if_only;
}

// The line lies in an interface mode, the interfaces are waited for (no ctags option bit 4), and the interface
// manager does not know the interface or reports it not ready.
bool interface_not_ready(const record_s& r, const walk_view_s& w) {
  if (!r.if_line || (w.options & kNoInterfaceWait) != 0) return false;
  const uint32_t index = im_get_if_by_name(r.ifname.c_str());
  return index == 0 || im_is_if_ready(index) != 0;
}

// The line carries a tag, the component has a tag, and the request is untagged or the tags differ.
bool foreign_tag(const record_s& r, const walk_view_s& w) {
  const char* tag = r.key.comp_tag();
  return tag[0] != '\0' && w.own_tag[0] != '\0' && (w.walk.untagged || strcmp(tag, w.own_tag) != 0);
}

// A restart replay is under way, the request is "_cli_send_my_command", and the line is neither of
// configuration mode itself nor of an interface mode. Those lines are the restart's replay of the lines outside
// interfaces to run, and that replay walks the component's own tag only: an untagged line of a tagged component
// is left to this one, or no replay of the restart would run it.
bool restart_outside_conf_and_interfaces(const record_s& r, const walk_view_s& w) {
  if (!w.restarting || w.walk.request == nullptr || strcmp(w.walk.request, CLI_SEND_MY_COMMAND) != 0) return false;
  if (w.own_tag[0] != '\0' && r.key.comp_tag()[0] == '\0') return false;
  const char* mode = nullptr;
  r.args.get_string(CLI_MODE_FIELD, &mode);
  return (mode == nullptr || strcmp(mode, kConfModePath) != 0) && !r.if_line;
}

struct skip_rule_s {
  bool (*holds)(const record_s&, const walk_view_s&);
  const char* trace;  // null: skipped without a trace
};

const skip_rule_s kSkipRules[] = {
    {interface_line_outside_request, "Skipping because only non-if cmd <%s>"},
    {interface_not_ready, "Skipping because if not ready <%s>"},
    {foreign_tag, nullptr},
    {restart_outside_conf_and_interfaces, "Skipping because only if cmd <%s>"},
};

// True when a skip rule passes over `r` (its trace written).
bool skipped(const record_s& r, const walk_view_s& w) {
  for (const skip_rule_s& rule : kSkipRules) {
    if (!rule.holds(r, w)) continue;
    if (rule.trace != nullptr) cli_component_g.add_trace(rule.trace, r.fq);
    return true;
  }
  return false;
}

// ---- running a line ----

// A heap copy of `fq` for the replayed list (null for a null `fq`, or without memory).
char* copy_of(const char* fq) {
  if (fq == nullptr) return nullptr;
  const size_t n = strlen(fq) + 1;
  char* copy = static_cast<char*>(cli_malloc(CLI_MALLOC_HEAP, (unsigned)n, CLI_MTRACK_STRING));
  if (copy != nullptr) memcpy(copy, fq, n);
  return copy;
}

// Runs the line of `r` through the callback `name`: while a restart lasts, a line replayed already is passed
// over and a new one remembered, and taken back when its callback fails or is missing. Every fifth failure
// yields the processor.
void run_line(const record_s& r, const char* name, int& failures) {
  component_c& c = cli_component_g;
  bool remembered = false;
  if (cli_vector_restarting()) {
    char* copy = copy_of(r.fq);
    const int added = cli_vector_add(copy, name);
    if (added == 1) {
      c.add_trace("Command %s found in vector", r.fq);
      return;
    }
    remembered = added == 0 && copy != nullptr;
  }
  if (c.find_command(name) == nullptr) {
    c.add_trace("Unable to find callback for %s", name);
    if (remembered) cli_vector_remove(name);
    return;
  }
  const int rc = c.call_command(name, r.args);
  c.add_trace("Function %s for %s return %d", name, r.fq != nullptr ? r.fq : "(null)", rc);
  if (rc >= 0) return;
  if (remembered) cli_vector_remove(name);
  if (++failures >= kFailuresPerYield) {
    tsp_sched_may_yield();
    failures = 0;
  }
}

// Waits until the SDB is populated and starts `cursor` at `pattern`. False, after the trace "Couldn't init
// iterator, <status>(<text>)" followed by `where`, when it cannot be started.
bool start_walk(cursor_c& cursor, const cli_sdb_key_c& pattern, const char* where) {
  cli_sdb_wait_populated();
  const int rc = cursor.start(pattern);
  if (rc == 0) return true;
  cli_component_g.add_trace("Couldn't init iterator, %d(%s)%s", rc, syserr2str((uint32_t)rc), where);
  return false;
}

// The end of a walk that read up to a failure: anything but the end of the records is traced.
void trace_read_end(int rc) {
  if (rc != SDB_END_OF_RECORDS) cli_component_g.add_trace("Error %d(%s)", rc, syserr2str((uint32_t)rc));
}

}  // namespace

int cli_replay_record_args(const char* data, int length, tlv_ptrs_c& args) {
  args.reset();
  if (data == nullptr) return 0;
  args_finder found;
  const int read = tlv_form_read(data, length, found);
  const void* value = found.value;
  int value_length = (int)found.length;
  tlv_ptrs_c list;
  if (found.redone) {
    // The records of a misread pass went again: which item is the first is the decoded list's to say.
    if (list.deserialize(data, length) < 0 || !list.get(TLV_TYPE_DATA, CLI_ARGS_FIELD, &value, &value_length)) return 0;
  } else if (read < 0 || value == nullptr) {
    return 0;
  }
  return args.deserialize(static_cast<const char*>(value), value_length) >= 0 ? 1 : 0;
}

int cli_sdb_deliver_commands(const cli_sdb_key_c& pattern, const cli_replay_walk_s& walk) {
  component_c& c = cli_component_g;
  cursor_c cursor(c.config_uri());
  if (!start_walk(cursor, pattern, "")) return CLI_ERR_GENERAL;
  int rc;
  const walk_view_s view = {walk, c.ctags_options(), c.tag(), cli_vector_restarting() != 0};
  const bool bracket = (view.options & kBracketSteps) != 0;
  record_s r;
  ruv_datum_ key, data;
  int records = 0, failures = 0;
  rc = cursor.first(&key, &data);
  while (rc == 0) {
    // A record whose key cannot be read is no line of anyone's: the walk passes over it.
    if (r.read_key(key)) {
      r.read_args(data);
      if (r.fq == nullptr) {
        c.add_trace("Nothing to do, fq_command is null.(%s)", walk.filter != nullptr ? walk.filter : "null");
        return CLI_OK;
      }
      if (!(pattern == r.key)) {
        c.add_trace("Found something that doesn't belong us.(%s)", r.fq);
        return CLI_OK;
      }
      r.read_interface();
      const bool skip = skipped(r, view);
      if (r.command == nullptr) {
        c.add_trace("Missing command name field for command: ");
      } else if (!skip && (walk.filter == nullptr || strcmp(r.command, walk.filter) == 0)) {
        c.add_trace("Processing an SDB record, calling %s", r.rendered.c_str());
        run_line(r, r.command, failures);
      }
    }

    if (bracket) tsp_before_yield();
    rc = cursor.restart_at(key);
    if (rc != 0) {
      c.add_trace("Couldn't init iterator, %d(%s)", rc, syserr2str((uint32_t)rc));
      if (bracket) tsp_after_yield();
      return CLI_OK;
    }
    rc = cursor.next(&key, &data);
    if (++records > kRecordsPerYield) {
      if (tsp_sched_may_yield()) c.add_trace("yielded (cnt: %d)", records);
      records = 0;
    }
    if (bracket) tsp_after_yield();
  }
  trace_read_end(rc);
  return CLI_OK;
}

int cli_sdb_deliver_command_name(const char* name, const cli_sdb_key_c& pattern) {
  component_c& c = cli_component_g;
  cursor_c cursor(c.config_uri());
  if (!start_walk(cursor, pattern, "in cli_sdb_deliver_command_name")) return CLI_ERR_GENERAL;
  int rc;
  record_s r;
  ruv_datum_ key, data;
  int failures = 0;
  for (rc = cursor.first(&key, &data); rc == 0; rc = cursor.next(&key, &data)) {
    if (!r.read_key(key)) continue;
    if (!(pattern == r.key)) {
      c.add_trace("No more cmds to look at in this mode.(%s)", name);
      return CLI_OK;
    }
    if (strcmp(r.key.command(), name) != 0) continue;
    r.read_args(data);
    c.add_trace("Delivering specific command %s, calling %s", name, r.key.command());
    if (r.fq == nullptr) {
      // Nothing to run it with: a line without its arguments.
      c.add_trace("Nothing to do, fq_command is null.(%s)", name);
      continue;
    }
    run_line(r, name, failures);
  }
  trace_read_end(rc);
  return CLI_OK;
}
