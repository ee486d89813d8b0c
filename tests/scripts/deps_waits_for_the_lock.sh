#!/usr/bin/env bash
# scripts/deps.sh with stand-in package tools: every package is missing, and
# each apt-get run must wait for the package manager's lock rather than fail
# while another install holds it.
set -euo pipefail
source_dir=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat > "$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >> "$APT_LOG"
STUB
cat > "$stubs/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
chmod +x "$stubs"/*
export APT_LOG="$stubs/apt.log"
PATH="$stubs:$PATH" bash "$source_dir/scripts/deps.sh" > /dev/null
runs=$(wc -l < "$APT_LOG")
if [ "$runs" -ne 2 ]; then
    echo "expected apt-get update and install, got $runs runs:"; cat "$APT_LOG"; exit 1
fi
while read -r line; do
    case " $line " in
        *" -o DPkg::Lock::Timeout="[1-9]*) ;;
        *) echo "apt-get run without a lock timeout: $line"; exit 1 ;;
    esac
done < "$APT_LOG"
grep -q " install " "$APT_LOG" || { echo "no install run"; exit 1; }
echo "ok"
