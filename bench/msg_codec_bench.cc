// build-requires: msgpack
// The message codec beside msgpack-c, on the same 16-item command message (the fields a command from the CLI
// server carries: names, lines and SAPs, strings and numbers, one keyword argument):
//
//   BM_MsgpackEncode        msgpack-c: the 16 items packed as a map of label -> value into a fresh sbuffer
//   BM_MsgBuildSerialize    msg_c: 16 fields set, then serialized into a send block; the message destroyed
//   BM_ListBuildSerialize   tlv_ptrs_c: 16 items added, then serialized
//   BM_MsgpackDecode        msgpack-c: the packed map decoded into heap objects that keep their bytes (an
//                           unpacker for the message: the bytes copied into its buffer, which the objects
//                           keep alive), one value looked up by its key, the objects released
//   BM_MsgpackDecodeInPlace msgpack-c: the same into objects that point into the input (which must then outlive
//                           them; a received message does not), for comparison
//   BM_MsgDecode            msg_c: the byte form decoded, one value read with get, the message destroyed
//
// A decoded message must outlive the transport buffer it came in (the queue drops that buffer when receive
// returns), so the decode that keeps its bytes is the peer of msg_c's, which copies labels and values into its
// items.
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

#include "bench/bench_support.h"
#include "bench/command_message.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_tlv.h"

namespace {

using command_message::field;
using command_message::kFieldCount;

// The field every decode reads back.
const char* const kLookedUp = CLI_COMPONENT_INDEX_FIELD;

// ---- msgpack-c ----

void pack_message(msgpack_packer* pk) {
  msgpack_pack_map(pk, kFieldCount);
  for (unsigned i = 0; i < kFieldCount; ++i) {
    const field& f = command_message::fields()[i];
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

// The value of kLookedUp in a decoded map; -1 when it is not there.
int64_t looked_up(const msgpack_object& data) {
  const size_t key_length = strlen(kLookedUp);
  const msgpack_object_map& map = data.via.map;
  for (uint32_t i = 0; i < map.size; ++i) {
    const msgpack_object& key = map.ptr[i].key;
    if (key.type == MSGPACK_OBJECT_STR && key.via.str.size == key_length &&
        memcmp(key.via.str.ptr, kLookedUp, key_length) == 0) {
      return map.ptr[i].val.via.i64;
    }
  }
  return -1;
}

// Reads kLookedUp from a decoded map (`ok`: the decode succeeded) and releases the objects. False, with the run
// marked failed, when there was nothing to read.
bool looked_up_and_released(msgpack_unpacked& result, bool ok, benchmark::State& state) {
  int64_t found = ok ? looked_up(result.data) : -1;
  msgpack_unpacked_destroy(&result);
  if (found < 0) {
    state.SkipWithError("msgpack decode failed");
    return false;
  }
  benchmark::DoNotOptimize(found);
  return true;
}

void BM_MsgpackDecode(benchmark::State& state) {
  const std::vector<char> bytes = packed_message();
  for (auto _ : state) {
    msgpack_unpacker unpacker;
    if (!msgpack_unpacker_init(&unpacker, bytes.size()) || !msgpack_unpacker_reserve_buffer(&unpacker, bytes.size())) {
      state.SkipWithError("msgpack unpacker failed");
      return;
    }
    memcpy(msgpack_unpacker_buffer(&unpacker), bytes.data(), bytes.size());
    msgpack_unpacker_buffer_consumed(&unpacker, bytes.size());
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    const bool ok = msgpack_unpacker_next(&unpacker, &result) == MSGPACK_UNPACK_SUCCESS &&
                    result.data.type == MSGPACK_OBJECT_MAP;
    msgpack_unpacker_destroy(&unpacker);  // the objects keep the buffer
    if (!looked_up_and_released(result, ok, state)) return;
  }
}

void BM_MsgpackDecodeInPlace(benchmark::State& state) {
  const std::vector<char> bytes = packed_message();
  for (auto _ : state) {
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    size_t offset = 0;
    const bool ok = msgpack_unpack_next(&result, bytes.data(), bytes.size(), &offset) == MSGPACK_UNPACK_SUCCESS &&
                    result.data.type == MSGPACK_OBJECT_MAP;
    if (!looked_up_and_released(result, ok, state)) return;
  }
}

// ---- the library ----

// The block a queue serializes a message into.
char g_block[32768];

// Serializes `what` (a message or a list) into the send block; false, with the run marked failed, when it does
// not fit.
template <typename T>
bool serialized(const T& what, benchmark::State& state) {
  int n = what.serialize(g_block, sizeof g_block);
  benchmark::DoNotOptimize(n);
  if (n > 0) return true;
  state.SkipWithError("serialize failed");
  return false;
}

void BM_MsgBuildSerialize(benchmark::State& state) {
  for (auto _ : state) {
    msg_c msg;
    command_message::build(msg);
    if (!serialized(msg, state)) return;
  }
}

void BM_ListBuildSerialize(benchmark::State& state) {
  for (auto _ : state) {
    tlv_ptrs_c list;
    command_message::build(list);
    if (!serialized(list, state)) return;
  }
}

void BM_MsgDecode(benchmark::State& state) {
  std::vector<char> bytes;
  {
    msg_c msg;
    command_message::build(msg);
    int n = msg.serialize(g_block, sizeof g_block);
    bytes.assign(g_block, g_block + (n > 0 ? n : 0));
  }
  for (auto _ : state) {
    msg_c msg;
    int items = msg.deserialize(bytes.data(), (int)bytes.size());
    int found = -1;
    if (items != (int)kFieldCount || !msg.get(kLookedUp, &found)) {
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
BENCHMARK(BM_MsgpackDecodeInPlace);
BENCHMARK(BM_MsgDecode);

// Keeps the median time of each family and prints the ratios of the goals.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (bench_support::is_figure(r, "median")) ns_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }

  void print_ratios() const {
    printf("\nMedians, and the ratios of the goals\n");
    for (const auto& t : ns_) printf("  %-26s %8.0f ns\n", t.first.c_str(), t.second);
    ratio("BM_MsgBuildSerialize", "BM_MsgpackEncode", 1.0);
    ratio("BM_ListBuildSerialize", "BM_MsgpackEncode", 1.0);
    ratio("BM_MsgDecode", "BM_MsgpackDecode", 0.5);
    ratio("BM_MsgDecode", "BM_MsgpackDecodeInPlace", 0);
  }

 private:
  void ratio(const char* ours, const char* theirs, double goal) const {
    auto a = ns_.find(ours), b = ns_.find(theirs);
    if (a == ns_.end() || b == ns_.end() || b->second <= 0) return;
    const double r = a->second / b->second;
    if (goal <= 0) {
      printf("  %-21s / %-23s %5.2f (for comparison)\n", ours + 3, theirs + 3, r);
      return;
    }
    printf("  %-21s / %-23s %5.2f (goal: at most %.1f)%s\n", ours + 3, theirs + 3, r, goal,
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
