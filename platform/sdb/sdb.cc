// build-requires: sqlite
// The shared database over SQLite (see sdb.h).
//
// Each store open in this process has: a pool of reader connections, each leased to one iterator at a time (a
// SQLite connection has one read snapshot for all its statements, so two iterators on one connection could
// not each have a fresh one); a writer connection when the store was opened for writing; and the mapped
// change counter, which every committed write counts up after its commit. An iterator that starts a statement
// notes the counter first, so a counter that differs when the iterator is next read means that its snapshot
// may lack a committed write, and it reopens at its position; a counter that is the same means that the
// statement's place is still right, and a restart at the key just read costs a comparison.
//
// Invariants: a cursor holds a connection exactly while it has a statement started on it; `on_row` means the
// statement's last step gave a row; `pos_is_row` (the position is the key of that row) implies `on_row`.
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_internal.h"

namespace {

const uint32_t kIteratorMagic = 0x53444249u;  // "SDBI"
enum iterator_state : uint32_t { kNone = 0, kActive = 1, kEnded = 2 };

// Milliseconds a connection waits for another process's lock before it fails.
const int kBusyTimeoutMs = 10000;
// Milliseconds between two tries of a lock that SQLite does not wait for itself.
const int kLockRetryMs = 5;
// Reader connections a store keeps for reuse once their iterators have ended.
const size_t kIdleReadersMax = 4;
// Bytes of the change-counter file (one page; the counter is its first word).
const size_t kCounterFileSize = 4096;

const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS records(key BLOB PRIMARY KEY, data BLOB NOT NULL) WITHOUT ROWID";
const char kSelectFrom[] = "SELECT key, data FROM records WHERE key >= ?1 ORDER BY key";
const char kSelectAfter[] = "SELECT key, data FROM records WHERE key > ?1 ORDER BY key";
const char kSelectOne[] = "SELECT data FROM records WHERE key = ?1";
const char kUpsert[] = "INSERT OR REPLACE INTO records(key, data) VALUES(?1, ?2)";
const char kDeleteOne[] = "DELETE FROM records WHERE key = ?1";
const char kDeleteFrom[] = "DELETE FROM records WHERE key >= ?1";
const char kDeleteRange[] = "DELETE FROM records WHERE key >= ?1 AND key < ?2";

const unsigned char kNoBytes[1] = {0};

struct reader_conn {
  sqlite3* db = nullptr;
  sqlite3_stmt* from = nullptr;   // first record >= key
  sqlite3_stmt* after = nullptr;  // first record > key
  sqlite3_stmt* one = nullptr;    // the record of one key
};

struct writer_conn {
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* del = nullptr;
};

struct store {
  std::string uri;
  std::string path;
  int flags = 0;
  int client_id = 0;
  // Change counter, mapped from the shared file beside the database.
  uint32_t* counter = nullptr;
  // Guards `idle` and `writer`.
  std::mutex lock;
  std::vector<reader_conn*> idle;
  writer_conn* writer = nullptr;
  // Cursors, reads and writes that use this store (guarded by the registry's lock); it is not closed while
  // there are any.
  unsigned users = 0;
};

// The stores this process has open, by URI.
struct registry {
  std::mutex lock;
  std::map<std::string, store*> stores;
};

// Never destroyed: a thread may still read while the process exits.
registry& the_registry() {
  static registry* r = new registry;
  return *r;
}

}  // namespace

// The moving part of an iterator.
struct sdb_cursor_ {
  store* st = nullptr;
  reader_conn* conn = nullptr;
  sqlite3_stmt* stmt = nullptr;
  bool on_row = false;
  uint32_t version = 0;
  // Position: the key of the row the statement stands on (pos_is_row), else the bytes of `pos`; before the
  // first record while `before_first`.
  bool pos_is_row = false;
  bool before_first = false;
  std::vector<unsigned char> pos;
};

namespace {

uint32_t counter_now(const store* st) { return __atomic_load_n(st->counter, __ATOMIC_ACQUIRE); }
void counter_bump(store* st) { __atomic_add_fetch(st->counter, 1u, __ATOMIC_RELEASE); }

void close_db(sqlite3* db) {
  if (db != nullptr) sqlite3_close_v2(db);
}

sqlite3* open_db(const std::string& path, bool create) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (create) flags |= SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    close_db(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) {
  return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
}

void free_reader(reader_conn* c) {
  if (c == nullptr) return;
  sqlite3_finalize(c->from);
  sqlite3_finalize(c->after);
  sqlite3_finalize(c->one);
  close_db(c->db);
  delete c;
}

reader_conn* new_reader(const std::string& path) {
  reader_conn* c = new (std::nothrow) reader_conn;
  if (c == nullptr) return nullptr;
  c->db = open_db(path, false);
  if (c->db == nullptr || !exec(c->db, "PRAGMA query_only=1") || !prepare(c->db, kSelectFrom, &c->from) ||
      !prepare(c->db, kSelectAfter, &c->after) || !prepare(c->db, kSelectOne, &c->one)) {
    free_reader(c);
    return nullptr;
  }
  return c;
}

void free_writer(writer_conn* w) {
  if (w == nullptr) return;
  sqlite3_finalize(w->upsert);
  sqlite3_finalize(w->del);
  close_db(w->db);
  delete w;
}

writer_conn* new_writer(const std::string& path) {
  writer_conn* w = new (std::nothrow) writer_conn;
  if (w == nullptr) return nullptr;
  w->db = open_db(path, false);
  if (w->db == nullptr || !exec(w->db, "PRAGMA synchronous=NORMAL") || !prepare(w->db, kUpsert, &w->upsert) ||
      !prepare(w->db, kDeleteOne, &w->del)) {
    free_writer(w);
    return nullptr;
  }
  return w;
}

// Makes the database file and its table when missing, in WAL mode. 0 or SDB_ERR_DATABASE. Several processes may
// open a new store at the same moment (a component and the server, say). Switching the journal mode takes the
// file's exclusive lock without calling the busy handler, so a switch that finds the file locked by another
// opener is tried again, until the busy timeout has passed.
int create_store(const std::string& path) {
  sqlite3* db = open_db(path, true);
  if (db == nullptr) return SDB_ERR_DATABASE;
  bool ok = false;
  for (int waited = 0;; waited += kLockRetryMs) {
    ok = exec(db, "PRAGMA journal_mode=WAL");
    int code = sqlite3_errcode(db) & 0xff;
    if (ok || (code != SQLITE_BUSY && code != SQLITE_LOCKED) || waited >= kBusyTimeoutMs) break;
    usleep(kLockRetryMs * 1000);
  }
  ok = ok && exec(db, kCreateTable);
  close_db(db);
  return ok ? 0 : SDB_ERR_DATABASE;
}

uint32_t* map_counter(const std::string& path) {
  int fd = open((path + "-chg").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  void* at = MAP_FAILED;
  if (fstat(fd, &st) == 0 && ((size_t)st.st_size >= kCounterFileSize || ftruncate(fd, kCounterFileSize) == 0)) {
    at = mmap(nullptr, kCounterFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  return at == MAP_FAILED ? nullptr : static_cast<uint32_t*>(at);
}

void free_store(store* st) {
  for (reader_conn* c : st->idle) free_reader(c);
  free_writer(st->writer);
  if (st->counter != nullptr) munmap(st->counter, kCounterFileSize);
  delete st;
}

// Adds the writer connection to a store (store lock not needed: the registry's lock is held and the store is
// being opened). 0 or SDB_ERR_DATABASE.
int add_writer(store* st) {
  st->writer = new_writer(st->path);
  if (st->writer == nullptr) return SDB_ERR_DATABASE;
  // A writer that died between its commit and its count leaves readers unaware of that commit.
  counter_bump(st);
  return 0;
}

store* find_store(registry& r, const char* uri) {
  auto it = r.stores.find(uri);
  return it == r.stores.end() ? nullptr : it->second;
}

bool datum_ok(const ruv_datum_* d) { return d != nullptr && d->length >= 0 && (d->ptr != nullptr || d->length == 0); }
const void* datum_bytes(const ruv_datum_* d) { return d->length > 0 ? d->ptr : kNoBytes; }

// Leases a reader connection of the store: an idle one, or a new one. Null when none can be had.
reader_conn* lease_reader(store* st) {
  {
    std::lock_guard<std::mutex> hold(st->lock);
    if (!st->idle.empty()) {
      reader_conn* c = st->idle.back();
      st->idle.pop_back();
      return c;
    }
  }
  return new_reader(st->path);
}

void return_reader(store* st, reader_conn* c) {
  sqlite3_reset(c->from);
  sqlite3_reset(c->after);
  sqlite3_reset(c->one);
  {
    std::lock_guard<std::mutex> hold(st->lock);
    if (st->idle.size() < kIdleReadersMax) {
      try {
        st->idle.push_back(c);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  free_reader(c);
}

// Gives the cursor's connection back; the cursor keeps its position bytes only.
void cursor_release(sdb_cursor_* c) {
  if (c->conn != nullptr) return_reader(c->st, c->conn);
  c->conn = nullptr;
  c->stmt = nullptr;
  c->on_row = false;
  c->pos_is_row = false;
}

void cursor_free(sdb_cursor_* c) {
  cursor_release(c);
  registry& r = the_registry();
  {
    std::lock_guard<std::mutex> hold(r.lock);
    --c->st->users;
  }
  delete c;
}

void end_iterator(sdb_iterator_s* it, uint32_t state) {
  if (it->magic == kIteratorMagic && it->cursor != nullptr) cursor_free(it->cursor);
  it->magic = kIteratorMagic;
  it->cursor = nullptr;
  it->state = state;
}

// The key of the row the cursor stands on.
const unsigned char* row_key(const sdb_cursor_* c, int* length) {
  const void* p = sqlite3_column_blob(c->stmt, 0);
  *length = sqlite3_column_bytes(c->stmt, 0);
  return p != nullptr ? static_cast<const unsigned char*>(p) : kNoBytes;
}

// Restarts the cursor's statement: at the first record (before_first), or after / at its position. 0, or a
// status (the cursor then holds no connection).
int cursor_restart(sdb_cursor_* c, bool after) {
  try {
    if (c->pos_is_row) {
      int n;
      const unsigned char* key = row_key(c, &n);
      c->pos.assign(key, key + n);
    }
  } catch (const std::bad_alloc&) {
    cursor_release(c);
    return SDB_ERR_NO_MEMORY;
  }
  c->pos_is_row = false;
  c->on_row = false;
  if (c->conn == nullptr) {
    c->conn = lease_reader(c->st);
    if (c->conn == nullptr) return SDB_ERR_DATABASE;
  }
  // Ending both statements ends the connection's snapshot, so the next step begins a fresh one.
  sqlite3_reset(c->conn->from);
  sqlite3_reset(c->conn->after);
  c->version = counter_now(c->st);
  if (c->before_first) {
    c->stmt = c->conn->from;
    sqlite3_bind_zeroblob(c->stmt, 1, 0);
  } else {
    c->stmt = after ? c->conn->after : c->conn->from;
    sqlite3_bind_blob(c->stmt, 1, c->pos.empty() ? kNoBytes : c->pos.data(), (int)c->pos.size(), SQLITE_TRANSIENT);
  }
  return 0;
}

// Steps the cursor's statement and reads the row. 0, SDB_END_OF_RECORDS or SDB_ERR_DATABASE.
int cursor_step(sdb_iterator_s* it) {
  sdb_cursor_* c = it->cursor;
  int rc = sqlite3_step(c->stmt);
  if (rc == SQLITE_ROW) {
    c->on_row = true;
    c->pos_is_row = true;
    c->before_first = false;
    return 0;
  }
  end_iterator(it, rc == SQLITE_DONE ? kEnded : kNone);
  return rc == SQLITE_DONE ? SDB_END_OF_RECORDS : SDB_ERR_DATABASE;
}

void fill(const sdb_cursor_* c, ruv_datum_* key, ruv_datum_* data) {
  if (key != nullptr) {
    int n;
    key->ptr = const_cast<unsigned char*>(row_key(c, &n));
    key->length = n;
  }
  if (data != nullptr) {
    const void* p = sqlite3_column_blob(c->stmt, 1);
    data->length = sqlite3_column_bytes(c->stmt, 1);
    data->ptr = const_cast<void*>(p != nullptr ? p : static_cast<const void*>(kNoBytes));
  }
}

int read_record(sdb_iterator_s* it, ruv_datum_* key, ruv_datum_* data, bool after) {
  if (it == nullptr || it->magic != kIteratorMagic) return SDB_ERR_INVALID;
  if (it->state == kEnded) return SDB_END_OF_RECORDS;
  if (it->state != kActive || it->cursor == nullptr) return SDB_ERR_INVALID;
  sdb_cursor_* c = it->cursor;
  assert(!c->pos_is_row || c->on_row);
  bool current = c->pos_is_row && !c->before_first && counter_now(c->st) == c->version;
  if (current && !after) {
    fill(c, key, data);
    return 0;
  }
  if (!current) {
    int rc = cursor_restart(c, after);
    if (rc != 0) {
      end_iterator(it, kNone);
      return rc;
    }
  }
  int rc = cursor_step(it);
  if (rc == 0) fill(it->cursor, key, data);
  return rc;
}

// Runs one write statement on the writer connection and counts the change (store lock held). 0 or a status.
int run_write(store* st, sqlite3_stmt* stmt, int* changes) {
  int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (rc != SQLITE_DONE) return SDB_ERR_DATABASE;
  if (changes != nullptr) *changes = sqlite3_changes(st->writer->db);
  return 0;
}

int bind_upsert(sqlite3_stmt* stmt, const sdb_record_s& r) {
  if (!datum_ok(&r.key) || !datum_ok(&r.data)) return SDB_ERR_INVALID;
  if (r.key.length > SDB_KEY_MAX || r.data.length > SDB_DATA_MAX) return SDB_ERR_TOO_BIG;
  if (sqlite3_bind_blob(stmt, 1, datum_bytes(&r.key), r.key.length, SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_bind_blob(stmt, 2, datum_bytes(&r.data), r.data.length, SQLITE_STATIC) != SQLITE_OK) {
    return SDB_ERR_DATABASE;
  }
  return 0;
}

// The use of an open store by one read or write: the store stays open while it lasts.
class store_use {
 public:
  explicit store_use(const char* uri) {
    if (uri == nullptr) return;
    registry& r = the_registry();
    std::lock_guard<std::mutex> hold(r.lock);
    st_ = find_store(r, uri);
    if (st_ != nullptr) ++st_->users;
  }
  ~store_use() {
    if (st_ == nullptr) return;
    registry& r = the_registry();
    std::lock_guard<std::mutex> hold(r.lock);
    --st_->users;
  }
  store_use(const store_use&) = delete;
  store_use& operator=(const store_use&) = delete;

  store* get() const { return st_; }
  // 0 when the store is open for writing, else its status.
  int writable() const {
    if (st_ == nullptr) return SDB_ERR_NOT_OPEN;
    return st_->writer != nullptr ? 0 : SDB_ERR_READ_ONLY;
  }

 private:
  store* st_ = nullptr;
};

}  // namespace

extern "C" {

int sdb_open(const char* uri, int flags, int client_id, int reserved1, int reserved2) {
  (void)reserved1;
  (void)reserved2;
  if (uri == nullptr || (flags & ~(SDB_OPEN_READ | SDB_OPEN_WRITE)) != 0) return SDB_ERR_INVALID;
  if (flags == 0) flags = SDB_OPEN_READ;
  std::string path;
  if (!sdb_internal::store_file(uri, &path)) return SDB_ERR_BAD_URI;

  registry& r = the_registry();
  std::lock_guard<std::mutex> hold(r.lock);
  store* st = find_store(r, uri);
  if (st != nullptr) {
    if ((flags & SDB_OPEN_WRITE) != 0 && st->writer == nullptr) {
      std::lock_guard<std::mutex> hold_store(st->lock);
      int rc = add_writer(st);
      if (rc != 0) return rc;
    }
    st->flags |= flags;
    return 0;
  }
  int rc = sdb_internal::ensure_state_dir();
  if (rc != 0) return rc;
  rc = create_store(path);
  if (rc != 0) return rc;
  st = new (std::nothrow) store;
  if (st == nullptr) return SDB_ERR_NO_MEMORY;
  try {
    st->uri = uri;
    st->path = path;
  } catch (const std::bad_alloc&) {
    free_store(st);
    return SDB_ERR_NO_MEMORY;
  }
  st->flags = flags;
  st->client_id = client_id;
  st->counter = map_counter(path);
  if (st->counter == nullptr || ((flags & SDB_OPEN_WRITE) != 0 && add_writer(st) != 0)) {
    free_store(st);
    return SDB_ERR_DATABASE;
  }
  try {
    r.stores.emplace(st->uri, st);
  } catch (const std::bad_alloc&) {
    free_store(st);
    return SDB_ERR_NO_MEMORY;
  }
  return 0;
}

int sdb_close(const char* uri) {
  if (uri == nullptr) return SDB_ERR_INVALID;
  registry& r = the_registry();
  store* st;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    st = find_store(r, uri);
    if (st == nullptr) return SDB_ERR_NOT_OPEN;
    if (st->users > 0) return SDB_ERR_BUSY;
    r.stores.erase(st->uri);
  }
  free_store(st);
  return 0;
}

int sdb_is_open(const char* uri) {
  if (uri == nullptr) return 0;
  registry& r = the_registry();
  std::lock_guard<std::mutex> hold(r.lock);
  return find_store(r, uri) != nullptr ? 1 : 0;
}

int sdb_iterator_init(sdb_iterator_s* it, const char* uri, const ruv_datum_* key, int start) {
  if (it == nullptr) return SDB_ERR_INVALID;
  int rc = 0;
  if (uri == nullptr || (start != SDB_ITER_AT_KEY && start != SDB_ITER_FIRST) ||
      (start == SDB_ITER_AT_KEY && !datum_ok(key))) {
    rc = SDB_ERR_INVALID;
  } else if (start == SDB_ITER_AT_KEY && key->length > SDB_KEY_MAX) {
    rc = SDB_ERR_TOO_BIG;
  }
  if (rc != 0) {
    end_iterator(it, kNone);
    return rc;
  }
  sdb_cursor_* c = it->magic == kIteratorMagic ? it->cursor : nullptr;
  if (c != nullptr && c->st->uri != uri) {
    end_iterator(it, kNone);
    c = nullptr;
  }
  if (c == nullptr) {
    registry& r = the_registry();
    std::lock_guard<std::mutex> hold(r.lock);
    store* st = find_store(r, uri);
    if (st == nullptr) {
      it->magic = kIteratorMagic;
      it->cursor = nullptr;
      it->state = kNone;
      return SDB_ERR_NOT_OPEN;
    }
    c = new (std::nothrow) sdb_cursor_;
    if (c == nullptr) {
      it->magic = kIteratorMagic;
      it->cursor = nullptr;
      it->state = kNone;
      return SDB_ERR_NO_MEMORY;
    }
    c->st = st;
    ++st->users;
    it->magic = kIteratorMagic;
    it->cursor = c;
  }
  it->state = kActive;
  c->before_first = start == SDB_ITER_FIRST;
  if (c->before_first) {
    c->pos_is_row = false;
    return 0;
  }
  // At the key just read the statement keeps its place; any other key is looked up when next read.
  if (c->on_row) {
    int n;
    const unsigned char* row = row_key(c, &n);
    if (n == key->length && memcmp(row, datum_bytes(key), (size_t)n) == 0) {
      c->pos_is_row = true;
      return 0;
    }
  }
  c->pos_is_row = false;
  try {
    const unsigned char* bytes = static_cast<const unsigned char*>(datum_bytes(key));
    c->pos.assign(bytes, bytes + key->length);
  } catch (const std::bad_alloc&) {
    end_iterator(it, kNone);
    return SDB_ERR_NO_MEMORY;
  }
  return 0;
}

int sdb_getkey(sdb_iterator_s* it, ruv_datum_* key, ruv_datum_* data) { return read_record(it, key, data, false); }

int sdb_getnext(sdb_iterator_s* it, ruv_datum_* key, ruv_datum_* data) { return read_record(it, key, data, true); }

void sdb_iterator_done(sdb_iterator_s* it) {
  if (it == nullptr || it->magic != kIteratorMagic) return;
  end_iterator(it, kNone);
}

int sdb_read(const char* uri, const ruv_datum_* key, void* buf, uint32_t size, uint32_t* length) {
  if (uri == nullptr || !datum_ok(key) || length == nullptr || (buf == nullptr && size > 0)) return SDB_ERR_INVALID;
  store_use use(uri);
  store* st = use.get();
  if (st == nullptr) return SDB_ERR_NOT_OPEN;
  reader_conn* c = lease_reader(st);
  if (c == nullptr) return SDB_ERR_DATABASE;
  int rc = 0;
  if (sqlite3_bind_blob(c->one, 1, datum_bytes(key), key->length, SQLITE_STATIC) != SQLITE_OK) {
    rc = SDB_ERR_DATABASE;
  } else {
    int step = sqlite3_step(c->one);
    if (step == SQLITE_ROW) {
      const void* p = sqlite3_column_blob(c->one, 0);
      uint32_t n = (uint32_t)sqlite3_column_bytes(c->one, 0);
      *length = n;
      if (n > size) {
        rc = SDB_ERR_TOO_SMALL;
      } else if (n > 0) {
        memcpy(buf, p, n);
      }
    } else {
      rc = step == SQLITE_DONE ? SDB_ERR_NOT_FOUND : SDB_ERR_DATABASE;
    }
  }
  sqlite3_clear_bindings(c->one);
  return_reader(st, c);
  return rc;
}

int sdb_write(const char* uri, const ruv_datum_* key, const ruv_datum_* data) {
  if (key == nullptr || data == nullptr) return SDB_ERR_INVALID;
  sdb_record_s record = {*key, *data};
  return sdb_write_many(uri, &record, 1);
}

int sdb_write_many(const char* uri, const sdb_record_s* records, size_t count) {
  if (records == nullptr && count > 0) return SDB_ERR_INVALID;
  store_use use(uri);
  int rc = use.writable();
  if (rc != 0) return rc;
  store* st = use.get();
  std::lock_guard<std::mutex> hold(st->lock);
  writer_conn* w = st->writer;
  bool batch = count > 1;
  if (batch && !exec(w->db, "BEGIN IMMEDIATE")) return SDB_ERR_DATABASE;
  for (size_t i = 0; i < count && rc == 0; ++i) {
    rc = bind_upsert(w->upsert, records[i]);
    rc = rc != 0 ? rc : run_write(st, w->upsert, nullptr);
    sqlite3_reset(w->upsert);
    sqlite3_clear_bindings(w->upsert);
  }
  if (batch) {
    if (rc == 0 && !exec(w->db, "COMMIT")) rc = SDB_ERR_DATABASE;
    if (rc != 0) exec(w->db, "ROLLBACK");
  }
  if (rc == 0 && count > 0) counter_bump(st);
  return rc;
}

int sdb_delete(const char* uri, const ruv_datum_* key) {
  if (!datum_ok(key)) return SDB_ERR_INVALID;
  if (key->length > SDB_KEY_MAX) return SDB_ERR_TOO_BIG;
  store_use use(uri);
  int rc = use.writable();
  if (rc != 0) return rc;
  store* st = use.get();
  std::lock_guard<std::mutex> hold(st->lock);
  writer_conn* w = st->writer;
  int changes = 0;
  if (sqlite3_bind_blob(w->del, 1, datum_bytes(key), key->length, SQLITE_STATIC) != SQLITE_OK) return SDB_ERR_DATABASE;
  rc = run_write(st, w->del, &changes);
  if (rc != 0) return rc;
  if (changes == 0) return SDB_ERR_NOT_FOUND;
  counter_bump(st);
  return 0;
}

int sdb_delete_prefix(const char* uri, const ruv_datum_* prefix, uint32_t* deleted) {
  if (!datum_ok(prefix)) return SDB_ERR_INVALID;
  if (prefix->length > SDB_KEY_MAX) return SDB_ERR_TOO_BIG;
  store_use use(uri);
  int rc = use.writable();
  if (rc != 0) return rc;
  store* st = use.get();
  // The keys that begin with the prefix are those from the prefix up to the first key that is greater than
  // every one of them: the prefix with its last byte below 0xFF counted up and the 0xFF bytes after it cut.
  // A prefix of 0xFF bytes only has no such bound.
  const unsigned char* p = static_cast<const unsigned char*>(datum_bytes(prefix));
  std::vector<unsigned char> bound(p, p + prefix->length);
  while (!bound.empty() && bound.back() == 0xFF) bound.pop_back();
  if (!bound.empty()) ++bound.back();

  std::lock_guard<std::mutex> hold(st->lock);
  sqlite3_stmt* stmt = nullptr;
  if (!prepare(st->writer->db, bound.empty() ? kDeleteFrom : kDeleteRange, &stmt)) {
    sqlite3_finalize(stmt);
    return SDB_ERR_DATABASE;
  }
  int changes = 0;
  if (sqlite3_bind_blob(stmt, 1, p, prefix->length, SQLITE_STATIC) != SQLITE_OK ||
      (!bound.empty() && sqlite3_bind_blob(stmt, 2, bound.data(), (int)bound.size(), SQLITE_STATIC) != SQLITE_OK)) {
    rc = SDB_ERR_DATABASE;
  } else {
    rc = run_write(st, stmt, &changes);
  }
  sqlite3_finalize(stmt);
  if (rc != 0) return rc;
  if (deleted != nullptr) *deleted = (uint32_t)changes;
  if (changes > 0) counter_bump(st);
  return 0;
}

}  // extern "C"
