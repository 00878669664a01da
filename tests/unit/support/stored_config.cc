// build-requires: sqlite
// Stored configuration lines written into a shared-database store, as the CLI server writes them.
#include "tests/unit/support/stored_config.h"

#include "cli_common/cli_msg_fields.h"
#include "platform/sdb/sdb.h"

namespace cli_test {

// Turns described lines into the key and data bytes of stored records, writes them through the sdb
// calls and reads a whole store back. A line becomes a key through line_key and key_bytes, and
// data through line_args and record_data. Both halves take the fq command from line_fq, so they
// agree on it. One line is written as soon as its two halves are built, while a batch is built
// completely and then handed over in a single call.
const char kLineIdLabel[] = "<id>";

namespace {

// The mode command of `line` under configuration mode ("" for configuration mode itself).
std::string mode_command(const line_s& line) {
  // A null mode_arg becomes "", since building a std::string from a null pointer is undefined.
  const std::string arg = line.mode_arg != nullptr ? line.mode_arg : "";
  switch (line.mode) {
    case line_mode::conf:
      return "";
    case line_mode::interface:
      return "interface " + arg;
    case line_mode::vrf:
      return "vrf context " + arg;
    case line_mode::vlan_config:
      return "vlan configuration " + arg;
    case line_mode::bridge_domain:
      return "bridge-domain " + arg;
    case line_mode::site_vlan:
      return "site-vlan " + arg;
  }
  return "";
}

}  // namespace

// A new mode needs a case here, in mode_command and in line_key; without one, the path is empty.
const char* line_mode_path(line_mode mode) {
  switch (mode) {
    case line_mode::conf:
      return "/exec/configure";
    case line_mode::interface:
      return "/exec/configure/if";
    case line_mode::vrf:
      return "/exec/configure/vrf";
    case line_mode::vlan_config:
      return "/exec/configure/vlan-config";
    case line_mode::bridge_domain:
      return "/exec/configure/bdomain";
    case line_mode::site_vlan:
      return "/exec/configure/site-vlan";
  }
  return "";
}

std::string line_fq(const line_s& line) {
  // The literal is split because a hex escape takes in all hex digits after it: the e of "ex" and
  // the c of "conf" would become part of \x19.
  std::string fq = "\x19" "ex\x19" "conf";
  const std::string mode = mode_command(line);
  // An interface line with argument "eth1", command "mtu" and id "a" gives the parts ex, conf,
  // interface eth1 and mtu a, each after a 0x19 byte. Configuration mode adds no part, so no two
  // separators meet.
  if (!mode.empty()) fq += "\x19" + mode;
  return fq + "\x19" + line.command + " " + line.id;
}

cli_sdb_key_c line_key(int comp, const line_s& line) {
  cli_sdb_key_c key(comp, line.tag);
  switch (line.mode) {
    case line_mode::conf:
      key.set_conf_mode();
      break;
    case line_mode::interface:
      key.set_if_mode(line.mode_arg);
      break;
    case line_mode::vrf:
      key.set_vrf_mode(line.mode_arg);
      break;
    case line_mode::vlan_config:
      key.set_vlan_config_mode(line.mode_arg);
      break;
    case line_mode::bridge_domain:
      key.set_bridge_domain_mode(line.mode_arg);
      break;
    case line_mode::site_vlan:
      key.set_yarv_site_vlan_mode(line.mode_arg);
      break;
  }
  key.set_nvgen_index(line.nvgen);
  key.set_command(line.command);
  key.set_fq_command(line_fq(line).c_str());
  return key;
}

void line_args(const line_s& line, tlv_ptrs_c& args) {
  // Emptying the list first lets write_lines use one list for all its lines.
  args.reset();
  args.add_string(CLI_FQ_COMMAND_FIELD, line_fq(line).c_str());
  args.add_string(CLI_COMMAND_NAME_FIELD, line.command);
  args.add_string(CLI_MODE_FIELD, line_mode_path(line.mode));
  args.add_string(kLineIdLabel, line.id);
}

std::vector<unsigned char> key_bytes(const cli_sdb_key_c& key) {
  std::vector<char> buf(SDB_KEY_MAX);
  ruv_datum_ d;
  int n = key.get_sdb_key(&d, buf.data(), (unsigned)buf.size());
  // Only the n bytes in use are kept; an empty result means that get_sdb_key gave no positive
  // length.
  return n > 0 ? std::vector<unsigned char>(buf.begin(), buf.begin() + n) : std::vector<unsigned char>();
}

std::vector<char> record_data(const tlv_ptrs_c& args, int cid) {
  std::vector<char> inner(64 * 1024);
  int n = args.serialize(inner.data(), (unsigned)inner.size());
  tlv_ptrs_c data;
  // The whole serialized argument list becomes the value of one item, so a reader deserializes
  // twice; if serializing gave nothing, the value has length 0.
  data.add(TLV_TYPE_DATA, CLI_ARGS_FIELD, inner.data(), n > 0 ? (unsigned)n : 0);
  data.add(TLV_TYPE_INTEGER, CLI_CID_FIELD, &cid, sizeof cid);
  // The extra 256 bytes leave room for what the outer list adds around the arguments: its own
  // framing, the labels and the component id.
  std::vector<char> out(inner.size() + 256);
  int m = data.serialize(out.data(), (unsigned)out.size());
  out.resize(m > 0 ? (size_t)m : 0);
  return out;
}

int write_record(const std::string& uri, const std::vector<unsigned char>& key, const std::vector<char>& data) {
  ruv_datum_ k = {const_cast<unsigned char*>(key.data()), (int32_t)key.size()};
  ruv_datum_ d = {const_cast<char*>(data.data()), (int32_t)data.size()};
  return sdb_write(uri.c_str(), &k, &d);
}

int write_line(const std::string& uri, int comp, const line_s& line) {
  tlv_ptrs_c args;
  line_args(line, args);
  return write_record(uri, key_bytes(line_key(comp, line)), record_data(args, comp));
}

int write_lines(const std::string& uri, int comp, const std::vector<line_s>& lines) {
  std::vector<std::vector<unsigned char>> keys;
  std::vector<std::vector<char>> data;
  tlv_ptrs_c args;
  for (const line_s& line : lines) {
    line_args(line, args);
    keys.push_back(key_bytes(line_key(comp, line)));
    data.push_back(record_data(args, comp));
  }
  // The records only point at the bytes, so keys and data are filled completely first and must
  // stay alive and unchanged until the write returns.
  std::vector<sdb_record_s> records;
  for (size_t i = 0; i < lines.size(); ++i) {
    records.push_back(sdb_record_s{{keys[i].data(), (int32_t)keys[i].size()}, {data[i].data(), (int32_t)data[i].size()}});
  }
  return sdb_write_many(uri.c_str(), records.data(), records.size());
}

int write_ready(const std::string& uri, int ready) {
  tlv_ptrs_c data;
  data.add(TLV_TYPE_INTEGER, CLI_SDB_READY_FIELD, &ready, sizeof ready);
  char buf[256];
  int n = data.serialize(buf, sizeof buf);
  // Length 0 makes this the empty key; buf only supplies a pointer that is not null.
  ruv_datum_ k = {buf, 0};
  ruv_datum_ d = {buf, n};
  return sdb_write(uri.c_str(), &k, &d);
}

int clear_store(const std::string& uri) {
  char none = 0;
  // An empty prefix matches every key, so the delete covers the readiness record as well as the
  // lines.
  ruv_datum_ prefix = {&none, 0};
  return sdb_delete_prefix(uri.c_str(), &prefix, nullptr);
}

store_dump dump_store(const std::string& uri) {
  store_dump out;
  sdb_iterator_s it = {};
  ruv_datum_ key, data;
  // An iterator that cannot be opened yields an empty dump, the same result as an empty store.
  if (sdb_iterator_init(&it, uri.c_str(), nullptr, SDB_ITER_FIRST) != 0) return out;
  // The first call reads the record the iterator stands on and the later ones advance it; any
  // status other than 0 ends the loop.
  for (int rc = sdb_getkey(&it, &key, &data); rc == 0; rc = sdb_getnext(&it, &key, &data)) {
    // Explicit lengths keep NUL bytes, which binary keys and data may hold.
    out.emplace_back(std::string(static_cast<char*>(key.ptr), key.length),
                     std::string(static_cast<char*>(data.ptr), data.length));
  }
  sdb_iterator_done(&it);
  return out;
}

}  // namespace cli_test
