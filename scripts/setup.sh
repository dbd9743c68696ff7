#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where they are missing.
# usage: setup.sh [program]   -- "program": only what building the program itself needs
# (compiler, CMake, Ninja), not the test and benchmark libraries nor the 32-bit toolchain.
set -euo pipefail
need=()
if [ "${1:-}" = program ]; then
  wanted="g++ cmake ninja-build"
else
  wanted="g++ g++-multilib cmake ninja-build googletest libbenchmark-dev"
fi
for pkg in $wanted; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
# clang with libFuzzer for scripts/fuzz.sh (the host-fuzz preset).
if [ "${QUERNEL_NEED_CLANG:-0}" = 1 ]; then
  for pkg in clang libclang-rt-dev; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
fi
if [ "${QUERNEL_NEED_QEMU:-0}" = 1 ]; then
  dpkg -s qemu-user >/dev/null 2>&1 || need+=(qemu-user)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
