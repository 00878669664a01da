#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and only what is missing.
# Usage: scripts/install-deps.sh [host|all]   (default: all, which adds the cross toolchain and the emulator)
set -euo pipefail

want=(cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
      libsqlite3-dev libreadline-dev clang-14 libclang-rt-14-dev procps)
if [ "${1:-all}" = "all" ]; then
  want+=(g++-powerpc-linux-gnu libc6-dev-powerpc-cross qemu-user)
fi

missing=()
for p in "${want[@]}"; do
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
