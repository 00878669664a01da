#!/usr/bin/env bash
# The one test command: installs what is missing, then configures, builds and runs the tests of every build
# variant, each in its own folder build/<variant>, and ends with one summary line per variant.
#
# Usage: scripts/test.sh [variant ...]        (no variant: all of them, in this order)
#   host   plain build (gcc): every unit test
#   asan   AddressSanitizer with UndefinedBehaviorSanitizer and leak checks: every unit test
#   tsan   ThreadSanitizer: the test files labelled `threads` (only those are built)
#   ppc    32-bit big-endian PowerPC cross build, tests run under qemu-user: every unit test
#   fuzz   libFuzzer targets (clang-14): each over its seed corpus, then CLI_FUZZ_SECONDS of fuzzing
#
# Environment: CLI_JOBS (parallel build and test jobs; default: the number of cores), CLI_FUZZ_SECONDS (fuzzing
# time per target, default 20), CLI_CTEST_ARGS (more ctest arguments, e.g. "-R Tlv").
# Exits non-zero when a variant fails to configure or build, or when any test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
cli_root=$(pwd)
. scripts/variants.sh
jobs=${CLI_JOBS:-$(nproc)}

variants=("$@")
[ ${#variants[@]} -eq 0 ] && variants=("${cli_variants[@]}")
for v in "${variants[@]}"; do
  cli_variant_args "$v" >/dev/null || { echo "test.sh: unknown variant '$v' (known: ${cli_variants[*]})"; exit 2; }
done

scripts/install-deps.sh "${variants[@]}" || exit 1
mkdir -p build

status=0
summary=()
timing=()
total_passed=0
total_failed=0
total_skipped=0
start_all=$(date +%s)

run_variant() {
  local v=$1 dir="$cli_root/build/$1" log="$cli_root/build/$1" t0 t1 t2 rc passed failed skipped line
  local args
  mapfile -t args < <(cli_variant_args "$v")
  t0=$(date +%s)
  echo "=== $v: configure"
  if ! cmake -S "$cli_root" -B "$dir" -G Ninja "${args[@]}" >"$log.configure.log" 2>&1; then
    cat "$log.configure.log"
    summary+=("$v: configure failed"); timing+=("$v $(( $(date +%s) - t0 )) s"); status=1
    total_failed=$((total_failed + 1)); return
  fi
  # What the variant leaves out, and CMake's warnings, belong in the log; the routine lines do not.
  grep -v -E '^-- (The |Detecting|Check|Looking|Performing|Found|Configuring done|Generating done|Build files)' \
    "$log.configure.log" || true
  echo "=== $v: build"
  if ! cmake --build "$dir" -j "$jobs"; then
    summary+=("$v: build failed"); timing+=("$v $(( $(date +%s) - t0 )) s"); status=1
    total_failed=$((total_failed + 1)); return
  fi
  t1=$(date +%s)
  echo "=== $v: test"
  # shellcheck disable=SC2086  # CLI_CTEST_ARGS is a list of words
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${CLI_CTEST_ARGS:-}) 2>&1 | tee "$log.test.log"
  rc=${PIPESTATUS[0]}
  t2=$(date +%s)
  # ctest counts a skipped test as passed, and lists it among those that did not run.
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log.test.log" | tail -1)
  skipped=$(grep -c -E '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log.test.log")
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    passed=$(( $(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line") - failed - skipped ))
  elif grep -q "No tests were found" "$log.test.log"; then
    passed=0; failed=0
  else
    passed=0; failed=1
  fi
  [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1
  [ "$failed" -ne 0 ] && status=1
  total_passed=$((total_passed + passed)); total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  summary+=("$v: $passed passed, $failed failed, $skipped skipped")
  timing+=("$v $((t1 - t0))+$((t2 - t1)) s")
}

for v in "${variants[@]}"; do
  run_variant "$v"
done

echo "=== summary (jobs: $jobs)"
printf '%s\n' "${summary[@]}"
echo "time (configure and build + tests): ${timing[*]/%/;} all $(( $(date +%s) - start_all )) s"
echo "total: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit $status
