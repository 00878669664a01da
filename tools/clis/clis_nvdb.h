// The CLI server's own store of the configuration (nvdb): the lines, in the server's spelling (clis_line.h),
// with what the server keeps with each, the modes' inheritance attributes, and the components whose shared
// databases the server writes. It is a SQLite database file in the state directory; every change is one
// transaction, committed before the change is answered or acknowledged, so that a server killed at any moment
// keeps every change it acknowledged and none in part. A build without SQLite has no such store: the server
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

// One change, written as one transaction.
struct clis_nvdb_change_s {
  std::vector<clis_nvdb_line_s> put;   // written, replacing lines of the same key
  std::vector<std::string> erase;      // keys of lines removed
  std::vector<clis_nvdb_attribute_s> attributes;  // written, replacing those of the same mode
  std::vector<std::string> stores;     // components whose shared databases the server writes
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
  bool load(std::vector<clis_nvdb_line_s>* lines, std::vector<clis_nvdb_attribute_s>* attributes,
            std::vector<std::string>* stores, std::string* error);

  // Writes `change` in one transaction: all of it, or (false, with `error`) nothing.
  bool apply(const clis_nvdb_change_s& change, std::string* error);

 private:
  struct impl_s;
  std::unique_ptr<impl_s> impl_;
};

#endif
