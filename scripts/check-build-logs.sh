#!/usr/bin/env bash
# Fails when a build log holds a warning of the compiler, the linker or CMake, and when one of
# the named logs is missing. scripts/build-deliverables.sh and scripts/test.sh write one log
# per preset (its configure and its build) under out/logs/; a log holds only what its last
# build printed, so on a clean tree it covers every file of that preset.
# usage: check-build-logs.sh <log dir> <preset> [<preset> ...]
set -euo pipefail
dir=$1
shift
status=0
for preset in "$@"; do
  log="$dir/$preset.log"
  if [ ! -f "$log" ]; then
    echo "no build log for $preset ($log)"
    status=1
    continue
  fi
  found=$(grep -nE 'warning:|CMake Warning' "$log" || true)
  if [ -n "$found" ]; then
    echo "$preset: $(echo "$found" | wc -l) warning line(s) in $log:"
    echo "$found" | head -20
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "build logs: no warning in $# presets ($*)"
exit "$status"
