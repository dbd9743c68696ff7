#!/usr/bin/env bash
# Builds the fuzz targets of the data-file readers with clang and libFuzzer (the host-fuzz
# preset, installing clang where it is missing) and runs each for the given number of seconds
# (default 60), from its seed corpus in tests/fuzz/corpus. New inputs go to out/host-fuzz/fuzz/
# corpus_<name>; a failing input is saved there as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
QUERNEL_NEED_CLANG=1 bash scripts/setup.sh
cmake --preset host-fuzz >/dev/null
targets="candidates status queue krange nearmersenne"
cmake --build --preset host-fuzz -j3 --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) >/dev/null
for t in $targets; do
  work="out/host-fuzz/fuzz/corpus_$t"
  mkdir -p "$work"
  echo "== fuzz_$t for $seconds s"
  (cd "$work" && "../fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 . "../../../../tests/fuzz/corpus/$t" 2>&1 |
     grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY|crash-|Test unit written' || true)
done
