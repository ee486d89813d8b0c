#!/usr/bin/env bash
# scripts/fuzz.sh with stand-in fuzz targets that note the time they are
# given: together they get at most the budget (ten minutes by default), in
# equal shares, and FUZZ_SECONDS only lowers a share.
set -euo pipefail
source_dir=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/fuzz"
make_targets() {
    rm -f "$build/fuzz/"fuzz_*
    for i in $(seq 1 "$1"); do
        cat > "$build/fuzz/fuzz_stub$i" <<'STUB'
#!/bin/sh
for a in "$@"; do
    case "$a" in -max_total_time=*) echo "${a#-max_total_time=}" >> "$(dirname "$0")/../given" ;; esac
done
echo "Done 1 runs in 0 second(s)"
STUB
        chmod +x "$build/fuzz/fuzz_stub$i"
    done
}
# Runs fuzz.sh with the given environment; prints the seconds given in all
# and the largest share.
given() {
    rm -f "$build/given"
    env BUILD_FUZZ="$build" "$@" bash "$source_dir/scripts/fuzz.sh" > /dev/null
    awk '{ s += $1; if ($1 > m) m = $1 } END { print s, m, NR }' "$build/given"
}
check() {
    local what=$1 expect=$2; shift 2
    local got
    got=$(given "$@")
    if [ "$got" != "$expect" ]; then
        echo "$what: expected 'total largest count' = '$expect', got '$got'"; exit 1
    fi
}
make_targets 17
check "17 targets, default budget" "595 35 17"
make_targets 40
check "40 targets, default budget" "600 15 40"
check "40 targets, FUZZ_SECONDS above the share" "600 15 40" FUZZ_SECONDS=30
check "40 targets, FUZZ_SECONDS below the share" "200 5 40" FUZZ_SECONDS=5
make_targets 3
check "3 targets, a budget of 100" "99 33 3" FUZZ_BUDGET=100
[ ! -e "$source_dir/fuzz/corpus/stub1" ] || { echo "a seed folder was made for a stand-in target"; exit 1; }
echo "ok"
