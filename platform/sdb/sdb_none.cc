// build-requires: !sqlite
// The shared database in a build without SQLite: no store can be opened, so every caller takes its path for a
// missing store (a component asks the CLI server instead of reading its records itself).
#include <stddef.h>

#include "platform/sdb/sdb.h"

extern "C" {

int sdb_open(const char* uri, int flags, int client_id, int reserved1, int reserved2) {
  (void)flags;
  (void)client_id;
  (void)reserved1;
  (void)reserved2;
  return uri == nullptr ? SDB_ERR_INVALID : SDB_ERR_NOT_OPEN;
}

int sdb_close(const char* uri) { return uri == nullptr ? SDB_ERR_INVALID : SDB_ERR_NOT_OPEN; }

int sdb_is_open(const char* uri) {
  (void)uri;
  return 0;
}

int sdb_iterator_init(sdb_iterator_s* it, const char* uri, const ruv_datum_* key, int start) {
  (void)key;
  (void)start;
  if (it == nullptr || uri == nullptr) return SDB_ERR_INVALID;
  it->magic = 0;
  it->state = 0;
  it->cursor = nullptr;
  return SDB_ERR_NOT_OPEN;
}

int sdb_getkey(sdb_iterator_s* it, ruv_datum_* key, ruv_datum_* data) {
  (void)it;
  (void)key;
  (void)data;
  return SDB_ERR_INVALID;
}

int sdb_getnext(sdb_iterator_s* it, ruv_datum_* key, ruv_datum_* data) {
  (void)it;
  (void)key;
  (void)data;
  return SDB_ERR_INVALID;
}

void sdb_iterator_done(sdb_iterator_s* it) { (void)it; }

int sdb_read(const char* uri, const ruv_datum_* key, void* buf, uint32_t size, uint32_t* length) {
  (void)key;
  (void)buf;
  (void)size;
  (void)length;
  return uri == nullptr ? SDB_ERR_INVALID : SDB_ERR_NOT_OPEN;
}

int sdb_write(const char* uri, const ruv_datum_* key, const ruv_datum_* data) {
  (void)key;
  (void)data;
  return uri == nullptr ? SDB_ERR_INVALID : SDB_ERR_NOT_OPEN;
}

int sdb_write_many(const char* uri, const sdb_record_s* records, size_t count) {
  (void)records;
  (void)count;
  return uri == nullptr ? SDB_ERR_INVALID : SDB_ERR_NOT_OPEN;
}

int sdb_delete(const char* uri, const ruv_datum_* key) {
  (void)key;
  return uri == nullptr ? SDB_ERR_INVALID : SDB_ERR_NOT_OPEN;
}

int sdb_delete_prefix(const char* uri, const ruv_datum_* prefix, uint32_t* deleted) {
  (void)prefix;
  (void)deleted;
  return uri == nullptr ? SDB_ERR_INVALID : SDB_ERR_NOT_OPEN;
}

}  // extern "C"
