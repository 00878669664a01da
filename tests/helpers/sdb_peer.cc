// build-requires: sqlite
// A process on the other side of a shared-database store, for tests of readers and writers in separate
// processes. The store lies in the state directory of the environment (CLI_STATE_DIR). Keys and data are given
// and printed in hexadecimal ("" is the empty key).
//   write URI KEY=DATA ...   opens the store for writing and writes the records in one batch
//   delete URI KEY           deletes one record
//   open URI                 opens the store for reading (making it when it is missing), and nothing else
//   walk URI FILE            reads every record from the first, restarting the iterator at each key it has
//                            just read, and writes the keys to FILE, one per line
// Exits with 0, or 1 after a message on standard error.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/sdb/sdb.h"

namespace {

bool from_hex(const std::string& hex, std::vector<unsigned char>* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned v;
    if (sscanf(hex.substr(i, 2).c_str(), "%2x", &v) != 1) return false;
    out->push_back((unsigned char)v);
  }
  return true;
}

std::string to_hex(const ruv_datum_& d) {
  std::string s;
  char b[3];
  for (int32_t i = 0; i < d.length; ++i) {
    snprintf(b, sizeof b, "%02x", static_cast<const unsigned char*>(d.ptr)[i]);
    s += b;
  }
  return s;
}

ruv_datum_ datum(std::vector<unsigned char>& bytes) { return ruv_datum_{bytes.data(), (int32_t)bytes.size()}; }

int fail(const char* what, int status) {
  fprintf(stderr, "sdb_peer: %s: %s (0x%x)\n", what, sdb_strerror(status), (unsigned)status);
  return 1;
}

int write_records(const char* uri, int argc, char** argv) {
  std::vector<std::vector<unsigned char>> keys(argc), data(argc);
  std::vector<sdb_record_s> records;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos || !from_hex(arg.substr(0, eq), &keys[i]) || !from_hex(arg.substr(eq + 1), &data[i])) {
      fprintf(stderr, "sdb_peer: bad record %s\n", argv[i]);
      return 1;
    }
    records.push_back(sdb_record_s{datum(keys[i]), datum(data[i])});
  }
  int rc = sdb_write_many(uri, records.data(), records.size());
  return rc == 0 ? 0 : fail("write", rc);
}

int walk(const char* uri, const char* file) {
  FILE* out = fopen(file, "w");
  if (out == nullptr) return 1;
  sdb_iterator_s it = {};
  int rc = sdb_iterator_init(&it, uri, nullptr, SDB_ITER_FIRST);
  ruv_datum_ key, data;
  rc = rc != 0 ? rc : sdb_getkey(&it, &key, &data);
  std::vector<unsigned char> at;
  while (rc == 0) {
    fprintf(out, "%s\n", to_hex(key).c_str());
    const unsigned char* k = static_cast<const unsigned char*>(key.ptr);
    at.assign(k, k + key.length);
    ruv_datum_ start = datum(at);
    rc = sdb_iterator_init(&it, uri, &start, SDB_ITER_AT_KEY);
    rc = rc != 0 ? rc : sdb_getnext(&it, &key, &data);
  }
  sdb_iterator_done(&it);
  fclose(out);
  return rc == SDB_END_OF_RECORDS ? 0 : fail("walk", rc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s write URI KEY=DATA ... | delete URI KEY | open URI | walk URI FILE\n", argv[0]);
    return 64;
  }
  std::string what = argv[1];
  const char* uri = argv[2];
  int rc = sdb_open(uri, what == "walk" || what == "open" ? SDB_OPEN_READ : SDB_OPEN_WRITE, 261, 0, 0);
  if (rc != 0) return fail("open", rc);
  if (what == "open") return 0;
  if (what == "write") return write_records(uri, argc - 3, argv + 3);
  if (what == "delete" && argc == 4) {
    std::vector<unsigned char> key;
    if (!from_hex(argv[3], &key)) return 1;
    ruv_datum_ d = datum(key);
    rc = sdb_delete(uri, &d);
    return rc == 0 ? 0 : fail("delete", rc);
  }
  if (what == "walk" && argc == 4) return walk(uri, argv[3]);
  fprintf(stderr, "sdb_peer: unknown request %s\n", argv[1]);
  return 64;
}
