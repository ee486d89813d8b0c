#!/usr/bin/env bash
# The peer of bench_jtag: OpenOCD's SVF player (Debian's openocd package)
# with the dummy adapter and one TAP plays the same rounds as BM_JbcScans:
# an 8-bit instruction scan, a 4096-bit data scan with the same bit pattern
# and 16 idle cycles. Prints the TDI bits per second, with the start-up of a
# run of no rounds taken off.
#   bench/jtag_svf_peer.sh [ROUNDS]   (default 10000)
set -euo pipefail
rounds=${1:-10000}
command -v openocd > /dev/null || { echo "openocd is not installed (apt-get install openocd)"; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

svf() {
    python3 - "$1" <<'PY'
import sys
n = int(sys.argv[1])
value = sum(1 << i for i in range(4096) if (i * 7) % 3 == 0)
data = '%01024X' % value
lines = ["ENDIR IDLE;", "ENDDR IDLE;", "STATE RESET;", "STATE IDLE;"]
for _ in range(n):
    lines += ["SIR 8 TDI (55);", "SDR 4096 TDI (%s);" % data, "RUNTEST 16 TCK;"]
print("\n".join(lines))
PY
}
svf "$rounds" > "$dir/scans.svf"
svf 0 > "$dir/empty.svf"

seconds() {
    /usr/bin/time -f %e openocd -c "adapter driver dummy" -c "transport select jtag" -c "adapter speed 1000" \
        -c "jtag newtap chip tap -irlen 8" -c init -c "svf -quiet $1" -c shutdown 2>&1 > /dev/null | tail -n 1
}
full=$(seconds "$dir/scans.svf")
empty=$(seconds "$dir/empty.svf")
python3 -c "import sys; r, f, e = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]); \
print('openocd svf: %d rounds in %.3f s (start-up %.3f s): %.1fM TDI bits/s' % (r, f, e, r * 4104 / max(f - e, 1e-6) / 1e6))" \
    "$rounds" "$full" "$empty"
