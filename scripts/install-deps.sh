#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and only what is missing.
# Usage: scripts/install-deps.sh [what ...]      (default: all)
#   host   the library and its tests (cmake, ninja, gcc, GoogleTest's sources, SQLite, libxml2, tmux)
#   asan   host, with gcc's sanitizer runtimes (they come with g++)
#   tsan   the same
#   ppc    host's tools, with the powerpc-linux-gnu cross compiler and qemu-user
#   fuzz   host's tools, with clang-14, its runtimes (libFuzzer, sanitizers) and the symbolizer
#   bench  Google Benchmark, and msgpack-c as the codec benchmark's peer (CLI_BUILD_BENCH=ON)
#   demo   host's libraries, with tmux (a terminal for the shell) and xmllint (XML checks): scripts/demo.sh
#   all    every one of these
set -euo pipefail

base=(cmake ninja-build g++ make pkg-config googletest procps)
want=("${base[@]}")
[ $# -eq 0 ] && set -- all
for what in "$@"; do
  case "$what" in
    host|asan|tsan) want+=(libsqlite3-dev libreadline-dev libxml2-dev tmux) ;;
    demo) want+=(libsqlite3-dev libreadline-dev libxml2-dev tmux libxml2-utils) ;;
    ppc) want+=(g++-powerpc-linux-gnu libc6-dev-powerpc-cross qemu-user) ;;
    fuzz) want+=(clang-14 libclang-rt-14-dev llvm-14 libsqlite3-dev libreadline-dev libxml2-dev) ;;
    bench) want+=(libbenchmark-dev libmsgpack-dev libsqlite3-dev libreadline-dev libxml2-dev) ;;
    all) want+=(libsqlite3-dev libreadline-dev libxml2-dev libbenchmark-dev libmsgpack-dev g++-powerpc-linux-gnu
                libc6-dev-powerpc-cross qemu-user clang-14 libclang-rt-14-dev llvm-14 tmux libxml2-utils) ;;
    *) echo "install-deps: unknown '$what' (host asan tsan ppc fuzz bench demo all)" >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${want[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
