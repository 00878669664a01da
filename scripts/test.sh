#!/usr/bin/env bash
# The one test command: installs what is missing, configures, builds and runs every test suite.
# Usage: scripts/test.sh [variant ...]   variants: host (default: every variant the project has)
# Each variant builds in its own folder under build/ and runs its tests with CTest; the script exits non-zero
# when any test of any variant fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${CLI_JOBS:-$(nproc)}

variants=("$@")
[ ${#variants[@]} -eq 0 ] && variants=(host)

scripts/install-deps.sh all || exit 1

status=0
summary=()
run_variant() {
  local name=$1; shift
  local dir="$root/build/$name"
  echo "=== $name: configure"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log"; summary+=("$name: configure failed"); status=1; return; }
  echo "=== $name: build"
  cmake --build "$dir" -j "$jobs" || { summary+=("$name: build failed"); status=1; return; }
  echo "=== $name: test"
  if (cd "$dir" && ctest --output-on-failure -j "$jobs" ${CLI_CTEST_ARGS:-}); then
    summary+=("$name: passed")
  else
    summary+=("$name: FAILED"); status=1
  fi
}

mkdir -p build
for v in "${variants[@]}"; do
  case "$v" in
    host) run_variant host -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    *) echo "unknown variant $v"; exit 2 ;;
  esac
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
