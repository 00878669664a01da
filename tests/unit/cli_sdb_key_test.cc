// The shared-database record key: its big-endian byte form against golden bytes, reading it back with every
// failure it can meet, the trace form of every mode, and the pattern match.
#include "cli_common/cli_sdb_key.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"

namespace {

// Unsigned elements let the golden lists spell bytes above 0x7F, such as 0xFF, directly; where
// char is signed, a vector of char would reject them in braces as narrowing.
typedef std::vector<unsigned char> bytes;

// Besides returning the bytes, this checks on each use that the three reports of the size agree:
// the result, serialized_size() and the datum's length. The datum points into buf, which ends with
// this function, so the bytes are copied out.
bytes serialized(const cli_sdb_key_c& key) {
  char buf[cli_sdb_key_c::kBufferSize];
  ruv_datum_ d = {nullptr, 0};
  int n = key.get_sdb_key(&d, buf, sizeof buf);
  EXPECT_EQ(n, (int)key.serialized_size());
  EXPECT_EQ(d.ptr, buf);
  EXPECT_EQ(d.length, n);
  // A failure returns a negative count, which would make buf + n an invalid range end, so it
  // becomes an empty vector and the caller's comparison fails instead.
  return n < 0 ? bytes() : bytes(buf, buf + n);
}

// The datum's pointer is not const, hence the cast. Several tests pass the shared constant
// kVrfRouteBytes here, so reading a key must not write to its input.
int parse(cli_sdb_key_c& key, const bytes& b) {
  ruv_datum_ d = {const_cast<unsigned char*>(b.data()), (int32_t)b.size()};
  return key.set_cli_sdb_key(&d);
}

std::string printed(const cli_sdb_key_c& key) {
  // The output starts with a text so that to_string has to replace what the string held; if it
  // appended, "old text" would stand in front of every expected form.
  fixed_string_c out("old text");
  key.to_string(out);
  return out.c_str();
}

// The trace that starts with `prefix` (the trace's fixed text), or "".
std::string trace_starting(const std::string& prefix) {
  // The first match wins and older traces count too, so callers clear the traces before the step
  // they check.
  for (const std::string& t : cli_test::traces()) {
    if (t.compare(0, prefix.size(), prefix) == 0) return t;
  }
  return "";
}

// [25, 1, vrf red, ip-route(<0><0>{f})]
cli_sdb_key_c vrf_route_key() {
  // The full name and both indexes stay as a new key has them, which gives the golden bytes their
  // empty text and two zero words.
  cli_sdb_key_c key(25, "1");
  key.set_vrf_mode("red");
  key.set_command("ip-route");
  key.set_fq_command("f");
  return key;
}

// Each text's length word counts its closing zero: "1" has 2, "red" 4, "ip-route" 9, and an empty
// text still has 1. The fields end at bytes 4, 10, 14, 22, 27, 31, 35, 48 and 54; the tests that
// cut this key short depend on these offsets.
const bytes kVrfRouteBytes = {
    0x00, 0x00, 0x00, 0x19,                                // comp id 25
    0x00, 0x00, 0x00, 0x02, '1',  0x00,                    // tag "1"
    0x00, 0x00, 0x00, 0x05,                                // mode kind: VRF
    0x00, 0x00, 0x00, 0x04, 'r',  'e',  'd',  0x00,        // mode value "red"
    0x00, 0x00, 0x00, 0x01, 0x00,                          // full name ""
    0x00, 0x00, 0x00, 0x00,                                // nvgen index
    0x00, 0x00, 0x00, 0x00,                                // file index
    0x00, 0x00, 0x00, 0x09, 'i',  'p',  '-',  'r',  'o',  'u', 't', 'e', 0x00,  // command
    0x00, 0x00, 0x00, 0x02, 'f',  0x00,                    // fq command
};

TEST(CliSdbKey, ByteFormIsBigEndianWhateverTheHost) {
  EXPECT_EQ(serialized(vrf_route_key()), kVrfRouteBytes);

  // A new key: every text empty, no mode value.
  const bytes empty = {0, 0, 0, 0,  0, 0, 0, 1, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 1, 0,
                       0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 1, 0,  0, 0, 0, 1, 0};
  // Four empty texts take 5 bytes each (a length of 1 and the zero), and five words take 4 each:
  // the identifier, the mode kind, the mode value's length and the two indexes. That makes 20 + 20
  // = 40.
  ASSERT_EQ(empty.size(), 40u);
  EXPECT_EQ(serialized(cli_sdb_key_c()), empty);

  // Negative numbers sign-extended; the interface index of an interface mode big-endian too.
  cli_sdb_key_c key(-2, nullptr);
  key.set_nvgen_index(-1);
  key.set_file_index(7);
  key.set_if_mode("Ethernet1/2");
  key.set_mode_fullname("if");
  key.set_command("c");
  // The null tag is written like an empty text. The interface value has length 4 and no closing
  // zero, unlike the VRF's text value: Ethernet1/2 is stored as the index 0x01010002.
  const bytes want = {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1, 0,    0,    0,    0, 6, 0, 0, 0, 4, 0x01, 0x01, 0x00, 0x02,
                      0,    0,    0,    3,    'i', 'f', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7, 0, 0, 0, 2, 'c', 0,
                      0,    0,    0,    1,    0};
  EXPECT_EQ(serialized(key), want);
}

// The key is 40 bytes long, yet a size of 40 is refused and 41 accepted. On refusal the datum
// already points at the buffer while its length keeps the old 1234, so a caller must go by the
// result, not by the datum.
TEST(CliSdbKey, TheBufferNeedsOneByteBeyondTheKey) {
  cli_sdb_key_c key;
  char buf[41];
  // The pattern fills one byte more than the size passed in the first call, so buf[40] shows
  // whether the clearing stops at the given size.
  memset(buf, 0x55, sizeof buf);
  ruv_datum_ d = {nullptr, 1234};
  cli_test::clear_traces();
  EXPECT_EQ(key.get_sdb_key(&d, buf, 40), -1);
  EXPECT_NE(trace_starting("api: Buffer provided is too small in get_sdb_key "), "");
  EXPECT_EQ(d.ptr, buf);
  EXPECT_EQ(d.length, 1234);
  EXPECT_EQ(buf[0], 0);   // the whole given size is cleared first
  EXPECT_EQ(buf[40], 0x55);
  EXPECT_EQ(key.get_sdb_key(&d, buf, 41), 40);
  EXPECT_EQ(d.length, 40);
}

TEST(CliSdbKey, ReadingBackGivesTheSameKeyField_by_field) {
  cli_sdb_key_c key(1234567, "tag-a");
  key.set_if_mode("port-channel10");
  key.set_mode_fullname("/exec/configure/if-po");
  key.set_nvgen_index(-300);
  key.set_file_index(32767);
  key.set_command("ip-address");
  // The literal is split after \x19 where the next letter is a hex digit: in "\x19ex" the e would
  // be taken into the escape. Before "interface" and "ip" no split is needed, since i is not a hex
  // digit.
  key.set_fq_command("\x19" "ex\x19" "conf\x19interface port-channel10\x19ip address 10.0.0.1/24");
  bytes b = serialized(key);

  // The target starts with another identifier, tag, mode and command, so a field that reading
  // skipped would show its old value below.
  cli_sdb_key_c back(9, "other");
  back.set_vrf_mode("blue");
  back.set_command("old");
  ASSERT_EQ(parse(back, b), 1);
  EXPECT_EQ(back.comp_id(), 1234567);
  EXPECT_STREQ(back.comp_tag(), "tag-a");
  EXPECT_EQ(back.mode_kind(), 6u);
  EXPECT_TRUE(back.mode_tlv() == key.mode_tlv());
  EXPECT_STREQ(back.mode_fullname(), "/exec/configure/if-po");
  EXPECT_EQ(back.nvgen_index(), -300);
  EXPECT_EQ(back.file_index(), 32767);
  EXPECT_STREQ(back.command(), "ip-address");
  EXPECT_STREQ(back.fq_command(), key.fq_command());
  EXPECT_EQ(serialized(back), b);

  // A copy carries every field too, with absent texts as empty ones.
  cli_sdb_key_c copy;
  copy = back;
  EXPECT_EQ(serialized(copy), b);
  // Assigning from a key with a null tag and no command must clear the target's "x" and "y";
  // otherwise the copy would serialize to different bytes from its source.
  cli_sdb_key_c absent(3, nullptr), copied(4, "x");
  copied.set_command("y");
  copied = absent;
  EXPECT_EQ(serialized(copied), serialized(absent));
  EXPECT_STREQ(copied.comp_tag(), "");
}

// The cut belongs to the setter, not to the key: 300 characters set become 255, while 300
// characters read from stored bytes stay 300. Cutting on reading too would change the key's bytes.
TEST(CliSdbKey, AFqCommandLongerThan255CharactersIsCut_butReadBackWhole) {
  std::string long_fq(300, 'q');
  cli_sdb_key_c key;
  key.set_fq_command(long_fq.c_str());
  EXPECT_EQ(std::string(key.fq_command()), long_fq.substr(0, 255));

  // A stored key with a longer fq command comes back byte for byte, so that a walk restarted at it finds it.
  bytes b = serialized(cli_sdb_key_c());
  // Drops the empty fq command at the end, its 4-byte length and closing zero, so that a longer
  // one can take its place. The new length 0x012D is 301, that is 300 characters and the zero.
  b.resize(b.size() - 5);
  b.insert(b.end(), {0, 0, 0x01, 0x2D});  // length 301
  b.insert(b.end(), long_fq.begin(), long_fq.end());
  b.push_back(0);
  cli_sdb_key_c back;
  ASSERT_EQ(parse(back, b), 1);
  EXPECT_EQ(std::string(back.fq_command()), long_fq);
  // This key takes 35 + 4 + 301 = 340 bytes, so kBufferSize must be at least 341 for serialized()
  // to succeed here.
  EXPECT_EQ(serialized(back), b);
}

TEST(CliSdbKey, EveryShortKeyIsRefusedWithTheTraceOfWhatIsMissing) {
  struct {
    size_t below;  // lengths below this one (and from the previous row's) give the trace
    const char* trace;
  } rows[] = {
      {4, "api: m_comp_id "},
      {8, "api:  m_comp_tag "},
      {10, "api:  m_comp_tag: total length incorrect "},
      {14, "api:  m_mode_tlv: type "},
      {18, "api:  m_mode_tlv: mode name len "},
      {22, "api:  m_mode_tlv: mode name "},
      {26, "api:  m_mode_fullname "},
      {27, "api:  m_comp_tag: total length incorrect "},
      {35, "api:  m_nvgen_index "},
      {39, "api:  m_command: reading length "},
      {48, "api:  m_command: length "},
      {52, "api:  m_fq_command: reading length "},
      {54, "api:  m_fq_command: length "},
  };
  ASSERT_EQ(kVrfRouteBytes.size(), 54u);
  // The length is declared outside the loops and runs on from row to row, so lengths 1 to 53 are
  // each tried once. For example, the row with 35 covers 27 to 34, where either index word is
  // incomplete. Length 0 is handled separately below.
  size_t length = 1;
  for (const auto& row : rows) {
    for (; length < row.below; ++length) {
      SCOPED_TRACE(length);
      cli_sdb_key_c key;
      cli_test::clear_traces();
      EXPECT_EQ(parse(key, bytes(kVrfRouteBytes.begin(), kVrfRouteBytes.begin() + length)), 0);
      std::vector<std::string> t = cli_test::traces();
      ASSERT_EQ(t.size(), 1u);
      // Comparing one character more, the opening parenthesis, pins the whole fixed text: without
      // it, a row such as "mode name " would also accept "mode name len ".
      EXPECT_EQ(t[0].substr(0, strlen(row.trace) + 1), std::string(row.trace) + "(") << t[0];
    }
  }

  cli_sdb_key_c key;
  cli_test::clear_traces();
  ruv_datum_ zero = {const_cast<unsigned char*>(kVrfRouteBytes.data()), 0}, null_ptr = {nullptr, 10};
  EXPECT_EQ(key.set_cli_sdb_key(&zero), 0);
  EXPECT_EQ(key.set_cli_sdb_key(&null_ptr), 0);
  EXPECT_EQ(key.set_cli_sdb_key(nullptr), 0);
  // Each of the three refused inputs leaves exactly one trace: a zero length with a valid pointer,
  // a null pointer with a length, and no datum at all.
  EXPECT_EQ(cli_test::traces().size(), 3u);
  EXPECT_NE(trace_starting("api: total length is negative. "), "");
}

TEST(CliSdbKey, AFailedReadKeepsWhatItReadBeforeTheFault) {
  cli_sdb_key_c key(7, "old");
  key.set_command("kept");
  key.set_file_index(9);
  // 33 bytes hold everything up to the nvgen index, which ends at byte 31, and two of the file
  // index's four bytes. The key ends up mixed: new identifier, tag and mode, but the old file
  // index 9 and command, so after a 0 it must not be used as a whole key.
  EXPECT_EQ(parse(key, bytes(kVrfRouteBytes.begin(), kVrfRouteBytes.begin() + 33)), 0);
  EXPECT_EQ(key.comp_id(), 25);
  EXPECT_STREQ(key.comp_tag(), "1");
  EXPECT_EQ(key.mode_kind(), 5u);
  EXPECT_EQ(key.nvgen_index(), 0);
  EXPECT_EQ(key.file_index(), 9);
  EXPECT_STREQ(key.command(), "kept");
}

// A result of 1 means that all fields were read, not that the input was used up: of the 58 bytes
// given here, the key keeps and writes back 54.
TEST(CliSdbKey, BytesLeftAfterTheKeyAreTracedAndIgnored) {
  bytes b = kVrfRouteBytes;
  b.insert(b.end(), {1, 2, 3, 4});
  cli_sdb_key_c key;
  cli_test::clear_traces();
  EXPECT_EQ(parse(key, b), 1);
  EXPECT_NE(trace_starting("api:  serialization failed "), "");
  EXPECT_EQ(serialized(key), kVrfRouteBytes);
}

TEST(CliSdbKey, EveryModePrintsItsOwnForm) {
  struct {
    const char* name;
    // Plain function pointers are enough because none of the lambdas captures anything. Modes set
    // without an argument, such as router, show the 1 of the tag "1" that each key is built with.
    int (*set)(cli_sdb_key_c&);
    const char* mode;
  } cases[] = {
      {"unset", [](cli_sdb_key_c&) { return 1; }, "UNSET, "},
      {"exec", [](cli_sdb_key_c& k) { return k.set_exec_mode(); }, "exec, "},
      {"conf", [](cli_sdb_key_c& k) { return k.set_conf_mode(); }, "conf, "},
      {"template", [](cli_sdb_key_c& k) { return k.set_bgp_template_mode("t1"); }, "template t1,"},
      {"router", [](cli_sdb_key_c& k) { return k.set_router_mode(); }, "rtr 1, "},
      {"vrf", [](cli_sdb_key_c& k) { return k.set_vrf_mode("red"); }, "vrf red, "},
      {"if", [](cli_sdb_key_c& k) { return k.set_if_mode("Ethernet1/1"); }, "Ethernet1/1(16842753), "},
      {"if unknown", [](cli_sdb_key_c& k) { return k.set_if_mode("Eth9"); }, "(0), "},
      {"site", [](cli_sdb_key_c& k) { return k.set_lisp_site_mode("s"); }, "site s, "},
      {"vlan", [](cli_sdb_key_c& k) { return k.set_vlan_mode("10"); }, "vlan 10,"},
      {"l2-topology", [](cli_sdb_key_c& k) { return k.set_l2_topology_mode("t"); }, "l2-topology t,"},
      {"l2mp-isis", [](cli_sdb_key_c& k) { return k.set_l2mp_isis_mode(); }, "l2mp-isis 1, "},
      {"yarv-isis", [](cli_sdb_key_c& k) { return k.set_yarv_isis_mode(); }, "yarv-isis 1, "},
      {"vlan config", [](cli_sdb_key_c& k) { return k.set_vlan_config_mode("20"); }, "vlan config 20,"},
      {"dynamic-eid", [](cli_sdb_key_c& k) { return k.set_lisp_dynamic_eid_mode("e"); }, "dynamic-eid e, "},
      {"mirlo", [](cli_sdb_key_c& k) { return k.set_mirlo_domain_mode("d"); }, "mirlo domain d,"},
      {"site-vlan", [](cli_sdb_key_c& k) { return k.set_yarv_site_vlan_mode("30"); }, "site-vlan 30, "},
      {"kavu", [](cli_sdb_key_c& k) { return k.set_kavu_apps_mode("k"); }, "UNKNOWN, "},
      {"elp", [](cli_sdb_key_c& k) { return k.set_lisp_elp_mode("p"); }, "elp p, "},
      {"ipp", [](cli_sdb_key_c& k) { return k.set_ipp_mode(); }, "fabric 1,"},
      {"ipp fabric", [](cli_sdb_key_c& k) { return k.set_ipp_fabric_mode("f2"); }, "fabric f2,"},
      {"bridge-domain", [](cli_sdb_key_c& k) { return k.set_bridge_domain_mode("5"); }, "bridge-domain 5,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_sdb_key_c key(25, "1");
    // The setter succeeds even for the interface name "Eth9", which is not resolved: the mode then
    // holds index 0 and prints as "(0)" with no name.
    EXPECT_EQ(c.set(key), 1);
    key.set_command("cmd");
    key.set_mode_fullname("full");
    key.set_nvgen_index(3);
    key.set_file_index(-4);
    key.set_fq_command("fq");
    EXPECT_EQ(printed(key), std::string("[25, 1, ") + c.mode + "cmd(full<3><-4>{fq})]");
  }
  EXPECT_EQ(printed(vrf_route_key()), "[25, 1, vrf red, ip-route(<0><0>{f})]");
  // An identifier of -1 replaces the whole form, so the tag "x" is not printed either.
  EXPECT_EQ(printed(cli_sdb_key_c(-1, "x")), "[UNKNOWN]");

  // Kinds that only come from stored records: 18 prints without its value, above 20 as unknown.
  for (unsigned kind : {18u, 21u, 300u}) {
    // Kinds 21 and 300 have no setter in the table above, so the kind is patched into a serialized
    // key. The identifier takes bytes 0 to 3 and the empty tag 4 to 8; kind 300 is 0x012C and so
    // becomes 0x01 and 0x2C.
    bytes b = serialized(cli_sdb_key_c(2, ""));
    b[11] = (unsigned char)(kind >> 8);  // the kind word is bytes 9 to 12
    b[12] = (unsigned char)kind;
    cli_sdb_key_c key;
    ASSERT_EQ(parse(key, b), 1);
    EXPECT_EQ(printed(key), std::string("[2, , ") + (kind == 18 ? "ipp," : "UNKNOWN, ") + "(<0><0>{})]") << kind;
  }
}

// The mode holds its own copy, so a later set_comp_tag does not reach it: after "7" and then "8"
// the key prints tag 8 but rtr 7. Set the tag before the mode if the two must agree.
TEST(CliSdbKey, TagModesCopyTheTagHeldWhenTheyAreSet) {
  cli_sdb_key_c key(1, "7");
  key.set_router_mode();
  key.set_comp_tag("8");
  EXPECT_EQ(printed(key), "[1, 8, rtr 7, (<0><0>{})]");
  EXPECT_EQ(key.tag_is_same(string_c("8")), 1);
  EXPECT_EQ(key.tag_is_same(string_c("7")), 0);
  EXPECT_EQ(key.tag_is_empty(), 0);
  cli_sdb_key_c untagged(1, nullptr);
  EXPECT_EQ(untagged.tag_is_empty(), 1);
  EXPECT_EQ(untagged.tag_is_same(string_c()), 1);
  // A null tag, a default string and an empty text all count as the same tag.
  EXPECT_EQ(untagged.tag_is_same(string_c("")), 1);
}

// The comparison is not symmetric: the left side is the pattern, and an empty tag, mode or command
// there matches anything. Swapping the operands changes the result, so callers must keep the
// pattern on the left.
TEST(CliSdbKey, APatternMatchesOnItsNonEmptyFieldsOnly) {
  cli_sdb_key_c record(25, "1");
  record.set_vrf_mode("red");
  record.set_command("ip-route");
  record.set_mode_fullname("full");
  record.set_nvgen_index(4);
  record.set_fq_command("fq");

  struct {
    const char* name;
    cli_sdb_key_c pattern;
    int match;
  } cases[] = {
      {"identifier and tag", cli_sdb_key_c(25, "1"), 1},
      {"identifier, any tag", cli_sdb_key_c(25, ""), 1},
      {"other identifier", cli_sdb_key_c(26, ""), 0},
      {"other tag", cli_sdb_key_c(25, "2"), 0},
  };
  for (auto& c : cases) EXPECT_EQ(c.pattern == record, c.match) << c.name;

  cli_sdb_key_c mode(25, "");
  mode.set_vrf_mode("red");
  EXPECT_EQ(mode == record, 1);
  mode.set_vrf_mode("blue");
  EXPECT_EQ(mode == record, 0);
  mode.set_vlan_mode("red");  // same value, other kind
  EXPECT_EQ(mode == record, 0);

  cli_sdb_key_c command(25, "");
  command.set_command("ip-route");
  command.set_nvgen_index(99);  // never compared, nor the full name and fq command
  command.set_mode_fullname("x");
  command.set_fq_command("y");
  EXPECT_EQ(command == record, 1);
  // The command is compared whole, so a shortened "ip-rout" does not match "ip-route".
  command.set_command("ip-rout");
  EXPECT_EQ(command == record, 0);

  // The record as a pattern: an untagged candidate does not match its tag.
  EXPECT_EQ(record == cli_sdb_key_c(25, ""), 0);
}

// ---- out of memory ----

// The key a setter starts from in the sweeps (a tag longer than a mode item keeps inline).
cli_sdb_key_c old_key() {
  // set_router_mode copies this tag into the mode, so 70 characters force that copy to allocate
  // and give the sweep a failure to cause.
  cli_sdb_key_c key(7, std::string(70, 't').c_str());
  key.set_conf_mode();
  key.set_mode_fullname("old-mode");
  key.set_command("old-command");
  key.set_fq_command("old fq");
  return key;
}

// The object that the three callbacks of a sweep share: the first puts the old key in it, the
// second makes the call under test, and the third judges the result together with the key's bytes.
struct key_state {
  cli_sdb_key_c key;
};

TEST(CliSdbKey, ASetterThatCannotCopyItsTextSaysSoAndKeepsTheOldOne) {
  // 200 characters stay below the 255 at which set_fq_command cuts, so the text is expected back
  // whole.
  const std::string long_fq(200, 'f');
  const struct {
    const char* name;
    // std::function is needed here because two of the rows capture long_fq.
    std::function<int(cli_sdb_key_c&)> set;
  } rows[] = {
      {"tag", [](cli_sdb_key_c& k) { return k.set_comp_tag("tag-b"); }},
      {"full name", [](cli_sdb_key_c& k) { return k.set_mode_fullname("/exec/configure/vrf"); }},
      {"command", [](cli_sdb_key_c& k) { return k.set_command("ip-route"); }},
      {"fq command", [&](cli_sdb_key_c& k) { return k.set_fq_command(long_fq.c_str()); }},
      // Mode values longer than an item keeps inline.
      {"named mode", [&](cli_sdb_key_c& k) { return k.set_vrf_mode(long_fq.c_str()); }},
      {"mode of the tag", [](cli_sdb_key_c& k) { return k.set_router_mode(); }},
  };
  const bytes before = serialized(old_key());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A first run outside the sweep gives the bytes that a successful call must produce, so the
    // check can tell the complete new key from the untouched old one.
    cli_sdb_key_c changed = old_key();
    ASSERT_EQ(row.set(changed), 1);
    const bytes want = serialized(changed);
    cli_test::alloc_sweep_record(std::string("cli_sdb_key_c set ") + row.name,
                                 cli_test::alloc_sweep<key_state>(
                                     [](key_state& s) { s.key = old_key(); }, [&](key_state& s) { return row.set(s.key); },
                                     [&](key_state& s, int set, const cli_test::alloc_fault& f) {
                                       // A result of 1 demands the full new key, even if an
                                       // allocation failed on the way. A 0 is accepted only in a
                                       // run with a fault and with the old bytes intact, so a
                                       // setter has to obtain its copy before it gives up the old
                                       // text.
                                       if (set == 1) return serialized(s.key) == want;
                                       return !f.none() && set == 0 && serialized(s.key) == before;
                                     }));
  }

  // Reading a key back: 1 only with every field read.
  cli_test::alloc_sweep_record("cli_sdb_key_c::set_cli_sdb_key",
                               cli_test::alloc_sweep<key_state>(
                                   [](key_state& s) { s.key = old_key(); },
                                   [](key_state& s) { return parse(s.key, kVrfRouteBytes); },
                                   [](key_state& s, int read, const cli_test::alloc_fault& f) {
                                     if (read == 1) return serialized(s.key) == kVrfRouteBytes;
                                     // The old bytes are not compared here, unlike for the
                                     // setters: a failed read may leave the fields it had already
                                     // replaced. Only the result 0 and the presence of a fault are
                                     // required.
                                     return !f.none() && read == 0;
                                   }));
}

}  // namespace
