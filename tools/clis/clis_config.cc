// The CLI server's configuration database: the lines in memory, their store, and their records.
#include "tools/clis/clis_config.h"

#include <ctype.h>
#include <limits.h>
#include <string.h>

#include <algorithm>

#include "cli_common/cli_fq.h"
#include "cli_common/cli_replay.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/cli_trace.h"
#include "platform/sdb/sdb.h"

namespace {

// True when `text` begins with the words of `words`: equal, or followed by a blank.
bool starts_with_words(const std::string& text, const std::string& words) {
  // Empty words match nothing, so an empty name cannot select every line.
  if (words.empty() || text.compare(0, words.size(), words) != 0) return false;
  // The blank keeps matches on word borders: "ip route" begins "ip route x" but not "ip router".
  return text.size() == words.size() || text[words.size()] == ' ';
}

// A key without a marker is a single element and comes back whole.
std::string last_element(const std::string& key) {
  size_t at = key.rfind(FQ_ELEMENT_MARKER);
  return at == std::string::npos ? key : key.substr(at + 1);
}

// Equal apart from case. The sizes are compared first because strncasecmp looks at a.size()
// characters only: "eth1" would otherwise equal "Eth10".
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

// The mutex is the caller's, shared with other users of the grammar, and must outlive this object.
// The database's own state is guarded separately by lock_.
clis_config_c::clis_config_c(const grammar_c& grammar, std::mutex& grammar_lock)
    : grammar_(grammar), grammar_lock_(grammar_lock), parser_(grammar) {}

// Called by open(), add() and rewrite() with lock_ already held, so the order is lock_ first, then
// grammar_lock_. A thread that holds grammar_lock_ and calls a method taking lock_ could deadlock
// with them.
void clis_config_c::read(const std::string& key, clis_line_info_s* info) {
  std::lock_guard<std::mutex> g(grammar_lock_);
  clis_read_line(grammar_, parser_, key, info);
}

// Picks the record under which the line goes to its component's shared database. An empty record
// key means the line has none, and the other methods test for that. The choice depends on
// records_, so the index must be current when this runs.
void clis_config_c::make_record(line_s* line) {
  line->record = clis_record_s();
  if (!line->info.parsed) return;
  // Tries index 0 first and goes up while another line holds the key. If line A holds the key for
  // index 0, line B gets the one for index 1. Stopping below SHRT_MAX keeps the short from
  // overflowing.
  for (short file_index = 0; file_index < SHRT_MAX; ++file_index) {
    clis_record_s r;
    if (!clis_make_record(line->stored.key, line->info, file_index, &r)) {
      cli_trace("dxc: line '%s' of %s gets no record: its key or arguments are too long", line->stored.key.c_str(),
                line->info.owner.c_str());
      return;
    }
    // Keys keep 255 characters of the fq command: two long lines may need the file index to stay apart.
    auto holder = records_.find(r.key);
    // A key this line already holds counts as free, so making its record again does not move it to
    // a higher index.
    if (holder == records_.end() || holder->second == line->stored.key) {
      line->record = r;
      return;
    }
  }
}

// Writes a change to the persistent store. The caller holds lock_ and, where memory mirrors the
// change, updates it only after true, so a refused change leaves both as they were. Without an
// open store the database lives in memory alone and each change succeeds.
bool clis_config_c::store(const clis_nvdb_change_s& change, const char* what) {
  if (!nvdb_.is_open()) return true;
  std::string error;
  if (nvdb_.apply(change, &error)) return true;
  cli_trace("dxc: configuration store refused %s: %s", what, error.c_str());
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "store refused %s: %s", what, error.c_str());
  return false;
}

// Takes the records of these lines out of the index and the shared databases, with one call per
// component. It leaves lines_ alone and works on the copies passed in, so the lines may be gone
// from lines_ already.
void clis_config_c::erase_records(const std::vector<line_s>& lines) {
  std::map<std::string, std::vector<std::string>> by_owner;
  for (const line_s& l : lines) {
    if (l.record.key.empty()) continue;
    by_owner[l.info.owner].push_back(l.record.key);
    auto holder = records_.find(l.record.key);
    // Only an entry that still names this line goes; the key may have passed to another line
    // since.
    if (holder != records_.end() && holder->second == l.stored.key) records_.erase(holder);
  }
  for (const auto& o : by_owner) {
    int rc = clis_store_erase(o.first, o.second);
    // A build without SQLite has no shared databases to keep in step.
    if (rc != 0 && rc != SDB_ERR_NOT_OPEN) {
      cli_trace("dxc: records of %s not removed from its shared database: %s", o.first.c_str(), sdb_strerror(rc));
    }
  }
}

// Puts lines whose change is already stored into memory and the shared databases. The caller holds
// lock_ and has made the records. A shared database that fails is only traced, since the change
// itself already stands.
void clis_config_c::commit_lines(const std::vector<line_s>& lines) {
  std::vector<line_s> replaced;
  std::map<std::string, std::vector<clis_record_s>> by_owner;
  std::set<std::string> new_stores;
  for (const line_s& l : lines) {
    auto old = lines_.find(l.stored.key);
    // A line that replaces one with another record key or owner would leave the old record behind,
    // so the old line is kept aside for erasing.
    if (old != lines_.end() && !old->second.record.key.empty() &&
        (old->second.record.key != l.record.key || old->second.info.owner != l.info.owner)) {
      replaced.push_back(old->second);
    }
    lines_[l.stored.key] = l;
    if (!l.record.key.empty()) by_owner[l.info.owner].push_back(l.record);
    if (!l.record.key.empty()) records_[l.record.key] = l.stored.key;
    // insert tells whether the component is new here; its shared database is marked ready at the
    // end, after its records have been written.
    if (l.info.parsed && stores_.insert(l.info.owner).second) new_stores.insert(l.info.owner);
  }
  // The replaced records go from the stores; their keys stay indexed when a new line holds them.
  erase_records(replaced);
  for (const line_s& l : lines) {
    // Indexed again because erase_records may have removed an entry still in use. If a line keeps
    // record key R but changes owner, its old copy and its new one share the same line key, so R
    // was dropped with the old copy.
    if (!l.record.key.empty()) records_[l.record.key] = l.stored.key;
  }
  for (const auto& o : by_owner) {
    int rc = clis_store_put(o.first, o.second);
    if (rc != 0 && rc != SDB_ERR_NOT_OPEN) {
      cli_trace("dxc: records of %s not written to its shared database: %s", o.first.c_str(), sdb_strerror(rc));
    }
  }
  // A store the server writes for the first time holds every line of its component now.
  for (const std::string& c : new_stores) clis_store_ready(c, 0);
}

bool clis_config_c::open(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> g(lock_);
  clis_nvdb_contents_s contents;
  if (!nvdb_.open(path, error)) return false;
  if (!nvdb_.load(&contents, error)) {
    // Closed again, so that later changes are not written to a store whose contents were never
    // loaded.
    nvdb_.close();
    return false;
  }
  const std::vector<clis_nvdb_line_s>& stored = contents.lines;
  const std::vector<clis_nvdb_attribute_s>& attributes = contents.attributes;
  const std::vector<std::string>& stores = contents.stores;
  remembered_ = contents.components;
  remembered_notifiees_ = contents.notifiees;
  lines_.clear();
  for (const clis_nvdb_line_s& s : stored) {
    line_s l;
    l.stored = s;
    // Keeps the next number above every stored one: stored numbers 3 and 7 give at least 8.
    next_seq_ = std::max(next_seq_, s.seq + 1);
    read(s.key, &l.info);
    if (!l.info.parsed) {
      cli_trace("dxc: stored line '%s' is kept, but no grammar reads it: %s", s.key.c_str(), l.info.why.c_str());
    }
    // A line no grammar reads stays in the database but gets no record, so it never reaches a
    // shared database.
    lines_[s.key] = l;
  }
  records_.clear();
  for (auto& l : lines_) {
    make_record(&l.second);
    // Each record is indexed before the next is made, because make_record finds free keys by
    // looking in records_.
    if (!l.second.record.key.empty()) records_[l.second.record.key] = l.first;
  }
  for (const clis_nvdb_attribute_s& a : attributes) attributes_[a.mode] = a;
  stores_.insert(stores.begin(), stores.end());

  // Every shared database in step with the lines; a component that is not in the store's list yet (its
  // lines predate it) is added.
  std::map<std::string, std::vector<clis_record_s>> records;
  // Creates an empty entry for each known component, so one whose lines are all gone is
  // synchronized too and loses its stale records.
  for (const std::string& s : stores_) records[s];
  for (const auto& l : lines_) {
    if (!l.second.record.key.empty()) records[l.second.info.owner].push_back(l.second.record);
  }
  clis_nvdb_change_s listed;
  for (const auto& r : records) {
    if (stores_.insert(r.first).second) listed.stores.push_back(r.first);
    int rc = clis_store_sync(r.first, r.second);
    if (rc != 0) {
      cli_trace("dxc: the shared database of %s cannot be brought in step: %s", r.first.c_str(), sdb_strerror(rc));
    }
  }
  if (!listed.stores.empty()) store(listed, "the list of shared databases");
  return true;
}

void clis_config_c::component_registered(const std::string& component) {
  std::lock_guard<std::mutex> g(lock_);
  if (stores_.count(component)) return;
  clis_nvdb_change_s change;
  change.stores.push_back(component);
  // Stored before stores_ learns of it: after a refusal the component is still unknown here, and
  // its next registration tries again.
  if (!store(change, "a new shared database")) return;
  stores_.insert(component);
  // An empty list is right: a component with records was put into stores_ by open() or
  // commit_lines(), so one not found there has none.
  int rc = clis_store_sync(component, std::vector<clis_record_s>());
  if (rc != 0 && rc != SDB_ERR_NOT_OPEN) {
    cli_trace("dxc: the shared database of %s cannot be marked populated: %s", component.c_str(), sdb_strerror(rc));
  }
}

// Changes only the persistent store; remembered() is not affected. A refusal is traced and not
// reported to the caller.
void clis_config_c::remember(const clis_nvdb_component_s& c) {
  std::lock_guard<std::mutex> g(lock_);
  clis_nvdb_change_s change;
  change.components.push_back(c);
  store(change, "a registered component");
}

void clis_config_c::forget(const std::string& name, const std::string& tag) {
  std::lock_guard<std::mutex> g(lock_);
  clis_nvdb_change_s change;
  change.forget.emplace_back();
  change.forget.back().name = name;
  change.forget.back().tag = tag;
  store(change, "a component that withdrew");
}

std::vector<clis_nvdb_component_s> clis_config_c::remembered() {
  std::lock_guard<std::mutex> g(lock_);
  // The components as loaded by open(); later calls of remember() and forget() do not show here.
  return remembered_;
}

void clis_config_c::remember(const clis_nvdb_notifiee_s& n) {
  std::lock_guard<std::mutex> g(lock_);
  clis_nvdb_change_s change;
  change.notifiees.push_back(n);
  store(change, "a mode notifiee");
}

void clis_config_c::forget(const clis_nvdb_notifiee_s& n) {
  std::lock_guard<std::mutex> g(lock_);
  clis_nvdb_change_s change;
  change.forget_notifiees.push_back(n);
  store(change, "a mode notifiee that withdrew");
}

std::vector<clis_nvdb_notifiee_s> clis_config_c::remembered_notifiees() {
  std::lock_guard<std::mutex> g(lock_);
  return remembered_notifiees_;
}

// Adds a line or updates its comment and crypt value. A null comment or crypt leaves the stored
// value alone. An existing line keeps its sequence number, its parsed form and its record.
int clis_config_c::add(const char* fq, const char* comment, const int* crypt) {
  std::vector<std::string> elements = clis_fq_elements(fq);
  if (elements.empty()) return CLI_ERR_INVALID_ARG;
  std::string key = clis_line_key(elements);
  std::lock_guard<std::mutex> g(lock_);
  line_s line;
  auto it = lines_.find(key);
  bool fresh = it == lines_.end();
  if (!fresh) {
    line = it->second;
  } else {
    line.stored.key = key;
    line.stored.seq = next_seq_;
    read(key, &line.info);
  }
  if (comment) line.stored.comment = comment;
  if (crypt) line.stored.crypt = *crypt;
  // Nothing would change, so neither the store nor the shared database is written.
  if (!fresh && line.stored.comment == it->second.stored.comment && line.stored.crypt == it->second.stored.crypt) {
    return 0;
  }
  clis_nvdb_change_s change;
  change.put.push_back(line.stored);
  // A component's first line and its entry in the list of shared databases go into the same
  // change.
  if (line.info.parsed && !stores_.count(line.info.owner)) change.stores.push_back(line.info.owner);
  if (!store(change, "a line")) return CLI_ERR_GENERAL;
  if (fresh) {
    // The number is used up only once the line is stored; a refused line leaves it for the next
    // one.
    ++next_seq_;
    make_record(&line);
    if (!line.info.parsed) {
      cli_trace("dxc: line '%s' is kept, but no grammar reads it: %s", key.c_str(), line.info.why.c_str());
    }
  }
  commit_lines(std::vector<line_s>{line});
  return 0;
}

// Removes each key's line together with the lines below it, whoever owns them. The caller must
// hold lock_, which is not taken again here. If the store refuses, the lines stay.
int clis_config_c::remove_keys(const std::vector<std::string>& keys, size_t* removed, const char* what) {
  std::vector<line_s> gone;
  std::set<std::string> seen;
  for (const std::string& k : keys) {
    // Lines are sorted by key, so a line and those below it are neighbours and the scan can stop
    // at the first key outside.
    for (auto it = lines_.lower_bound(k); it != lines_.end() && clis_key_within(it->first, k); ++it) {
      // Keys may overlap: given a line and one below it, the lower line is met twice but collected
      // and counted once.
      if (seen.insert(it->first).second) gone.push_back(it->second);
    }
  }
  if (removed) *removed = gone.size();
  if (gone.empty()) return 0;
  clis_nvdb_change_s change;
  for (const line_s& l : gone) change.erase.push_back(l.stored.key);
  if (!store(change, what)) return CLI_ERR_GENERAL;
  for (const line_s& l : gone) lines_.erase(l.stored.key);
  erase_records(gone);
  return 0;
}

int clis_config_c::remove(const char* fq, size_t* removed) {
  std::vector<std::string> elements = clis_fq_elements(fq);
  if (elements.empty()) return CLI_ERR_INVALID_ARG;
  std::lock_guard<std::mutex> g(lock_);
  return remove_keys(std::vector<std::string>{clis_line_key(elements)}, removed, "the removal of a line");
}

// Replaces the last element of a line and moves the lines below it along. The new text must be
// exactly one element. A line that is not there, or whose key would stay the same, gives 0 with
// nothing done.
int clis_config_c::rewrite(const char* fq, const char* text) {
  std::vector<std::string> elements = clis_fq_elements(fq);
  std::vector<std::string> replacement = clis_fq_elements(text);
  if (elements.empty() || replacement.size() != 1) return CLI_ERR_INVALID_ARG;
  std::string key = clis_line_key(elements);
  elements.back() = replacement[0];
  std::string to = clis_line_key(elements);
  std::lock_guard<std::mutex> g(lock_);
  if (!lines_.count(key) || key == to) return 0;
  std::vector<line_s> moved, gone;
  clis_nvdb_change_s change;
  for (auto it = lines_.lower_bound(key); it != lines_.end() && clis_key_within(it->first, key); ++it) {
    gone.push_back(it->second);
    line_s l = it->second;
    // Only the front of the key changes. If key is "vlan 10" and to is "vlan 200", the first 7
    // characters are exchanged and the rest, marker and lower elements, is kept. Sequence number,
    // comment and crypt value come along with the copy.
    l.stored.key = to + it->first.substr(key.size());
    change.erase.push_back(it->first);
    change.put.push_back(l.stored);
    moved.push_back(l);
  }
  for (line_s& l : moved) {
    // Read afresh, since under the new text the line may belong to another command or component,
    // or be readable by no grammar.
    read(l.stored.key, &l.info);
    if (l.info.parsed && !stores_.count(l.info.owner)) change.stores.push_back(l.info.owner);
  }
  if (!store(change, "a rewritten line")) return CLI_ERR_GENERAL;
  for (const line_s& l : gone) lines_.erase(l.stored.key);
  erase_records(gone);
  // Made only after the old records are out of the index; otherwise their keys would look taken
  // and push the moved lines to higher file indexes.
  for (line_s& l : moved) make_record(&l);
  commit_lines(moved);
  return 0;
}

// A null key means no condition, and each line passes. With a key, a line that was not parsed has
// no arguments to compare and fails. A null value is compared as empty text.
bool clis_config_c::key_value_matches(const line_s& line, const char* key, const char* value) const {
  if (key == nullptr) return true;
  if (!line.info.parsed) return false;
  tlv_ptrs_c args;
  if (args.deserialize(line.info.args.data(), static_cast<int>(line.info.args.size())) < 0) return false;
  fixed_string_c text;
  return args.to_string(key, text) && strcmp(text.c_str(), value ? value : "") == 0;
}

bool clis_config_c::mode_matches(const std::string& line_mode, const std::string& wanted) const {
  if (line_mode.empty() || wanted.empty()) return false;
  if (line_mode == wanted) return true;
  size_t slash = line_mode.rfind('/');
  // A wanted mode without a slash is compared with the last part only: line mode "a/b" matches "b"
  // and "a/b", but not "a" or "c/b". Without a slash in the line mode, rfind gives npos and adding
  // 1 wraps to 0, so the whole is compared.
  return wanted.find('/') == std::string::npos && line_mode.compare(slash + 1, std::string::npos, wanted) == 0;
}

int clis_config_c::remove_named(const std::string& parent, const std::string& name, const char* key, const char* value,
                                size_t* removed) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> keys;
  for (auto it = lines_.lower_bound(parent); it != lines_.end() && clis_key_within(it->first, parent); ++it) {
    const line_s& l = it->second;
    // Only lines directly under the parent are tested by name; deeper ones go only if a line above
    // them is chosen.
    if (clis_key_parent(it->first) != parent || it->first == parent) continue;
    // Matching the text as well finds lines that no grammar reads, which have no command name.
    bool named = (l.info.command && l.info.command->name == name) || starts_with_words(last_element(it->first), name);
    // Keys are collected first and removed later, because removing now would invalidate the
    // iterator.
    if (named && key_value_matches(l, key, value)) keys.push_back(it->first);
  }
  return remove_keys(keys, removed, "the removal of lines by name");
}

int clis_config_c::remove_in_mode(const std::string& mode, const char* key, const char* value, size_t* removed) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> keys;
  for (const auto& l : lines_) {
    if (mode_matches(l.second.info.mode, mode) && key_value_matches(l.second, key, value)) keys.push_back(l.first);
  }
  return remove_keys(keys, removed, "the removal of a mode's lines");
}

int clis_config_c::remove_owned(const std::string& owner, const std::string& name, size_t* removed) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> keys;
  for (const auto& l : lines_) {
    const clis_line_info_s& info = l.second.info;
    // An empty name selects all the owner's lines. Unparsed lines are never selected, and the
    // parsed test also comes before the use of info.command.
    if (info.parsed && info.owner == owner && (name.empty() || info.command->name == name)) keys.push_back(l.first);
  }
  return remove_keys(keys, removed, "the removal of a component's lines");
}

int clis_config_c::set_inherit(const std::string& mode, int inherit, int propagate) {
  std::lock_guard<std::mutex> g(lock_);
  clis_nvdb_attribute_s a;
  a.mode = mode;
  a.inherit = inherit;
  a.propagate = propagate;
  clis_nvdb_change_s change;
  change.attributes.push_back(a);
  // Memory follows the store, so inherit() never reports a value that was refused.
  if (!store(change, "an inheritance attribute")) return CLI_ERR_GENERAL;
  attributes_[mode] = a;
  return 0;
}

bool clis_config_c::inherit(const std::string& mode, int* inherit, int* propagate) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = attributes_.find(mode);
  // The outputs are left untouched when the mode has no attribute.
  if (it == attributes_.end()) return false;
  *inherit = it->second.inherit;
  *propagate = it->second.propagate;
  return true;
}

bool clis_config_c::exists_line(const char* fq) {
  std::vector<std::string> elements = clis_fq_elements(fq);
  if (elements.empty()) return false;
  std::lock_guard<std::mutex> g(lock_);
  return lines_.count(clis_line_key(elements)) != 0;
}

bool clis_config_c::exists_command(const char* fq, const std::string& base, const std::string& mode) {
  std::vector<std::string> wanted = clis_fq_elements(fq);
  if (wanted.empty()) return false;
  std::vector<std::string> prefix = clis_key_elements(base);
  // A command given with its mode already in front is not put under the mode again.
  if (!std::equal(prefix.begin(), prefix.end(), wanted.begin(), wanted.end()) || wanted.size() <= prefix.size()) {
    wanted.insert(wanted.begin(), prefix.begin(), prefix.end());
  }
  std::string command = wanted.back();
  wanted.pop_back();
  std::string parent = clis_line_key(wanted);
  std::lock_guard<std::mutex> g(lock_);
  // Scans all lines under the parent, so a command is also found when it has no line of its own
  // but lines exist below it.
  for (auto it = lines_.lower_bound(parent); it != lines_.end() && clis_key_within(it->first, parent); ++it) {
    if (it->first == parent) continue;
    // The element of the line in the wanted mode: the line itself, or the mode of a line below it.
    std::string rest = parent.empty() ? it->first : it->first.substr(parent.size() + 1);
    // Cuts off deeper elements. With parent "a" and a line of elements "a", "b x", "c", this is "b
    // x", which command "b" matches.
    std::string element = rest.substr(0, rest.find(FQ_ELEMENT_MARKER));
    if (!starts_with_words(element, command)) continue;
    if (mode.empty() || mode_matches(it->second.info.mode, mode)) return true;
  }
  return false;
}

// Copies what callers need, so a view stays valid after lock_ is released. The caller holds the
// lock.
clis_line_view_s clis_config_c::view(const line_s& line) const {
  clis_line_view_s v;
  v.key = line.stored.key;
  v.owner = line.info.owner;
  v.command = line.info.command ? line.info.command->name : "";
  v.mode = line.info.mode;
  v.args = line.info.args;
  return v;
}

// Every filter that is set must hold, so asking for an interface and for lines outside interfaces
// at once yields nothing.
std::vector<clis_replay_line_s> clis_config_c::replay_lines(const std::string& owner,
                                                            const clis_replay_filter_s& filter) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<const line_s*> chosen;
  for (const auto& entry : lines_) {
    const line_s& l = entry.second;
    const clis_line_info_s& info = l.info;
    // Lines without a record are left out. As only parsed lines get one, the command can be used
    // below without a test.
    if (l.record.key.empty() || info.owner != owner) continue;
    bool in_interface = info.place == CLIS_PLACE_INTERFACE;
    if (filter.outside_interfaces && in_interface) continue;
    // Interface names are compared without regard to case; VRF and VLAN names must match exactly.
    if (!filter.interface.empty() && (!in_interface || !same_name(info.place_name, filter.interface))) continue;
    if (!filter.command.empty() && info.command->name != filter.command) continue;
    if (!filter.vrf.empty() && (info.place != CLIS_PLACE_VRF || info.place_name != filter.vrf)) continue;
    if (!filter.vlan.empty()) {
      bool vlan = info.place == CLIS_PLACE_VLAN_CONFIG || info.place == CLIS_PLACE_BRIDGE_DOMAIN;
      // CLI_ALL_VLANS accepts any VLAN or bridge domain, but still no line outside them.
      if (!vlan || (filter.vlan != CLI_ALL_VLANS && info.place_name != filter.vlan)) continue;
    }
    chosen.push_back(&l);
  }
  // Sorted by record key, which can differ from the key order of lines_. The pointers stay valid
  // because lock_ is held until the copies are made.
  std::sort(chosen.begin(), chosen.end(),
            [](const line_s* a, const line_s* b) { return a->record.key < b->record.key; });
  std::vector<clis_replay_line_s> out;
  for (const line_s* l : chosen) out.push_back(clis_replay_line_s{l->stored.key, l->info.command->name, l->info.args});
  return out;
}

std::vector<clis_line_view_s> clis_config_c::lines_within(const std::string& key, bool below) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<clis_line_view_s> out;
  for (auto it = lines_.lower_bound(key); it != lines_.end() && clis_key_within(it->first, key); ++it) {
    if (!below && it->first != key) continue;
    out.push_back(view(it->second));
  }
  // A line's key begins the keys of the lines below it and sorts before them, so reversing puts
  // lower lines ahead of the line they belong to.
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<clis_line_view_s> clis_config_c::lines_of_command(const std::string& command) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<clis_line_view_s> out;
  for (const auto& l : lines_) {
    // Unparsed lines may have no command, so the pointer is tested first.
    if (l.second.info.command && l.second.info.command->name == command) out.push_back(view(l.second));
  }
  return out;
}

std::map<std::string, size_t> clis_config_c::line_counts() {
  std::lock_guard<std::mutex> g(lock_);
  std::map<std::string, size_t> out;
  // Lines no grammar reads are counted together under the empty name.
  for (const auto& l : lines_) ++out[l.second.info.parsed ? l.second.info.owner : std::string()];
  return out;
}
