// Every request of the configuration-database client and of the send road, as the CLI server receives it: a
// component process (tests/helpers/client_peer) makes each call from inside a command, and the test, standing
// in for the server at SAP 297, captures the request and checks its items in order with their types, answers
// the requests that wait, and reads what the call gave. One row per request; the rows of a table share one
// component process and one transport namespace.
#include "cli_common/internal/cli_request.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_send.h"
#include "cli_common/cli_tlv.h"
#include "platform/im/if_index.h"
#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/component_process.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/server_side.h"

namespace {

using cli_test::component_process;
using cli_test::server_side;
using cli_test::int_field;
using cli_test::text_field;

// ---- items as the rows write them ----

// An item: label, TLV type and value as text. Texts are written without their NUL, signed integers in decimal,
// unsigned ones (TLV_TYPE_UINTEGER, TLV_TYPE_HEX) in decimal, long longs in decimal, an IPv4 prefix as
// "<address word>/<length>:<bytes 5..7 in hex>", an index array as its words joined by ",", anything else as
// "hex:" and its bytes. In expected items, the value "*" matches any value, "$pid" is the component's process
// id and "$sap" its command SAP.
struct item {
  // The name the field travels under. Rows take it from the CLI_..._FIELD macros or write it out,
  // and it is compared exactly, so a renamed field fails its row even when type and value still
  // agree.
  std::string label;
  // The TLV type number. It is compared on its own, so the same number sent signed where a row
  // wants it unsigned fails although both may print alike: 7 as TLV_TYPE_INTEGER and 7 as
  // TLV_TYPE_UINTEGER both render "7".
  int type;
  // The value in the text form that render() gives. Two sides can then be compared as strings
  // whatever their type, and a mismatch can be printed as it stands.
  std::string value;
};

item text(const std::string& label, const std::string& value) { return {label, TLV_TYPE_STRING, value}; }
item integer(const std::string& label, long long value) { return {label, TLV_TYPE_INTEGER, std::to_string(value)}; }
item uinteger(const std::string& label, unsigned value) { return {label, TLV_TYPE_UINTEGER, std::to_string(value)}; }
// The general form for types without a helper here, such as an IPv4 prefix or an index array, and
// for values that are placeholders ("*", "$pid", "$sap"). The text must be exactly what render()
// makes of the bytes, since no conversion takes place.
item typed(const std::string& label, int type, const std::string& value) { return {label, type, value}; }
// The component's process id and command SAP, as requests carry them.
const item kPid = typed(CLI_EPID_FIELD, TLV_TYPE_UINTEGER, "$pid");
// The SAP is expected as a signed integer while the process id above is unsigned. The type is part
// of the comparison, so the two cannot share one form.
const item kSap = typed(CLI_COMPONENT_SAP_FIELD, TLV_TYPE_INTEGER, "$sap");
// The interactive flag of a configuration-line request.
const item kInteractive = integer(CLI_IS_INTERACTIVE_FIELD, 1);
// The flag is sent with the value 0, not left out, so a row for a command without a terminal still
// has to list it.
const item kNotInteractive = integer(CLI_IS_INTERACTIVE_FIELD, 0);

// Turns a received value into the text form of an item. Types of fixed size are decoded when the
// length is right; with another length they leave the switch and come out as "hex:", so a field
// sent with a wrong size shows up as a mismatch and is not read past its end.
std::string render(const tlv_c& t) {
  const unsigned char* v = static_cast<const unsigned char*>(t.get());
  const unsigned n = t.length();
  char buf[64];
  switch (t.type()) {
    case TLV_TYPE_STRING:
    case TLV_TYPE_IFNAME:
      // The read is bounded by the TLV length, so a text that lacks its NUL stops at the end of
      // the value. It also ends at the first NUL, which means that bytes after it are not seen by
      // the comparison, and that a value of length 0 and one holding just a NUL both give "".
      return n > 0 ? std::string((const char*)v, strnlen((const char*)v, n)) : "";
    case TLV_TYPE_INTEGER:
    case TLV_TYPE_UINTEGER:
    case TLV_TYPE_HEX:
      // A value of these types must have exactly 4 bytes. An integer sent with 8 bytes goes on to
      // the hex form below, which no decimal text in a row can equal.
      if (n == 4) {
        int32_t x;
        memcpy(&x, v, 4);
        // The same four bytes read differently by type: ff ff ff fb gives "-5" as TLV_TYPE_INTEGER
        // and "4294967291" as TLV_TYPE_UINTEGER or TLV_TYPE_HEX. The unsigned range rows rely on
        // this.
        return t.type() == TLV_TYPE_INTEGER ? std::to_string(x) : std::to_string((uint32_t)x);
      }
      break;
    case TLV_TYPE_LONGLONG:
      if (n == 8) {
        long long x;
        memcpy(&x, v, 8);
        return std::to_string(x);
      }
      break;
    case TLV_TYPE_IPPREFIX:
      if (n == 8) {
        uint32_t address;
        memcpy(&address, v, 4);
        // The address is printed as its word in memory, not dotted: 0x0a000000 with length 8 gives
        // "167772160/8:000000". The last three bytes are part of the text so that anything but
        // zeros in them fails the rows, which expect 000000.
        snprintf(buf, sizeof buf, "%u/%u:%02x%02x%02x", address, v[4], v[5], v[6], v[7]);
        return buf;
      }
      break;
    case TLV_TYPE_IFINDEX_ARRAY: {
      std::string s;
      // Written as i + 4 <= n because n is unsigned and n - 4 would wrap for a value shorter than
      // 4 bytes. One to three bytes left over at the end are skipped silently, so a row to which
      // the exact size matters has to check the length itself.
      for (unsigned i = 0; i + 4 <= n; i += 4) {
        uint32_t x;
        memcpy(&x, v + i, 4);
        s += (s.empty() ? "" : ",") + std::to_string(x);
      }
      return s;
    }
    default:
      break;
  }
  // Reached by types without a form of their own and by the fixed-size types whose length was
  // wrong. Two digits are written for a byte, so 5 gives "05" and the number of bytes can be read
  // off the text.
  std::string s = "hex:";
  for (unsigned i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%02x", v[i]);
    s += buf;
  }
  return s;
}

// The items of a message's incoming list.
std::vector<item> items_of(const msg_c& msg) {
  // The order of the incoming list is kept, since the order of a request's fields is part of what
  // the rows check. The result is made of strings of its own and can be used after the message is
  // gone.
  std::vector<item> out;
  for (unsigned i = 0; i < msg.incoming().count(); ++i) {
    const tlv_c& t = *msg.incoming().data()[i];
    out.push_back({t.label(), t.type(), render(t)});
  }
  return out;
}

// Text for failure messages, one item on a line with its type as a number. Placeholders of
// expected items are printed unexpanded, so "$pid" in the wanted list next to a number in the
// other is not in itself the difference.
std::string show(const std::vector<item>& items) {
  std::string s;
  for (const item& i : items) s += "  " + i.label + " (" + std::to_string(i.type) + ") = " + i.value + "\n";
  return s;
}

// Builds the items into `msg`: texts, signed and unsigned integers.
void put(msg_c& msg, const std::vector<item>& items) {
  // The C++ type of the argument chooses the overload and with it the TLV type, hence the
  // conversions below. Items are added in the order of the row.
  for (const item& i : items) {
    if (i.type == TLV_TYPE_STRING) {
      msg.add(i.label.c_str(), i.value.c_str());
    } else if (i.type == TLV_TYPE_UINTEGER) {
      // The value must be decimal text that std::stoul accepts; it throws on anything else, so a
      // placeholder such as "$pid" cannot be used in an item that is to be sent.
      msg.set(i.label.c_str(), (unsigned)std::stoul(i.value));
    } else {
      // Takes all types that are neither text nor unsigned, and narrows the value to int. That is
      // why the long long row passes its bounds of 5000000000 as texts, and why replies with items
      // of other types are built by a row's own respond function.
      msg.add(i.label.c_str(), (int)std::stoll(i.value));
    }
  }
}

// ---- rows ----

// The fields every request carries after its own.
std::vector<item> request(const char* name, std::vector<item> fields, bool waits) {
  // The vector came by value, so adding the common fields here does not change the caller's list.
  // The order is fixed: the request's own fields, the command name, the reason and, when an answer
  // is awaited, the sender's SAP.
  fields.push_back(text(CLI_COMMAND_FIELD, name));
  fields.push_back(integer(CLI_REASON_FIELD, 2));
  // The SAP belongs to the queue the answer is to reach and is not known to the row, so any value
  // is accepted. The item itself is still demanded: a waiting request without it, or a posted one
  // that carries it, differs in the number of items and fails.
  if (waits) fields.push_back(typed(CLI_SENDER_SAP_FIELD, TLV_TYPE_INTEGER, "*"));
  return fields;
}
// For requests sent without waiting. The call returns with no answer from the server, so a row
// built with this one leaves its answer empty.
std::vector<item> posted(const char* name, std::vector<item> fields) { return request(name, fields, false); }
// For requests whose call blocks until the answer comes. The row's answer decides what the call
// returns; leaving it empty still sends a return code of 0, so the case tested is then success
// with the other fields missing.
std::vector<item> waiting(const char* name, std::vector<item> fields) { return request(name, fields, true); }
const std::vector<item> kNothing;

// One row: what is called, what must reach the server, what the server says and what the call
// reports. Rows are initialised by position, so the order of the members matters; a row that gives
// respond but no check has to write nullptr in its place.
struct request_case {
  // Shown through SCOPED_TRACE with every failure of the row, which is how a failing row is found
  // in its table.
  const char* name;
  std::vector<item> call;     // the t_call command: "<op>", its arguments and the running command's fields
  std::vector<item> sent;     // the request the server receives, in order; empty: nothing is sent
  std::vector<item> answer;   // the answer to a request that waits (CLI_RETURN_FIELD 0 unless it has one)
  std::string printed;        // what the call printed; a trailing "*" matches any rest
  // Further checks of the captured request and of the command's reply.
  std::function<void(const msg_c& sent, const msg_c& reply)> check = nullptr;
  // Answers the request itself instead of `answer` (items of other types, another opcode, no answer at all).
  std::function<void(server_side& server, const msg_c& sent)> respond = nullptr;
};

// The first item of a call: it names the client function the peer is to run. The further items
// "<a>", "<b>" and so on are its arguments, and a letter left out stands for a missing one, which
// is how the rows for null arguments are written.
item op(const char* name) { return text("<op>", name); }

// The stand-in server and the component process of one table.
class Requests : public ::testing::Test {
 protected:
  // The order matters: the server has to be listening before the component starts and makes
  // contact. An assertion that fails here keeps the test body from running, but TearDown still
  // runs and has to cope with a half-built fixture.
  void SetUp() override {
    run_.reset(new cli_test::private_run);
    // Borrowed from run_, which owns the server; the pointer is good until run_ is reset.
    server_ = &run_->server();
    ASSERT_TRUE(server_->ok() && server_->listening());
    component_.reset(new component_process(*server_, "client_peer"));
    // The name "client" and the tag "t1" come back in the expected requests, as in CLI_TAG_FIELD
    // or "client-t1". Without the shared database, lookups that could be read from it go to the
    // server, where the test can see them.
    ASSERT_TRUE(component_->start("client", {"t1", "--no-sdb"}));
  }
  void TearDown() override {
    // Null when SetUp failed before the process object was made.
    if (component_) {
      // EXPECT and not ASSERT, so that the resets below run even when the component ended badly.
      // An exit code other than 0 fails the test although all rows passed.
      EXPECT_EQ(component_->quit(), 0);
    }
    // The component was built on the server that run_ owns, so it has to go first.
    component_.reset();
    run_.reset();
  }

  // Process id and SAP are known once the component runs, while kPid and kSap are constants made
  // long before. The placeholders are therefore replaced at the moment of comparison; any other
  // text is returned as it is.
  std::string expand(const std::string& value) const {
    if (value == "$pid") return std::to_string(component_->pid());
    if (value == "$sap") return std::to_string(component_->sap());
    return value;
  }

  // Compares in order and demands the same number of items, so a missing, extra or swapped field
  // fails. A "*" frees the value alone; label and type must still match.
  void expect_items(const std::vector<item>& want, const msg_c& got) {
    std::vector<item> have = items_of(got);
    // The sizes are compared first, and the loop does not start when they differ, so have[i] below
    // cannot run past the end.
    bool same = have.size() == want.size();
    for (size_t i = 0; same && i < want.size(); ++i) {
      same = have[i].label == want[i].label && have[i].type == want[i].type &&
             (want[i].value == "*" || have[i].value == expand(want[i].value));
    }
    EXPECT_TRUE(same) << "want:\n" << show(want) << "got:\n" << show(have);
  }

  // Runs one row: the call, the request it makes (answered when it waits), the call's reply.
  void run(const request_case& c) {
    // The steps follow the component's own order: it gets the command, sends its request, waits
    // for the answer if it needs one, and then replies to the command. Asking for the reply before
    // answering would stall, because the component is still inside the call.
    SCOPED_TRACE(c.name);
    msg_c cmd;
    component_process::command(cmd, "t_call");
    // The row's items become fields of the command message. That covers the arguments and also
    // what the running command is meant to hold, such as its mode in CLI_FQ_PARENT_FIELD or its
    // terminal in CLI_TTY_NAME_FIELD.
    put(cmd, c.call);
    // Tells the component where to send its reply; collect() below picks it up at this SAP.
    cmd.set(CLI_SENDER_SAP_FIELD, server_->sap());
    ASSERT_EQ(server_->send(component_->sap(), QUIX_OPC_CLI_COMMAND, cmd), 0);

    msg_c sent;
    if (!c.sent.empty()) {
      // Taken from the server's queue before anything else, because a request left there would be
      // met by the check for unexpected ones or by the next row.
      ASSERT_TRUE(server_->next_request(sent, nullptr, 5000)) << "no request came";
      expect_items(c.sent, sent);
      int sender = 0;
      // A row's own respond replaces the answer entirely, including the choice to send none.
      // Otherwise the presence of the sender's SAP in the request decides: a posted request has
      // none and gets no answer.
      if (c.respond) {
        c.respond(*server_, sent);
      } else if (sent.get(CLI_SENDER_SAP_FIELD, &sender)) {
        msg_c answer;
        put(answer, c.answer);
        int code = 0;
        // Added when the row names no code of its own. The SAP lookup row with an empty answer
        // thus gets code 0 and no SAP, and its rc=-1 comes from the missing field and not from a
        // failed request. A row that needs a reply without a code has to use respond.
        if (!answer.get(CLI_RETURN_FIELD, &code)) answer.set(CLI_RETURN_FIELD, 0);
        EXPECT_EQ(server_->answer(sent, answer), 0);
      }
    }
    server_side::outcome out;
    // This wait must outlast the component's own time-out, since in the row whose request is not
    // answered the reply comes after that time-out has passed.
    ASSERT_TRUE(server_->collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, 5000)) << "no reply";
    // The peer reports a call's result as text in the error string of its reply, for example
    // "rc=0" or "done"; that is what the rows call printed.
    const std::string printed = text_field(*out.reply, CLI_ERROR_STRING_FIELD);
    // The test for empty comes first because back() on an empty string is undefined. With "rc=0
    // file=/tmp/cli_*" the star is dropped and the first 19 characters are compared; a shorter
    // output simply differs, as substr from 0 does not throw.
    if (!c.printed.empty() && c.printed.back() == '*') {
      EXPECT_EQ(printed.substr(0, c.printed.size() - 1), c.printed.substr(0, c.printed.size() - 1));
    } else {
      EXPECT_EQ(printed, c.printed);
    }
    // Every request is sent before the command's reply: nothing more may be waiting at the server.
    msg_c more;
    // After an expected request, the command's reply shows that the call has ended, so a look
    // without waiting will do. A row that expects nothing gives a stray request a little time to
    // turn up.
    EXPECT_FALSE(server_->next_request(more, nullptr, c.sent.empty() ? 100 : 0)) << "unexpected request:\n"
                                                                                << show(items_of(more));
    // Runs last, with both messages still alive. For a row that sends nothing, sent is an empty
    // message, so such a check should look at the reply.
    if (c.check) c.check(sent, *out.reply);
  }

  // Runs the rows one after another on the same component. A failed ASSERT leaves just the row it
  // is in and the loop goes on, so requests or replies left over from a broken row can make later
  // ones fail too: read the first failure first.
  void run(const std::vector<request_case>& cases) {
    for (const request_case& c : cases) run(c);
  }

  // Declared before the component so that it outlives it: members are destroyed in reverse order,
  // which gives the same order as TearDown.
  std::unique_ptr<cli_test::private_run> run_;
  server_side* server_ = nullptr;
  std::unique_ptr<component_process> component_;
};

// Must stay above kIf, which is built from it; within one source file such constants are
// initialised in the order they are written.
const std::string kConf = CLI_FQ_CONF_PREFIX;
// A hex escape swallows all hex digits that follow, so a literal is split after "\x19" where the
// next word starts with a letter from a to f: joined, "\x19" and "description" would read as
// \x19de and more. Words such as "interface" or "router" end the escape by themselves.
const std::string kIf = kConf + "\x19" "interface Ethernet1/1";

// ---- the send road ----

TEST_F(Requests, ComponentSapLookupAndPrefixOverlap) {
  // The name "bgp-65000" is expected as "bgp" and "65000", split at the hyphen; "ospfd" still
  // sends a tag, but an empty one. The two overlap rows send the same request and differ in the
  // answer alone: the field with 0 gives rc=0, a reply without the field gives rc=1, so an unclear
  // answer blocks the prefix and does not let it through.
  run({
      {"sap of a name with a tag: name and tag as two fields",
       {op("get_comp_sap"), text("<a>", "bgp-65000")},
       waiting(CLI_GET_COMP_SAP_COMMAND, {text(CLI_COMPONENT_FIELD, "bgp"), text(CLI_TAG_FIELD, "65000")}),
       {integer(CLI_COMPONENT_SAP_FIELD, 4321)},
       "rc=4321"},
      {"sap of a name without a tag: an empty tag; an answer without a SAP gives -1",
       {op("get_comp_sap"), text("<a>", "ospfd")},
       waiting(CLI_GET_COMP_SAP_COMMAND, {text(CLI_COMPONENT_FIELD, "ospfd"), text(CLI_TAG_FIELD, "")}),
       {},
       "rc=-1"},
      {"prefix overlap: the server's 0 means none",
       {op("check_ipprefix_overlap"), text("<a>", "ip route"), text("<b>", "prefix"), integer("<c>", 0x0a000000),
        integer("<d>", 8), text("<e>", "router ospf"), text("<f>", "red")},
       waiting(CLI_CHECK_OVERLAP_CMD,
               {text(CLI_COMMAND_NAME_FIELD, "ip route"), text(CLI_COMMAND_KEY_FIELD, "prefix"),
                typed(CLI_OVERLAP_PREFIX_FIELD, TLV_TYPE_IPPREFIX, "167772160/8:000000"),
                text(CLI_PROCESS_COMMAND_FIELD, "router ospf"), text(CLI_VRF_NAME_FIELD, "red")}),
       {uinteger(CLI_OVERLAP_EXISTS_FIELD, 0)},
       "rc=0"},
      {"prefix overlap without an answer counts as an overlap",
       {op("check_ipprefix_overlap"), text("<a>", "ip route"), text("<b>", "prefix"), integer("<c>", 0x0a000000),
        integer("<d>", 8), text("<e>", "router ospf"), text("<f>", "red")},
       waiting(CLI_CHECK_OVERLAP_CMD,
               {text(CLI_COMMAND_NAME_FIELD, "ip route"), text(CLI_COMMAND_KEY_FIELD, "prefix"),
                typed(CLI_OVERLAP_PREFIX_FIELD, TLV_TYPE_IPPREFIX, "167772160/8:000000"),
                text(CLI_PROCESS_COMMAND_FIELD, "router ospf"), text(CLI_VRF_NAME_FIELD, "red")}),
       {},
       "rc=1"},
  });
}

// How the road turns the reply into a result, and what the message then holds.
TEST_F(Requests, ReplyEvaluation) {
  // All rows send this one request of four items: "<mine>", command, reason and sender's SAP. The
  // items= count in the output is that of the message after the call, so 2, 1, 3 or 0 there shows
  // that the request's own fields are gone and the reply's have taken their place.
  const std::vector<item> sent = waiting("t_request", {text("<mine>", "request field")});
  const std::vector<item> call = {op("send_clis")};
  // Index of port 3 in slot 1. The partly failed row uses it and the index after it, which the
  // output names Ethernet1/3 and Ethernet1/4.
  const uint32_t e13 = if_index_make(IF_INDEX_KIND_ETH, 1, 3);
  // What is tested is how a reply maps to a result: a code is passed on as it is (5), a missing
  // code, an acknowledgement and a time-out have results of their own, and the code for a partly
  // failed range becomes 0.
  run({
      {"the receiver's code, with the reply's items", call, sent,
       {integer(CLI_RETURN_FIELD, 5), text("<answer>", "yes")}, "rc=5 items=2 ifs=- vlans=-"},
      {"a reply without a return code is -8", call, sent, {}, "rc=-8 items=1 ifs=- vlans=-", nullptr,
       [](server_side& server, const msg_c& request) {
         // Built by hand because run() would add a return code of 0 to the row's normal answer,
         // and the case is a reply without one. The single item here is the items=1 of the output.
         msg_c reply;
         reply.set("<answer>", "no code");
         EXPECT_EQ(server.answer(request, reply), 0);
       }},
      {"-34 hands the failed members to the shell and counts as done", call, sent, {},
       "rc=0 items=3 ifs=Ethernet1/3-4 vlans=10-12", nullptr,
       [e13](server_side& server, const msg_c& request) {
         msg_c reply;
         // The code that makes the call look at the two range items that follow. With it the
         // message holds three items, as the output says, while the caller still gets rc=0.
         reply.set(CLI_RETURN_FIELD, CLI_ERR_RANGE_PARTLY_FAILED);
         // The last two words, e13 and e13 + 1, are what comes out as Ethernet1/3-4.
         uint32_t ifs[6] = {0, 1, 0, 0, e13, e13 + 1};
         // sizeof gives the whole array, 24 bytes, since ifs is an array in this scope and not a
         // pointer.
         reply.add(TLV_TYPE_INTF_RANGE, CLI_RANGE_INTERFACE_LABEL, ifs, sizeof ifs);
         // The last two words are the ends of a range: 10 and 12 come out as 10-12 though 11 is
         // not written.
         int32_t vlans[4] = {0, 1, 10, 12};
         reply.add(TLV_TYPE_INT_MULTI_RANGE, CLI_RANGE_VLAN_LABEL, vlans, sizeof vlans);
         EXPECT_EQ(server.answer(request, reply), 0);
       }},
      {"a batch acknowledgement is 2", call, sent, {}, "rc=2 items=0 ifs=- vlans=-", nullptr,
       [](server_side& server, const msg_c& request) {
         // The acknowledgement carries code 0 and yet the call gives 2, so the result comes from
         // the kind of message and not from the code inside it.
         msg_c ack;
         ack.set(CLI_RETURN_FIELD, 0);
         // Takes pointers, so ack has to live until this call returns; the bytes it gives are sent
         // as they are.
         std::vector<char> form = server_side::batch({&ack}, 0);
         int to = 0;
         // A raw send is not tied to the request, so the SAP of the waiting queue has to be read
         // out of it first. If the field were absent, to would stay 0.
         request.get(CLI_SENDER_SAP_FIELD, &to);
         // The opcode is what sets this reply apart from a normal answer, which is why the
         // server's answer() is not used here.
         EXPECT_EQ(server.send_raw(to, QUIX_OPC_BATCH_ACK, form.data(), (int)form.size()), 0);
       }},
      {"a request that times out counts as done, and nothing of it reads as an answer",
       {op("send_clis"), integer("<a>", 1)}, sent, {}, "rc=0 items=0 ifs=- vlans=-", nullptr,
       [](server_side&, const msg_c&) {}},
  });
}

// Two threads of a component wait for the server's answers at the same time (the CLI thread in a command, and
// another thread of the component): each waits on a queue of its own and gets the answer to its own request,
// whichever the server gives first.
TEST_F(Requests, WaitedRequestsOfTwoThreadsEachGetTheirOwnAnswer) {
  // run() handles one request per command and answers it at once; here two must be open together,
  // so the steps are written out.
  msg_c cmd;
  component_process::command(cmd, "t_call");
  put(cmd, {op("db_exists_command_line_from_two_threads"), text("<a>", "\x19mine"), text("<b>", "\x19other")});
  cmd.set(CLI_SENDER_SAP_FIELD, server_->sap());
  ASSERT_EQ(server_->send(component_->sap(), QUIX_OPC_CLI_COMMAND, cmd), 0);
  msg_c first, second;
  // Both requests are taken before either is answered. If one thread had to wait for the other's
  // answer, the second request would not come and the next assertion would fail.
  ASSERT_TRUE(server_->next_request(first, nullptr, 5000));
  ASSERT_TRUE(server_->next_request(second, nullptr, 5000));
  // Different SAPs mean different queues. With a shared one, either thread could pick up the
  // other's answer.
  EXPECT_NE(int_field(first, CLI_SENDER_SAP_FIELD), int_field(second, CLI_SENDER_SAP_FIELD));
  // Answered in the reverse of the order they came, so a client that hands answers out by arrival
  // would mix them up.
  for (const msg_c* request : {&second, &first}) {
    msg_c answer;
    answer.set(CLI_RETURN_FIELD, 0);
    // Which thread asks first is not fixed, so the value is chosen by the command in the request
    // and not by its position: 7 for "mine", 9 for the other.
    answer.set(CLI_COMMAND_EXISTS_FIELD, text_field(*request, CLI_FQ_COMMAND_FIELD) == "\x19mine" ? 7 : 9);
    EXPECT_EQ(server_->answer(*request, answer), 0);
  }
  server_side::outcome out;
  ASSERT_TRUE(server_->collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, 5000));
  // Crossed answers would read "mine=9 other=7" here.
  EXPECT_EQ(text_field(*out.reply, CLI_ERROR_STRING_FIELD), "mine=7 other=9");
}

// ---- configuration command-line records ----

TEST_F(Requests, CommandLineRecordBuilders) {
  // The functions treat the fq they are given differently, and the rows pin that down. Adding cuts
  // the configuration prefix, so kConf + "\x19router bgp 1" goes out as "\x19router bgp 1", and
  // deleting by name does the same to the parent. Deleting a line, setting, handling, dispatching
  // and the existence queries send kIf whole. A required argument that is missing sends nothing;
  // where the call returns a result it is then -500.
  run({
      {"add: the part below configuration mode, the comment when given",
       {op("db_add_command_line"), text("<a>", "clis"), text("<b>", kConf + "\x19router bgp 1"),
        text("<c>", "note"), integer("<d>", 1)},
       posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19router bgp 1"), text(CLI_COMMENT_FIELD, "note"),
                                   kInteractive}),
       {},
       "done"},
      {"add without a comment",
       {op("db_add_command_line"), text("<a>", "clis"), text("<b>", "\x19hostname x")},
       posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19hostname x"), kNotInteractive}),
       {},
       "done"},
      {"add of a null fq sends nothing", {op("db_add_command_line"), text("<a>", "clis")}, kNothing, {}, "done"},
      {"delete a line: the fq as given",
       {op("db_del_command_line"), text("<a>", "clis"), text("<b>", kIf), integer("<c>", 1)},
       posted(CLI_DB_DEL_COMMAND_LINE, {text(CLI_FQ_COMMAND_FIELD, kIf), kInteractive}),
       {},
       "done"},
      {"set the stored line",
       {op("db_set_command_line"), text("<a>", "clis"), text("<b>", "description up"), text("<c>", kIf)},
       posted(CLI_DB_SET_COMMAND_LINE,
              {text(CLI_FQ_COMMAND_FIELD, kIf), text(CLI_COMMAND_LINE_FIELD, "description up")}),
       {},
       "done"},
      {"handle: the comment always, empty without one",
       {op("db_handle_command_line"), text("<a>", "clis"), text("<b>", kIf), integer("<d>", 7)},
       posted(CLI_DB_HANDLE_COMMAND, {text(CLI_FQ_COMMAND_FIELD, kIf), text(CLI_COMMENT_FIELD, ""),
                                      integer(CLI_COMMAND_CRYPT_FIELD, 7)}),
       {},
       "done"},
      {"delete by name with a key",
       {op("db_del_command_name"), text("<a>", "clis"), text("<b>", kIf), text("<c>", "ip address"),
        text("<d>", "<addr>"), text("<e>", "10.0.0.1"), integer("<f>", 1)},
       posted(CLI_DB_DEL_COMMAND_NAME,
              {text(CLI_FQ_PARENT_FIELD, "\x19interface Ethernet1/1"), text(CLI_COMMAND_NAME_FIELD, "ip address"),
               text(CLI_KEY_FIELD, "<addr>"), text(CLI_KEY_VALUE_FIELD, "10.0.0.1"), kInteractive}),
       {},
       "done"},
      {"delete by name without a key",
       {op("db_del_command_name"), text("<a>", "clis"), text("<b>", kIf), text("<c>", "shutdown")},
       posted(CLI_DB_DEL_COMMAND_NAME, {text(CLI_FQ_PARENT_FIELD, "\x19interface Ethernet1/1"),
                                        text(CLI_COMMAND_NAME_FIELD, "shutdown"), kNotInteractive}),
       {},
       "done"},
      {"delete by name without a parent sends nothing",
       {op("db_del_command_name"), text("<a>", "clis"), text("<c>", "shutdown")},
       kNothing,
       {},
       "done"},
      {"dispatch the negation",
       {op("db_dispatch_negate_commands"), text("<a>", "clis"), text("<b>", kIf), text("<c>", "/exec/configure/if"),
        integer("<d>", 1)},
       posted(CLI_DB_DISPATCH_NEGATE_COMMANDS,
              {text(CLI_FQ_COMMAND_FIELD, kIf), text(CLI_MODE_FIELD, "/exec/configure/if"),
                                                integer(CLI_NEGATE_ALL_FIELD, 1)}),
       {},
       "rc=0"},
      {"dispatch of a null fq", {op("db_dispatch_negate_commands"), text("<a>", "clis")}, kNothing, {}, "rc=-500"},
      {"line exists, asked of the server while the SDB is not open",
       {op("db_exists_command_line"), text("<a>", "clis"), text("<b>", kIf)},
       waiting(CLI_DB_EXISTS_COMMAND_LINE, {text(CLI_FQ_COMMAND_FIELD, kIf)}),
       {integer(CLI_COMMAND_EXISTS_FIELD, 1)},
       "rc=1"},
      {"an answer without the existence field is 0",
       {op("db_exists_command_line"), text("<a>", "clis"), text("<b>", kIf)},
       waiting(CLI_DB_EXISTS_COMMAND_LINE, {text(CLI_FQ_COMMAND_FIELD, kIf)}),
       {},
       "rc=0"},
      {"exists in a VRF and a mode",
       {op("exists_command_name_in_vrf"), text("<a>", kIf), text("<b>", "/exec/configure/if"), text("<c>", "red")},
       waiting(CLI_DB_EXISTS_COMMAND, {text(CLI_FQ_COMMAND_FIELD, kIf), text(CLI_MODE_FIELD, "/exec/configure/if"),
                                       text(CLI_VRF_NAME_FIELD, "red")}),
       {integer(CLI_COMMAND_EXISTS_FIELD, 1)},
       "rc=1"},
      {"exists in the VRF default sends no VRF",
       {op("exists_command_name_in_vrf"), text("<a>", kIf), text("<c>", "default")},
       waiting(CLI_DB_EXISTS_COMMAND, {text(CLI_FQ_COMMAND_FIELD, kIf)}),
       {integer(CLI_COMMAND_EXISTS_FIELD, 0)},
       "rc=0"},
      {"purge the named commands",
       {op("purge_my_named_cmd"), text("<a>", "ip route"), text("<b>", "client"), text("<c>", "t1")},
       posted(CLI_PURGE_MY_NAMED_CMD, {text(CLI_COMPONENT_FIELD, "client"), text(CLI_TAG_FIELD, "t1"),
                                       text(CLI_COMMAND_NAME_FIELD, "ip route"), kPid, kSap}),
       {},
       "rc=0"},
      {"purge without a name", {op("purge_my_named_cmd"), text("<b>", "client")}, kNothing, {}, "rc=-500"},
  });
}

// The items of a running command: its mode, and whether it came from a terminal.
item parent(const std::string& fq) { return text(CLI_FQ_PARENT_FIELD, fq); }
// Its presence in the running command turns the expected flag of a record to 1; the rows without
// it expect 0.
const item kTerminal = text(CLI_TTY_NAME_FIELD, "pts/1");

// These calls take their place from the running command. With the mode kIf, "description up"
// becomes "\x19interface Ethernet1/1\x19description up". The calls for a VRF use its context
// instead: the first such row has kIf as its mode, yet the record lies under "vrf context red".
TEST_F(Requests, CommandLineRecordsOfTheRunningCommand) {
  run({
      {"add without a mode: under configuration mode",
       {op("add_command_line"), text("<a>", "hostname x")},
       posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19hostname x"), kNotInteractive}),
       {},
       "done"},
      {"add in the command's mode, typed on a terminal",
       {op("add_command_line"), text("<a>", "description up"), parent(kIf), kTerminal},
       posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19interface Ethernet1/1\x19" "description up"),
                                   kInteractive}),
       {},
       "done"},
      {"add of an fq in single form: put under configuration mode",
       {op("add_command_line"), text("<a>", "\x19router bgp 1\x19neighbor 1.1.1.1"), parent(kIf)},
       posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19router bgp 1\x19neighbor 1.1.1.1"),
                                   kNotInteractive}),
       {},
       "done"},
      {"add of an fq in multi form: its single form under configuration mode",
       {op("add_command_line"), text("<a>", "\x1erouter bgp 1\x1eneighbor 1.1.1.1\x1f\x1f")},
       posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19router bgp 1\x19neighbor 1.1.1.1"),
                                   kNotInteractive}),
       {},
       "done"},
      {"add for a VRF",
       {op("add_command_line_for_vrf"), text("<a>", "ip route 0.0.0.0/0 1.1.1.1"), text("<b>", "red"), parent(kIf)},
       posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19vrf context red\x19ip route 0.0.0.0/0 1.1.1.1"),
                                   kNotInteractive}),
       {},
       "done"},
      {"add for the VRF default: an empty mode element",
       {op("add_command_line_for_vrf"), text("<a>", "ip route 0.0.0.0/0 1.1.1.1"), text("<b>", "default")},
       posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19\x19ip route 0.0.0.0/0 1.1.1.1"),
                                   kNotInteractive}),
       {},
       "done"},
      {"delete in the command's mode",
       {op("del_command_line"), text("<a>", "description up"), parent(kIf), kTerminal},
       posted(CLI_DB_DEL_COMMAND_LINE, {text(CLI_FQ_COMMAND_FIELD, "\x19interface Ethernet1/1\x19" "description up"),
                                        kInteractive}),
       {},
       "done"},
      {"delete without a mode sends nothing", {op("del_command_line"), text("<a>", "hostname x")}, kNothing, {},
       "done"},
      {"delete of an fq: unchanged",
       {op("del_command_line"), text("<a>", kConf + "\x19hostname x"), parent(kIf)},
       posted(CLI_DB_DEL_COMMAND_LINE, {text(CLI_FQ_COMMAND_FIELD, kConf + "\x19hostname x"),
                                        kNotInteractive}),
       {},
       "done"},
      {"delete for a VRF: below configuration mode",
       {op("del_command_line_for_vrf"), text("<a>", "ip route 0.0.0.0/0 1.1.1.1"), text("<b>", "red")},
       posted(CLI_DB_DEL_COMMAND_LINE, {text(CLI_FQ_COMMAND_FIELD, "\x19vrf context red\x19ip route 0.0.0.0/0 1.1.1.1"),
                                        kNotInteractive}),
       {},
       "done"},
      {"exists in the command's mode",
       {op("exists_command_line"), text("<a>", "shutdown"), parent(kIf)},
       waiting(CLI_DB_EXISTS_COMMAND_LINE, {text(CLI_FQ_COMMAND_FIELD, "\x19interface Ethernet1/1\x19shutdown")}),
       {integer(CLI_COMMAND_EXISTS_FIELD, 1)},
       "rc=1"},
      {"exists without a mode is 0 and asks nothing", {op("exists_command_line"), text("<a>", "shutdown")}, kNothing,
       {}, "rc=0"},
      {"set the line outside a replay: only the running command's line changes",
       {op("set_command_line"), text("<a>", "ip address 10.0.0.1/8"), parent(kIf),
        text(CLI_COMMAND_LINE_FIELD, "ip address 10.0.0.1 255.0.0.0"), text(CLI_FQ_COMMAND_FIELD, kIf)},
       kNothing,
       {},
       "done",
       [](const msg_c&, const msg_c& reply) {
         EXPECT_EQ(text_field(reply, CLI_COMMAND_LINE_FIELD), "ip address 10.0.0.1/8");
       }},
      {"delete the current line: taken as text, never as a format",
       {op("del_command_current"), parent(kIf), text(CLI_COMMAND_LINE_FIELD, "description 100%s done")},
       posted(CLI_DB_DEL_COMMAND_LINE,
              {text(CLI_FQ_COMMAND_FIELD, "\x19interface Ethernet1/1\x19" "description 100%s done"),
                                        kNotInteractive}),
       {},
       "done"},
      {"delete by name in the command's mode",
       {op("del_command_name"), text("<a>", "shutdown"), parent(kIf), kTerminal},
       posted(CLI_DB_DEL_COMMAND_NAME, {text(CLI_FQ_PARENT_FIELD, "\x19interface Ethernet1/1"),
                                        text(CLI_COMMAND_NAME_FIELD, "shutdown"), kInteractive}),
       {},
       "done"},
      {"delete by name without a mode sends nothing", {op("del_command_name"), text("<a>", "shutdown")}, kNothing, {},
       "done"},
      {"delete every command of a name",
       {op("del_command_name_all"), text("<a>", "shutdown"), parent(kIf)},
       posted(CLI_DB_DEL_COMMAND_NAME, {text(CLI_FQ_PARENT_FIELD, "\x19interface Ethernet1/1"),
                                        text(CLI_COMMAND_NAME_FIELD, "shutdown"), kNotInteractive}),
       {},
       "done"},
      {"delete by name and key",
       {op("del_command_name_key"), text("<a>", "ip address"), text("<b>", "<addr>"), text("<c>", "10.0.0.1"),
        parent(kIf)},
       posted(CLI_DB_DEL_COMMAND_NAME,
              {text(CLI_FQ_PARENT_FIELD, "\x19interface Ethernet1/1"), text(CLI_COMMAND_NAME_FIELD, "ip address"),
               text(CLI_KEY_FIELD, "<addr>"), text(CLI_KEY_VALUE_FIELD, "10.0.0.1"), kNotInteractive}),
       {},
       "done"},
      {"delete by key without its value sends nothing",
       {op("del_command_name_key"), text("<a>", "ip address"), text("<b>", "<addr>"), parent(kIf)},
       kNothing,
       {},
       "done"},
      {"add a command of configuration mode itself",
       {op("add_fq_command_line"), text("<a>", "feature bgp")},
       posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19" "feature bgp"), kNotInteractive}),
       {},
       "done"},
      {"delete an fq command",
       {op("del_fq_command_line"), text("<a>", kConf + "\x19" "feature bgp")},
       posted(CLI_DB_DEL_COMMAND_LINE, {text(CLI_FQ_COMMAND_FIELD, kConf + "\x19" "feature bgp"),
                                        kNotInteractive}),
       {},
       "done"},
  });
}

// ---- dynamic items, ranges, parse conditions, tags, exit commands ----

TEST_F(Requests, DynamicItemsRangesTagsAndExitCommands) {
  // Shared by the rows for adding and deleting. Both kinds of request begin with the token and
  // then the item; a number and a help text, if any, follow in that order.
  const item token = text(CLI_TOKEN_NAME_FIELD, "<route-map>"), name = text(CLI_TOKEN_ITEM_FIELD, "rm1");
  // Leads the requests that set a range; the type number and the two bounds come after it.
  const item range = text(CLI_RANGE_NAME_FIELD, "<as>");
  // For ranges, the type number and the TLV type of the bounds change together, and the lower
  // bound may equal the upper but not exceed it. The comparison is made in the range's own type:
  // -5 read as unsigned is 4294967291, so -5..3 is refused and 3..-5 is sent, the reverse of the
  // signed rows. An item number of 0 is left out of the request when adding, whereas 42 is sent.
  run({
      {"add an item", {op("add_dynamic_item"), text("<a>", "<route-map>"), text("<b>", "rm1")},
       posted(CLI_ADD_DYNAMIC_ITEM_API, {token, name}), {}, "done"},
      {"add an item with help",
       {op("add_dynamic_item_with_help"), text("<a>", "<route-map>"), text("<b>", "rm1"), text("<c>", "a map")},
       posted(CLI_ADD_DYNAMIC_ITEM_API, {token, name, text(CLI_TOKEN_HELP_FIELD, "a map")}), {}, "done"},
      {"add an item with number 0 and no help: token and item only",
       {op("add_dynamic_item_with_pid"), text("<a>", "<route-map>"), text("<b>", "rm1"), integer("<c>", 0)},
       posted(CLI_ADD_DYNAMIC_ITEM_API, {token, name}), {}, "done"},
      {"add an item with a number and help",
       {op("add_dynamic_item_with_pid"), text("<a>", "<route-map>"), text("<b>", "rm1"), integer("<c>", 42),
        text("<d>", "a map")},
       posted(CLI_ADD_DYNAMIC_ITEM_API,
              {token, name, uinteger(CLI_PID_FIELD, 42), text(CLI_TOKEN_HELP_FIELD, "a map")}),
       {}, "done"},
      {"add an item of a VRF: the VRF number as the item's number",
       {op("add_dynamic_item_for_vrf"), text("<a>", "<route-map>"), integer("<b>", 7), text("<c>", "rm1")},
       posted(CLI_ADD_DYNAMIC_ITEM_API, {token, name, uinteger(CLI_PID_FIELD, 7)}), {}, "done"},
      {"add without a token sends nothing", {op("add_dynamic_item"), text("<b>", "rm1")}, kNothing, {}, "done"},
      {"delete an item", {op("del_dynamic_item"), text("<a>", "<route-map>"), text("<b>", "rm1")},
       posted(CLI_DEL_DYNAMIC_ITEM_API, {token, name}), {}, "done"},
      {"delete an item with a number",
       {op("del_dynamic_item_with_pid"), text("<a>", "<route-map>"), text("<b>", "rm1"), integer("<c>", 9)},
       posted(CLI_DEL_DYNAMIC_ITEM_API, {token, name, uinteger(CLI_PID_FIELD, 9)}), {}, "done"},
      {"delete an item of a VRF",
       {op("del_dynamic_item_for_vrf"), text("<a>", "<route-map>"), integer("<b>", 3), text("<c>", "rm1")},
       posted(CLI_DEL_DYNAMIC_ITEM_API, {token, name, uinteger(CLI_PID_FIELD, 3)}), {}, "done"},
      {"delete without an item sends nothing", {op("del_dynamic_item"), text("<a>", "<route-map>")}, kNothing, {},
       "done"},
      {"delete a token", {op("del_dynamic_token"), text("<a>", "<route-map>")},
       posted(CLI_DEL_DYNAMIC_TOKEN_API, {token}), {}, "done"},
      {"integer range -5..3",
       {op("set_dynamic_integer_range"), text("<a>", "<as>"), integer("<b>", -5), integer("<c>", 3)},
       posted(CLI_SET_DYNAMIC_RANGE_API, {range, integer(CLI_RANGE_TYPE_FIELD, 2), integer(CLI_RANGE_LOWER_FIELD, -5),
                                          integer(CLI_RANGE_UPPER_FIELD, 3)}),
       {}, "done"},
      {"integer range 3..-5 is refused",
       {op("set_dynamic_integer_range"), text("<a>", "<as>"), integer("<b>", 3), integer("<c>", -5)}, kNothing, {},
       "done"},
      {"unsigned range: -5 reads as a large number, so -5..3 is refused",
       {op("set_dynamic_uinteger_range"), text("<a>", "<as>"), integer("<b>", -5), integer("<c>", 3)}, kNothing, {},
       "done"},
      {"unsigned range 3..-5 is sent",
       {op("set_dynamic_uinteger_range"), text("<a>", "<as>"), integer("<b>", 3), integer("<c>", -5)},
       posted(CLI_SET_DYNAMIC_RANGE_API, {range, integer(CLI_RANGE_TYPE_FIELD, 9), uinteger(CLI_RANGE_LOWER_FIELD, 3),
                                          uinteger(CLI_RANGE_UPPER_FIELD, 4294967291u)}),
       {}, "done"},
      {"hexadecimal range",
       {op("set_dynamic_hex_range"), text("<a>", "<as>"), integer("<b>", 16), integer("<c>", 255)},
       posted(CLI_SET_DYNAMIC_RANGE_API,
              {range, integer(CLI_RANGE_TYPE_FIELD, 20), typed(CLI_RANGE_LOWER_FIELD, TLV_TYPE_HEX, "16"),
               typed(CLI_RANGE_UPPER_FIELD, TLV_TYPE_HEX, "255")}),
       {}, "done"},
      {"long long range with equal bounds",
       {op("set_dynamic_longlong_range"), text("<a>", "<as>"), text("<b>", "5000000000"), text("<c>", "5000000000")},
       posted(CLI_SET_DYNAMIC_RANGE_API,
              {range, integer(CLI_RANGE_TYPE_FIELD, 15), typed(CLI_RANGE_LOWER_FIELD, TLV_TYPE_LONGLONG, "5000000000"),
               typed(CLI_RANGE_UPPER_FIELD, TLV_TYPE_LONGLONG, "5000000000")}),
       {}, "done"},
      {"range without a name sends nothing",
       {op("set_dynamic_integer_range"), integer("<b>", 1), integer("<c>", 2)}, kNothing, {}, "done"},
      {"set a parse condition", {op("set_parse_condition"), text("<a>", "bgp")},
       posted(CLI_SET_PARSE_CONDITION, {text(CLI_COMPONENT_FIELD, "bgp")}), {}, "done"},
      {"unset a parse condition", {op("unset_parse_condition"), text("<a>", "bgp")},
       posted(CLI_UNSET_PARSE_CONDITION, {text(CLI_COMPONENT_FIELD, "bgp")}), {}, "done"},
      {"tag data",
       {op("add_comp_tag_data"), text("<a>", "client"), text("<b>", "t1"), integer("<c>", 5), integer("<d>", 6)},
       posted(CLI_ADD_COMP_TAG_DATA_COMMAND, {text(CLI_COMPONENT_FIELD, "client"), text(CLI_TAG_FIELD, "t1"),
                                              integer(CLI_TAG_DATA_FIELD, 5), kPid, kSap,
                                              uinteger(CLI_CTAGS_OPTIONS_FIELD, 6)}),
       {}, "done"},
      {"tag data withdrawn",
       {op("del_comp_tag_data"), text("<a>", "client"), text("<b>", "t1"), integer("<c>", 5)},
       posted(CLI_DEL_COMP_TAG_DATA_COMMAND, {text(CLI_COMPONENT_FIELD, "client"), text(CLI_TAG_FIELD, "t1"),
                                              integer(CLI_TAG_DATA_FIELD, 5), kPid}),
       {}, "done"},
      {"purge the component's commands", {op("purge_my_cmd"), text("<a>", "client"), text("<b>", "t1")},
       posted(CLI_PURGE_MY_CMD, {text(CLI_COMPONENT_FIELD, "client"), text(CLI_TAG_FIELD, "t1"), kPid, kSap}), {},
       "done"},
      {"delete a mode with a key but no key value: the mode only",
       {op("db_del_mode"), text("<a>", "/exec/configure/if"), text("<b>", "<name>")},
       posted(CLI_DB_DEL_MODE_NAME, {text(CLI_MODE_FIELD, "/exec/configure/if")}), {}, "rc=1"},
      {"delete a mode instance by key",
       {op("db_del_mode"), text("<a>", "/exec/configure/if"), text("<b>", "<name>"), text("<c>", "e1")},
       posted(CLI_DB_DEL_MODE_NAME, {text(CLI_MODE_FIELD, "/exec/configure/if"), text(CLI_KEY_FIELD, "<name>"),
                                     text(CLI_KEY_VALUE_FIELD, "e1")}),
       {}, "rc=1"},
      {"register an exit command: the full name, and the callback recorded",
       {op("register_exit_cmd"), text("<a>", "if")},
       posted(CLI_ADD_CHANGE_MODE_NOTIFIEE_CMD,
              {text(CLI_MODE_FIELD, "if"), text(CLI_COMPONENT_FIELD, "client-t1"), kPid}),
       {}, "rc=0 registered=1"},
      {"deregister an exit command",
       {op("deregister_exit_cmd"), text("<a>", "if")},
       posted(CLI_DEL_CHANGE_MODE_NOTIFIEE_CMD,
              {text(CLI_MODE_FIELD, "if"), text(CLI_COMPONENT_FIELD, "client-t1"), kPid}),
       {}, "rc=0"},
  });
}

// ---- interfaces ----

TEST_F(Requests, InterfaceOperations) {
  // The index after it is not known to the interface manager. A query by index needs the name and
  // so sends nothing for e11 + 1, while the calls for several interfaces send the bare indexes and
  // accept e11 + 1 and e11 + 2.
  const unsigned e11 = if_index_make(IF_INDEX_KIND_ETH, 1, 1);  // the peer registered Ethernet1/1
  // Here rc tells success as 1 and failure as 0, the opposite of a return code: purging with the
  // answer 0 gives rc=1, and with -5 gives rc=0. "<count>" says how many indexes follow, and
  // "<null>" makes the peer pass no array although the count is 3.
  run({
      {"command under an interface index",
       {op("exists_if_command_name"), integer("<a>", (int)e11), text("<b>", "\x19shutdown")},
       waiting(CLI_DB_EXISTS_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19shutdown"),
                                       text(CLI_INTERFACE_FIELD, "Ethernet1/1")}),
       {integer(CLI_COMMAND_EXISTS_FIELD, 1)}, "rc=1"},
      {"an index the interface manager does not know sends nothing",
       {op("exists_if_command_name"), integer("<a>", (int)e11 + 1), text("<b>", "\x19shutdown")}, kNothing, {},
       "rc=0"},
      {"purge an interface's configuration: answered",
       {op("purge_interface_config"), text("<a>", "Ethernet1/1")},
       waiting(CLI_DB_PURGE_INTERFACE_COMMAND, {text(CLI_INTERFACE_FIELD, "Ethernet1/1")}), {}, "rc=1"},
      {"purge refused by the server",
       {op("purge_interface_config"), text("<a>", "Ethernet1/1")},
       waiting(CLI_DB_PURGE_INTERFACE_COMMAND, {text(CLI_INTERFACE_FIELD, "Ethernet1/1")}),
       {integer(CLI_RETURN_FIELD, -5)}, "rc=0"},
      {"purge without a name", {op("purge_interface_config")}, kNothing, {}, "rc=0"},
      {"a line under three interfaces: an array of 12 bytes",
       {op("add_commands_all_if"), text("<a>", "shutdown"), integer("<count>", 3), integer("<b>", (int)e11),
        integer("<c>", (int)e11 + 1), integer("<d>", (int)e11 + 2)},
       posted(CLI_ADD_COMMAND_LINE_IFINDEX,
              {text(CLI_COMMAND_LINE_FIELD, "shutdown"),
               typed(CLI_IFINDEX_ARRAY_FIELD, TLV_TYPE_IFINDEX_ARRAY,
                     std::to_string(e11) + "," + std::to_string(e11 + 1) + "," + std::to_string(e11 + 2))}),
       {}, "rc=1",
       [](const msg_c& sent, const msg_c&) {
         // Looked up by type and label, so an array of the right name but another type is not
         // found. The pointer refers into the captured message.
         const tlv_c* array = sent.find(TLV_TYPE_IFINDEX_ARRAY, CLI_IFINDEX_ARRAY_FIELD);
         // ASSERT leaves the lambda here, which keeps the next line from using a null pointer.
         ASSERT_NE(array, nullptr);
         // Three indexes of 4 bytes. render() drops an incomplete word at the end, so a length of
         // 13 to 15 would have passed the comparison of items; this line catches it.
         EXPECT_EQ(array->length(), 12u);
       }},
      {"a line removed from two interfaces",
       {op("del_commands_all_if"), text("<a>", "shutdown"), integer("<count>", 2), integer("<b>", (int)e11),
        integer("<c>", (int)e11 + 1)},
       posted(CLI_DEL_COMMAND_LINE_IFINDEX,
              {text(CLI_COMMAND_LINE_FIELD, "shutdown"),
               typed(CLI_IFINDEX_ARRAY_FIELD, TLV_TYPE_IFINDEX_ARRAY,
                     std::to_string(e11) + "," + std::to_string(e11 + 1))}),
       {}, "rc=1"},
      {"no index array sends nothing",
       {op("add_commands_all_if"), text("<a>", "shutdown"), integer("<count>", 3), integer("<null>", 1)}, kNothing,
       {}, "rc=0"},
      {"an interface's new state",
       {op("update_interface"), text("<a>", "Ethernet1/1"), integer("<b>", 1)},
       posted(CLI_UPDATE_INTERFACE_COMMAND, {integer(CLI_INTERFACE_STATE_FIELD, 1),
                                             text(CLI_INTERFACE_FIELD, "Ethernet1/1")}),
       {}, "done"},
      {"an update without a name sends nothing", {op("update_interface"), integer("<b>", 1)}, kNothing, {}, "done"},
  });
}

// ---- sessions, locks, running configuration, restart, debug save ----

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The temporary file a running-configuration request names.
std::string file_of(const msg_c& sent) { return text_field(sent, CLI_FILENAME_FIELD); }

// These rows also touch the file system: a request for the running configuration names a temporary
// file made by the component. After success it is left to the caller, here the test, which has to
// remove it; after a refusal it must be gone already.
TEST_F(Requests, SessionsLocksRunningConfigurationAndRestart) {
  const item session_file = text(CLI_SESSION_FILENAME_FIELD, "startup-config");
  const item no_terminal = text(CLI_SESSION_TTY_FIELD, "unknown");  // the peer's standard input and output
  // One expected request for the three lock rows, which differ in the answer alone. The call takes
  // the file and the user; terminal, component and process id are added by the client.
  const std::vector<item> lock =
      waiting(CLI_LOCK_CONFIG_FILE_CMD, {session_file, no_terminal, text(CLI_SESSION_COMPONENT_FIELD, "client-t1"),
                                         text(CLI_SESSION_USERNAME_FIELD, "admin"), kPid});
  // In the lock rows the request itself holds the user "admin" and the terminal "unknown". When
  // the server refuses without naming a holder, the output must be "user=none tty="; reading the
  // caller's own fields by mistake would show admin and unknown. Locking, unlocking and ending a
  // session give 1 for success and 0 for refusal, while the running configuration call passes on
  // the server's code, as -5.
  run({
      {"running configuration, fully qualified, below a parent: the file is the caller's",
       {op("get_running_config"), text("<a>", kIf), integer("<b>", 1)},
       waiting(CLI_WRITE_RUNNING_COMMAND, {typed(CLI_FILENAME_FIELD, TLV_TYPE_STRING, "*"),
                                           integer(CLI_FQ_COMMAND_FIELD, 1), text(CLI_FQ_PARENT_FIELD, kIf),
                                           integer("local", 1)}),
       {}, "rc=0 file=/tmp/cli_*",
       [](const msg_c& sent, const msg_c& reply) {
         // The row's printed text ends in a star and covers the start of the name alone; here the
         // whole name is compared with the one the server was given.
         EXPECT_EQ(text_field(reply, CLI_ERROR_STRING_FIELD), "rc=0 file=" + file_of(sent));
         EXPECT_TRUE(file_exists(file_of(sent)));
         // Comes after the check that the file exists, and clears away what the call left to its
         // caller.
         unlink(file_of(sent).c_str());
       }},
      {"running configuration refused: no temporary file is left",
       {op("get_running_config"), integer("<c>", 1)},
       waiting(CLI_WRITE_RUNNING_COMMAND, {typed(CLI_FILENAME_FIELD, TLV_TYPE_STRING, "*"), integer("suppressed", 1)}),
       {integer(CLI_RETURN_FIELD, -5)}, "rc=-5 file=",
       [](const msg_c& sent, const msg_c&) { EXPECT_FALSE(file_exists(file_of(sent))) << file_of(sent); }},
      {"suppressed running configuration into a caller's buffer",
       {op("get_rc_suppressed")},
       waiting(CLI_WRITE_RUNNING_COMMAND, {typed(CLI_FILENAME_FIELD, TLV_TYPE_STRING, "*"), integer("suppressed", 1)}),
       {}, "rc=0 file=/tmp/cli_*",
       [](const msg_c& sent, const msg_c&) { unlink(file_of(sent).c_str()); }},
      {"lock granted",
       {op("lock_config_file"), text("<a>", "startup-config"), text("<b>", "admin")},
       lock,
       {}, "rc=1 user= tty="},
      {"lock refused: the holder as the server names it",
       {op("lock_config_file"), text("<a>", "startup-config"), text("<b>", "admin")},
       lock,
       {integer(CLI_RETURN_FIELD, -1), text(CLI_SESSION_USERNAME_FIELD, "bob"), text(CLI_SESSION_TTY_FIELD, "pts/2")},
       "rc=0 user=bob tty=pts/2"},
      {"lock refused without a holder's name: \"none\", never the caller's own fields",
       {op("lock_config_file"), text("<a>", "startup-config"), text("<b>", "admin")},
       lock,
       {integer(CLI_RETURN_FIELD, -1)}, "rc=0 user=none tty="},
      {"unlock", {op("unlock_config_file"), text("<a>", "startup-config")},
       posted(CLI_UNLOCK_CONFIG_FILE_CMD, {session_file, no_terminal, kPid}), {}, "rc=1"},
      {"end a session", {op("terminate_session"), text("<a>", "pts/3")},
       waiting(CLI_TERMINATE_SESSION_CMD, {text(CLI_SESSION_TTY_FIELD, "pts/3")}), {}, "rc=1"},
      {"end a session refused", {op("terminate_session"), text("<a>", "pts/3")},
       waiting(CLI_TERMINATE_SESSION_CMD, {text(CLI_SESSION_TTY_FIELD, "pts/3")}), {integer(CLI_RETURN_FIELD, -12)},
       "rc=0"},
      {"save a debug line of a terminal",
       {op("save_debug_cmd"), text("<a>", "debug bgp all"), text("<b>", "pts/1")},
       posted(CLI_SAVE_DEBUG_COMMAND,
              {text(CLI_COMMAND_LINE_FIELD, "debug bgp all"), text(CLI_TTY_NAME_FIELD, "pts/1")}),
       {}, "done"},
      {"save a debug line without a terminal", {op("save_debug_cmd"), text("<a>", "debug bgp all")},
       posted(CLI_SAVE_DEBUG_COMMAND, {text(CLI_COMMAND_LINE_FIELD, "debug bgp all")}), {}, "done"},
      {"inherit: the running command's mode below configuration mode",
       {op("set_inherit_attribute"), integer("<a>", 1), integer("<b>", 0), parent(kIf)},
       posted(CLI_SET_INHERIT_ATTRIBUTE_CMD, {text(CLI_FQ_PARENT_FIELD, "\x19interface Ethernet1/1"),
                                              integer(CLI_INHERIT_FIELD, 1), integer(CLI_INHERIT_PROPAGATE_FIELD, 0)}),
       {}, "rc=1"},
      {"inherit without a parent: the parent of the fq command",
       {op("set_inherit_attribute"), integer("<a>", 0), integer("<b>", 1),
        text(CLI_FQ_COMMAND_FIELD, kIf + "\x19shutdown")},
       posted(CLI_SET_INHERIT_ATTRIBUTE_CMD, {text(CLI_FQ_PARENT_FIELD, "\x19interface Ethernet1/1"),
                                              integer(CLI_INHERIT_FIELD, 0), integer(CLI_INHERIT_PROPAGATE_FIELD, 1)}),
       {}, "rc=1"},
      {"inherit without parent and fq sends nothing", {op("set_inherit_attribute"), integer("<a>", 1)}, kNothing, {},
       "rc=0"},
      {"restart a component with a tag: its name and \"<tag>\"",
       {op("restart_me")},
       posted(CLI_RESTART_ME_CMD, {text("client", "client"), text("<tag>", "t1")}), {}, "rc=0"},
      {"the end-of-configuration request: without a shared database, to the server", {op("send_my_cli_done")},
       {integer(CLI_IS_TRANSIENT_FIELD, 1), text(CLI_COMMAND_FIELD, CLI_SEND_MY_CLI_DONE_COMMAND),
        text(CLI_COMPONENT_FIELD, "client"), text(CLI_TAG_FIELD, "t1"), kPid},
       {}, "rc=0"},
  });
}

// The records of a command whose message names an alternate configuration database go to that component, whose
// SAP is asked of the server first; a name the server does not know sends nothing more.
TEST_F(Requests, AlternateDatabaseComponentTakesTheRecords) {
  // A second receiver that plays the database component. It is made once, outside the loop, so
  // both passes use the same SAP.
  server_side alternate;
  const quix_sap_t alternate_sap = 400;
  ASSERT_TRUE(alternate.ok() && alternate.listen_as_server(alternate_sap));
  // The same component handles both passes and is expected to ask for the SAP in both, so the
  // answer of the first pass must not be reused in the second.
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "known" : "unknown");
    msg_c cmd;
    component_process::command(cmd, "t_call");
    // The alternate database is named in the running command's message and not in the arguments of
    // the call, so the same add_command_line takes another road.
    put(cmd, {op("add_command_line"), text("<a>", "hostname x"), text(CLI_ALTERNATE_NV_DB_FIELD, "altdb")});
    cmd.set(CLI_SENDER_SAP_FIELD, server_->sap());
    ASSERT_EQ(server_->send(component_->sap(), QUIX_OPC_CLI_COMMAND, cmd), 0);

    msg_c lookup;
    // The lookup goes to the normal server and blocks the call; until it is answered no record can
    // be sent.
    ASSERT_TRUE(server_->next_request(lookup, nullptr, 5000));
    expect_items(waiting(CLI_GET_COMP_SAP_COMMAND, {text(CLI_COMPONENT_FIELD, "altdb"), text(CLI_TAG_FIELD, "")}),
                 lookup);
    msg_c answer;
    answer.set(CLI_RETURN_FIELD, 0);
    // The code is 0 in both passes. The unknown name shows itself by the missing SAP, which the
    // lookup reports as -1.
    if (known) answer.set(CLI_COMPONENT_SAP_FIELD, alternate_sap);
    ASSERT_EQ(server_->answer(lookup, answer), 0);

    // Declared outside the branch because the checks for stray requests below use it in both
    // passes.
    msg_c record;
    if (known) {
      // Asked of the alternate and not of the server: the record itself is the same as in the
      // ordinary case, just its receiver differs.
      ASSERT_TRUE(alternate.next_request(record, nullptr, 5000));
      expect_items(posted(CLI_DB_ADD_COMMAND, {text(CLI_FQ_COMMAND_FIELD, "\x19hostname x"),
                                               kNotInteractive}),
                   record);
    }
    server_side::outcome out;
    ASSERT_TRUE(server_->collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, 5000));
    // The same in both passes: the call has no result through which the caller could learn that
    // the record was dropped.
    EXPECT_EQ(text_field(*out.reply, CLI_ERROR_STRING_FIELD), "done");
    // For the known name this shows that the record was sent once, for the unknown one that
    // nothing was sent at all.
    EXPECT_FALSE(alternate.next_request(record, nullptr, 100));
    // The record must not fall back to the normal server when the alternate is unknown. No wait is
    // needed, as the command has already replied.
    EXPECT_FALSE(server_->next_request(record, nullptr, 0));
  }
}

// The restart request names the component's configuration process by the component's name and tag.
TEST(RestartRequest, NamesTheConfigurationProcessByNameAndTag) {
  struct {
    const char* name;
    const char* tag;
    // The request's own items, before the command and the reason. The label of the tag depends on
    // the component: "<as>" for bgp, "<eigrp-ptag>" for eigrp. An empty tag is still sent for bgp,
    // but ospfd sends its name alone, and isis_lumet2 sends "lumet" and "domain" with no trace of
    // its tag "core".
    std::vector<item> items;
  } cases[] = {
      {"bgp", "65000", {text("bgp", "bgp"), text("<as>", "65000")}},
      {"bgp", "", {text("bgp", "bgp"), text("<as>", "")}},
      {"eigrp", "10", {text("eigrp", "eigrp"), text("<eigrp-ptag>", "10")}},
      {"isis_lumet2", "core", {text("lumet", "lumet"), text("domain", "domain")}},
      {"ospfd", "", {text("ospfd", "ospfd")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.tag);
    // Name and tag are given to a component at its start, so each case needs a process of its own,
    // here with a server of its own too.
    cli_test::private_run run;
    server_side* server = &run.server();
    ASSERT_TRUE(server->listening());
    // Declared after run, so it is destroyed before the server it was built on, also when an
    // assertion leaves the loop early.
    component_process component(*server, "client_peer");
    ASSERT_TRUE(component.start(c.name, {c.tag}));
    msg_c cmd;
    component_process::command(cmd, "t_call");
    cmd.set("<op>", "restart_me");
    cmd.set(CLI_SENDER_SAP_FIELD, server->sap());
    ASSERT_EQ(server->send(component.sap(), QUIX_OPC_CLI_COMMAND, cmd), 0);
    msg_c sent;
    ASSERT_TRUE(server->next_request(sent, nullptr, 5000));
    // Built with posted(), so the request must carry no sender's SAP: the component does not wait
    // for an answer to its own restart.
    std::vector<item> want = posted(CLI_RESTART_ME_CMD, c.items), have = items_of(sent);
    bool same = want.size() == have.size();
    for (size_t i = 0; same && i < want.size(); ++i) {
      // A plain comparison is enough, as these items hold no placeholders.
      same = want[i].label == have[i].label && want[i].type == have[i].type && want[i].value == have[i].value;
    }
    EXPECT_TRUE(same) << "want:\n" << show(want) << "got:\n" << show(have);
    server_side::outcome out;
    EXPECT_TRUE(server->collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, 5000));
    // Quits after its reply was collected, so the restart request did not end the process itself.
    EXPECT_EQ(component.quit(), 0);
  }
}

// Whichever allocation fails, a request reaches the server whole or not at all: never with a field missing.
TEST(RequestShortOfMemory, IsSentWholeOrNotAtAll) {
  // The request is made in the test process itself, without a component, so that the allocations
  // of the code under test can be made to fail here.
  cli_test::private_run run;
  server_side* server = &run.server();
  ASSERT_TRUE(server->listening());
  // Uses each way of adding a field, a text, a conditional text, a signed and an unsigned integer,
  // so that a failure can strike at any of them. A failure in the middle must be remembered until
  // send_clis(), whose result is the one place it is reported. The call does not wait, as nobody
  // answers.
  auto make_request = [] {
    cli_request_c req(CLI_DB_ADD_COMMAND);
    req.add(CLI_FQ_COMMAND_FIELD, "\x19router bgp 1")
        .add_if(true, CLI_COMMENT_FIELD, "note")
        .add(CLI_IS_INTERACTIVE_FIELD, 1)
        .set(CLI_EPID_FIELD, 7u);
    return req.send_clis(cli_request_c::kNoWait);
  };
  // The thread's sending queue exists before the sweep, so that every run makes the same allocations.
  ASSERT_EQ(make_request(), CLI_OK);
  // Takes the request of the first call off the queue; left there, the first run of the sweep
  // would mistake it for its own.
  msg_c first;
  ASSERT_TRUE(server->next_request(first, nullptr, 2000));
  const std::vector<item> whole = items_of(first);
  // Four fields added above plus the command and the reason; nothing for the sender's SAP, as the
  // call does not wait. The number guards the yardstick itself: the runs below are measured
  // against it.
  ASSERT_EQ(whole.size(), 6u);
  cli_test::alloc_sweep(make_request, [&](int rc, const cli_test::alloc_fault& f) {
    msg_c got;
    // Asked in every run, also after a failure, so that a request cannot stay behind and be
    // counted for the next run.
    const bool came = server->next_request(got, nullptr, 20);
    if (came) {
      std::vector<item> have = items_of(got);
      // Comparing the count is enough to find a dropped field; the list is printed with the failed
      // allocation to show which one is missing.
      EXPECT_EQ(have.size(), whole.size()) << f.describe() << "\n" << show(have);
    }
    // Without a fault the request must arrive and the code be CLI_OK. With one, arrival and CLI_OK
    // must go together: a request that came although an error was reported is as wrong as success
    // with nothing sent. A failed allocation that the call gets over, still sending everything, is
    // accepted.
    return f.none() ? came && rc == CLI_OK : came == (rc == CLI_OK);
  });
}

}  // namespace
