// The interface table: the file a setting names, read again when it changes and refused whole when a line is
// wrong; registrations of the process over it; what each lookup gives for known, down and unknown interfaces.
#include "platform/im/im.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/im/if_index.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"

namespace {

class Im : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() + "/interfaces";
    setenv(IM_TABLE_SETTING, path_.c_str(), 1);
    im_clear_registered();
  }
  void TearDown() override {
    im_clear_registered();
    unsetenv(IM_TABLE_SETTING);
    im_reload();
  }
  // Writes a new version of the table file and renames it into place, as a writer should.
  void write_table(const std::string& text) {
    std::string tmp = path_ + ".new";
    FILE* f = fopen(tmp.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
    ASSERT_EQ(rename(tmp.c_str(), path_.c_str()), 0);
  }

  cli_test::temp_dir dir_;
  std::string path_;
};

const uint32_t kEth11 = 0x01010001u, kEth12 = 0x01010002u, kPo10 = 0x0200000Au, kMgmt0 = 0x04000000u,
               kVlan10 = 0x0300000Au;

TEST_F(Im, TheTableFileSaysWhichInterfacesExistAndWhichAreReady) {
  write_table(
      "# name state\n"
      "Ethernet1/1   ready\n"
      "  Ethernet1/2\tdown  \n"
      "\n"
      "port-channel10\n"
      "MGMT0 ready\r\n");
  struct {
    const char* name;
    uint32_t index;
    int ready;  // im_is_if_ready
  } cases[] = {
      {"Ethernet1/1", kEth11, 0}, {"ethernet1/2", kEth12, 1}, {"port-channel10", kPo10, 0},
      {"mgmt0", kMgmt0, 0},      {"Vlan10", 0, -1},           {"Ethernet1/01", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(im_get_if_by_name(c.name), c.index);
    uint32_t index = c.index;
    if (index == 0) if_index_from_name(c.name, &index);
    EXPECT_EQ(im_is_if_ready(index), c.ready);
    const char* name = im_get_if_name(index);
    if (c.index != 0) {
      ASSERT_NE(name, nullptr);
      char canonical[IF_INDEX_NAME_MAX];
      snprintf_if_index(canonical, sizeof canonical, index);
      EXPECT_STREQ(name, canonical);
    } else {
      EXPECT_EQ(name, nullptr);
    }
  }
  errno = 0;
  EXPECT_EQ(im_is_if_ready(kVlan10), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(im_get_if_by_name(nullptr), 0u);

  // A name for any valid index, known or not; "" for an invalid one.
  char buf[100];
  EXPECT_EQ(im_get_ifindex_name(kVlan10, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "Vlan10");
  EXPECT_EQ(im_get_ifindex_name(0, buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
}

TEST_F(Im, ANewVersionOfTheFileIsSeenAtTheNextLookup) {
  write_table("Ethernet1/1 down\n");
  EXPECT_EQ(im_is_if_ready(kEth11), 1);
  write_table("Ethernet1/1 ready\nVlan10\n");
  EXPECT_EQ(im_is_if_ready(kEth11), 0);
  EXPECT_EQ(im_get_if_by_name("Vlan10"), kVlan10);
  ASSERT_EQ(remove(path_.c_str()), 0);
  EXPECT_EQ(im_get_if_by_name("Vlan10"), 0u);
  EXPECT_EQ(im_reload(), -1);
}

TEST_F(Im, AFileWithABadLineIsRefusedWholeAndTheLastGoodOneStays) {
  write_table("Ethernet1/1\n");
  ASSERT_EQ(im_get_if_by_name("Ethernet1/1"), kEth11);
  const char* bad[] = {
      "Ethernet1/2\nEth1/3\n",             // unknown name
      "Ethernet1/2 up\n",                  // unknown state
      "Ethernet1/2 ready now\n",           // a third word
      "Ethernet1/2\nethernet1/2 down\n",   // twice
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    cli_test::clear_log();
    write_table(text);
    EXPECT_EQ(im_get_if_by_name("Ethernet1/2"), 0u);
    EXPECT_EQ(im_get_if_by_name("Ethernet1/1"), kEth11);
    EXPECT_TRUE(cli_test::logged_starting("im: interface table " + path_ + " refused, line ")) << text;
    errno = 0;
    EXPECT_EQ(im_reload(), -1);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST_F(Im, RegistrationsComeBesideTheFileAndWinOverIt) {
  write_table("Ethernet1/1 ready\n");
  EXPECT_EQ(im_register_if("Ethernet1/1", 0), 0);
  EXPECT_EQ(im_is_if_ready(kEth11), 1);
  EXPECT_EQ(im_register_if("Vlan10", 1), 0);
  EXPECT_EQ(im_get_if_by_name("Vlan10"), kVlan10);
  EXPECT_STREQ(im_get_if_name(kVlan10), "Vlan10");
  EXPECT_EQ(im_unregister_if("Ethernet1/1"), 0);
  EXPECT_EQ(im_is_if_ready(kEth11), 0);  // the file's entry again
  errno = 0;
  EXPECT_EQ(im_unregister_if("Ethernet1/1"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(im_register_if("Ethernet0/1", 1), -1);
  EXPECT_EQ(errno, EINVAL);
  im_clear_registered();
  EXPECT_EQ(im_get_if_by_name("Vlan10"), 0u);

  // Without a file, the registrations are the whole table.
  unsetenv(IM_TABLE_SETTING);
  EXPECT_EQ(im_reload(), 0);
  EXPECT_EQ(im_get_if_by_name("Ethernet1/1"), 0u);
  EXPECT_EQ(im_register_if("mgmt0", 1), 0);
  EXPECT_EQ(im_get_if_by_name("mgmt0"), kMgmt0);
}

}  // namespace
