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

# The FreeBSD configure path with the platform layer off, as a FreeBSD host would build it:
# here it only shows that the sources build without the layer (the program it gives is a
# Linux one with the x87 unit at Linux's 64 bits, not a FreeBSD program).
echo "== building freebsd-generic with the platform layer off"
cmake --preset freebsd-generic -B out/freebsd-generic-nolayer -DQUERNEL_FREEBSD_LAYER=OFF >/dev/null
cmake --build out/freebsd-generic-nolayer >/dev/null
