#!/usr/bin/env bash
# Every test the build registers has a readable name: parameterised tests
# are named by their name generator, never by an index or the bytes of their
# parameter.
set -euo pipefail
ctest_command=$1
binary_dir=$2
names=$("$ctest_command" --test-dir "$binary_dir" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "no tests listed"; exit 1; }
bad=$(printf '%s\n' "$names" | grep -E 'GetParam|TypeParam|/[0-9]+$|[^ -~]' || true)
if [ -n "$bad" ]; then
    echo "tests without readable names:"; printf '%s\n' "$bad" | head -20; exit 1
fi
echo "ok: $(printf '%s\n' "$names" | wc -l) names"
