// The XML transaction record of the command-output library.
#include "platform/cmd/cmd_xml.h"

#include <errno.h>
#include <gtest/gtest.h>

// Takes the one process-wide transaction through begin, replacement, end and a refused begin,
// reading g_cmd_xml_info after the steps to see its state, sap and counters move together.
TEST(CmdXml, TransactionRecordFollowsBeginAndEnd) {
  cmd_xml_end_transaction();
  EXPECT_EQ(cmd_xml_in_transaction(), 0);
  EXPECT_EQ(cmd_xml_end_transaction(), 0);  // nothing open: nothing changes

  // The counters are compared as differences, because the end call above may already have raised
  // them.
  uint32_t begun = g_cmd_xml_info.begun, ended = g_cmd_xml_info.ended;
  ASSERT_EQ(cmd_xml_begin_transaction(4242), 0);
  EXPECT_EQ(cmd_xml_in_transaction(), 1);
  EXPECT_EQ(g_cmd_xml_info.state, 3u);
  EXPECT_EQ(g_cmd_xml_info.sap, 4242);
  EXPECT_EQ(g_cmd_xml_info.begun, begun + 1);

  ASSERT_EQ(cmd_xml_begin_transaction(4343), 0);  // the open one is ended first
  EXPECT_EQ(g_cmd_xml_info.ended, ended + 1);
  EXPECT_EQ(g_cmd_xml_info.sap, 4343);

  EXPECT_EQ(cmd_xml_end_transaction(), 1);
  EXPECT_EQ(cmd_xml_in_transaction(), 0);
  EXPECT_LT(g_cmd_xml_info.sap, 0);

  errno = 0;
  EXPECT_EQ(cmd_xml_begin_transaction(0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(cmd_xml_in_transaction(), 0);
}
