// The shared database (SDB): the store in which the CLI server keeps each component's running configuration,
// one record per command line, and from which the components read their own records back in key order.
//
// A store is named by its configuration URI. Each store is one SQLite database file in WAL mode under the state
// directory (setting CLI_STATE_DIR; see sdb_state_dir), holding one table of (key BLOB PRIMARY KEY, data BLOB)
// WITHOUT ROWID, so that records come back in byte order of their keys (memcmp order, a key that is a prefix
// of another first) from any start key. Readers (the components) and the writer (the server) are separate
// processes; WAL lets them run at once without blocking each other.
//
// A URI never names a path: it is mapped to a file name in the state directory, every byte other than
// A-Z a-z 0-9 '-' '_' written as %XX ("sys:/running" is the file "sys%3A%2Frunning.sdb"), so that "/" and ".."
// cannot lead out of it. An empty URI, or one whose file name would be longer than a name may be, is refused.
//
// Reading. An iterator stands at a position in the key order. sdb_iterator_init puts it at a key (or before
// the first record); sdb_getkey reads the first record at or after the position, sdb_getnext the first record
// after it; each read moves the position to the record read. Restarting an iterator at the key it has just
// read, which a walk does after each record so that what a callback writes cannot disturb it, is cheap: the
// iterator keeps its open statement and its place while the store has not changed since, and reopens at the
// key otherwise, so that it neither repeats nor skips a record. An iterator keeps the reader connection and
// the read snapshot that its statement holds until it reaches the end, fails, or is ended with
// sdb_iterator_done; a walk that stops early ends its iterator. One iterator is used by one thread at a time;
// any number of iterators, on any threads, may be open on one store.
//
// Writing. The server (and tests) open a store with SDB_OPEN_WRITE and write, replace and delete records;
// every write is one transaction, and a batch of writes is one too. Each committed write also counts up the
// store's change counter (a small shared file beside the database), which is how a reader learns, without a
// query, that its snapshot may be stale.
//
// Results: 0 for success, otherwise one of the SDB_ERR_* statuses below (sdb_strerror names each);
// SDB_END_OF_RECORDS is what a read past the last record gives.
#ifndef PLATFORM_SDB_SDB_H
#define PLATFORM_SDB_SDB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A run of bytes: a record key or a record's data. A datum that a read fills points into the iterator's
// memory, valid until the next call on that iterator.
typedef struct ruv_datum_ {
  void* ptr;
  int32_t length;
} ruv_datum_;

// ---- statuses ----

#define SDB_OK 0
#define SDB_ERR_INVALID 0x40480001       // a null or malformed argument
#define SDB_ERR_NOT_OPEN 0x40480002      // this process has not opened the store (or SQLite is not in this build)
#define SDB_END_OF_RECORDS 0x40480003    // no record at or after the position
#define SDB_ERR_NOT_FOUND 0x40480004     // no record with that key
#define SDB_ERR_BAD_URI 0x40480005       // the URI is empty or too long to name a store
#define SDB_ERR_STATE_DIR 0x40480006     // the state directory cannot be made, or is not ours alone
#define SDB_ERR_DATABASE 0x40480007      // SQLite failed (the store file is damaged, the disk is full, ...)
#define SDB_ERR_READ_ONLY 0x40480008     // a write to a store that this process opened for reading only
#define SDB_ERR_TOO_SMALL 0x40480009     // the caller's buffer cannot hold the record
#define SDB_ERR_TOO_BIG 0x4048000a       // a key or data longer than the limits below
#define SDB_ERR_BUSY 0x4048000b          // the store is in use (closing it while an iterator is open)
#define SDB_ERR_NO_MEMORY 0x4048000c     // an allocation failed

// Longest key and longest data a record may have.
#define SDB_KEY_MAX 4096
#define SDB_DATA_MAX (16 * 1024 * 1024)

// A text for `status` (any value; an unknown one gives "unknown SDB status"). Never null.
const char* sdb_strerror(int status);

// ---- opening ----

// Flags of sdb_open.
#define SDB_OPEN_READ 1   // iterate and read
#define SDB_OPEN_WRITE 2  // also write (the server)

// The state directory: CLI_STATE_DIR when set and not empty, else "/tmp/cli-state-<uid>". Never null.
const char* sdb_state_dir(void);

// Makes the state directory when it is missing (mode 0700) and checks it as sdb_open does: 0, or
// SDB_ERR_STATE_DIR. For a writer that keeps files of its own there (the CLI server's configuration store).
int sdb_state_dir_ready(void);

// Opens the store of `uri` for this process with `flags` (SDB_OPEN_READ and/or SDB_OPEN_WRITE; 0 counts as
// SDB_OPEN_READ). `client_id` names the opening client in traces (the CLI's is 261); `reserved1` and
// `reserved2` are not read. The store is created, empty, when it does not exist yet (a component may start
// before the server has written its records), and the state directory with it (mode 0700). Opening a store
// that is already open adds the flags. Returns 0, or SDB_ERR_INVALID (null uri, unknown flag),
// SDB_ERR_BAD_URI, SDB_ERR_STATE_DIR (the directory cannot be made, is not a directory, is not owned by this
// user or can be written by others), SDB_ERR_DATABASE.
int sdb_open(const char* uri, int flags, int client_id, int reserved1, int reserved2);

// Closes this process's use of the store: 0; SDB_ERR_NOT_OPEN when it is not open; SDB_ERR_BUSY, with the
// store left open, while one of its iterators has not ended.
int sdb_close(const char* uri);

// 1 when this process has the store of `uri` open, else 0.
int sdb_is_open(const char* uri);

// The path of the store's database file for `uri` into `buf` (snprintf conventions). 0; SDB_ERR_BAD_URI;
// SDB_ERR_TOO_SMALL when it does not fit.
int sdb_store_path(const char* uri, char* buf, size_t size);

// ---- reading ----

// An iterator. Zero it before its first sdb_iterator_init (`sdb_iterator_s it = {0};`); the fields are the
// module's own.
typedef struct sdb_iterator_s {
  uint32_t magic;
  uint32_t state;
  struct sdb_cursor_* cursor;
} sdb_iterator_s;

// Where sdb_iterator_init puts the iterator.
#define SDB_ITER_AT_KEY 0  // at `key`: the next sdb_getkey reads the first record whose key is >= key
#define SDB_ITER_FIRST 1   // before the first record (`key` is not read and may be null)

// Puts `it` at the position that `start` says, in the store of `uri`, which this process has open. An
// iterator that stands at a record whose key equals `key` (the key it has just read) keeps its statement and
// its place when the store has not changed since; otherwise it reopens at `key` when it is next read. Returns
// 0; SDB_ERR_INVALID (null iterator, null or negative key, unknown start); SDB_ERR_TOO_BIG (key longer than
// SDB_KEY_MAX); SDB_ERR_NOT_OPEN; SDB_ERR_NO_MEMORY. On failure the iterator has ended.
int sdb_iterator_init(sdb_iterator_s* it, const char* uri, const ruv_datum_* key, int start);

// Reads the first record at or after the iterator's position into `key` and `data` (either may be null) and
// moves the position to it: calling it again reads the same record while it exists. Returns 0;
// SDB_END_OF_RECORDS (the iterator has then ended); SDB_ERR_INVALID for an iterator that was never started;
// SDB_ERR_DATABASE. A read that fails leaves `key` and `data` untouched.
int sdb_getkey(sdb_iterator_s* it, ruv_datum_* key, ruv_datum_* data);

// Reads the first record after the iterator's position (the record after the one read last, or after the
// start key when nothing was read since sdb_iterator_init) and moves the position to it. Results as
// sdb_getkey; after SDB_END_OF_RECORDS every further read gives it again.
int sdb_getnext(sdb_iterator_s* it, ruv_datum_* key, ruv_datum_* data);

// Ends the iterator: releases its statement, connection and snapshot. Ending an iterator that has ended, or
// a zeroed one, does nothing. It may be started again with sdb_iterator_init.
void sdb_iterator_done(sdb_iterator_s* it);

// Copies the data of the record with exactly `key` into `buf` (`size` bytes) and stores its length in
// `*length`. Returns 0; SDB_ERR_NOT_FOUND; SDB_ERR_TOO_SMALL (with `*length` set to the length needed);
// SDB_ERR_INVALID, SDB_ERR_NOT_OPEN, SDB_ERR_DATABASE.
int sdb_read(const char* uri, const ruv_datum_* key, void* buf, uint32_t size, uint32_t* length);

// ---- writing (a store opened with SDB_OPEN_WRITE) ----

// One record of a batch.
typedef struct sdb_record_s {
  ruv_datum_ key;
  ruv_datum_ data;
} sdb_record_s;

// Writes the record, replacing the one with the same key. The empty key (length 0) is a key too: it sorts
// before every other, so an iterator started with SDB_ITER_FIRST reads its record first. Returns 0;
// SDB_ERR_INVALID (null datum, or null pointer with a length, or negative length); SDB_ERR_TOO_BIG;
// SDB_ERR_NOT_OPEN; SDB_ERR_READ_ONLY; SDB_ERR_DATABASE.
int sdb_write(const char* uri, const ruv_datum_* key, const ruv_datum_* data);

// Writes `count` records in one transaction: all of them, or (on any failure) none. Results as sdb_write.
int sdb_write_many(const char* uri, const sdb_record_s* records, size_t count);

// Deletes the record with exactly `key`. 0; SDB_ERR_NOT_FOUND; the other results as sdb_write.
int sdb_delete(const char* uri, const ruv_datum_* key);

// Deletes every record whose key begins with the bytes of `prefix` (every record for the empty prefix) and
// stores how many in `*deleted` when it is not null. 0, or the failures of sdb_write.
int sdb_delete_prefix(const char* uri, const ruv_datum_* prefix, uint32_t* deleted);

#ifdef __cplusplus
}
#endif

#endif
