#!/usr/bin/env bash
# Everything from a fresh Debian machine to a full test run: installs what is missing, builds
# the seven deliverables and the host development build (sanitizers), and runs every test:
# the unit tests, the 32-bit arithmetic tests of each deliverable, the sieve's check against
# brute force in three of them, and the end-to-end tests against the host program and every
# deliverable.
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

delivs=$(bash scripts/deliverables.sh | paste -sd';')
cmake --preset host-debug -DQUERNEL_E2E_DELIVERABLES="$delivs" -DQUERNEL_M32_RUNNER="$runner" >/dev/null
cmake --build --preset host-debug >/dev/null
ctest --preset host-debug -j "$(nproc)" "$@"
