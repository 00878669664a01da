// build-requires: sqlite
// The CLI server's configuration store on SQLite: three tables in one WAL database, every change one
// transaction. Only this server process writes the file; it is opened without following a symbolic link.
#include "tools/clis/clis_nvdb.h"

#include <sqlite3.h>

namespace {

// Keeps configuration lines, mode attributes, store names, components and notifiees in SQLite, so
// that a restarted server can read them back. open has to succeed first: it checks the file's
// version, creates the tables, prepares the writing statements, and only then hands the connection
// to the object. load reads the tables with statements of its own, while apply runs the prepared
// ones inside a single transaction. close finalizes those statements before it closes the
// connection. load and apply refuse a store that is not open and report failures as false with a
// message.
const int kBusyTimeoutMs = 5000;
// The schema's version, kept in the database's user_version: a file of another version is not ours to read.
const int kSchemaVersion = 1;

// Runs at every successful open, hence IF NOT EXISTS. A component is keyed by name and tag
// together, so one name may have several rows; a notifiee is keyed by mode and component, so
// registering it again replaces its pid.
const char kCreate[] =
    "CREATE TABLE IF NOT EXISTS lines(key TEXT PRIMARY KEY, seq INTEGER NOT NULL, comment TEXT NOT NULL,"
    " crypt INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS attributes(mode TEXT PRIMARY KEY, inherit INTEGER NOT NULL,"
    " propagate INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS stores(component TEXT PRIMARY KEY) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS components(name TEXT NOT NULL, tag TEXT NOT NULL, sap INTEGER NOT NULL,"
    " pid INTEGER NOT NULL, tag_data INTEGER NOT NULL, options INTEGER NOT NULL, ready INTEGER NOT NULL,"
    " PRIMARY KEY(name, tag)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS notifiees(mode TEXT NOT NULL, component TEXT NOT NULL, pid INTEGER NOT NULL,"
    " PRIMARY KEY(mode, component)) WITHOUT ROWID;";
// REPLACE removes the old row of the same key and inserts a new one, so every column must be
// given, including those that did not change.
const char kPutLine[] = "INSERT OR REPLACE INTO lines(key, seq, comment, crypt) VALUES(?1, ?2, ?3, ?4)";
// Deleting a key that is not there also ends in SQLITE_DONE, so erasing an unknown line is no
// error.
const char kEraseLine[] = "DELETE FROM lines WHERE key = ?1";
const char kPutAttribute[] = "INSERT OR REPLACE INTO attributes(mode, inherit, propagate) VALUES(?1, ?2, ?3)";
// The key is the only column, so there is nothing to update and a repeated name is simply ignored.
const char kPutStore[] = "INSERT OR IGNORE INTO stores(component) VALUES(?1)";
const char kPutComponent[] =
    "INSERT OR REPLACE INTO components(name, tag, sap, pid, tag_data, options, ready) VALUES(?1, ?2, ?3, ?4, ?5, ?6, "
    "?7)";
const char kForgetComponent[] = "DELETE FROM components WHERE name = ?1 AND tag = ?2";
const char kPutNotifiee[] = "INSERT OR REPLACE INTO notifiees(mode, component, pid) VALUES(?1, ?2, ?3)";
const char kForgetNotifiee[] = "DELETE FROM notifiees WHERE mode = ?1 AND component = ?2";

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A prepared statement released with its owner.
class statement_c {
 public:
  statement_c() = default;
  ~statement_c() { sqlite3_finalize(stmt_); }
  statement_c(const statement_c&) = delete;
  statement_c& operator=(const statement_c&) = delete;
  // Meant to be called once per object: a second call would overwrite stmt_ without finalizing the
  // first statement. On failure stmt_ is null, which the destructor may finalize.
  bool prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* get() const { return stmt_; }
  // Binds a text; SQLITE_TRANSIENT copies it.
  bool text(int at, const std::string& s) {
    // The length is passed explicitly and data() is not null even for an empty string, so "" is
    // stored as an empty text and satisfies the NOT NULL columns.
    return sqlite3_bind_text(stmt_, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool number(int at, int64_t v) { return sqlite3_bind_int64(stmt_, at, v) == SQLITE_OK; }
  // Runs a statement that returns no row, and makes it ready for the next binding.
  bool run() {
    int rc = sqlite3_step(stmt_);
    // The reset is needed after a failed step too, since SQLite refuses to bind to a statement
    // that has not been reset. Clearing the bindings sets the parameters to NULL, so no value
    // leaks from one row into the next.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rc == SQLITE_DONE;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string column_text(sqlite3_stmt* s, int at) {
  const unsigned char* t = sqlite3_column_text(s, at);
  // The text is fetched before its byte count, because fetching may convert the value and change
  // its length. A NULL column reads as "".
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, at)))
           : std::string();
}

}  // namespace

// The destructor finalizes the statements but does not close db; whoever destroys an impl_s must
// save the pointer and close it afterwards.
struct clis_nvdb_c::impl_s {
  sqlite3* db = nullptr;
  statement_c put_line, erase_line, put_attribute, put_store, put_component, forget_component, put_notifiee,
      forget_notifiee;

  std::string error() const { return db ? sqlite3_errmsg(db) : "not open"; }
};

clis_nvdb_c::clis_nvdb_c() {}
clis_nvdb_c::~clis_nvdb_c() { close(); }

// impl_ is set only at the end of a successful open, so true also means that every writing
// statement is prepared.
bool clis_nvdb_c::is_open() const { return impl_ && impl_->db; }

void clis_nvdb_c::close() {
  if (!impl_) return;
  sqlite3* db = impl_->db;
  // db was copied out above because this destroys the structure holding it. With the statements
  // gone, sqlite3_close_v2 can release the connection at once instead of keeping it until the last
  // one is finalized.
  impl_.reset();  // statements first
  if (db) sqlite3_close_v2(db);
}

bool clis_nvdb_c::open(const std::string& path, std::string* error) {
  close();
  auto impl = std::make_unique<impl_s>();
  // NOMUTEX leaves out SQLite's lock on the connection, so callers must not use one store object
  // from two threads at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(path.c_str(), &impl->db, flags, nullptr) != SQLITE_OK) {
    *error = path + ": " + impl->error();
    // SQLite usually supplies a handle even when opening fails, and it carries the message read
    // above; it must still be closed. Closing a null handle does nothing.
    sqlite3_close_v2(impl->db);
    return false;
  }
  sqlite3_busy_timeout(impl->db, kBusyTimeoutMs);
  // Stays -1 when the version cannot be read, for example because the file is no database; that
  // leads to the last error branch below.
  int version = -1;
  {
    // The inner scope finalizes this statement before the journal mode is set: it is still
    // standing on its row, and SQLite will not switch to WAL while a read is in progress.
    statement_c v;
    if (v.prepare(impl->db, "PRAGMA user_version") && sqlite3_step(v.get()) == SQLITE_ROW) {
      version = sqlite3_column_int(v.get(), 0);
    }
  }
  bool ok = version >= 0;
  // SQLite reports 0 for a database whose version was never set, so a new file passes and is
  // stamped 1 below. That literal must be changed together with kSchemaVersion.
  if (ok && version != 0 && version != kSchemaVersion) {
    *error = path + ": a store of another version (" + std::to_string(version) + ")";
    ok = false;
  } else if (ok) {
    // Committed transactions survive the process in WAL mode whatever the synchronous level; NORMAL spares
    // a disk flush per change.
    ok = exec(impl->db, "PRAGMA journal_mode=WAL") && exec(impl->db, "PRAGMA synchronous=NORMAL") &&
         exec(impl->db, kCreate) && exec(impl->db, "PRAGMA user_version=1") &&
         impl->put_line.prepare(impl->db, kPutLine) && impl->erase_line.prepare(impl->db, kEraseLine) &&
         impl->put_attribute.prepare(impl->db, kPutAttribute) && impl->put_store.prepare(impl->db, kPutStore) &&
         impl->put_component.prepare(impl->db, kPutComponent) &&
         impl->forget_component.prepare(impl->db, kForgetComponent) &&
         impl->put_notifiee.prepare(impl->db, kPutNotifiee) && impl->forget_notifiee.prepare(impl->db, kForgetNotifiee);
    if (!ok) *error = path + ": " + impl->error();
  } else {
    *error = path + ": " + impl->error();
  }
  if (!ok) {
    sqlite3* db = impl->db;
    impl.reset();
    sqlite3_close_v2(db);
    return false;
  }
  impl_ = std::move(impl);
  return true;
}

bool clis_nvdb_c::load(clis_nvdb_contents_s* out, std::string* error) {
  if (!is_open()) {
    *error = "the store is not open";
    return false;
  }
  *out = clis_nvdb_contents_s();
  // These are local, so they are finalized on every return and hold no read open afterwards.
  statement_c l, a, s, c, n;
  if (!l.prepare(impl_->db, "SELECT key, seq, comment, crypt FROM lines") ||
      !a.prepare(impl_->db, "SELECT mode, inherit, propagate FROM attributes") ||
      !s.prepare(impl_->db, "SELECT component FROM stores") ||
      !c.prepare(impl_->db, "SELECT name, tag, sap, pid, tag_data, options, ready FROM components") ||
      !n.prepare(impl_->db, "SELECT mode, component, pid FROM notifiees")) {
    *error = impl_->error();
    return false;
  }
  int rc;
  // The query asks for no order, so callers must not rely on the order of the rows. Each table is
  // read only if the one before ended in SQLITE_DONE, which lets the single check of rc at the end
  // cover them all.
  while ((rc = sqlite3_step(l.get())) == SQLITE_ROW) {
    clis_nvdb_line_s line;
    line.key = column_text(l.get(), 0);
    line.seq = sqlite3_column_int64(l.get(), 1);
    line.comment = column_text(l.get(), 2);
    line.crypt = sqlite3_column_int(l.get(), 3);
    out->lines.push_back(line);
  }
  if (rc == SQLITE_DONE) {
    while ((rc = sqlite3_step(a.get())) == SQLITE_ROW) {
      clis_nvdb_attribute_s attr;
      attr.mode = column_text(a.get(), 0);
      attr.inherit = sqlite3_column_int(a.get(), 1);
      attr.propagate = sqlite3_column_int(a.get(), 2);
      out->attributes.push_back(attr);
    }
  }
  if (rc == SQLITE_DONE) {
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out->stores.push_back(column_text(s.get(), 0));
  }
  if (rc == SQLITE_DONE) {
    while ((rc = sqlite3_step(c.get())) == SQLITE_ROW) {
      clis_nvdb_component_s comp;
      comp.name = column_text(c.get(), 0);
      comp.tag = column_text(c.get(), 1);
      comp.sap = sqlite3_column_int(c.get(), 2);
      // Read as 64 bits because an unsigned 32-bit value may exceed a signed int: 3000000000 would
      // not survive sqlite3_column_int. The same goes for options.
      comp.pid = static_cast<uint32_t>(sqlite3_column_int64(c.get(), 3));
      comp.tag_data = sqlite3_column_int(c.get(), 4);
      comp.options = static_cast<uint32_t>(sqlite3_column_int64(c.get(), 5));
      comp.ready = sqlite3_column_int(c.get(), 6);
      out->components.push_back(comp);
    }
  }
  if (rc == SQLITE_DONE) {
    while ((rc = sqlite3_step(n.get())) == SQLITE_ROW) {
      clis_nvdb_notifiee_s note;
      note.mode = column_text(n.get(), 0);
      note.component = column_text(n.get(), 1);
      note.pid = static_cast<uint32_t>(sqlite3_column_int64(n.get(), 2));
      out->notifiees.push_back(note);
    }
  }
  // On failure *out may already hold the rows read so far, so it is to be used only when true is
  // returned.
  if (rc != SQLITE_DONE) {
    *error = impl_->error();
    return false;
  }
  return true;
}

bool clis_nvdb_c::apply(const clis_nvdb_change_s& change, std::string* error) {
  if (!is_open()) {
    *error = "the store is not open";
    return false;
  }
  // IMMEDIATE takes the write lock at the start, waiting up to the busy timeout, so a lock held
  // elsewhere shows here and not halfway through the change.
  if (!exec(impl_->db, "BEGIN IMMEDIATE")) {
    *error = impl_->error();
    return false;
  }
  // After the first failure ok short-circuits every later step: the loops still run through, but
  // execute nothing, and SQLite's message stays that of the failed step.
  bool ok = true;
  // Erasing comes before putting, so a key that appears in both lists ends up stored with its new
  // values. In the other order the new line would be lost.
  for (const std::string& key : change.erase) {
    ok = ok && impl_->erase_line.text(1, key) && impl_->erase_line.run();
  }
  for (const clis_nvdb_line_s& line : change.put) {
    ok = ok && impl_->put_line.text(1, line.key) && impl_->put_line.number(2, line.seq) &&
         impl_->put_line.text(3, line.comment) && impl_->put_line.number(4, line.crypt) && impl_->put_line.run();
  }
  for (const clis_nvdb_attribute_s& a : change.attributes) {
    ok = ok && impl_->put_attribute.text(1, a.mode) && impl_->put_attribute.number(2, a.inherit) &&
         impl_->put_attribute.number(3, a.propagate) && impl_->put_attribute.run();
  }
  for (const std::string& c : change.stores) {
    ok = ok && impl_->put_store.text(1, c) && impl_->put_store.run();
  }
  // The same order holds for components and notifiees: what is forgotten goes first, so an entry
  // both forgotten and added in one change remains.
  for (const clis_nvdb_component_s& c : change.forget) {
    ok = ok && impl_->forget_component.text(1, c.name) && impl_->forget_component.text(2, c.tag) &&
         impl_->forget_component.run();
  }
  for (const clis_nvdb_notifiee_s& n : change.forget_notifiees) {
    ok = ok && impl_->forget_notifiee.text(1, n.mode) && impl_->forget_notifiee.text(2, n.component) &&
         impl_->forget_notifiee.run();
  }
  for (const clis_nvdb_notifiee_s& n : change.notifiees) {
    ok = ok && impl_->put_notifiee.text(1, n.mode) && impl_->put_notifiee.text(2, n.component) &&
         impl_->put_notifiee.number(3, n.pid) && impl_->put_notifiee.run();
  }
  for (const clis_nvdb_component_s& c : change.components) {
    statement_c& p = impl_->put_component;
    ok = ok && p.text(1, c.name) && p.text(2, c.tag) && p.number(3, c.sap) && p.number(4, c.pid) &&
         p.number(5, c.tag_data) && p.number(6, c.options) && p.number(7, c.ready) && p.run();
  }
  if (ok && exec(impl_->db, "COMMIT")) return true;
  *error = impl_->error();
  // The message was taken first because a successful rollback would replace it. The rollback is
  // also needed after a failed COMMIT, which can leave the transaction open and make the next
  // BEGIN fail.
  exec(impl_->db, "ROLLBACK");
  return false;
}
