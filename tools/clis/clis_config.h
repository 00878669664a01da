// The CLI server's configuration database: every configuration line of the device, kept in memory for the
// queries and in the server's store (clis_nvdb.h) for restarts, and mirrored into each component's shared
// database (clis_records.h) for the component's own replay.
//
// Lines are keyed as clis_line.h spells them. Each line belongs to the component whose grammar owns its
// command; a line the grammar cannot read (no grammar of its component is loaded) is still kept and shown, but
// has no record, so no replay brings it back. Removing a line removes the lines below it too: they lie in the
// mode it opens.
//
// A change is written to the store first, in one transaction; only when that succeeded is it made in memory
// and in the shared databases, and answered. A change that cannot be stored is refused whole (-500, traced).
// At start every shared database the server writes is brought in step with the lines (marked not ready while
// that runs), and a component that registers without one gets an empty one marked ready, so that its replay
// never waits for a server that has nothing for it.
//
// Threads: every call takes the database's lock; a call that reads the grammar takes the grammar's lock after
// it (never the other way round).
#ifndef TOOLS_CLIS_CLIS_CONFIG_H
#define TOOLS_CLIS_CLIS_CONFIG_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/clis/clis_line.h"
#include "tools/clis/clis_nvdb.h"
#include "tools/clis/clis_records.h"
#include "tools/common/cli_grammar.h"
#include "tools/common/cli_parser.h"

// What a replay of the server route sends: one stored line of a component.
struct clis_replay_line_s {
  std::string key;      // the line
  std::string command;  // its callback
  std::string args;     // the byte form of its argument list
};

// Which lines of a component a replay wants.
struct clis_replay_filter_s {
  bool outside_interfaces = false;  // only lines outside interface modes
  std::string interface;            // only the lines of this interface ("" for any)
  std::string command;              // only the lines of this callback ("" for any)
  std::string vrf;                  // only the lines of this VRF ("" for any place)
  std::string vlan;                 // only the lines of this VLAN's configuration or bridge domain ("" for
                                    // any place; "_all_vlans" for those of every VLAN)
};

// How the running configuration is written.
struct clis_running_options_s {
  bool fq = false;          // one fully-qualified command per line, not indented text
  bool suppressed = false;  // lines stored with a crypt marker (secrets) left out
  std::string within;       // only the lines of this mode (a line key; "" for all)
};

// A stored line of a component and what its command says, for the overlap check and the negations.
struct clis_line_view_s {
  std::string key;
  std::string owner;
  std::string command;
  std::string mode;
  std::string args;
};

class clis_config_c {
 public:
  // Reads lines against `grammar`, whose dynamic parts `grammar_lock` guards.
  clis_config_c(const grammar_c& grammar, std::mutex& grammar_lock);
  clis_config_c(const clis_config_c&) = delete;
  clis_config_c& operator=(const clis_config_c&) = delete;

  // Opens the store `path` and loads it, then brings every shared database in step. False with `error` when
  // the store cannot be opened or read: the database then works in memory only (persistent() false).
  bool open(const std::string& path, std::string* error);
  bool persistent() const { return nvdb_.is_open(); }

  // A component registered: it gets a shared database marked ready when it has none yet.
  void component_registered(const std::string& component);

  // The registered components kept in the store, so that a server that starts again knows those that still
  // run: written when a component registers or becomes ready, forgotten when it withdraws; those the store
  // held when it was opened.
  void remember(const clis_nvdb_component_s& c);
  void forget(const std::string& name, const std::string& tag);
  std::vector<clis_nvdb_component_s> remembered();
  // The same for the components' registrations for the exit of modes.
  void remember(const clis_nvdb_notifiee_s& n);
  void forget(const clis_nvdb_notifiee_s& n);
  std::vector<clis_nvdb_notifiee_s> remembered_notifiees();

  // ---- changes: 0, -6 for a line that is no line (nothing below configuration mode), -500 when the store
  // cannot take the change (nothing changed) ----

  // Records the line `fq` (clis_fq_elements), or updates the one there: its comment when `comment` is given,
  // its crypt marker when `crypt` is.
  int add(const char* fq, const char* comment, const int* crypt);
  // Removes the line `fq` and the lines below it; `*removed` (when given) says how many were there.
  int remove(const char* fq, size_t* removed = nullptr);
  // The line `fq` is stored as `text` instead: its last element becomes `text`, the lines below move with it.
  // -6 also for an empty text; 0 with nothing done when there is no such line.
  int rewrite(const char* fq, const char* text);
  // Removes the lines directly in the mode `parent` (a line key; "" for configuration mode) whose command is
  // `name` (its callback, or the first words of the line), and with `key` only those whose argument `key`
  // reads `value` (as text); the lines below them go too.
  int remove_named(const std::string& parent, const std::string& name, const char* key, const char* value,
                   size_t* removed = nullptr);
  // Removes every line typed in the mode `mode` (its path "/exec/configure/if" or its name "if"), with `key` as
  // above; the lines below them go too.
  int remove_in_mode(const std::string& mode, const char* key, const char* value, size_t* removed = nullptr);
  // Removes every line of `owner` (with `name`, only those of that command).
  int remove_owned(const std::string& owner, const std::string& name, size_t* removed = nullptr);
  // Sets the inheritance attribute of the mode `mode` (a line key).
  int set_inherit(const std::string& mode, int inherit, int propagate);

  // ---- queries ----

  // Whether the line `fq` is stored.
  bool exists_line(const char* fq);
  // Whether a line whose command begins with the words of `fq` is stored in its mode: below `base` (a line key,
  // "" for configuration mode) and, when `mode` is given, typed in that mode (path or name).
  bool exists_command(const char* fq, const std::string& base, const std::string& mode);
  // The lines of `owner` that `filter` wants, in the order of their records (the order of the component's own
  // replay from its shared database).
  std::vector<clis_replay_line_s> replay_lines(const std::string& owner, const clis_replay_filter_s& filter);
  // The stored lines `key` and below it (`below`), or just that line; deepest first.
  std::vector<clis_line_view_s> lines_within(const std::string& key, bool below);
  // Every line whose command is `command` (callback name).
  std::vector<clis_line_view_s> lines_of_command(const std::string& command);
  // The running configuration (see clis_running_options_s); "" when nothing is configured.
  std::string running(const clis_running_options_s& options);
  // Number of lines of each component ("" for the lines no grammar reads).
  std::map<std::string, size_t> line_counts();
  // The inheritance attribute of `mode`: false when none was set.
  bool inherit(const std::string& mode, int* inherit, int* propagate);

 private:
  struct line_s {
    clis_nvdb_line_s stored;
    clis_line_info_s info;
    clis_record_s record;  // key empty: no record
  };

  // Reads the line `key` against the grammar (under its lock).
  void read(const std::string& key, clis_line_info_s* info);
  // The record of `line`, with a file index that no other line of its component holds for the same key.
  void make_record(line_s* line);
  // Writes `change` to the store (when there is one); false with a trace.
  bool store(const clis_nvdb_change_s& change, const char* what);
  // Removes `keys` (the lines found, each with the lines below it). The lock is held.
  int remove_keys(const std::vector<std::string>& keys, size_t* removed, const char* what);
  // Puts `lines` in memory and their records in the shared databases (the store took them already); the
  // records of `old` (lines they replace) go first.
  void commit_lines(const std::vector<line_s>& lines);
  void erase_records(const std::vector<line_s>& lines);
  bool mode_matches(const std::string& line_mode, const std::string& wanted) const;
  bool key_value_matches(const line_s& line, const char* key, const char* value) const;
  clis_line_view_s view(const line_s& line) const;

  const grammar_c& grammar_;
  std::mutex& grammar_lock_;
  parser_c parser_;

  std::mutex lock_;
  clis_nvdb_c nvdb_;
  std::map<std::string, line_s> lines_;
  std::map<std::string, std::string> records_;  // record key -> the line that holds it
  std::map<std::string, clis_nvdb_attribute_s> attributes_;
  std::set<std::string> stores_;
  std::vector<clis_nvdb_component_s> remembered_;
  std::vector<clis_nvdb_notifiee_s> remembered_notifiees_;
  int64_t next_seq_ = 1;
};

#endif
