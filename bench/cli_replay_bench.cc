// build-requires: sqlite
// Replay of stored configuration against a plain ordered scan of the same SQLite table.
//
// The component's store holds 100,000 stored lines, as the CLI server writes them: record keys of the
// component's configuration, VRF and interface lines (the interfaces known and ready), and data holding the
// line's argument list (fq command, command name, mode path and two arguments of its own). Two ways read them
// all, in key order:
//   replay        the built-in replay callback for "_cli_send_my_command", run as a posted request runs: the
//                 record walk (key parsed, data and argument list decoded, the skip rules, the iterator started
//                 again at each record's key) hands every line to a trivial callback through the component's
//                 own call_command, and then runs the completion command
//   ordered_scan  one SELECT key, data ... ORDER BY key stepped to the end on a connection of its own, reading
//                 both blobs of every row
// Each is repeated 7 times and the fastest counts; the end prints replay / ordered_scan (goal: at
// most 2).
//
//   cli_replay_bench [--benchmark_repetitions=N]      (the store lies in a temporary state directory)
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/sdb_scan.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_replay.h"
#include "cli_common/cli_sdb_key.h"
#include "cli_common/cli_tlv.h"
#include "platform/im/im.h"
#include "platform/sdb/sdb.h"

namespace {

const int kLines = 100000;
const int kInterfaces = 64;

std::string g_path;
long g_calls = 0;

int trivial(_cli_data_t*, void*) {
  ++g_calls;
  return 0;
}

int done(_cli_data_t*, void*) { return 0; }

std::vector<char> serialized(const tlv_ptrs_c& list) {
  std::vector<char> out(4096);
  int n = list.serialize(out.data(), (unsigned)out.size());
  out.resize(n > 0 ? (size_t)n : 0);
  return out;
}

// Writes the readiness record and the lines once.
void fill_store(const char* uri, int comp) {
  std::vector<std::vector<char>> keys, data;
  std::string ready_data;
  for (int line = 0; line < kLines; ++line) {
    cli_sdb_key_c key(comp, "");
    std::string mode_cmd, mode_path;
    if (line % 4 == 0) {
      key.set_conf_mode();
      mode_path = "/exec/configure";
    } else if (line % 4 == 1) {
      const std::string vrf = "vrf-" + std::to_string(line % 97);
      key.set_vrf_mode(vrf.c_str());
      mode_cmd = "\x19vrf context " + vrf;
      mode_path = "/exec/configure/vrf";
    } else {
      const std::string ifname = "Ethernet1/" + std::to_string(1 + line % kInterfaces);
      key.set_if_mode(ifname.c_str());
      mode_cmd = "\x19interface " + ifname;
      mode_path = "/exec/configure/if";
    }
    const std::string fq = "\x19" "ex\x19" "conf" + mode_cmd + "\x19" "ip route 10." + std::to_string(line / 256 % 256) +
                           "." + std::to_string(line % 256) + ".0/24 192.0.2.1";
    key.set_nvgen_index((short)(line % 300));
    key.set_command("ip-route");
    key.set_fq_command(fq.c_str());
    char buf[cli_sdb_key_c::kBufferSize];
    ruv_datum_ d;
    int n = key.get_sdb_key(&d, buf, sizeof buf);
    keys.emplace_back(buf, buf + n);

    tlv_ptrs_c args;
    args.add_string(CLI_FQ_COMMAND_FIELD, fq.c_str());
    args.add_string(CLI_COMMAND_NAME_FIELD, "ip-route");
    args.add_string(CLI_MODE_FIELD, mode_path.c_str());
    const uint32_t prefix = 0x0a000000u | (uint32_t)line << 8, length = 24, hop = 0xc0000201u;
    args.add(TLV_TYPE_IPADDR, "<prefix>", &prefix, sizeof prefix);
    args.add(TLV_TYPE_INTEGER, "<length>", &length, sizeof length);
    args.add(TLV_TYPE_IPADDR, "<next-hop>", &hop, sizeof hop);
    std::vector<char> inner = serialized(args);
    tlv_ptrs_c record;
    record.add(TLV_TYPE_DATA, CLI_ARGS_FIELD, inner.data(), (unsigned)inner.size());
    record.add(TLV_TYPE_INTEGER, CLI_CID_FIELD, &comp, sizeof comp);
    data.push_back(serialized(record));
  }
  tlv_ptrs_c ready;
  const int zero = 0;
  ready.add(TLV_TYPE_INTEGER, CLI_SDB_READY_FIELD, &zero, sizeof zero);
  keys.emplace_back();
  data.push_back(serialized(ready));

  std::vector<sdb_record_s> records;
  for (size_t i = 0; i < keys.size(); ++i) {
    records.push_back(sdb_record_s{{keys[i].empty() ? data[i].data() : keys[i].data(), (int32_t)keys[i].size()},
                                   {data[i].data(), (int32_t)data[i].size()}});
  }
  if (sdb_write_many(uri, records.data(), records.size()) != 0) {
    fprintf(stderr, "cli_replay_bench: cannot write the store\n");
    exit(1);
  }
}

void replay(benchmark::State& state) {
  tlv_ptrs_c request;
  request.add_string(CLI_COMMAND_FIELD, CLI_SEND_MY_COMMAND);
  for (auto _ : state) {
    g_calls = 0;
    int rc = cli_component_g.call_command(CLI_SEND_MY_COMMAND, request);
    if (rc != 0 || g_calls != kLines) state.SkipWithError("the replay did not run every line");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void ordered_scan(benchmark::State& state) { sdb_scan::ordered_scan(state, g_path, kLines + 1); }

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/cli_replay_bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  setenv("CLI_STATE_DIR", dir.c_str(), 1);

  component_c& c = cli_component_g;
  c.set_name("replay-bench", "", nullptr);
  const std::string uri = c.config_uri();
  if (sdb_open(uri.c_str(), SDB_OPEN_READ | SDB_OPEN_WRITE, 261, 0, 0) != 0) return 1;
  c.set_sdb_open(1);
  char path[512];
  sdb_store_path(uri.c_str(), path, sizeof path);
  g_path = path;
  for (int i = 1; i <= kInterfaces; ++i) im_register_if(("Ethernet1/" + std::to_string(i)).c_str(), 1);
  fill_store(uri.c_str(), (int)c.uuid());
  c.add_command(CLI_SEND_MY_COMMAND, cli_deliver_commands_from_sdb, nullptr);
  c.add_command("ip-route", trivial, nullptr);
  c.add_command(CLI_DONE_COMMAND, done, nullptr);

  sdb_scan::repeated(benchmark::RegisterBenchmark("replay", replay));
  sdb_scan::repeated(benchmark::RegisterBenchmark("ordered_scan", ordered_scan));
  benchmark::Initialize(&argc, argv);
  sdb_scan::fastest_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.time("ordered_scan") > 0) {
    printf("\nreplay / ordered_scan = %.2f (goal: at most 2)\n", reporter.time("replay") / reporter.time("ordered_scan"));
  }

  sdb_close(uri.c_str());
  for (const char* suffix : {"", "-wal", "-shm", "-chg"}) unlink((g_path + suffix).c_str());
  return rmdir(dir.c_str()) == 0 ? 0 : 1;
}
