#!/usr/bin/env bash
# Configures and builds the seven 32-bit deliverables under out/<name>/, each with its log
# (configure and build output) in out/logs/<name>.log, which the tests check for warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p out/logs

# Runs a configure or build command, appending its output to the log; on failure shows it.
logged() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    cat "$log"
    echo "failed: $*"
    exit 1
  fi
}

for preset in $(bash scripts/deliverables.sh); do
  echo "== building $preset"
  : >"out/logs/$preset.log"
  logged "out/logs/$preset.log" cmake --preset "$preset"
  logged "out/logs/$preset.log" cmake --build --preset "$preset"
done

# The FreeBSD configure path with the platform layer off, as a FreeBSD host would build it:
# here it only shows that the program's sources build without the layer (the program it gives is a
# Linux one with the x87 unit at Linux's 64 bits, not a FreeBSD program).
echo "== building freebsd-generic with the platform layer off"
: >out/logs/freebsd-generic-nolayer.log
logged out/logs/freebsd-generic-nolayer.log cmake --preset freebsd-generic -B out/freebsd-generic-nolayer -DQUERNEL_FREEBSD_LAYER=OFF
logged out/logs/freebsd-generic-nolayer.log cmake --build out/freebsd-generic-nolayer --target quernel-freebsd-generic
