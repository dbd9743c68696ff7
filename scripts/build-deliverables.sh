#!/usr/bin/env bash
# Configures and builds the seven 32-bit deliverables under out/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in $(bash scripts/deliverables.sh); do
  echo "== building $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
