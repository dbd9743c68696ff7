#!/usr/bin/env bash
# The main job on a small bundled example: builds the host program, copies the example
# candidate file into a fresh temporary directory and sieves a short p range from 10^9 there
# (so no file of yours is touched), printing the factors found and the statistics.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset host-release >/dev/null
cmake --build --preset host-release --target quernel >/dev/null
work=$(mktemp -d /tmp/quernel-example-XXXXXX)
cp examples/Zor.dat "$work/"
echo "Working directory: $work"
(cd "$work" && "$OLDPWD/out/host-release/quernel" -f 1000000000 1002000000)
echo
echo "Factor files written in $work:"
ls -l "$work"
