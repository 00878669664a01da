// links: clis_shell
// The batches the CLI server sends components: the batch's byte form as the component's queue reads it, and
// the acknowledgement's replies matched to the commands they answer, also when the component could not write
// one of them.
#include "tools/clis/clis_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_tlv.h"

namespace {

std::string bytes_of(const tlv_ptrs_c& items) {
  std::string out(64 * 1024, '\0');
  int n = items.serialize(&out[0], static_cast<unsigned>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

clis_batch_command_s command(const std::string& fq) {
  tlv_ptrs_c items;
  items.add_string(CLI_COMMAND_FIELD, "cfg_vlan");
  items.add_string(CLI_FQ_COMMAND_FIELD, fq.c_str());
  return clis_batch_command_s{bytes_of(items), fq};
}

// One reply of an acknowledgement, as the component's queue writes it.
std::string reply(int code, const std::string& output, const std::string& fq) {
  tlv_ptrs_c items;
  items.add(TLV_TYPE_INTEGER, CLI_RETURN_FIELD, &code, 4);
  items.add_string(CLI_ORIGINAL_COMMAND_FIELD, "");
  if (!output.empty()) items.add_string(CLI_ERROR_STRING_FIELD, output.c_str());
  items.add_string(CLI_FQ_COMMAND_FIELD, fq.c_str());
  items.add(TLV_TYPE_INTEGER, CLI_RETURN_FIELD, &code, 4);
  return bytes_of(items);
}

TEST(Batch, PayloadHoldsEachCommandThenTheAcknowledgementsSap) {
  std::vector<clis_batch_command_s> commands = {command("\x19vlan 1"), command("\x19vlan 2")};
  std::string payload;
  ASSERT_TRUE(clis_batch_payload(commands, 40123, &payload));
  tlv_ptrs_c batch;
  ASSERT_EQ(batch.deserialize(payload.data(), static_cast<int>(payload.size())), 3);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(batch[i]->type(), TLV_TYPE_BATCH);
    EXPECT_STREQ(batch[i]->label(), CLI_BATCHED_MESSAGE_FIELD);
    EXPECT_EQ(std::string(static_cast<const char*>(batch[i]->get()), batch[i]->length()), commands[i].bytes);
  }
  int sap = 0;
  EXPECT_TRUE(batch.get_integer(CLI_SENDER_SAP_FIELD, &sap));
  EXPECT_EQ(sap, 40123);

  std::vector<clis_batch_command_s> too_long = {clis_batch_command_s{std::string(CLIS_BATCH_MESSAGE_MAX + 1, 'x'), ""}};
  EXPECT_FALSE(clis_batch_payload(too_long, 1, &payload));
}

TEST(Batch, RepliesAreMatchedByTheirFqCommandsInOrder) {
  std::vector<clis_batch_command_s> commands = {command("\x19vlan 1"), command("\x19vlan 2"), command("\x19vlan 1"),
                                                command("\x19vlan 3")};
  // The second command's reply is missing (the component could not write it).
  tlv_ptrs_c ack;
  for (const std::string& r : {reply(0, "", "\x19vlan 1"), reply(-6, "% no", "\x19 vlan 1"), reply(0, "", "vlan 3")}) {
    ack.add(TLV_TYPE_BATCH, CLI_BATCHED_MESSAGE_FIELD, r.data(), static_cast<unsigned>(r.size()));
  }
  std::string payload = bytes_of(ack);
  std::vector<clis_ack_item_s> items;
  ASSERT_TRUE(clis_read_ack(payload.data(), static_cast<int>(payload.size()), &items));
  ASSERT_EQ(items.size(), 3u);
  std::vector<clis_ack_s> acks = clis_match_acks(commands, items);
  ASSERT_EQ(acks.size(), 4u);
  EXPECT_TRUE(acks[0].acknowledged);
  EXPECT_EQ(acks[0].code, 0);
  EXPECT_FALSE(acks[1].acknowledged);
  EXPECT_EQ(acks[1].code, -8);
  EXPECT_TRUE(acks[2].acknowledged);
  EXPECT_EQ(acks[2].code, -6);
  EXPECT_EQ(acks[2].output, "% no");
  EXPECT_TRUE(acks[3].acknowledged);

  EXPECT_FALSE(clis_read_ack(nullptr, 0, &items));
  EXPECT_FALSE(clis_read_ack("junk", 4, &items));
}

}  // namespace
