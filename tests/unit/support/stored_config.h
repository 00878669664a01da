// Stored configuration for the replay's tests and benchmarks: records of a component's configuration lines in
// a shared-database store, written as the CLI server writes them.
//
// A line's record: key = the cli_sdb_key_c byte form (owner, tag, mode, command); data = a TLV list holding
// "_CLI_ARGS_FIELD" (TLV_TYPE_DATA, the byte form of the line's argument list) and the integer "_CLI_CID_FIELD".
// The argument list of a line made here holds, in this order, "_CLI_FQ_COMMAND_FIELD" (the line's fq command
// under its mode), "_CLI_COMMAND_NAME_FIELD", "_CLI_MODE_FIELD" (the mode path) and the string "<id>", which
// names the line in what a test sees. The readiness record has the empty key, which sorts before every other.
//
// No GoogleTest inside, so that benchmarks use it too.
#ifndef TESTS_UNIT_SUPPORT_STORED_CONFIG_H
#define TESTS_UNIT_SUPPORT_STORED_CONFIG_H

#include <string>
#include <utility>
#include <vector>

#include "cli_common/cli_sdb_key.h"
#include "cli_common/cli_tlv.h"

namespace cli_test {

// The modes a stored line may lie in.
enum class line_mode { conf, interface, vrf, vlan_config, bridge_domain, site_vlan };

// One stored line, described.
struct line_s {
  const char* tag;       // "" for none
  line_mode mode;
  const char* mode_arg;  // interface name, VRF name, VLAN or bridge-domain number (unused for conf)
  short nvgen;           // ordering index within its mode
  const char* command;   // the command name (its callback)
  const char* id;        // the "<id>" argument
};

// Label of the argument that names a line.
extern const char kLineIdLabel[];

// The key of `line` for the component `comp`.
cli_sdb_key_c line_key(int comp, const line_s& line);
// The argument list of `line` (see the file comment) into `args`, which is emptied first.
void line_args(const line_s& line, tlv_ptrs_c& args);
// The fq command of `line`: the configuration prefix, the mode command, the command and its id.
std::string line_fq(const line_s& line);
// The mode path of `line` ("/exec/configure", "/exec/configure/if", ...).
const char* line_mode_path(line_mode mode);

// The byte forms.
std::vector<unsigned char> key_bytes(const cli_sdb_key_c& key);
std::vector<char> record_data(const tlv_ptrs_c& args, int cid);

// Writes one record into the store `uri` (opened for writing): 0 or the store's status.
int write_record(const std::string& uri, const std::vector<unsigned char>& key, const std::vector<char>& data);
// The record of `line` of the component `comp`.
int write_line(const std::string& uri, int comp, const line_s& line);
// Every line of `lines` for `comp`, in one transaction.
int write_lines(const std::string& uri, int comp, const std::vector<line_s>& lines);
// The readiness record: "_CLI_SDB_READY_FIELD" = `ready` (0: populated).
int write_ready(const std::string& uri, int ready = 0);
// Removes every record of the store.
int clear_store(const std::string& uri);

// Every record of the store in key order: key bytes and data bytes.
typedef std::vector<std::pair<std::string, std::string>> store_dump;
store_dump dump_store(const std::string& uri);

}  // namespace cli_test

#endif
