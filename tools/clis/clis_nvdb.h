// The CLI server's own store of the configuration (nvdb): the lines, in the server's spelling (clis_line.h),
// with what the server keeps with each, the modes' inheritance attributes, the components whose shared
// databases the server writes, and the components registered with the server and the modes whose exit they
// want to hear of (so that a server that starts again knows the components that still run). It is a SQLite
// database file in the state directory; every change is one transaction, committed before the change is
// answered or acknowledged, so that a server killed at any moment keeps every change it acknowledged and none
// in part. A build without SQLite has no such store: the server
// then keeps its configuration in memory only (open() says so).
//
// Only bound parameters reach SQL.
#ifndef TOOLS_CLIS_CLIS_NVDB_H
#define TOOLS_CLIS_CLIS_NVDB_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

// The store's file in the state directory.
#define CLIS_NVDB_FILE "clis.nvdb"

struct clis_nvdb_line_s {
  std::string key;      // the line (clis_line_key)
  int64_t seq = 0;      // order in which lines were first recorded
  std::string comment;  // kept with the line ("" for none)
  int crypt = 0;        // the marker of "_CLI_COMMAND_CRYPT_FIELD" (0 for none)
};

struct clis_nvdb_attribute_s {
  std::string mode;  // the mode's line key
  int inherit = 0;
  int propagate = 0;
};

// A registered component, as its tag data announced it.
struct clis_nvdb_component_s {
  std::string name;
  std::string tag;
  int32_t sap = 0;
  uint32_t pid = 0;
  int tag_data = 0;
  uint32_t options = 0;
  int ready = 0;
};

// A component's registration for the exit of a mode.
struct clis_nvdb_notifiee_s {
  std::string mode;
  std::string component;
  uint32_t pid = 0;
};

// One change, written as one transaction.
struct clis_nvdb_change_s {
  std::vector<clis_nvdb_line_s> put;   // written, replacing lines of the same key
  std::vector<std::string> erase;      // keys of lines removed
  std::vector<clis_nvdb_attribute_s> attributes;  // written, replacing those of the same mode
  std::vector<std::string> stores;     // components whose shared databases the server writes
  std::vector<clis_nvdb_component_s> components;  // registered, replacing those of the same name and tag
  std::vector<clis_nvdb_component_s> forget;      // no longer registered (by name and tag)
  std::vector<clis_nvdb_notifiee_s> notifiees;     // registered for the exit of a mode
  std::vector<clis_nvdb_notifiee_s> forget_notifiees;
};

// Everything the store holds.
struct clis_nvdb_contents_s {
  std::vector<clis_nvdb_line_s> lines;
  std::vector<clis_nvdb_attribute_s> attributes;
  std::vector<std::string> stores;
  std::vector<clis_nvdb_component_s> components;
  std::vector<clis_nvdb_notifiee_s> notifiees;
};

class clis_nvdb_c {
 public:
  clis_nvdb_c();
  ~clis_nvdb_c();
  clis_nvdb_c(const clis_nvdb_c&) = delete;
  clis_nvdb_c& operator=(const clis_nvdb_c&) = delete;

  // Opens (making it when missing) the store `path`. False with what is wrong in `error`: the file cannot
  // be opened or is not a store of ours, or this build has no SQLite.
  bool open(const std::string& path, std::string* error);
  bool is_open() const;
  void close();

  // Everything the store holds. False with `error` when it cannot be read.
  bool load(clis_nvdb_contents_s* out, std::string* error);

  // Writes `change` in one transaction: all of it, or (false, with `error`) nothing.
  bool apply(const clis_nvdb_change_s& change, std::string* error);

 private:
  struct impl_s;
  std::unique_ptr<impl_s> impl_;
};

#endif
