#!/usr/bin/env bash
# Checks the project's include structure: the folders are floors (base, arith, core, modes,
# driver from the ground up) and no file includes a header from a floor above its own; and no
# include cycle between units (a unit is a .h with its .cpp), found with tsort.
set -euo pipefail
cd "$(dirname "$0")/.."
floors=(base arith core modes driver)
floor_of() {
    local i
    for i in "${!floors[@]}"; do
        [ "${floors[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo -1
}
status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for dir in "${floors[@]}"; do
    from=$(floor_of "$dir")
    for file in "$dir"/*.h "$dir"/*.cpp; do
        [ -e "$file" ] || continue
        unit="${file%.*}"
        echo "$unit $unit" >>"$edges"
        while read -r header; do
            target="${header%.*}"
            to=$(floor_of "${header%%/*}")
            if [ "$to" -gt "$from" ]; then
                echo "$file includes $header from a higher floor"
                status=1
            fi
            [ "$target" != "$unit" ] && echo "$unit $target" >>"$edges"
        done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
    done
done
if ! tsort "$edges" >/dev/null 2>"$edges.err"; then
    echo "include cycle:"
    grep -v 'input contains a loop:' "$edges.err" | sed 's/^tsort: /  /'
    status=1
fi
rm -f "$edges.err"
[ "$status" -eq 0 ] && echo "includes: every floor looks down only, no cycles"
exit "$status"
