// build-requires: msgpack
// The message codec beside msgpack-c, on the same 16-item command message (the fields a command from the CLI
// server carries: names, lines and SAPs, strings and numbers, one keyword argument):
//
//   BM_MsgpackEncode        msgpack-c: the 16 items packed as a map of label -> value into a fresh sbuffer
//   BM_MsgBuildSerialize    msg_c: 16 fields set, then serialized into a send block; the message destroyed
//   BM_ListBuildSerialize   tlv_ptrs_c: 16 items added, then serialized
//   BM_MsgpackDecode        msgpack-c: the packed map decoded into heap objects (an unpacked zone), one value
//                           looked up by its key, the objects released
//   BM_MsgDecode            msg_c: the byte form decoded, one value read with get, the message destroyed
//
// Each family runs in 5 repetitions, the repetitions of all families interleaved in random order, and the ratios
// at the end compare their medians: build and serialize against msgpack's encode (goal: at most 1.0), decode
// against msgpack's decode (goal: at most 0.5).
//
//   msg_codec_bench [--benchmark_repetitions=N] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <msgpack.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_tlv.h"

namespace {

// One item of the message: a label and either a text or a number.
struct field {
  const char* label;
  const char* text;  // null: the item is the number
  int number;
  int type;  // the TLV type of a number (TLV_TYPE_INTEGER, TLV_TYPE_UINTEGER or TLV_TYPE_KEYWORD)
};

const field kFields[16] = {
    {CLI_COMMAND_FIELD, "show_interface_brief_cmd", 0, 0},
    {CLI_COMMAND_LINE_FIELD, "show interface Ethernet1/1 brief", 0, 0},
    {CLI_SENDER_SAP_FIELD, nullptr, 32770, TLV_TYPE_INTEGER},
    {CLI_ORIG_SENDER_SAP_FIELD, nullptr, 32771, TLV_TYPE_INTEGER},
    {CLI_MODE_FIELD, "/exec", 0, 0},
    {CLI_OUTPUT_FORMAT_FIELD, nullptr, 1, TLV_TYPE_INTEGER},
    {CLI_COMPONENT_INDEX_FIELD, nullptr, 3, TLV_TYPE_INTEGER},
    {CLI_TTY_NAME_FIELD, "/dev/pts/0", 0, 0},
    {CLI_SESSION_USERNAME_FIELD, "admin", 0, 0},
    {CLI_SESSION_SESSION_ID_FIELD, "Session", 0, 0},
    {CLI_EPID_FIELD, nullptr, 4242, TLV_TYPE_UINTEGER},
    {CLI_ROUTE_CONTEXT_FIELD, nullptr, 1, TLV_TYPE_INTEGER},
    {CLI_MODE_IOD_FIELD, nullptr, 7, TLV_TYPE_UINTEGER},
    {"<interface>", "Ethernet1/1", 0, 0},
    {"brief", nullptr, 1, TLV_TYPE_KEYWORD},
    {CLI_COMPONENT_FIELD, "ethpm", 0, 0},
};

// The field every decode reads back.
const char* const kLookedUp = CLI_COMPONENT_INDEX_FIELD;

// ---- msgpack-c ----

void pack_message(msgpack_packer* pk) {
  msgpack_pack_map(pk, 16);
  for (const field& f : kFields) {
    const size_t n = strlen(f.label);
    msgpack_pack_str(pk, n);
    msgpack_pack_str_body(pk, f.label, n);
    if (f.text != nullptr) {
      const size_t t = strlen(f.text);
      msgpack_pack_str(pk, t);
      msgpack_pack_str_body(pk, f.text, t);
    } else if (f.type == TLV_TYPE_UINTEGER) {
      msgpack_pack_unsigned_int(pk, (unsigned)f.number);
    } else {
      msgpack_pack_int(pk, f.number);
    }
  }
}

void BM_MsgpackEncode(benchmark::State& state) {
  for (auto _ : state) {
    msgpack_sbuffer sbuf;
    msgpack_sbuffer_init(&sbuf);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sbuf, msgpack_sbuffer_write);
    pack_message(&pk);
    benchmark::DoNotOptimize(sbuf.data);
    benchmark::DoNotOptimize(sbuf.size);
    msgpack_sbuffer_destroy(&sbuf);
  }
}

std::vector<char> packed_message() {
  msgpack_sbuffer sbuf;
  msgpack_sbuffer_init(&sbuf);
  msgpack_packer pk;
  msgpack_packer_init(&pk, &sbuf, msgpack_sbuffer_write);
  pack_message(&pk);
  std::vector<char> bytes(sbuf.data, sbuf.data + sbuf.size);
  msgpack_sbuffer_destroy(&sbuf);
  return bytes;
}

void BM_MsgpackDecode(benchmark::State& state) {
  const std::vector<char> bytes = packed_message();
  const size_t key_length = strlen(kLookedUp);
  for (auto _ : state) {
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    size_t offset = 0;
    if (msgpack_unpack_next(&result, bytes.data(), bytes.size(), &offset) != MSGPACK_UNPACK_SUCCESS ||
        result.data.type != MSGPACK_OBJECT_MAP) {
      state.SkipWithError("msgpack decode failed");
      msgpack_unpacked_destroy(&result);
      return;
    }
    int64_t found = -1;
    const msgpack_object_map& map = result.data.via.map;
    for (uint32_t i = 0; i < map.size; ++i) {
      const msgpack_object& key = map.ptr[i].key;
      if (key.type == MSGPACK_OBJECT_STR && key.via.str.size == key_length &&
          memcmp(key.via.str.ptr, kLookedUp, key_length) == 0) {
        found = map.ptr[i].val.via.i64;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
    msgpack_unpacked_destroy(&result);
  }
}

// ---- the library ----

// The block a queue serializes a message into.
char g_block[32768];

void build_message(msg_c& msg) {
  for (const field& f : kFields) {
    if (f.text != nullptr) {
      msg.set(f.label, f.text);
    } else if (f.type == TLV_TYPE_UINTEGER) {
      msg.set(f.label, (unsigned)f.number);
    } else if (f.type == TLV_TYPE_KEYWORD) {
      msg.set(TLV_TYPE_KEYWORD, f.label, &f.number, sizeof f.number);
    } else {
      msg.set(f.label, f.number);
    }
  }
}

void BM_MsgBuildSerialize(benchmark::State& state) {
  for (auto _ : state) {
    msg_c msg;
    build_message(msg);
    int n = msg.serialize(g_block, sizeof g_block);
    if (n <= 0) {
      state.SkipWithError("serialize failed");
      return;
    }
    benchmark::DoNotOptimize(n);
  }
}

void BM_ListBuildSerialize(benchmark::State& state) {
  for (auto _ : state) {
    tlv_ptrs_c list;
    for (const field& f : kFields) {
      if (f.text != nullptr) {
        list.add_string(f.label, f.text);
      } else {
        list.add(f.type, f.label, &f.number, sizeof f.number);
      }
    }
    int n = list.serialize(g_block, sizeof g_block);
    if (n <= 0) {
      state.SkipWithError("serialize failed");
      return;
    }
    benchmark::DoNotOptimize(n);
  }
}

void BM_MsgDecode(benchmark::State& state) {
  std::vector<char> bytes;
  {
    msg_c msg;
    build_message(msg);
    int n = msg.serialize(g_block, sizeof g_block);
    bytes.assign(g_block, g_block + (n > 0 ? n : 0));
  }
  for (auto _ : state) {
    msg_c msg;
    int items = msg.deserialize(bytes.data(), (int)bytes.size());
    int found = -1;
    if (items != 16 || !msg.get(kLookedUp, &found)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_MsgpackEncode);
BENCHMARK(BM_MsgBuildSerialize);
BENCHMARK(BM_ListBuildSerialize);
BENCHMARK(BM_MsgpackDecode);
BENCHMARK(BM_MsgDecode);

// Keeps the median time of each family and prints the ratios of the goals.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (single || median) ns_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }

  void print_ratios() const {
    printf("\nMedians, and the ratios of the goals\n");
    for (const auto& t : ns_) printf("  %-24s %8.0f ns\n", t.first.c_str(), t.second);
    ratio("BM_MsgBuildSerialize", "BM_MsgpackEncode", 1.0);
    ratio("BM_ListBuildSerialize", "BM_MsgpackEncode", 1.0);
    ratio("BM_MsgDecode", "BM_MsgpackDecode", 0.5);
  }

 private:
  void ratio(const char* ours, const char* theirs, double goal) const {
    auto a = ns_.find(ours), b = ns_.find(theirs);
    if (a == ns_.end() || b == ns_.end() || b->second <= 0) return;
    const double r = a->second / b->second;
    printf("  %-21s / %-17s %5.2f (goal: at most %.1f)%s\n", ours + 3, theirs + 3, r, goal,
           r > goal ? "  <-- above the goal" : "");
  }

  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  // Five interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!given) {
    args.insert(args.begin() + 1, repetitions);
    args.insert(args.begin() + 2, interleave);
    args.insert(args.begin() + 3, aggregates);
  }
  int n = (int)args.size();
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratios();
  return 0;
}
