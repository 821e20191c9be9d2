#!/usr/bin/env bash
# Timing of the varnel tool's frequency sweep, measured in the virtual instrument's frame log:
# STEPS ticks at --step-ms STEP_MS from 100 MHz in 1 MHz steps. The tick grid starts at the start
# tone's first frame (t0), so tick k is due at t0 + k x STEP_MS; each tick's lateness is measured
# against that point. Targets: the first interval equals STEP_MS as every later one does (within
# 2 ms), p99 lateness <= 2 ms, no drift (the mean period equals STEP_MS).
#
#   bench/tool_sweep_timing.sh [BUILD_DIR] [STEPS] [STEP_MS]   (default: build/release, 50, 100)
set -euo pipefail
build=$(realpath "${1:-$(dirname "$0")/../build/release}")
steps=${2:-50}
step_ms=${3:-100}
bin="$build/bin"
. "$(dirname "$0")/lateness_summary.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/instrument.log"

VARNEL_D2XX="$bin/libvarnel_sim.so" VARNEL_SIM_LOG="$log" "$bin/varnel" sweep freq 100 \
  $((100 + steps)) 1 --level -10 --step-ms "$step_ms" \
  --image "$(dirname "$0")/../drivers/sim/calibration_image.bin" >/dev/null

awk -F'\t' -v p="$((step_ms * 1000))" -v steps="$steps" '
  $3 ~ /^FREQ / { t[n++] = $1 }
  END {
    if (n != steps + 1) { printf "expected %d frequency frames, got %d\n", steps + 1, n; exit 1 }
    printf "ticks %d, --step-ms %d\n", steps, p / 1000
    printf "first interval         %.3f ms (start tone to tick 1)\n", (t[1] - t[0]) / 1000
    shortest = t[2] - t[1]; longest = shortest
    for (k = 2; k <= steps; k++) { d = t[k] - t[k - 1]; if (d < shortest) shortest = d; if (d > longest) longest = d }
    printf "later intervals        min %.3f ms, max %.3f ms\n", shortest / 1000, longest / 1000
    printf "mean period            %.4f ms\n", (t[steps] - t[0]) / steps / 1000
    for (k = 1; k <= steps; k++) print t[k] - t[0] - k * p > "/dev/stderr"
  }' "$log" 2>"$work/lateness"
summarise_lateness "tick lateness" "$work/lateness"
