#!/usr/bin/env bash
# The freebsd-generic sources built with the platform layer off (the build a FreeBSD host
# makes) start, and sieve the bundled example to the same factors as the layered build.
# usage: check-freebsd-nolayer.sh <out dir> [runner]
set -euo pipefail
out=$(cd "$1" && pwd)
runner=${2:-}
here=$(cd "$(dirname "$0")/.." && pwd)
plain="$out/freebsd-generic-nolayer/quernel-freebsd-generic"
layered="$out/freebsd-generic/quernel-freebsd-generic"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for build in plain layered; do
    mkdir "$work/$build"
    cp "$here/examples/Zor.dat" "$work/$build/"
    (cd "$work/$build" && $runner "${!build}" 1001800000 1001900000 >out.txt)
    grep -q '^quernel v0.42' "$work/$build/out.txt"
done
cmp "$work/plain/fact.txt" "$work/layered/fact.txt"
echo "layer off: the same factor lines as with the layer ($(wc -l <"$work/plain/fact.txt"))"
