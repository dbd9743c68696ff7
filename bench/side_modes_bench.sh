#!/bin/bash
# Sieve speed of the side modes, whole runs from p = 3 with their start-up, in primes per second:
#   krange  -krange 1 20000001, the one n = 100000, the +1 side only, p to 3*10^9
#   twin2   -krangetwin 1 2000001, n = 100000, p to 1.1*10^9
#   twin20  -krangetwin 1 20000001, n = 100000, p to 2*10^9
#   nm      -nearmersenne 1000 5000, p to NM_PMAX (default 3*10^6; 10^10 would take hours)
# "primes/s" is the statistics' "# Tested p" over their "Total time" (the range's processor
# time, from stat.txt), "whole s" the elapsed time of the whole run. Each figure is the best of
# RUNS runs, each in a fresh directory, the programs taking turns within every round so that
# they meet the same load. Compare a build with IFMA and one without (the host-release-noifma
# preset) by naming both. 32-bit programs run under qemu-i386 when this kernel cannot start them;
# then every pmax is divided by SCALE32 and only the ratios between programs mean anything.
#
# usage: bench/side_modes_bench.sh [program ...]
#   with no arguments: out/host-release/quernel, out/host-release-noifma/quernel and the Linux
#   deliverables out/linux-*/quernel-linux-*, those that exist.
# environment: RUNS (default 3), JOBS (default "krange twin2 twin20 nm"), SCALE (divides every
#   pmax of the host runs, default 1), SCALE32 (of the 32-bit runs, default 100), NM_PMAX.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-3}
JOBS=${JOBS:-krange twin2 twin20 nm}
SCALE=${SCALE:-1}
SCALE32=${SCALE32:-100}
NM_PMAX=${NM_PMAX:-3000000}

programs=()
for p in "$@"; do
    programs+=("$(realpath "$p")")
done
if [ ${#programs[@]} -eq 0 ]; then
    for p in "$here/out/host-release/quernel" "$here/out/host-release-noifma/quernel" "$here"/out/linux-*/quernel-linux-*; do
        [ -x "$p" ] && programs+=("$p")
    done
fi
if [ ${#programs[@]} -eq 0 ]; then
    echo "no programs to run: build the host-release preset or name programs" >&2
    exit 1
fi

work=$(mktemp -d /tmp/quernel-side-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The switches and the pmax of a job.
job_args() {
    case $1 in
    krange) echo "-krange 1 20000001 100000 100000 kp.txt 0 3000000000" ;;
    twin2) echo "-krangetwin 1 2000001 100000 100000 kt.txt 1100000000" ;;
    twin20) echo "-krangetwin 1 20000001 100000 100000 kt.txt 2000000000" ;;
    nm) echo "-nearmersenne 1000 5000 abc.txt $NM_PMAX" ;;
    esac
}

runner_of() {
    if file -L "$1" 2>/dev/null | grep -q "32-bit" && ! "$1" -h > /dev/null 2>&1; then
        echo qemu-i386
    fi
}

# One run of program on job from p = 3, in a fresh directory: prints "tested ms whole_ms".
run_once() {
    local program=$1 job=$2 runner=$3 scale=$4
    local dir="$work/run"
    rm -rf "$dir"
    mkdir -p "$dir"
    local args
    read -r -a args <<< "$(job_args "$job")"
    local last=$((${#args[@]} - 1))
    args[$last]=$((args[last] / scale))
    local t0 t1
    t0=$(date +%s%N)
    (cd "$dir" && $runner "$program" "${args[@]:0:$last}" 3 "${args[$last]}" > console.txt 2>&1)
    t1=$(date +%s%N)
    local tested ms
    tested=$(awk '/^# Tested p/ {print $NF}' "$dir/stat.txt" 2>/dev/null | tail -1)
    ms=$(awk '/^Total time:/ {print $3}' "$dir/stat.txt" 2>/dev/null | tail -1)
    [ -n "$tested" ] && [ -n "$ms" ] && echo "$tested $ms $(((t1 - t0) / 1000000))"
}

declare -A best_rate best_whole
for job in $JOBS; do
    for round in $(seq "$RUNS"); do
        for program in "${programs[@]}"; do
            runner=$(runner_of "$program")
            scale=$SCALE
            [ -n "$runner" ] && scale=$SCALE32
            r=$(run_once "$program" "$job" "$runner" "$scale")
            key="$program|$job"
            if [ -z "$r" ]; then
                best_rate[$key]=failed
                continue
            fi
            set -- $r
            rate=$(awk -v t="$1" -v ms="$2" 'BEGIN { print (ms > 0) ? int(t * 1000 / ms) : 0 }')
            [ "${best_rate[$key]:-0}" = failed ] && continue
            if [ "$rate" -gt "${best_rate[$key]:-0}" ]; then best_rate[$key]=$rate; fi
            if [ -z "${best_whole[$key]:-}" ] || [ "$3" -lt "${best_whole[$key]}" ]; then best_whole[$key]=$3; fi
        done
    done
done

printf "%-44s %-7s %14s %10s\n" program job primes/s "whole s"
for program in "${programs[@]}"; do
    name=${program#"$here/"}
    [ -n "$(runner_of "$program")" ] && name="$name (qemu)"
    for job in $JOBS; do
        key="$program|$job"
        whole=${best_whole[$key]:-}
        [ -n "$whole" ] && whole=$(awk -v ms="$whole" 'BEGIN { printf "%.2f", ms / 1000 }')
        printf "%-44s %-7s %14s %10s\n" "$name" "$job" "${best_rate[$key]:-failed}" "${whole:-failed}"
    done
done
