#!/usr/bin/env bash
# The main job on a small bundled example: builds the host program alone (no tests, no
# benchmarks, so only a compiler, CMake and Ninja are needed) under out/example, copies the
# example candidate file into a fresh temporary directory and sieves a short p range from
# 10^9 there (so no file of yours is touched), printing the factors found and the statistics.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh program
cmake --preset host-release -B out/example -DQUERNEL_BUILD_TESTS=OFF -DQUERNEL_BUILD_BENCH=OFF >/dev/null
cmake --build out/example --target quernel >/dev/null
work=$(mktemp -d /tmp/quernel-example-XXXXXX)
cp examples/Zor.dat "$work/"
echo "Working directory: $work"
(cd "$work" && "$OLDPWD/out/example/quernel" -f 1000000000 1002000000)
echo
echo "Factor files written in $work:"
ls -l "$work"
