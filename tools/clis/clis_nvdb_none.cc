// build-requires: !sqlite
// The CLI server's configuration store in a build without SQLite: there is none, and the server keeps its
// configuration in memory for its own life.
#include "tools/clis/clis_nvdb.h"

struct clis_nvdb_c::impl_s {};

clis_nvdb_c::clis_nvdb_c() {}
clis_nvdb_c::~clis_nvdb_c() {}

bool clis_nvdb_c::open(const std::string& path, std::string* error) {
  *error = path + ": this build has no SQLite, so the configuration is kept in memory only";
  return false;
}

bool clis_nvdb_c::is_open() const { return false; }
void clis_nvdb_c::close() {}

bool clis_nvdb_c::load(clis_nvdb_contents_s*, std::string* error) {
  *error = "no store in this build";
  return false;
}

bool clis_nvdb_c::apply(const clis_nvdb_change_s&, std::string* error) {
  *error = "no store in this build";
  return false;
}
