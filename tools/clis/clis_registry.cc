// The CLI server's registry of components, keyed by full name ("name" or "name-tag").
#include "tools/clis/clis_registry.h"

std::string clis_registry_c::key(const std::string& name, const std::string& tag) {
  return tag.empty() ? name : name + "-" + tag;
}

void clis_registry_c::add(const clis_component_s& c) {
  std::lock_guard<std::mutex> g(lock_);
  components_[key(c.name, c.tag)] = c;
}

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
