// The CLI server's registry of components: what each announced with its tag data (its command SAP, process,
// options) and whether it said it is ready. Written by the server's request handlers on the CLI thread, read
// by the shell thread: every call takes the registry's lock.
#ifndef TOOLS_CLIS_CLIS_REGISTRY_H
#define TOOLS_CLIS_CLIS_REGISTRY_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/quix/quix.h"

struct clis_component_s {
  std::string name;  // as in cli_init
  std::string tag;   // empty: none
  quix_sap_t sap = 0;  // command SAP
  uint32_t pid = 0;
  int tag_data = 0;
  uint32_t options = 0;
  bool ready = false;
};

class clis_registry_c {
 public:
  // Records (or replaces) the component `name` with `tag`.
  void add(const clis_component_s& c);
  // Forgets it; false when it was not there (or another process holds the name now).
  bool remove(const std::string& name, const std::string& tag, uint32_t pid);
  // Marks it ready; false when it is not registered.
  bool set_ready(const std::string& name, const std::string& tag);
  // The component `name` ("name" or "name-tag"); false when unknown.
  bool find(const std::string& name, clis_component_s* out) const;
  // Every component, by full name.
  std::vector<clis_component_s> list() const;

 private:
  static std::string key(const std::string& name, const std::string& tag);

  mutable std::mutex lock_;
  std::map<std::string, clis_component_s> components_;
};

#endif
