// A component author's view of the callback API: a file that includes nothing of the library but
// cli_common/cli.h writes the callbacks a component writes - reading arguments of every kind, the mode and the
// session, printing, timing, naming errors - and they run against a command as the CLI server sends it.
#include "cli_common/cli.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

// "interface <if> mtu <mtu>" in the mode "/exec/configure", with "no" for the negated form.
int set_mtu(_cli_data_t* cdata, void*) {
  cli_tmr_record_start("set_mtu");
  const char* name = nullptr;
  int mtu = 0;
  if (!cli_get_interface(cdata, "<if>", &name) || !cli_get_integer(cdata, "<mtu>", &mtu)) {
    cli_cmd_printf(cdata, "%s\n", cli_get_error_string(CLI_ERR_INVALID_ARG));
    return CLI_ERR_INVALID_ARG;
  }
  const char* mode = cli_get_mode_name(cdata, 0);
  cli_cmd_printf(cdata, "%s%s mtu %d in %s by %s\n", cli_noed(cdata) ? "no " : "", name, mtu,
                 mode != nullptr ? mode : "?", cli_get_user_name(cdata));
  int index = 0, vlan = 0;
  for (; cli_iget_integer(cdata, "<vlan>", &vlan, &index); ++index) cli_cmd_printf(cdata, "vlan %d\n", vlan);
  cli_tmr_record_end("set_mtu");
  return CLI_OK;
}

TEST(ComponentAuthor, ACallbackReadsItsArgumentsAndPrints) {
  command_context_c ctx;
  msg_c* msg = cli_cdata_to_msg(cli_cdata_of(&ctx));
  ASSERT_NE(msg, nullptr);
  msg->add(CLI_MODE_FIELD, "/exec/configure");
  msg->add(CLI_SESSION_USERNAME_FIELD, "admin");
  msg->add(TLV_TYPE_IFNAME, "<if>", "Ethernet1/1", 12);
  const int mtu = 9216, v1 = 10, v2 = 20;
  msg->add(TLV_TYPE_INTEGER, "<mtu>", &mtu, 4);
  msg->add(TLV_TYPE_INTEGER, "<vlan>", &v1, 4);
  msg->add(TLV_TYPE_INTEGER, "<vlan>", &v2, 4);
  EXPECT_EQ(set_mtu(cli_cdata_of(&ctx), nullptr), CLI_OK);
  EXPECT_EQ(std::string(ctx.output().c_str()), "Ethernet1/1 mtu 9216 in configure by admin\nvlan 10\nvlan 20\n");

  command_context_c bad;
  EXPECT_EQ(set_mtu(cli_cdata_of(&bad), nullptr), CLI_ERR_INVALID_ARG);
  EXPECT_EQ(std::string(bad.output().c_str()), "Invalid arg\n");
  cli_tmr_record_clear();
}

}  // namespace
