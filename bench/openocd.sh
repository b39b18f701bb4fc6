#!/bin/bash
# OpenOCD's chain interrogation (init; scan_chain; shutdown) through
# dalvoctl run on a simulated port carrying the Wiggler plug of
# data/plugs/openocd-wiggler.toml (two TAPs), beside the same commands on a
# port with the loopback plug, where OpenOCD reads all ones but walks the
# same states. The two take turns, so a change of load hits both; each
# figure is the median of RUNS runs, wall time and CPU time, after one run
# each that is not counted (the page cache). The plug's runs must find
# both TAPs.
#
#   bench/openocd.sh BUILD_DIR [RUNS]
#
# Prints "bench: NAME=VALUE UNIT" lines; the goal is a ratio within 1.2.
set -u -o pipefail

Build=${1:?usage: bench/openocd.sh BUILD_DIR [RUNS]}
Runs=${2:-11}
Ctl=$Build/ctl/dalvoctl
Plug=$(cd "$(dirname "$0")/.." && pwd)/data/plugs/openocd-wiggler.toml
command -v openocd >/dev/null || { echo "openocd.sh: openocd is not installed (apt-get install openocd)" >&2; exit 1; }

XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
Log=$XDG_RUNTIME_DIR/openocd.log

Openocd=(openocd -c "adapter driver parport; parport cable wiggler; parport port 0"
         -c "transport select jtag" -c "init; scan_chain; shutdown")

# One run on port sim@NAME with the run options given; prints its wall
# time and the CPU time of dalvoctl and OpenOCD together, in ms (the CPU
# time stands steadier than the wall time on a machine that others share).
Once() {
  local Name=$1; shift
  local TIMEFORMAT='%3R %3U %3S'
  { time "$Ctl" --io=sim@"$Name" run "$@" -- "${Openocd[@]}" >"$Log" 2>&1; } 2>&1 |
    awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }'
}

# Both TAPs, the one nearest TDO first, as the plug file lists them.
Found() {
  grep -q 'tap/device found: 0x05045093' "$Log" && grep -q 'tap/device found: 0x01414093' "$Log"
}

# The commands ran to their end (on the loopback OpenOCD reads all ones and
# goes on).
Ended() {
  grep -q 'shutdown command invoked' "$Log" || { echo "openocd.sh: OpenOCD did not run to its shutdown:" >&2; cat "$Log" >&2; exit 1; }
}

Median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The plug goes on its port once and stays (run --plug leaves it there);
# the loopback's port is a port of its own that never had one.
Once openocd-plug --plug "$Plug" >/dev/null
Found || { echo "openocd.sh: OpenOCD did not find both TAPs of $Plug:" >&2; cat "$Log" >&2; exit 1; }
Once openocd-loopback >/dev/null
Ended

PlugRuns=() LoopRuns=()
for ((I = 0; I < Runs; I++)); do
  PlugRuns+=("$(Once openocd-plug)")
  Found || { echo "openocd.sh: run $I on the plug did not find both TAPs:" >&2; cat "$Log" >&2; exit 1; }
  LoopRuns+=("$(Once openocd-loopback)")
  Ended
done

# The median of column N of the runs given.
Column() { local N=$1; shift; printf '%s\n' "$@" | awk -v n="$N" '{ print $n }' | Median; }
PW=$(Column 1 "${PlugRuns[@]}") PC=$(Column 2 "${PlugRuns[@]}")
LW=$(Column 1 "${LoopRuns[@]}") LC=$(Column 2 "${LoopRuns[@]}")
echo "OpenOCD init; scan_chain; shutdown under dalvoctl run, median of $Runs runs (wall, CPU):"
awk -v pw="$PW" -v pc="$PC" -v lw="$LW" -v lc="$LC" 'BEGIN {
  printf "  two TAPs on the Wiggler plug   %8.1f ms  %8.1f ms\n", pw, pc
  printf "  the loopback plug              %8.1f ms  %8.1f ms\n", lw, lc
  printf "bench: openocd_scan_chain_plug=%.1f ms\n", pw
  printf "bench: openocd_scan_chain_loopback=%.1f ms\n", lw
  printf "bench: openocd_scan_chain_ratio=%.3f x of the loopback (goal <= 1.2)\n", pw / lw
  printf "bench: openocd_scan_chain_cpu_plug=%.1f ms\n", pc
  printf "bench: openocd_scan_chain_cpu_loopback=%.1f ms\n", lc
  printf "bench: openocd_scan_chain_cpu_ratio=%.3f x of the loopback\n", pc / lc
}'
