// build-requires: sqlite
// Record keys in the real store: the records of several components, written in any order, are read back in key
// order, and a walk from a component's search key meets exactly that component's records, one after another.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_common/cli_sdb_key.h"
#include "platform/sdb/sdb.h"
#include "tests/unit/support/process.h"

namespace {

typedef std::vector<unsigned char> bytes;

bytes serialized(const cli_sdb_key_c& key) {
  char buf[cli_sdb_key_c::kBufferSize];
  ruv_datum_ d;
  int n = key.get_sdb_key(&d, buf, sizeof buf);
  EXPECT_GT(n, 0);
  return bytes(buf, buf + (n > 0 ? n : 0));
}

struct record {
  int comp;
  const char* tag;
  int mode;  // 0 conf, 1 interface, 2 VRF
  const char* arg;
  short nvgen;
  const char* command;
};

cli_sdb_key_c key_of(const record& r) {
  cli_sdb_key_c key(r.comp, r.tag);
  if (r.mode == 1) {
    key.set_if_mode(r.arg);
  } else if (r.mode == 2) {
    key.set_vrf_mode(r.arg);
  } else {
    key.set_conf_mode();
  }
  key.set_nvgen_index(r.nvgen);
  key.set_command(r.command);
  key.set_fq_command(r.command);
  return key;
}

class CliSdbKeyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CLI_STATE_DIR", dir_.path().c_str(), 1);
    uri_ = cli_test::unique_name("running");
    ASSERT_EQ(sdb_open(uri_.c_str(), SDB_OPEN_WRITE, 261, 0, 0), 0);
    for (const record& r : records_) {
      bytes k = serialized(key_of(r));
      std::string data = r.command;
      ruv_datum_ key = {k.data(), (int32_t)k.size()}, value = {&data[0], (int32_t)data.size()};
      ASSERT_EQ(sdb_write(uri_.c_str(), &key, &value), 0);
    }
  }
  void TearDown() override {
    sdb_close(uri_.c_str());
    unsetenv("CLI_STATE_DIR");
  }

  // The walk of the replay: from the pattern's key, each record's key read back and serialized again to restart
  // the iterator, until a record that the pattern does not match.
  std::vector<std::string> walk(const cli_sdb_key_c& pattern) {
    std::vector<std::string> commands;
    char buf[cli_sdb_key_c::kBufferSize];
    ruv_datum_ start, key, data;
    EXPECT_GT(pattern.get_sdb_key(&start, buf, sizeof buf), 0);
    sdb_iterator_s it = {};
    EXPECT_EQ(sdb_iterator_init(&it, uri_.c_str(), &start, SDB_ITER_AT_KEY), 0);
    int rc = sdb_getkey(&it, &key, &data);
    while (rc == 0) {
      cli_sdb_key_c found;
      EXPECT_EQ(found.set_cli_sdb_key(&key), 1);
      if (!(pattern == found)) break;
      commands.push_back(std::string(static_cast<char*>(data.ptr), data.length));
      EXPECT_GT(found.get_sdb_key(&start, buf, sizeof buf), 0);
      EXPECT_EQ(sdb_iterator_init(&it, uri_.c_str(), &start, SDB_ITER_AT_KEY), 0);
      rc = sdb_getnext(&it, &key, &data);
    }
    sdb_iterator_done(&it);
    return commands;
  }

  cli_test::temp_dir dir_;
  std::string uri_;
  // Written in this order; component 25 has two tags, and ordering indexes that are negative.
  const std::vector<record> records_ = {
      {300, "", 0, nullptr, 0, "c300-hostname"},
      {25, "2", 0, nullptr, 1, "c25t2-router-id"},
      {25, "1", 2, "red", 0, "c25t1-vrf-red"},
      {25, "1", 1, "Ethernet1/2", 0, "c25t1-if-e12"},
      {3, "", 0, nullptr, 0, "c3-banner"},
      {25, "1", 0, nullptr, -1, "c25t1-conf-minus1"},
      {25, "1", 1, "Ethernet1/1", 5, "c25t1-if-e11"},
      {25, "1", 0, nullptr, 2, "c25t1-conf-2"},
      {25, "", 0, nullptr, 0, "c25-untagged"},
      {-1, "", 0, nullptr, 0, "unknown-owner"},
  };
};

TEST_F(CliSdbKeyStore, AComponentsRecordsFollowEachOtherInKeyOrder) {
  // Mode kind first (configuration 2, VRF 5, interface 6), then the mode's value (interface indexes in order),
  // then the ordering index as written big-endian (so -1, 0xFFFFFFFF, comes after the positive ones).
  EXPECT_EQ(walk(cli_sdb_key_c(25, "1")),
            (std::vector<std::string>{"c25t1-conf-2", "c25t1-conf-minus1", "c25t1-vrf-red", "c25t1-if-e11",
                                      "c25t1-if-e12"}));
  // An empty tag matches every tag of the component: the untagged one sorts first (shortest tag), then "1", "2".
  std::vector<std::string> all = walk(cli_sdb_key_c(25, ""));
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all.front(), "c25-untagged");
  EXPECT_EQ(all.back(), "c25t2-router-id");
  EXPECT_EQ(walk(cli_sdb_key_c(3, "")), (std::vector<std::string>{"c3-banner"}));
  EXPECT_EQ(walk(cli_sdb_key_c(4, "")), (std::vector<std::string>{}));
  // A negative identifier is 0x8... big-endian: after every known component.
  EXPECT_EQ(walk(cli_sdb_key_c(-1, "")), (std::vector<std::string>{"unknown-owner"}));

  // The whole store in key order: identifiers in unsigned big-endian order.
  std::vector<bytes> keys;
  for (const record& r : records_) keys.push_back(serialized(key_of(r)));
  std::sort(keys.begin(), keys.end());
  sdb_iterator_s it = {};
  ruv_datum_ key;
  ASSERT_EQ(sdb_iterator_init(&it, uri_.c_str(), nullptr, SDB_ITER_FIRST), 0);
  for (const bytes& want : keys) {
    ASSERT_EQ(sdb_getnext(&it, &key, nullptr), 0);
    EXPECT_EQ(bytes(static_cast<unsigned char*>(key.ptr), static_cast<unsigned char*>(key.ptr) + key.length), want);
  }
  EXPECT_EQ(sdb_getnext(&it, &key, nullptr), SDB_END_OF_RECORDS);
}

}  // namespace
