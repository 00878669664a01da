// The shared database's parts that need no SQLite: statuses, the state directory and URI-to-file mapping.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_internal.h"

namespace sdb_internal {

// Maps a store's URI to one flat file name and that name to a path in the state directory, which
// is looked up on each call. Bytes outside the plain set become % and two hex digits, so "a/b"
// gives "a%2Fb"; % is escaped too, so different URIs never share a name. Building a path does not
// touch the disk: creating and checking the directory is the separate step behind
// sdb_state_dir_ready.
bool store_name(const char* uri, std::string* name) {
  if (uri == nullptr || *uri == '\0') return false;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a signed byte above 0x7F would be negative and make c >> 4 a negative index
  // into kHex.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(uri); *p != '\0'; ++p) {
    unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out += (char)c;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    // The limit counts escaped bytes: 81 slashes give 243 and pass, 82 fail.
    if (out.size() > kNameMax) return false;
  }
  name->swap(out);
  return true;
}

bool store_file(const char* uri, std::string* path) {
  std::string name;
  if (!store_name(uri, &name)) return false;
  *path = std::string(sdb_state_dir()) + "/" + name + ".sdb";
  return true;
}

int ensure_state_dir() {
  const char* dir = sdb_state_dir();
  // EEXIST also covers a plain file of that name, hence the stat below. A missing parent directory
  // fails here.
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return SDB_ERR_STATE_DIR;
  struct stat st;
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return SDB_ERR_STATE_DIR;
  // A directory that someone else owns or may write to could hand us files of theirs.
  if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return SDB_ERR_STATE_DIR;
  return 0;
}

}  // namespace sdb_internal

extern "C" {

const char* sdb_strerror(int status) {
  switch (status) {
    case SDB_OK:
      return "success";
    case SDB_ERR_INVALID:
      return "invalid argument";
    case SDB_ERR_NOT_OPEN:
      return "store not open";
    case SDB_END_OF_RECORDS:
      return "no more records";
    case SDB_ERR_NOT_FOUND:
      return "no such record";
    case SDB_ERR_BAD_URI:
      return "URI names no store";
    case SDB_ERR_STATE_DIR:
      return "state directory unusable";
    case SDB_ERR_DATABASE:
      return "database failure";
    case SDB_ERR_READ_ONLY:
      return "store opened for reading only";
    case SDB_ERR_TOO_SMALL:
      return "buffer too small for the record";
    case SDB_ERR_TOO_BIG:
      return "key or data too long";
    case SDB_ERR_BUSY:
      return "store in use";
    case SDB_ERR_NO_MEMORY:
      return "out of memory";
    default:
      return "unknown SDB status";
  }
}

const char* sdb_state_dir(void) {
  const char* set = getenv("CLI_STATE_DIR");
  if (set != nullptr && *set != '\0') return set;
  // Static, so the returned pointer stays valid after the call; the user id is read just once.
  static const std::string fallback = "/tmp/cli-state-" + std::to_string((unsigned)geteuid());
  return fallback.c_str();
}

int sdb_state_dir_ready(void) { return sdb_internal::ensure_state_dir(); }

int sdb_store_path(const char* uri, char* buf, size_t size) {
  std::string path;
  if (!sdb_internal::store_file(uri, &path)) return SDB_ERR_BAD_URI;
  // Equality fails too, as the terminating null needs a byte: 20 characters take a size of 21.
  if (buf == nullptr || path.size() >= size) return SDB_ERR_TOO_SMALL;
  memcpy(buf, path.c_str(), path.size() + 1);
  return 0;
}

}  // extern "C"
