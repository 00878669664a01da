// What the SQLite store and the fallback of builds without SQLite share: store file names and the state
// directory's checks.
#ifndef PLATFORM_SDB_SDB_INTERNAL_H
#define PLATFORM_SDB_SDB_INTERNAL_H

#include <string>

namespace sdb_internal {

// Longest file name a URI may map to, leaving room for the longest of the store's suffixes (".sdb-journal")
// within the 255 bytes of a file name.
const size_t kNameMax = 243;

// The file name of the store of `uri` (no suffix): every byte other than A-Z a-z 0-9 '-' '_' as %XX. False for
// a null or empty URI or a name longer than kNameMax.
bool store_name(const char* uri, std::string* name);

// The database file of the store of `uri` in the state directory. False as store_name.
bool store_file(const char* uri, std::string* path);

// Makes the state directory when it is missing (mode 0700) and checks that it is a directory owned by this
// user that nobody else can write to. 0, or SDB_ERR_STATE_DIR.
int ensure_state_dir();

}  // namespace sdb_internal

#endif
