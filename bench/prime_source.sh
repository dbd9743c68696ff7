#!/bin/sh
# Primes per second of the prime source alone over [10^12, 10^12 + 10^10], beside the
# primesieve command (Debian package primesieve) counting the same range on one thread.
# Usage: bench/prime_source.sh [build-dir]   (a host release build with benchmarks; built here
# when missing). QUERNEL_BENCH_RANGE=low:high overrides the range.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/out/host-release}
range=${QUERNEL_BENCH_RANGE:-1000000000000:1010000000000}
low=${range%%:*}
high=${range##*:}

if [ ! -x "$build/bench/prime_source_bench" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUERNEL_BUILD_BENCH=ON >/dev/null
    ninja -C "$build" prime_source_bench
fi

echo "quernel prime source, primes in [$low, $high]:"
QUERNEL_BENCH_RANGE="$low:$high" "$build/bench/prime_source_bench" --benchmark_filter='^BM_Range' \
    --benchmark_counters_tabular=true | tee /tmp/quernel_prime_source_bench.$$ | grep -E 'BM_Range|Benchmark'

if command -v primesieve >/dev/null 2>&1; then
    echo "primesieve, one thread:"
    out=$(primesieve "$low" "$high" -t1 --time 2>&1 | tr '\r' '\n')
    echo "$out" | grep -E '^(Primes|Seconds)'
    primes=$(echo "$out" | sed -n 's/^Primes: *//p' | tail -1)
    secs=$(echo "$out" | sed -n 's/^Seconds: *//p' | tail -1)
    ref=$(awk -v p="$primes" -v s="$secs" 'BEGIN { printf "%.0f", p / s }')
    echo "primesieve: $ref primes/s"
    # Ratio of each quernel row's primes/s to primesieve's.
    awk -v ref="$ref" '/^BM_Range/ {
        for (i = 1; i <= NF; ++i) if ($i ~ /\/s$/) { v = $i; sub(/\/s$/, "", v); m = 1;
            if (v ~ /k$/) m = 1e3; if (v ~ /M$/) m = 1e6; if (v ~ /G$/) m = 1e9; sub(/[kMG]$/, "", v);
            printf "%s: %.3f of primesieve\n", $1, v * m / ref } }' /tmp/quernel_prime_source_bench.$$
else
    echo "primesieve not installed (Debian package primesieve)"
fi
rm -f /tmp/quernel_prime_source_bench.$$
