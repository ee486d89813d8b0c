#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a bounded time, starting
# from its seeds in fuzz/corpus/. Finds are kept in build-fuzz/finds/.
# FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_FUZZ:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
mkdir -p "$build/finds"
status=0
for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    seeds="fuzz/corpus/${name#fuzz_}"
    work="$build/corpus/${name#fuzz_}"
    mkdir -p "$work" "$seeds"
    echo "== $name (${seconds}s)"
    if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$build/finds/$name-" -print_final_stats=1 \
            "$work" "$seeds" > "$build/$name.log" 2>&1; then
        tail -n 60 "$build/$name.log"
        echo "FAILED: $name (input kept in $build/finds/)"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^Done' "$build/$name.log" || true
    fi
done
exit $status
