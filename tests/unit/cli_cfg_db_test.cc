// test-label: threads
// build-requires: sqlite
// The parts of the configuration-database client that answer inside the component: the wait until the shared
// database is populated, the existence tests walked over the component's own records in a real store, and the
// fq command builder. The test process is the component ("bgp", tag "1"); the store lies in a temporary state
// directory, written by the test the way the server writes it.
#include "cli_common/cli_cfg_db.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_common/cli_component.h"
#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_sdb_key.h"
#include "cli_common/cli_trace.h"
#include "platform/sdb/sdb.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"

namespace {

typedef std::vector<char> bytes;

bytes form_of(const tlv_ptrs_c& list) {
  bytes out(65536);
  int n = list.serialize(out.data(), (unsigned)out.size());
  out.resize(n > 0 ? (size_t)n : 0);
  return out;
}

// A stored record as the server writes it: the key, and data whose CLI_ARGS_FIELD holds the command's
// arguments with its fq command.
struct stored {
  int comp;
  const char* tag;
  short nvgen;
  const char* command;
  const char* fq;
};

class SdbClient : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CLI_STATE_DIR", dir_.path().c_str(), 1);
    setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("cfgdb").c_str(), 1);
    component_c& c = cli_component_g;
    c.set_name("bgp", "1", nullptr);
    c.set_sdb_populated(0);
    uri_ = c.config_uri();
    ASSERT_EQ(sdb_open(uri_.c_str(), SDB_OPEN_READ | SDB_OPEN_WRITE, 261, 0, 0), 0);
    c.set_sdb_open(1);
    // The component's traces go to the history the tests read back.
    c.set_trace_buffer(CLI_FLOW_UUID, 3, 3);
    cli_test::clear_traces();
  }
  void TearDown() override {
    cli_component_g.set_sdb_open(0);
    sdb_close(uri_.c_str());
  }

  int uuid() const { return (int)cli_component_g.uuid(); }

  void write(const stored& r) {
    cli_sdb_key_c key(r.comp, r.tag);
    key.set_conf_mode();
    key.set_nvgen_index(r.nvgen);
    key.set_command(r.command);
    key.set_fq_command(r.fq);
    char kbuf[cli_sdb_key_c::kBufferSize];
    ruv_datum_ k;
    ASSERT_GT(key.get_sdb_key(&k, kbuf, sizeof kbuf), 0);
    tlv_ptrs_c args, data;
    args.add_string(CLI_FQ_COMMAND_FIELD, r.fq);
    args.add_string(CLI_COMMAND_NAME_FIELD, r.command);
    bytes args_form = form_of(args);
    data.set(TLV_TYPE_DATA, CLI_ARGS_FIELD, args_form.data(), (unsigned)args_form.size());
    int cid = 1;
    data.set(TLV_TYPE_INTEGER, CLI_CID_FIELD, &cid, sizeof cid);
    bytes data_form = form_of(data);
    ruv_datum_ d = {data_form.data(), (int32_t)data_form.size()};
    ASSERT_EQ(sdb_write(uri_.c_str(), &k, &d), 0);
  }

  // The first record of the store, which says whether it is populated: `ready` < 0 leaves the field out.
  void write_ready(int ready) {
    tlv_ptrs_c data;
    if (ready >= 0) data.set(TLV_TYPE_INTEGER, CLI_SDB_READY_FIELD, &ready, sizeof ready);
    data.add_string("<other>", "x");
    bytes form = form_of(data);
    ruv_datum_ empty = {nullptr, 0}, d = {form.data(), (int32_t)form.size()};
    ASSERT_EQ(sdb_write(uri_.c_str(), &empty, &d), 0);
  }

  bool component_traced(const std::string& text) {
    for (const cli_test::flow_record& r : cli_test::flow_traces()) {
      if (r.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  cli_test::temp_dir dir_;
  std::string uri_;
};

// ---- the readiness wait ----

TEST_F(SdbClient, WaitReturnsAtOnceWhenTheSdbIsNotOpen) {
  cli_component_g.set_sdb_open(0);
  EXPECT_EQ(cli_sdb_wait_populated(), CLI_ERR_GENERAL);
  EXPECT_EQ(cli_component_g.sdb_populated(), 0u);
  // The existence tests then find nothing, at once.
  EXPECT_EQ(cli_exists_command_name(nullptr, "router", 0), 0);
}

TEST_F(SdbClient, WaitEndsOnceTheFirstRecordSaysPopulated) {
  struct {
    const char* name;
    int before;  // -2: no record at all; -1: a first record without the field; else its value
  } cases[] = {{"an empty store", -2}, {"a first record without the field", -1}, {"the field says 1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_component_g.set_sdb_populated(0);
    uint32_t deleted = 0;
    ruv_datum_ all = {nullptr, 0};
    ASSERT_EQ(sdb_delete_prefix(uri_.c_str(), &all, &deleted), 0);
    if (c.before != -2) write_ready(c.before);
    std::thread server([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      write_ready(0);
    });
    const int64_t start = cli_test::now_ms();
    EXPECT_EQ(cli_sdb_wait_populated(), CLI_OK);
    EXPECT_GE(cli_test::now_ms() - start, 200);
    server.join();
    EXPECT_EQ(cli_component_g.sdb_populated(), 1u);
    EXPECT_TRUE(component_traced("Waiting for SDB to become populated."));
    EXPECT_TRUE(component_traced("SDB is now ready."));
  }
  // Once seen populated, the store is not looked at again.
  write_ready(1);
  const int64_t start = cli_test::now_ms();
  EXPECT_EQ(cli_sdb_wait_populated(), CLI_OK);
  EXPECT_LT(cli_test::now_ms() - start, 100);
}

// The replay on the CLI thread and a component's own threads may all wait at once; each ends once the store is
// populated, and the existence tests they make meanwhile answer from the records.
TEST_F(SdbClient, SeveralThreadsWaitAtOnceAndAllSeeThePopulatedStore) {
  uint32_t deleted = 0;
  ruv_datum_ all = {nullptr, 0};
  ASSERT_EQ(sdb_delete_prefix(uri_.c_str(), &all, &deleted), 0);
  write({uuid(), "1", 0, "router", "\x19router bgp 1"});
  std::vector<std::thread> waiters;
  std::vector<int> waited(3, -1), found(3, -1);
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      waited[i] = cli_sdb_wait_populated();
      for (int k = 0; k < 20; ++k) found[i] = cli_exists_command_name(nullptr, "router", 0);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  write_ready(0);
  for (std::thread& t : waiters) t.join();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(waited[i], CLI_OK) << i;
    EXPECT_EQ(found[i], 1) << i;
  }
  EXPECT_EQ(cli_component_g.sdb_populated(), 1u);
}

// ---- existence from the shared database ----

TEST_F(SdbClient, ExistenceOfALineOrOfACommandNameFromTheComponentsOwnRecords) {
  write_ready(0);
  const std::string conf = CLI_FQ_CONF_PREFIX;
  const stored records[] = {
      {uuid(), "1", 0, "router", "\x19 router bgp 1"},
      {uuid(), "1", 1, "shutdown", "\x19interface Ethernet1/1\x19shutdown"},
      {uuid(), "1", 2, "shutdown", "\x19interface Ethernet1/2\x19shutdown"},
      // The next component's records: the walk ends at the first of them.
      {uuid() + 1, "", 0, "logging", "\x19logging level 3"},
      {uuid() + 1, "", 1, "neighbor", "\x19neighbor 1.1.1.1"},
  };
  for (const stored& r : records) write(r);

  struct {
    const char* wanted;
    int found;
  } lines[] = {
      {" router bgp 1", 1},                                 // leading markers and blanks do not count
      {"\x19\x19router bgp 1", 1},                          // on either side
      {"\x19interface Ethernet1/2\x19shutdown", 1},
      {"\x19interface Ethernet1/3\x19shutdown", 0},
      {"router bgp", 0},                                    // the rest must be equal
      {"\x19logging level 3", 0},                           // the next component's first line ends the walk
      {"\x19neighbor 1.1.1.1", 0},                          // another component's line
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.wanted);
    EXPECT_EQ(cli_db_exists_command_line("clis", l.wanted), l.found);
  }
  EXPECT_TRUE(component_traced("cli_exists_command_line: \x19\x19router bgp 1, found"));

  struct {
    const char* name;
    int count;
    int result;
  } names[] = {
      {"shutdown", 0, 1}, {"router", 0, 1}, {"neighbor", 0, 0},
      {"shutdown", 1, 2}, {"router", 1, 1}, {"neighbor", 1, 0}, {"bgp", 5, 0},
      // The next component's first record ends the walk and is none of this component's.
      {"logging", 0, 0}, {"logging", 1, 0},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(std::string(n.name) + " count " + std::to_string(n.count));
    EXPECT_EQ(cli_exists_command_name(nullptr, n.name, n.count), n.result);
  }
  EXPECT_TRUE(component_traced("No more cmds to look at in this mode.(logging)"));
}

TEST_F(SdbClient, ExistenceWithoutAnIteratorIsZeroAndTraced) {
  cli_component_g.set_sdb_populated(1);
  ASSERT_EQ(sdb_close(uri_.c_str()), 0);
  EXPECT_EQ(cli_exists_command_name(nullptr, "router", 1), 0);
  EXPECT_EQ(cli_db_exists_command_line("clis", "router bgp 1"), 0);
  EXPECT_TRUE(component_traced("in cli_sdb_exists_command_name"));
  EXPECT_TRUE(component_traced("in cli_sdb_exists_command_line"));
  ASSERT_EQ(sdb_open(uri_.c_str(), SDB_OPEN_READ | SDB_OPEN_WRITE, 261, 0, 0), 0);
}

// ---- the fq command builder ----

TEST(CreateFqCommand, AppendsTheMarkerAndTheTextWithinTheBuffer) {
  struct {
    const char* name;
    const char* before;
    size_t size;
    const char* after;
  } cases[] = {
      {"room for all", "\x19" "ex", 16, "\x19" "ex\x19" "vlan 10"},
      {"cut to the buffer", "\x19" "ex", 7, "\x19" "ex\x19" "vl"},
      {"only the marker fits", "abcd", 6, "abcd\x19"},
      {"a full buffer stays as it is", "abcde", 6, "abcde"},
      {"an empty buffer", "", 16, "\x19" "vlan 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[32];
    memset(buf, 'z', sizeof buf);
    strcpy(buf, c.before);
    cli_create_fq_command(buf, c.size, "vlan %d", 10);
    EXPECT_STREQ(buf, c.after);
    EXPECT_EQ(buf[c.size], 'z') << "a byte beyond the buffer was written";
  }
  // A buffer whose text is not terminated within its size is terminated, and nothing is appended.
  char unterminated[8];
  memset(unterminated, 'x', sizeof unterminated);
  cli_create_fq_command(unterminated, 4, "y");
  EXPECT_STREQ(unterminated, "xxx");
}

}  // namespace
