// The CLI server's registry of components, keyed by full name ("name" or "name-tag").
#include "tools/clis/clis_registry.h"

// `processed` has no place in the stored form, so a component that comes back through
// clis_registered starts with it false.
clis_nvdb_component_s clis_stored(const clis_component_s& c) {
  clis_nvdb_component_s k;
  k.name = c.name;
  k.tag = c.tag;
  k.sap = c.sap;
  k.pid = c.pid;
  k.tag_data = c.tag_data;
  k.options = c.options;
  k.ready = c.ready ? 1 : 0;
  return k;
}

clis_component_s clis_registered(const clis_nvdb_component_s& k) {
  clis_component_s c;
  c.name = k.name;
  c.tag = k.tag;
  c.sap = k.sap;
  c.pid = k.pid;
  c.tag_data = k.tag_data;
  c.options = k.options;
  c.ready = k.ready != 0;
  return c;
}

// Name "x" with tag "1" gives "x-1", and an empty tag gives "x" with no dash. find() takes this
// full form, while the calls with a separate tag build it here.
std::string clis_registry_c::key(const std::string& name, const std::string& tag) {
  return tag.empty() ? name : name + "-" + tag;
}

// Replaces the whole entry, so `ready` and `processed` go back to what `c` holds when a component
// announces itself again.
void clis_registry_c::add(const clis_component_s& c) {
  std::lock_guard<std::mutex> g(lock_);
  components_[key(c.name, c.tag)] = c;
}

// A pid of 0 removes the entry whichever process holds it. Otherwise, if process 200 replaced the
// entry of process 100, a late removal for 100 returns false and changes nothing.
bool clis_registry_c::remove(const std::string& name, const std::string& tag, uint32_t pid) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = components_.find(key(name, tag));
  // A process that announced itself after this one keeps its entry.
  if (it == components_.end() || (pid != 0 && it->second.pid != pid)) return false;
  components_.erase(it);
  return true;
}

bool clis_registry_c::set_ready(const std::string& name, const std::string& tag) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = components_.find(key(name, tag));
  if (it == components_.end()) return false;
  it->second.ready = true;
  return true;
}

bool clis_registry_c::set_processed(const std::string& name, const std::string& tag) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = components_.find(key(name, tag));
  if (it == components_.end()) return false;
  it->second.processed = true;
  return true;
}

// Copies the entry while the lock is held, so the caller's copy does not follow later changes.
// `out` is untouched when the name is unknown.
bool clis_registry_c::find(const std::string& name, clis_component_s* out) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = components_.find(name);
  if (it == components_.end()) return false;
  *out = it->second;
  return true;
}

std::vector<clis_component_s> clis_registry_c::list() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<clis_component_s> out;
  for (const auto& c : components_) out.push_back(c.second);
  return out;
}

// Mode and component together identify an entry; the pid is not compared.
void clis_registry_c::add_notifiee(const clis_notifiee_s& n) {
  std::lock_guard<std::mutex> g(lock_);
  for (const clis_notifiee_s& have : notifiees_) {
    if (have.mode == n.mode && have.component == n.component) return;
  }
  notifiees_.push_back(n);
}

// Stops at the first match, which is enough because add_notifiee keeps each pair of mode and
// component at most once.
bool clis_registry_c::del_notifiee(const clis_notifiee_s& n) {
  std::lock_guard<std::mutex> g(lock_);
  for (auto it = notifiees_.begin(); it != notifiees_.end(); ++it) {
    if (it->mode == n.mode && it->component == n.component) {
      notifiees_.erase(it);
      return true;
    }
  }
  return false;
}

// An entry matches by exact text, for example "if" or "/exec/configure/if", and results keep the
// order of registration.
std::vector<clis_notifiee_s> clis_registry_c::notifiees(const std::string& name, const std::string& path) const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<clis_notifiee_s> out;
  for (const clis_notifiee_s& n : notifiees_) {
    if (n.mode == name || n.mode == path) out.push_back(n);
  }
  return out;
}

void clis_registry_c::save_debug(const clis_debug_line_s& d) {
  std::lock_guard<std::mutex> g(lock_);
  // "no debug ..." switches a saved debug off: nothing is kept of it.
  if (d.line.compare(0, 3, "no ") == 0) {
    // "no debug x" leaves "debug x", which must equal a saved line exactly; the component is not
    // compared.
    std::string positive = d.line.substr(3);
    for (auto it = debug_.begin(); it != debug_.end();) {
      // erase() returns the next valid iterator, so the loop must not advance again after a
      // removal.
      it = it->line == positive ? debug_.erase(it) : std::next(it);
    }
    return;
  }
  for (clis_debug_line_s& have : debug_) {
    if (have.line == d.line) {
      // Overwriting in place keeps the line's position in the list while its component and tty
      // become the latest ones.
      have = d;
      return;
    }
  }
  debug_.push_back(d);
}

std::vector<clis_debug_line_s> clis_registry_c::debug_lines(const std::string& component, bool filters) const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<clis_debug_line_s> out;
  for (const clis_debug_line_s& d : debug_) {
    // Compares the first 12 characters, the length of "debug-filter"; a shorter line cannot match
    // and counts as an ordinary debug line.
    bool filter = d.line.compare(0, 12, "debug-filter") == 0;
    if (d.component == component && filter == filters) out.push_back(d);
  }
  return out;
}

void clis_registry_c::set_interface_state(const std::string& name, int state) {
  std::lock_guard<std::mutex> g(lock_);
  interfaces_[name] = state;
}

// Returns a copy, so the caller can walk it without holding the lock.
std::map<std::string, int> clis_registry_c::interface_states() const {
  std::lock_guard<std::mutex> g(lock_);
  return interfaces_;
}
