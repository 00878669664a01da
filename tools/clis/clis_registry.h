// The CLI server's registry of components: what each announced with its tag data (its command SAP, process,
// options), whether it said it is ready and that it processed its configuration, and what components told the
// server besides: the modes on whose exit they want to hear (mode notifiees), the debug command lines saved
// for them, and the states of interfaces. Written by the server's request handlers on the CLI and serial
// threads, read by the shell thread: every call takes the registry's lock.
#ifndef TOOLS_CLIS_CLIS_REGISTRY_H
#define TOOLS_CLIS_CLIS_REGISTRY_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/quix/quix.h"
#include "tools/clis/clis_nvdb.h"

struct clis_component_s {
  std::string name;  // as in cli_init
  std::string tag;   // empty: none
  quix_sap_t sap = 0;  // command SAP
  uint32_t pid = 0;
  int tag_data = 0;
  uint32_t options = 0;
  bool ready = false;
  bool processed = false;  // it told the server that it processed its configuration
};

// A mode's notifiee: the component (full name) to which "_exit_<mode>_cmd" goes when a session leaves the mode.
struct clis_notifiee_s {
  std::string mode;       // as the component named it: a mode name ("if") or path ("/exec/configure/if")
  std::string component;  // "name" or "name-tag"
  uint32_t pid = 0;
};

// A debug command line saved for a component.
struct clis_debug_line_s {
  std::string component;  // the component whose command it is ("" when no grammar reads it)
  std::string line;
  std::string tty;
};

// A registration as the server's store keeps it, and back.
clis_nvdb_component_s clis_stored(const clis_component_s& c);
clis_component_s clis_registered(const clis_nvdb_component_s& k);

class clis_registry_c {
 public:
  // Records (or replaces) the component `name` with `tag`.
  void add(const clis_component_s& c);
  // Forgets it; false when it was not there (or another process holds the name now).
  bool remove(const std::string& name, const std::string& tag, uint32_t pid);
  // Marks it ready; false when it is not registered.
  bool set_ready(const std::string& name, const std::string& tag);
  // Marks that it processed its configuration; false when it is not registered.
  bool set_processed(const std::string& name, const std::string& tag);
  // The component `name` ("name" or "name-tag"); false when unknown.
  bool find(const std::string& name, clis_component_s* out) const;
  // Every component, by full name.
  std::vector<clis_component_s> list() const;

  // Mode notifiees. Adding one that is there does nothing; removing one that is not returns false.
  void add_notifiee(const clis_notifiee_s& n);
  bool del_notifiee(const clis_notifiee_s& n);
  // Those of the mode `name` whose path is `path` (a notifiee may name the mode either way).
  std::vector<clis_notifiee_s> notifiees(const std::string& name, const std::string& path) const;

  // Saved debug lines: a line saved again replaces the earlier one of the same text; a "no ..." line removes
  // the line it negates.
  void save_debug(const clis_debug_line_s& d);
  // Those of `component`; `filters` picks the "debug-filter" lines (true) or the others (false).
  std::vector<clis_debug_line_s> debug_lines(const std::string& component, bool filters) const;

  // Interface states as components reported them.
  void set_interface_state(const std::string& name, int state);
  std::map<std::string, int> interface_states() const;

 private:
  static std::string key(const std::string& name, const std::string& tag);

  mutable std::mutex lock_;
  std::map<std::string, clis_component_s> components_;
  std::vector<clis_notifiee_s> notifiees_;
  std::vector<clis_debug_line_s> debug_;
  std::map<std::string, int> interfaces_;
};

#endif
