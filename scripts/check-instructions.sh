#!/usr/bin/env bash
# Checks that a deliverable's own code holds only the instructions its build options allow.
# Disassembles the program's libraries (libquernel_*.a, not the test support) and its main
# object in <build dir>, and fails when
#   - a generic build (CMOV option off) contains a conditional move (cmov, fcmov) or another
#     instruction the i586 lacks (fcomi, fucomi),
#   - a build without the SSE2 option contains SSE instructions or xmm/mm registers outside
#     the SSE2 kernel functions (symbols containing "sse2"), which exist in every build.
# The C and C++ libraries linked into the program are not looked at.
# Usage: check-instructions.sh <build dir> <deliverable>   (e.g. out/linux-generic linux-generic)
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <build dir> <deliverable>" >&2
  exit 2
fi
build=$1
deliverable=$2

case "$deliverable" in
  *generic*) allow_cmov=0 ;;
  *) allow_cmov=1 ;;
esac
case "$deliverable" in
  *sse2*) allow_sse=1 ;;
  *) allow_sse=0 ;;
esac

mapfile -t objects < <(
  find "$build" \( -name 'libquernel_*.a' ! -name 'libquernel_test_support.a' \) -print
  find "$build" \( -path '*/CMakeFiles/quernel-*.dir/*' -o -path '*/CMakeFiles/quernel.dir/*' \) \
    -name '*.o' -print
)
if [ ${#objects[@]} -eq 0 ]; then
  echo "check-instructions: no quernel libraries or objects under $build (build it first)" >&2
  exit 1
fi

# One line per offending instruction: "<object>: <function>: <instruction>".
report=$(
  for obj in "${objects[@]}"; do
    objdump -d --no-show-raw-insn "$obj" | awk -v obj="$(basename "$obj")" \
      -v allow_cmov="$allow_cmov" -v allow_sse="$allow_sse" '
      /^[0-9a-f]+ <.*>:$/ { fn = $2; gsub(/[<>:]/, "", fn); next }
      /^In archive/ { next }
      /^ *[0-9a-f]+:\t/ {
        insn = $0
        sub(/^ *[0-9a-f]+:\t/, "", insn)
        n = split(insn, parts, /[ \t]+/)
        op = parts[1]
        count++
        if (!allow_cmov && op ~ /^(f?cmov|fcomip?$|fucomip?$)/)
          print obj ": " fn ": " insn
        if (!allow_sse && fn !~ /sse2/ &&
            (insn ~ /%(x|y|z)mm[0-9]|%mm[0-7]/ ||
             op ~ /^(ldmxcsr|stmxcsr|[lsm]fence|movnti|movntq|maskmovq|prefetch(nta|t[0-2])|clflush)$/))
          print obj ": " fn ": " insn
      }
      END { print "#count " count + 0 }'
  done
)
total_insns=$(echo "$report" | awk '/^#count /{n += $2} END{print n + 0}')
report=$(echo "$report" | grep -v '^#count ' || true)
if [ "$total_insns" -eq 0 ]; then
  echo "check-instructions: nothing disassembled under $build" >&2
  exit 1
fi

if [ -n "$report" ]; then
  echo "check-instructions: $deliverable has instructions its build options do not allow:"
  echo "$report" | head -50
  total=$(echo "$report" | wc -l)
  [ "$total" -gt 50 ] && echo "... ($total in all)"
  exit 1
fi
echo "check-instructions: $deliverable OK (${#objects[@]} files, $total_insns instructions; cmov $([ $allow_cmov = 1 ] && echo allowed || echo absent), SSE $([ $allow_sse = 1 ] && echo allowed || echo only in the SSE2 kernels))"
