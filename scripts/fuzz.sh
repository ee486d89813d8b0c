#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build from its seeds in
# fuzz/corpus/<name>/ within one time budget: FUZZ_BUDGET seconds in all
# (default 600), shared equally among the targets, so that the run does not
# grow longer with every new target. FUZZ_SECONDS, when set, caps the time
# of each target below its share. Finds are kept in $BUILD_FUZZ/finds/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_FUZZ:-build-fuzz}
budget=${FUZZ_BUDGET:-600}
targets=()
for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] && targets+=("$bin")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build/fuzz"
    exit 1
fi
seconds=$((budget / ${#targets[@]}))
if [ -n "${FUZZ_SECONDS:-}" ] && [ "$FUZZ_SECONDS" -lt "$seconds" ]; then
    seconds=$FUZZ_SECONDS
fi
if [ "$seconds" -lt 1 ]; then
    echo "a budget of ${budget}s leaves no time for ${#targets[@]} targets"
    exit 1
fi
mkdir -p "$build/finds"
status=0
for bin in "${targets[@]}"; do
    name=$(basename "$bin")
    work="$build/corpus/${name#fuzz_}"
    mkdir -p "$work"
    corpora=("$work")
    seeds="fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] && corpora+=("$seeds")
    echo "== $name (${seconds}s)"
    if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$build/finds/$name-" -print_final_stats=1 \
            "${corpora[@]}" > "$build/$name.log" 2>&1; then
        tail -n 60 "$build/$name.log"
        echo "FAILED: $name (input kept in $build/finds/)"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^Done' "$build/$name.log" || true
    fi
done
exit $status
