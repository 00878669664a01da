// test-label: threads
// build-requires: sqlite
// The shared database from several threads at once: walkers on one store, each restarting its iterator at the
// key it has just read, while another thread writes records ahead of them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdb/sdb.h"
#include "tests/unit/support/process.h"

namespace {

TEST(SdbThreads, WalkersOnOneStoreSeeEveryRecordOnceWhileAWriterAddsRecords) {
  cli_test::temp_dir dir;
  setenv("CLI_STATE_DIR", dir.path().c_str(), 1);
  std::string uri = cli_test::unique_name("threads");
  ASSERT_EQ(sdb_open(uri.c_str(), SDB_OPEN_READ | SDB_OPEN_WRITE, 261, 0, 0), 0);
  // Even keys from the start; the writer adds the odd ones while the walkers run.
  const int kKeys = 400;
  for (int i = 0; i < kKeys; i += 2) {
    unsigned char k[2] = {(unsigned char)(i >> 8), (unsigned char)i};
    ruv_datum_ key = {k, 2};
    ASSERT_EQ(sdb_write(uri.c_str(), &key, &key), 0);
  }

  std::atomic<bool> failed{false};
  auto walker = [&]() {
    sdb_iterator_s it = {};
    ruv_datum_ key, data;
    int last = -1;
    int rc = sdb_iterator_init(&it, uri.c_str(), nullptr, SDB_ITER_FIRST);
    rc = rc != 0 ? rc : sdb_getkey(&it, &key, &data);
    while (rc == 0) {
      const unsigned char* k = static_cast<const unsigned char*>(key.ptr);
      int at = k[0] << 8 | k[1];
      if (key.length != 2 || at <= last || (at % 2 == 0 && at != last + 1 && at != last + 2)) failed = true;
      last = at;
      unsigned char copy[2] = {k[0], k[1]};
      ruv_datum_ start = {copy, 2};
      rc = sdb_iterator_init(&it, uri.c_str(), &start, SDB_ITER_AT_KEY);
      rc = rc != 0 ? rc : sdb_getnext(&it, &key, &data);
    }
    sdb_iterator_done(&it);
    if (rc != SDB_END_OF_RECORDS || last < kKeys - 2) failed = true;
  };
  std::thread writer([&]() {
    for (int i = 1; i < kKeys; i += 2) {
      unsigned char k[2] = {(unsigned char)(i >> 8), (unsigned char)i};
      ruv_datum_ key = {k, 2};
      if (sdb_write(uri.c_str(), &key, &key) != 0) failed = true;
    }
  });
  std::vector<std::thread> walkers;
  for (int i = 0; i < 4; ++i) walkers.emplace_back(walker);
  for (auto& t : walkers) t.join();
  writer.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(sdb_close(uri.c_str()), 0);
  unsetenv("CLI_STATE_DIR");
}

}  // namespace
