// build-requires: sqlite
// links: clis_shell
// The CLI server's configuration database in one process, against a real store in a temporary state
// directory: the one spelling of a line, what each change does to the lines below it, the running
// configuration as text, the records in the component's shared database (keys, arguments, readiness), and
// the store read back by a database that opens it again.
#include "tools/clis/clis_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_sdb_key.h"
#include "platform/im/if_index.h"
#include "platform/sdb/sdb.h"
#include "tests/unit/support/config_grammar.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/stored_config.h"
#include "tools/clis/clis_line.h"
#include "tools/clis/clis_records.h"
#include "tools/common/cli_builtin_grammar.h"

namespace {

const std::string kConf = CLI_FQ_CONF_PREFIX;

// An fq command under configuration mode from its elements.
std::string fq(const std::vector<std::string>& elements) {
  std::string out = kConf;
  for (const std::string& e : elements) out += "\x19" + e;
  return out;
}

TEST(ConfigLine, EverySpellingOfALineHasOneKey) {
  struct case_s {
    std::string fq;
    std::string key;
  } cases[] = {
      {fq({"interface Ethernet1/1", "description up"}), "interface Ethernet1/1\x19" "description up"},
      {"\x19interface Ethernet1/1 \x19  description up", "interface Ethernet1/1\x19" "description up"},
      // A delete wrapper in configuration mode, or the VRF "default", leaves an empty element.
      {"\x19\x19vlan 10", "vlan 10"},
      {kConf + "\x19\x19vlan 10", "vlan 10"},
      {kConf, ""},
      {"", ""},
      // No fq command of the single form: a block marker or a newline left inside an element.
      {"vlan 1\x1e" "name a\x1f", ""},
      {"no \nvlan 1", ""},
  };
  for (const case_s& c : cases) {
    SCOPED_TRACE(c.fq);
    EXPECT_EQ(clis_line_key(clis_fq_elements(c.fq.c_str())), c.key);
  }
  EXPECT_TRUE(clis_fq_elements(nullptr).empty());
  EXPECT_EQ(clis_full_fq("vlan 10\x19name a"), kConf + "\x19vlan 10\x19name a");
  EXPECT_TRUE(clis_key_within("vlan 10\x19name a", "vlan 10"));
  EXPECT_FALSE(clis_key_within("vlan 100", "vlan 10"));
}

TEST(ConfigLine, NumbersInTextsOrderAsNumbers) {
  EXPECT_LT(clis_natural_compare("Ethernet1/2", "Ethernet1/10"), 0);
  EXPECT_LT(clis_natural_compare("vlan 9", "vlan 10"), 0);
  EXPECT_LT(clis_natural_compare("vlan 10", "vlan 010x"), 0);
  EXPECT_NE(clis_natural_compare("vlan 10", "vlan 010"), 0);
  EXPECT_EQ(clis_natural_compare("vlan 10", "vlan 10"), 0);
  EXPECT_LT(clis_natural_compare("a", "b"), 0);
}

class ConfigDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CLI_STATE_DIR", dir_.path().c_str(), 1);
    std::string error;
    ASSERT_TRUE(grammar_.load_text(CLI_BUILTIN_GRAMMAR_NAME, cli_builtin_grammar(), true, &error)) << error;
    ASSERT_TRUE(grammar_.load_text("cfg.grammar", cli_test::config_grammar(), false, &error)) << error;
    path_ = dir_.path() + "/clis.nvdb";
    reopen();
  }
  void TearDown() override { unsetenv("CLI_STATE_DIR"); }

  void reopen() {
    db_.reset(new clis_config_c(grammar_, lock_));
    std::string error;
    ASSERT_TRUE(db_->open(path_, &error)) << error;
  }

  // The component's records, but its readiness record.
  cli_test::store_dump records() {
    cli_test::store_dump all = cli_test::dump_store(clis_store_uri("cfgmgr"));
    EXPECT_FALSE(all.empty());
    if (!all.empty()) {
      EXPECT_TRUE(all[0].first.empty()) << "the readiness record comes first";
      all.erase(all.begin());
    }
    return all;
  }

  cli_test::temp_dir dir_;
  grammar_c grammar_;
  std::mutex lock_;
  std::string path_;
  std::unique_ptr<clis_config_c> db_;
};

TEST_F(ConfigDatabase, TheRunningConfigurationNestsModesInGrammarAndNumberOrder) {
  for (const std::string& line : {fq({"vlan 10", "name b"}), fq({"interface Ethernet1/10", "description x"}),
                                  fq({"vlan 9"}), fq({"interface Ethernet1/2", "description y"}), fq({"hostname h"}),
                                  fq({"vlan 10"}), fq({"unknown words"})}) {
    ASSERT_EQ(db_->add(line.c_str(), nullptr, nullptr), 0) << line;
  }
  EXPECT_EQ(db_->running(clis_running_options_s()),
            "hostname h\n"
            "interface Ethernet1/2\n"
            "  description y\n"
            "interface Ethernet1/10\n"
            "  description x\n"
            "vlan 9\n"
            "vlan 10\n"
            "  name b\n"
            "unknown words\n");
  clis_running_options_s within;
  within.within = "vlan 10";
  EXPECT_EQ(db_->running(within), "vlan 10\n  name b\n");
  within.fq = true;
  EXPECT_EQ(db_->running(within), fq({"vlan 10"}) + "\n" + fq({"vlan 10", "name b"}) + "\n");
  // A line kept with a crypt marker is a secret: the suppressed form leaves it out.
  int crypt = 7;
  ASSERT_EQ(db_->add(fq({"hostname h"}).c_str(), "set by a test", &crypt), 0);
  clis_running_options_s suppressed;
  suppressed.suppressed = true;
  EXPECT_EQ(db_->running(suppressed).find("hostname"), std::string::npos);
  std::map<std::string, size_t> counts = db_->line_counts();
  EXPECT_EQ(counts["cfgmgr"], 6u);
  EXPECT_EQ(counts[""], 1u);
}

TEST_F(ConfigDatabase, ChangesReachTheLinesBelowAndTheStore) {
  for (const std::string& line :
       {fq({"vlan 10", "name a"}), fq({"vlan 10"}), fq({"vlan 11", "name a"}), fq({"vlan 11"}), fq({"hostname h"}),
        fq({"interface Ethernet1/1", "description d"}), fq({"interface Ethernet1/2", "description d"})}) {
    ASSERT_EQ(db_->add(line.c_str(), nullptr, nullptr), 0);
  }
  size_t removed = 0;
  // A mode's line takes the lines of the mode along.
  ASSERT_EQ(db_->remove(fq({"vlan 10"}).c_str(), &removed), 0);
  EXPECT_EQ(removed, 2u);
  EXPECT_EQ(db_->remove(fq({"vlan 99"}).c_str(), &removed), 0);
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(db_->remove(kConf.c_str()), -6);
  // By name, in one mode: the callback's name or the line's first words.
  ASSERT_EQ(db_->remove_named("", "cfg_hostname", nullptr, nullptr, &removed), 0);
  EXPECT_EQ(removed, 1u);
  ASSERT_EQ(db_->remove_named("vlan 11", "name", nullptr, nullptr, &removed), 0);
  EXPECT_EQ(removed, 1u);
  // In a mode, with a key: only the line whose argument reads the value.
  ASSERT_EQ(db_->remove_in_mode("if", "/exec/configure:<interface>", "Ethernet1/2", &removed), 0);
  EXPECT_EQ(removed, 1u);
  // A rewritten line keeps its place.
  ASSERT_EQ(db_->rewrite(fq({"interface Ethernet1/1", "description d"}).c_str(), "description e"), 0);
  EXPECT_EQ(db_->rewrite(fq({"vlan 11"}).c_str(), ""), -6);
  EXPECT_EQ(db_->running(clis_running_options_s()), "interface Ethernet1/1\n  description e\nvlan 11\n");

  EXPECT_TRUE(db_->exists_line(fq({"interface Ethernet1/1", "description e"}).c_str()));
  EXPECT_FALSE(db_->exists_line(fq({"interface Ethernet1/1", "description"}).c_str()));
  EXPECT_TRUE(db_->exists_command("\x19" "description", "interface Ethernet1/1", ""));
  EXPECT_TRUE(db_->exists_command("\x19" "description", "interface Ethernet1/1", "/exec/configure/if"));
  EXPECT_FALSE(db_->exists_command("\x19" "description", "interface Ethernet1/1", "vlan"));
  EXPECT_FALSE(db_->exists_command("\x19" "descr", "interface Ethernet1/1", ""));
  EXPECT_TRUE(db_->exists_command("\x19interface Ethernet1/1", "", ""));

  // Another database on the same store finds what this one left, records and all.
  cli_test::store_dump before = records();
  reopen();
  EXPECT_EQ(db_->running(clis_running_options_s()), "interface Ethernet1/1\n  description e\nvlan 11\n");
  EXPECT_EQ(records(), before);
}

TEST_F(ConfigDatabase, RecordsHoldWhatTheReplayReads) {
  ASSERT_EQ(db_->add(fq({"hostname h"}).c_str(), nullptr, nullptr), 0);
  ASSERT_EQ(db_->add(fq({"interface Ethernet1/3", "description d"}).c_str(), nullptr, nullptr), 0);
  cli_test::store_dump r = records();
  ASSERT_EQ(r.size(), 2u);
  int ready = -1;
  {
    cli_test::store_dump all = cli_test::dump_store(clis_store_uri("cfgmgr"));
    tlv_ptrs_c data;
    ASSERT_GE(data.deserialize(all[0].second.data(), static_cast<int>(all[0].second.size())), 0);
    EXPECT_TRUE(data.get_integer(CLI_SDB_READY_FIELD, &ready));
  }
  EXPECT_EQ(ready, 0);

  // Configuration mode's line first (its mode kind sorts before the interface's).
  struct want_s {
    const char* command;
    const char* mode;
    std::string fq;
  } want[] = {
      {"cfg_hostname", "/exec/configure", fq({"hostname h"})},
      {"cfg_description", "/exec/configure/if", fq({"interface Ethernet1/3", "description d"})},
  };
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(want[i].command);
    cli_sdb_key_c key;
    ruv_datum_ k = {&r[i].first[0], static_cast<int32_t>(r[i].first.size())};
    ASSERT_EQ(key.set_cli_sdb_key(&k), 1);
    cli_sdb_key_c pattern(clis_component_id("cfgmgr"), "");
    EXPECT_TRUE(pattern == key);
    fixed_string_c text;
    key.to_string(text);
    EXPECT_NE(std::string(text.c_str()).find(want[i].command), std::string::npos) << text.c_str();

    tlv_ptrs_c data, args;
    ASSERT_GE(data.deserialize(r[i].second.data(), static_cast<int>(r[i].second.size())), 0);
    int cid = 0;
    EXPECT_TRUE(data.get_integer(CLI_CID_FIELD, &cid));
    EXPECT_EQ(cid, clis_component_id("cfgmgr"));
    const void* v = nullptr;
    int n = 0;
    ASSERT_TRUE(data.get(TLV_TYPE_DATA, CLI_ARGS_FIELD, &v, &n));
    ASSERT_GE(args.deserialize(static_cast<const char*>(v), n), 0);
    const char* s = nullptr;
    ASSERT_TRUE(args.get_string(CLI_FQ_COMMAND_FIELD, &s));
    EXPECT_EQ(s, want[i].fq);
    ASSERT_TRUE(args.get_string(CLI_COMMAND_NAME_FIELD, &s));
    EXPECT_STREQ(s, want[i].command);
    ASSERT_TRUE(args.get_string(CLI_MODE_FIELD, &s));
    EXPECT_STREQ(s, want[i].mode);
  }
  // The interface line carries the interface as the mode's argument, as a typed command would.
  tlv_ptrs_c data, args;
  data.deserialize(r[1].second.data(), static_cast<int>(r[1].second.size()));
  const void* v = nullptr;
  int n = 0;
  data.get(TLV_TYPE_DATA, CLI_ARGS_FIELD, &v, &n);
  args.deserialize(static_cast<const char*>(v), n);
  fixed_string_c text;
  ASSERT_TRUE(args.to_string("/exec/configure:<interface>", text));
  EXPECT_STREQ(text.c_str(), "Ethernet1/3");
  EXPECT_TRUE(args.has_tlv(TLV_TYPE_STRING, "<text>"));

  // The server route sends the lines in the order of the records.
  std::vector<clis_replay_line_s> lines = db_->replay_lines("cfgmgr", clis_replay_filter_s());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].command, "cfg_hostname");
  clis_replay_filter_s interface;
  interface.interface = "ethernet1/3";
  ASSERT_EQ(db_->replay_lines("cfgmgr", interface).size(), 1u);
  interface.outside_interfaces = true;
  interface.interface.clear();
  ASSERT_EQ(db_->replay_lines("cfgmgr", interface).size(), 1u);
}

TEST_F(ConfigDatabase, AStoreOutOfStepIsBroughtBackAtOpen) {
  ASSERT_EQ(db_->add(fq({"hostname h"}).c_str(), nullptr, nullptr), 0);
  ASSERT_EQ(db_->add(fq({"vlan 5"}).c_str(), nullptr, nullptr), 0);
  cli_test::store_dump good = records();
  ASSERT_EQ(good.size(), 2u);
  db_.reset();
  // A record lost and a stray one, as a server killed between its store and a shared database would leave.
  std::string uri = clis_store_uri("cfgmgr");
  ASSERT_EQ(sdb_open(uri.c_str(), SDB_OPEN_WRITE, 261, 0, 0), 0);
  ruv_datum_ k = {&good[0].first[0], static_cast<int32_t>(good[0].first.size())};
  ASSERT_EQ(sdb_delete(uri.c_str(), &k), 0);
  std::vector<unsigned char> stray = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  ASSERT_EQ(cli_test::write_record(uri, stray, std::vector<char>{'x'}), 0);
  reopen();
  EXPECT_EQ(records(), good);
}

TEST_F(ConfigDatabase, ARegisteringComponentWithoutLinesFindsItsStorePopulated) {
  db_->component_registered("cfgaux");
  cli_test::store_dump all = cli_test::dump_store(clis_store_uri("cfgaux"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].first.empty());
  // Registrations kept in the store come back to a server that opens it again.
  clis_nvdb_component_s c;
  c.name = "cfgaux";
  c.sap = 40000;
  c.pid = 77;
  db_->remember(c);
  reopen();
  std::vector<clis_nvdb_component_s> kept = db_->remembered();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].sap, 40000);
  db_->forget("cfgaux", "");
  reopen();
  EXPECT_TRUE(db_->remembered().empty());
}

}  // namespace
