// build-requires: sqlite
// The shared database: where stores live, key order from any start key, iterators restarted at the key just read
// while a writer changes the store (in this process and in another), single reads and the writer calls.
#include "platform/sdb/sdb.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/unit/support/process.h"

namespace {

// Ordering two of these compares unsigned bytes from the left, with a prefix before any longer key
// that extends it. The tests lean on that ordering as the model the store's key order has to
// match.
typedef std::vector<unsigned char> bytes;

bytes B(std::initializer_list<int> v) {
  bytes b;
  for (int x : v) b.push_back((unsigned char)x);
  return b;
}

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// The datum borrows the bytes, so the vector has to outlive it and must not be resized meanwhile.
// That is why callers keep keys and data in named locals rather than passing a temporary.
ruv_datum_ datum(const bytes& b) { return ruv_datum_{const_cast<unsigned char*>(b.data()), (int32_t)b.size()}; }

// Copies the bytes out, so a key stays usable after the iterator moves on or the store changes.
bytes of(const ruv_datum_& d) {
  const unsigned char* p = static_cast<const unsigned char*>(d.ptr);
  return bytes(p, p + d.length);
}

std::string hex(const bytes& b) {
  std::string s;
  char x[3];
  for (unsigned char c : b) {
    snprintf(x, sizeof x, "%02x", c);
    s += x;
  }
  return s;
}

// A private state directory for each test, and a store in it open for writing.
class Sdb : public ::testing::Test {
 protected:
  // The variable is set before the open because the store's path is built from it. A failed ASSERT
  // here makes gtest skip the test body, so no test runs against a store that did not open.
  void SetUp() override {
    setenv("CLI_STATE_DIR", dir_.path().c_str(), 1);
    uri_ = cli_test::unique_name("sys:/running/bgp");
    ASSERT_EQ(sdb_open(uri_.c_str(), SDB_OPEN_READ | SDB_OPEN_WRITE, 261, 0, 0), 0);
  }
  void TearDown() override {
    sdb_close(uri_.c_str());
    unsetenv("CLI_STATE_DIR");
  }

  void put(const bytes& key, const std::string& data) {
    ruv_datum_ k = datum(key);
    bytes d = text(data);
    ruv_datum_ v = datum(d);
    // An ASSERT in a helper returns from the helper alone: the test is marked failed but carries
    // on after the call.
    ASSERT_EQ(sdb_write(uri_.c_str(), &k, &v), 0) << hex(key);
  }
  void put_all(const std::vector<bytes>& keys) {
    // The data is derived from the key, for example key 00 19 gets "d0019" and the empty key gets
    // "d", so a scan can tell when a key is paired with another record's data.
    for (const bytes& k : keys) put(k, "d" + hex(k));
  }

  // Every key from `start` on, with sdb_getkey then sdb_getnext (no restart); with `check_data`, each record's
  // data is the one put_all wrote.
  std::vector<bytes> scan(const bytes& start, bool check_data = false) {
    std::vector<bytes> out;
    sdb_iterator_s it = {};
    ruv_datum_ s = datum(start);
    EXPECT_EQ(sdb_iterator_init(&it, uri_.c_str(), &s, SDB_ITER_AT_KEY), 0);
    ruv_datum_ key, data;
    // sdb_getkey comes first so that a record exactly at `start` is included; when there is none,
    // the read lands on the next larger key.
    int rc = sdb_getkey(&it, &key, &data);
    while (rc == 0) {
      out.push_back(of(key));
      if (check_data) {
        EXPECT_EQ(std::string(static_cast<char*>(data.ptr), data.length), "d" + hex(of(key)));
      }
      rc = sdb_getnext(&it, &key, &data);
    }
    // The loop stops on any nonzero status, so this check separates a real end of the store from a
    // read that failed halfway.
    EXPECT_EQ(rc, SDB_END_OF_RECORDS);
    return out;
  }

  cli_test::temp_dir dir_;
  std::string uri_;
};

TEST_F(Sdb, RecordsComeBackInByteOrderOfTheirKeysFromAnyStartKey) {
  // Prefixes before longer keys, 0x00 and 0xFF bytes, the empty key first.
  std::vector<bytes> keys = {B({0x00, 0x00, 0x00, 0x19}), B({0x00, 0x00, 0x00, 0x19, 0x00}), B({0x00, 0x00, 0x00, 0x1a}),
                             B({0x00}), B({}), B({0x7f, 0xff}), B({0x80}), B({0xff}), B({0xff, 0xff, 0x01}),
                             B({0x00, 0x00, 0x01})};
  // Writing in an order that is not the sorted one means a store that returned records in
  // insertion order would fail.
  std::vector<bytes> shuffled = keys;
  std::reverse(shuffled.begin(), shuffled.end());
  put_all(shuffled);
  // Sorted: empty, 00, 00000019, 0000001900, 0000001a, 000001, 7fff, 80, ff, ffff01. Having 80
  // after 7fff shows that bytes compare as unsigned; as signed values 80 would come before 00.
  std::sort(keys.begin(), keys.end());

  // Every stored key serves as a start, plus two that are not stored. 000000190000 has to begin at
  // 0000001a and give six records; ffffff lies past ffff01 and has to give none.
  std::vector<bytes> starts = keys;
  starts.push_back(B({0x00, 0x00, 0x00, 0x19, 0x00, 0x00}));  // between two keys
  starts.push_back(B({0xff, 0xff, 0xff}));                    // after every key
  for (const bytes& start : starts) {
    SCOPED_TRACE(hex(start));
    std::vector<bytes> want;
    for (const bytes& k : keys) {
      if (k >= start) want.push_back(k);
    }
    EXPECT_EQ(scan(start, true), want);
  }
}

TEST_F(Sdb, ReadsMoveThePositionAndTheEndIsAStatusThatStays) {
  put_all({B({1}), B({3}), B({5})});
  sdb_iterator_s it = {};
  bytes start = B({3});
  ruv_datum_ s = datum(start), key, data;
  // sdb_getnext right after the start reads past the start key; sdb_getkey reads at it, twice alike.
  ASSERT_EQ(sdb_iterator_init(&it, uri_.c_str(), &s, SDB_ITER_AT_KEY), 0);
  ASSERT_EQ(sdb_getnext(&it, &key, &data), 0);
  EXPECT_EQ(of(key), B({5}));
  ASSERT_EQ(sdb_iterator_init(&it, uri_.c_str(), &s, SDB_ITER_AT_KEY), 0);
  ASSERT_EQ(sdb_getkey(&it, &key, nullptr), 0);
  EXPECT_EQ(of(key), B({3}));
  ASSERT_EQ(sdb_getkey(&it, &key, nullptr), 0);
  EXPECT_EQ(of(key), B({3}));
  ASSERT_EQ(sdb_getnext(&it, &key, nullptr), 0);
  EXPECT_EQ(of(key), B({5}));
  // The odd length is a marker: if a read at the end wrote to its output key, 77 would be gone by
  // the check below.
  ruv_datum_ untouched = {nullptr, 77};
  EXPECT_EQ(sdb_getnext(&it, &untouched, nullptr), SDB_END_OF_RECORDS);
  // Pins the number itself, so renumbering the status fails here even though code using the name
  // would still compile.
  EXPECT_EQ(SDB_END_OF_RECORDS, 0x40480003);
  EXPECT_EQ(sdb_getnext(&it, &untouched, nullptr), SDB_END_OF_RECORDS);
  // At the end sdb_getkey does not fall back to the last record, 5; it repeats the end status.
  EXPECT_EQ(sdb_getkey(&it, &untouched, nullptr), SDB_END_OF_RECORDS);
  EXPECT_EQ(untouched.length, 77);
  // Started before the first record, both reads give the first record.
  ASSERT_EQ(sdb_iterator_init(&it, uri_.c_str(), nullptr, SDB_ITER_FIRST), 0);
  ASSERT_EQ(sdb_getnext(&it, &key, nullptr), 0);
  EXPECT_EQ(of(key), B({1}));
  sdb_iterator_done(&it);
  // The second call checks that finishing an iterator twice is harmless; after it, reads report an
  // invalid iterator rather than the end.
  sdb_iterator_done(&it);
  EXPECT_EQ(sdb_getkey(&it, &key, nullptr), SDB_ERR_INVALID);
}

TEST_F(Sdb, TheEmptyKeyIsReadFirstFromTheStart) {
  // The empty key is written second, so getting it back first comes from key order and not from
  // write order.
  put(B({0x00, 0x00, 0x00, 0x01}), "record");
  put(B({}), "ready");
  sdb_iterator_s it = {};
  ruv_datum_ key, data;
  ASSERT_EQ(sdb_iterator_init(&it, uri_.c_str(), nullptr, SDB_ITER_FIRST), 0);
  ASSERT_EQ(sdb_getkey(&it, &key, &data), 0);
  EXPECT_EQ(key.length, 0);
  EXPECT_EQ(std::string(static_cast<char*>(data.ptr), data.length), "ready");
  sdb_iterator_done(&it);
}

// A walk as the replay makes it: after each record the iterator restarts at the key just read and reads the
// next; `between` runs after each record and may change the store.
template <typename F>
std::vector<bytes> restarted_walk(const std::string& uri, F between) {
  std::vector<bytes> seen;
  sdb_iterator_s it = {};
  ruv_datum_ key, data;
  EXPECT_EQ(sdb_iterator_init(&it, uri.c_str(), nullptr, SDB_ITER_FIRST), 0);
  int rc = sdb_getkey(&it, &key, &data);
  // The cap stops a walk that keeps returning the same key. It would leave with rc still 0, and
  // the end-of-records check below then fails instead of the test hanging.
  while (rc == 0 && seen.size() < 1000) {
    // The key is copied before `between` runs, because that callback may delete the very record
    // the key came from.
    seen.push_back(of(key));
    between(seen.back());
    bytes at = seen.back();
    ruv_datum_ start = datum(at);
    EXPECT_EQ(sdb_iterator_init(&it, uri.c_str(), &start, SDB_ITER_AT_KEY), 0);
    // The restart depends on the key's value, not on its record still being there: after 20 is
    // deleted, starting at 20 and reading the next gives 25.
    rc = sdb_getnext(&it, &key, &data);
  }
  EXPECT_EQ(rc, SDB_END_OF_RECORDS);
  sdb_iterator_done(&it);
  return seen;
}

TEST_F(Sdb, RestartedWalkNeitherRepeatsNorSkipsWhileTheStoreChanges) {
  put_all({B({10}), B({20}), B({30}), B({40}), B({50})});
  // After 20: a record behind the walk, one just ahead, and the current record goes. After 40: one more ahead.
  std::vector<bytes> seen = restarted_walk(uri_, [&](const bytes& k) {
    if (k == B({20})) {
      put(B({15}), "behind");
      put(B({25}), "ahead");
      // `k` refers to the last element of the walk's result, which does not grow while the
      // callback runs, so the borrowed bytes stay valid for the delete.
      ruv_datum_ d = datum(k);
      EXPECT_EQ(sdb_delete(uri_.c_str(), &d), 0);
    } else if (k == B({40})) {
      put(B({45}), "ahead");
    }
  });
  // 15 is absent because it was added behind the position, 20 is present because it was read
  // before its deletion, and 25 and 45 appear because they were added ahead.
  std::vector<bytes> want = {B({10}), B({20}), B({25}), B({30}), B({40}), B({45}), B({50})};
  EXPECT_EQ(seen, want);
}

TEST_F(Sdb, RestartedWalkSeesWhatAnotherProcessWroteInBetween) {
  put_all({B({0x10}), B({0x20}), B({0x30})});
  std::vector<bytes> seen = restarted_walk(uri_, [&](const bytes& k) {
    if (k == B({0x20})) {
      // Another process adds one record behind the walk and two ahead of it, and deletes one ahead.
      EXPECT_EQ(cli_test::run_helper("sdb_peer", {"write", uri_, "18=aa", "28=bb", "40=cc"}), 0);
      EXPECT_EQ(cli_test::run_helper("sdb_peer", {"delete", uri_, "30"}), 0);
    }
  });
  std::vector<bytes> want = {B({0x10}), B({0x20}), B({0x28}), B({0x40})};
  EXPECT_EQ(seen, want);
}

TEST_F(Sdb, AReaderProcessWalksWhatThisProcessWrote) {
  std::vector<bytes> keys;
  std::vector<sdb_record_s> records;
  // Keys run downwards from 01 2b 19 (299) to 00 00 19 and cross the first byte's boundary, where
  // 00 ff 19 (255) must sort before 01 00 19 (256).
  for (int i = 299; i >= 0; --i) keys.push_back(B({i >> 8, i & 0xFF, 0x19}));
  // The records borrow from `keys`, so that vector is left alone until the batch is written and
  // sorted after that.
  for (const bytes& k : keys) records.push_back(sdb_record_s{datum(k), datum(k)});
  ASSERT_EQ(sdb_write_many(uri_.c_str(), records.data(), records.size()), 0);
  std::string out = dir_.path() + "/walk.txt";
  ASSERT_EQ(cli_test::run_helper("sdb_peer", {"walk", uri_, out}), 0);
  std::sort(keys.begin(), keys.end());
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Fatal on purpose: the loop below indexes `lines` by the positions in `keys`.
  ASSERT_EQ(lines.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(lines[i], hex(keys[i])) << i;
}

TEST_F(Sdb, SingleReadsCopyTheDataOrSayWhyNot) {
  put(B({1, 2}), "twelve");
  // The missing key is a prefix of the stored one, so a lookup that matched on prefixes would
  // wrongly find it.
  bytes k = B({1, 2}), missing = B({1});
  ruv_datum_ key = datum(k), none = datum(missing);
  char buf[16];
  uint32_t length = 0;
  ASSERT_EQ(sdb_read(uri_.c_str(), &key, buf, sizeof buf, &length), 0);
  EXPECT_EQ(std::string(buf, length), "twelve");
  // With room for 3 of the 6 bytes the read fails but still reports the full length, which tells a
  // caller how large a buffer to retry with.
  EXPECT_EQ(sdb_read(uri_.c_str(), &key, buf, 3, &length), SDB_ERR_TOO_SMALL);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(sdb_read(uri_.c_str(), &none, buf, sizeof buf, &length), SDB_ERR_NOT_FOUND);
  EXPECT_EQ(sdb_read("no-such-store", &key, buf, sizeof buf, &length), SDB_ERR_NOT_OPEN);
}

TEST_F(Sdb, WritesReplaceDeleteAndDeleteByPrefix) {
  put(B({1}), "old");
  put(B({1}), "new");
  put_all({B({0x01, 0xff}), B({0x01, 0xff, 0x00}), B({0x01, 0xff, 0xff}), B({0x02}), B({0xff}), B({0xff, 0xff})});
  char buf[8];
  uint32_t length;
  bytes k1 = B({1});
  ruv_datum_ d1 = datum(k1);
  ASSERT_EQ(sdb_read(uri_.c_str(), &d1, buf, sizeof buf, &length), 0);
  EXPECT_EQ(std::string(buf, length), "new");

  // The rows share one store, so each starts from what the row before left. Prefix 01ff takes
  // 01ff, 01ff00 and 01ffff but not 01. Prefix ff has no larger single byte to serve as an upper
  // bound, so its range runs to the end of the store. No match is still a success with count 0,
  // and the empty prefix matches everything.
  struct {
    bytes prefix;
    uint32_t deleted;
    std::vector<bytes> left;
  } cases[] = {
      {B({0x01, 0xff}), 3, {B({1}), B({0x02}), B({0xff}), B({0xff, 0xff})}},
      {B({0xff}), 2, {B({1}), B({0x02})}},
      {B({0x03}), 0, {B({1}), B({0x02})}},
      {B({}), 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.prefix));
    ruv_datum_ p = datum(c.prefix);
    // Starting from 99 shows that the call really stores a count, including the 0 of the row that
    // matches nothing.
    uint32_t deleted = 99;
    ASSERT_EQ(sdb_delete_prefix(uri_.c_str(), &p, &deleted), 0);
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_EQ(scan(B({})), c.left);
  }
  // The empty prefix above removed key 01 as well. Deleting a single missing key is an error,
  // unlike a prefix that matches nothing.
  EXPECT_EQ(sdb_delete(uri_.c_str(), &d1), SDB_ERR_NOT_FOUND);
}

TEST_F(Sdb, ABatchIsWrittenWholeOrNotAtAll) {
  bytes a = B({1}), b = B({2}), big(SDB_KEY_MAX + 1, 0x42);
  // The oversized key sits between two valid records, so a writer that stored records as it went
  // would leave `a` behind, and the scan below would find it.
  std::vector<sdb_record_s> records = {{datum(a), datum(a)}, {datum(big), datum(a)}, {datum(b), datum(b)}};
  EXPECT_EQ(sdb_write_many(uri_.c_str(), records.data(), records.size()), SDB_ERR_TOO_BIG);
  EXPECT_TRUE(scan(B({})).empty());
  // A negative length is reported as invalid, not as too big, and again fails the whole batch.
  records[1].key.length = -1;
  EXPECT_EQ(sdb_write_many(uri_.c_str(), records.data(), records.size()), SDB_ERR_INVALID);
  records.erase(records.begin() + 1);
  EXPECT_EQ(sdb_write_many(uri_.c_str(), records.data(), records.size()), 0);
  EXPECT_EQ(scan(B({})), (std::vector<bytes>{a, b}));
}

TEST_F(Sdb, AStoreOpenForReadingIsNotWrittenAndAnOpenIteratorKeepsItOpen) {
  // A separate store is needed because the fixture has already opened its own for writing.
  std::string reader = cli_test::unique_name("reader");
  ASSERT_EQ(sdb_open(reader.c_str(), SDB_OPEN_READ, 261, 0, 0), 0);
  bytes k = B({1});
  ruv_datum_ d = datum(k);
  EXPECT_EQ(sdb_write(reader.c_str(), &d, &d), SDB_ERR_READ_ONLY);
  // The key does not exist in this new store, yet the status is read-only: the access check wins
  // over the lookup.
  EXPECT_EQ(sdb_delete(reader.c_str(), &d), SDB_ERR_READ_ONLY);
  // Opening again for writing adds the writer.
  ASSERT_EQ(sdb_open(reader.c_str(), SDB_OPEN_WRITE, 261, 0, 0), 0);
  EXPECT_EQ(sdb_write(reader.c_str(), &d, &d), 0);

  sdb_iterator_s it = {};
  ASSERT_EQ(sdb_iterator_init(&it, reader.c_str(), &d, SDB_ITER_AT_KEY), 0);
  // A refused close leaves the store open, so the same call succeeds once the iterator is done.
  EXPECT_EQ(sdb_close(reader.c_str()), SDB_ERR_BUSY);
  sdb_iterator_done(&it);
  // One close is enough after two opens; the second open added writing and not another close to
  // balance. The next close therefore finds nothing open.
  EXPECT_EQ(sdb_close(reader.c_str()), 0);
  EXPECT_EQ(sdb_close(reader.c_str()), SDB_ERR_NOT_OPEN);
  EXPECT_EQ(sdb_iterator_init(&it, reader.c_str(), &d, SDB_ITER_AT_KEY), SDB_ERR_NOT_OPEN);
  EXPECT_EQ(sdb_getkey(&it, &d, nullptr), SDB_ERR_INVALID);
}

TEST_F(Sdb, IteratorArgumentsAreChecked) {
  sdb_iterator_s it = {};
  bytes k = B({1}), big(SDB_KEY_MAX + 1, 0);
  // Three malformed keys: one byte over the limit, a negative length, and a length of 4 with no
  // bytes behind it.
  ruv_datum_ key = datum(k), too_big = datum(big), negative = {k.data(), -1}, null_bytes = {nullptr, 4};
  EXPECT_EQ(sdb_iterator_init(nullptr, uri_.c_str(), &key, SDB_ITER_AT_KEY), SDB_ERR_INVALID);
  EXPECT_EQ(sdb_iterator_init(&it, nullptr, &key, SDB_ITER_AT_KEY), SDB_ERR_INVALID);
  EXPECT_EQ(sdb_iterator_init(&it, uri_.c_str(), nullptr, SDB_ITER_AT_KEY), SDB_ERR_INVALID);
  EXPECT_EQ(sdb_iterator_init(&it, uri_.c_str(), &negative, SDB_ITER_AT_KEY), SDB_ERR_INVALID);
  EXPECT_EQ(sdb_iterator_init(&it, uri_.c_str(), &null_bytes, SDB_ITER_AT_KEY), SDB_ERR_INVALID);
  EXPECT_EQ(sdb_iterator_init(&it, uri_.c_str(), &key, 7), SDB_ERR_INVALID);
  EXPECT_EQ(sdb_iterator_init(&it, uri_.c_str(), &too_big, SDB_ITER_AT_KEY), SDB_ERR_TOO_BIG);
  // None of the failed starts above left the iterator usable, so reading from it is refused too.
  EXPECT_EQ(sdb_getkey(&it, &key, nullptr), SDB_ERR_INVALID);
  EXPECT_STREQ(sdb_strerror(SDB_END_OF_RECORDS), "no more records");
  EXPECT_STREQ(sdb_strerror(12345), "unknown SDB status");
}

// A component and the server open a new store at the same moment: each of several processes that open one at
// once, readers and writers, succeeds, and the writers' records are all there.
TEST(SdbStore, ProcessesThatOpenANewStoreAtOnceAllSucceed) {
  cli_test::temp_dir dir;
  setenv("CLI_STATE_DIR", dir.path().c_str(), 1);
  // Every round uses a new name, so the race to create the store is run ten times rather than
  // once.
  for (int round = 0; round < 10; ++round) {
    std::string uri = "sys:/running/new-" + std::to_string(round);
    std::vector<pid_t> peers;
    for (int i = 0; i < 6; ++i) {
      std::vector<std::string> args = {"open", uri};
      // Even peers write keys 00, 02 and 04 while odd ones just open the store, which mixes both
      // kinds of process in each race.
      if (i % 2 == 0) args = {"write", uri, "0" + std::to_string(i) + "=aa"};
      peers.push_back(cli_test::spawn_helper("sdb_peer", args));
    }
    // Waiting starts after all six are spawned; waiting inside the loop above would run them one
    // after another and remove the race.
    for (pid_t p : peers) EXPECT_EQ(cli_test::wait_helper(p), 0) << uri;
    ASSERT_EQ(sdb_open(uri.c_str(), SDB_OPEN_READ, 261, 0, 0), 0);
    for (const char* key : {"\x00", "\x02", "\x04"}) {
      // The length is given as 1 because the first key is a zero byte, which strlen would count as
      // empty.
      ruv_datum_ k = {const_cast<char*>(key), 1};
      char buf[8];
      uint32_t length = 0;
      EXPECT_EQ(sdb_read(uri.c_str(), &k, buf, sizeof buf, &length), 0) << uri;
    }
    sdb_close(uri.c_str());
  }
  unsetenv("CLI_STATE_DIR");
}

TEST(SdbStore, AUriNamesAFileInsideTheStateDirectoryOrNothing) {
  cli_test::temp_dir dir;
  setenv("CLI_STATE_DIR", dir.path().c_str(), 1);
  // Bytes such as '/', ':', '.', space and newline become % and two uppercase hex digits, so ".."
  // cannot climb out of the directory. The limit applies to the escaped name: 243 plain characters
  // fit and 244 do not, and 83 slashes are refused because they grow to 249.
  struct {
    std::string uri;
    std::string file;  // empty: refused
  } cases[] = {
      {"running-config", "running-config.sdb"},
      {"sys:/running/bgp", "sys%3A%2Frunning%2Fbgp.sdb"},
      {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.sdb"},
      {"..", "%2E%2E.sdb"},
      {"a b\n", "a%20b%0A.sdb"},
      {"", ""},
      {std::string(243, 'x'), std::string(243, 'x') + ".sdb"},
      {std::string(244, 'x'), ""},
      {std::string(83, '/'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    char path[512];
    int rc = sdb_store_path(c.uri.c_str(), path, sizeof path);
    if (c.file.empty()) {
      EXPECT_EQ(rc, SDB_ERR_BAD_URI);
      EXPECT_EQ(sdb_open(c.uri.c_str(), SDB_OPEN_READ, 261, 0, 0), SDB_ERR_BAD_URI);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::string(path), dir.path() + "/" + c.file);
    ASSERT_EQ(sdb_open(c.uri.c_str(), SDB_OPEN_READ, 261, 0, 0), 0);
    struct stat st;
    // Opening for reading alone also creates the file, at the very path sdb_store_path gave.
    EXPECT_EQ(stat(path, &st), 0);
    EXPECT_EQ(sdb_close(c.uri.c_str()), 0);
  }
  char small[8];
  EXPECT_EQ(sdb_store_path("running-config", small, sizeof small), SDB_ERR_TOO_SMALL);
  EXPECT_EQ(sdb_open(nullptr, SDB_OPEN_READ, 261, 0, 0), SDB_ERR_INVALID);
  EXPECT_EQ(sdb_open("x", 8, 261, 0, 0), SDB_ERR_INVALID);
  unsetenv("CLI_STATE_DIR");
}

TEST(SdbStore, TheStateDirectoryIsMadeWhenMissingAndRefusedWhenOthersMayWriteIt) {
  cli_test::temp_dir dir;
  // The subdirectory does not exist yet; the first open has to make it, while sdb_state_dir merely
  // reports its path.
  std::string state = dir.path() + "/state";
  setenv("CLI_STATE_DIR", state.c_str(), 1);
  EXPECT_STREQ(sdb_state_dir(), state.c_str());
  ASSERT_EQ(sdb_open("made", SDB_OPEN_READ, 261, 0, 0), 0);
  struct stat st;
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: owner access and
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(sdb_close("made"), 0);

  // The directory accepted a moment ago is refused once its mode lets others write, so the check
  // is repeated on a later open and not remembered.
  ASSERT_EQ(chmod(state.c_str(), 0777), 0);
  EXPECT_EQ(sdb_open("shared", SDB_OPEN_READ, 261, 0, 0), SDB_ERR_STATE_DIR);
  // A plain file where the directory should be gives the same status as a directory with the wrong
  // mode.
  std::string file = dir.path() + "/file";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  setenv("CLI_STATE_DIR", file.c_str(), 1);
  EXPECT_EQ(sdb_open("shared", SDB_OPEN_READ, 261, 0, 0), SDB_ERR_STATE_DIR);

  // Without the setting, the embedded default.
  unsetenv("CLI_STATE_DIR");
  // The effective user id in the name gives each user a separate default. Just the path is
  // compared here; no store is opened in it.
  EXPECT_EQ(std::string(sdb_state_dir()), "/tmp/cli-state-" + std::to_string(geteuid()));
}

}  // namespace
