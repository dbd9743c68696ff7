#!/usr/bin/env bash
# Everything from a fresh Debian machine to a full test run: installs what is missing, builds
# the seven deliverables, the optimised host build (with the benchmarks) and the host
# development build (sanitizers), and runs every test: the unit tests, the 32-bit arithmetic
# tests of each deliverable, the sieve's check against brute force in three of them, the
# end-to-end tests against the host program and every deliverable, and a check that no build
# printed a warning (the logs under out/logs/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-deliverables.sh

# Some kernels cannot start 32-bit x86 programs; run them under qemu-i386 there.
runner=""
if ! ./out/linux-generic/quernel-linux-generic -h >/dev/null 2>&1; then
  QUERNEL_NEED_QEMU=1 bash scripts/setup.sh
  runner=qemu-i386
  echo "32-bit programs run under $runner on this machine"
fi

# Each host build with its log, as scripts/build-deliverables.sh keeps them.
host_build() {
  local preset=$1 log=out/logs/$1.log
  shift
  echo "== building $preset"
  if ! { cmake --preset "$preset" "$@" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
    cat "$log"
    echo "failed: building $preset"
    exit 1
  fi
}

delivs=$(bash scripts/deliverables.sh | paste -sd';')
logged=$(printf '%s;' $(bash scripts/deliverables.sh) freebsd-generic-nolayer host-release host-debug)
host_build host-release
host_build host-debug -DQUERNEL_E2E_DELIVERABLES="$delivs" -DQUERNEL_M32_RUNNER="$runner" \
  -DQUERNEL_BUILD_LOG_PRESETS="${logged%;}"
ctest --preset host-debug -j "$(nproc)" "$@"
