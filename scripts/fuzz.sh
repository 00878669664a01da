#!/usr/bin/env bash
# A fuzzing campaign: builds the libFuzzer targets (build/fuzz, the same build as scripts/test.sh fuzz) and fuzzes
# each one for a while, then prints per target the executions, the coverage reached and the corpus size.
#
# Usage: scripts/fuzz.sh [--minutes N] [--jobs J] [--merge] [target ...]
#   --minutes N   fuzzing time per target (default 5)
#   --jobs J      targets fuzzed at once (default CLI_JOBS, else the number of cores)
#   --merge       afterwards, merge the inputs that add coverage into the seed corpus fuzz/corpus/<name>/ (to commit)
#   target        names such as tlv_deserialize (default: every target)
# Inputs found are kept in build/fuzz/fuzz/work/<name>/, so that a later campaign goes on from them. Exits
# non-zero when a target found a fault; the input that shows it is in build/fuzz/fuzz/artifacts/<name>/.
set -uo pipefail
cd "$(dirname "$0")/.."
cli_root=$(pwd)
. scripts/variants.sh

minutes=5
jobs=${CLI_JOBS:-$(nproc)}
merge=0
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) names+=("${1%_fuzz}"); shift ;;
  esac
done
[[ "$minutes" =~ ^[0-9]+$ ]] && [ "$minutes" -gt 0 ] || { echo "fuzz.sh: --minutes needs a whole number" >&2; exit 2; }
[[ "$jobs" =~ ^[0-9]+$ ]] && [ "$jobs" -gt 0 ] || { echo "fuzz.sh: --jobs needs a whole number" >&2; exit 2; }

scripts/install-deps.sh fuzz || exit 1
dir="$cli_root/build/fuzz"
mapfile -t args < <(cli_variant_args fuzz)
mkdir -p build
cmake -S "$cli_root" -B "$dir" -G Ninja "${args[@]}" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs" || exit 1

out="$dir/fuzz"
mapfile -t all < <(grep -v '^$' "$out/targets.txt" || true)
if [ ${#names[@]} -eq 0 ]; then
  for t in "${all[@]}"; do names+=("${t%_fuzz}"); done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz target (fuzz/*_fuzz.cc) yet"
  exit 0
fi
for n in "${names[@]}"; do
  [ -x "$out/${n}_fuzz" ] || { echo "fuzz.sh: no target $n (known: ${all[*]%_fuzz})" >&2; exit 2; }
done

symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
mkdir -p "$out/logs"

fuzz_one() {
  local n=$1 seeds="$cli_root/fuzz/corpus/$1"
  mkdir -p "$out/work/$n" "$out/artifacts/$n"
  [ -d "$seeds" ] || seeds=""
  "$out/${n}_fuzz" -max_total_time=$((minutes * 60)) -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$n/" "$out/work/$n" $seeds >"$out/logs/$n.log" 2>&1
}

echo "=== fuzzing ${names[*]} for $minutes min each, $jobs at a time (logs in $out/logs/)"
declare -A rc
running=0
for n in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  ( fuzz_one "$n"; echo $? >"$out/logs/$n.rc" ) &
  running=$((running + 1))
done
wait

status=0
printf '%-24s %14s %10s %8s %8s  %s\n' target executions exec/s cov ft result
for n in "${names[@]}"; do
  log="$out/logs/$n.log"
  rc[$n]=$(cat "$out/logs/$n.rc" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ "${rc[$n]}" -eq 0 ]; then
    result="ok, $(ls "$out/work/$n" | wc -l) inputs found so far"
  else
    result="FAULT: $(ls -t "$out/artifacts/$n" 2>/dev/null | head -1) (see $log)"
    status=1
  fi
  printf '%-24s %14s %10s %8s %8s  %s\n' "$n" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result"
done

if [ "$merge" -eq 1 ]; then
  for n in "${names[@]}"; do
    mkdir -p "$cli_root/fuzz/corpus/$n"
    before=$(ls "$cli_root/fuzz/corpus/$n" | wc -l)
    "$out/${n}_fuzz" -merge=1 "$cli_root/fuzz/corpus/$n" "$out/work/$n" >"$out/logs/$n.merge.log" 2>&1 ||
      { echo "merge of $n failed (see $out/logs/$n.merge.log)"; status=1; continue; }
    echo "merged $n: $(( $(ls "$cli_root/fuzz/corpus/$n" | wc -l) - before )) inputs added to fuzz/corpus/$n/"
  done
fi
exit $status
