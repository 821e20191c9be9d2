#!/usr/bin/env bash
# Start-up of the real Quorvel with the virtual instrument on an Xvfb display of its own:
#   - from the end of the calibration read to the window on the screen (target: 150 ms or less),
#   - the idle program's peak resident memory (target: 40 MB or less).
# The end of the calibration read is the last READ frame in the instrument's log plus the 5 ms
# pause that follows every written frame; the window is on the screen when the X server maps it.
#
#   bench/controller_startup.sh [BUILD_DIR] [RUNS]      (default: build/release, 5 runs)
set -euo pipefail
build=$(realpath "${1:-$(dirname "$0")/../build/release}")
runs=${2:-5}
bin="$build/bin"
. "$(dirname "$0")/../scripts/xvfb.sh"
start_window_bench "$bin"
readonly pause_after_frame_us=5000

printf '%-4s %22s %20s %14s %12s\n' run "calibration->window ms" "of which to tone ms" "peak RSS MB" "RSS MB"
gaps=() peaks=()
for run in $(seq "$runs"); do
  dir="$work/run$run"
  mkdir -p "$dir/config" "$dir/runtime" && chmod 700 "$dir/runtime"
  "$bin/x11_window" mapped Quorvel 60000 >"$dir/mapped" &
  watcher=$!
  sleep 0.2  # the watcher listens before the program starts
  XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" VARNEL_SIM_LOG="$dir/instrument.log" \
    "$bin/Quorvel" &
  quorvel=$!
  wait "$watcher"
  sleep 1  # idle in the window
  peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$quorvel/status")
  rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$quorvel/status")
  "$bin/x11_window" close Quorvel
  wait "$quorvel"

  mapped_us=$(cat "$dir/mapped")
  last_read_us=$(awk -F'\t' '$3 ~ /^READ / {t = $1} END {print t}' "$dir/instrument.log")
  tone_us=$(awk -F'\t' '$3 ~ /^FREQ / {print $1; exit}' "$dir/instrument.log")
  calibration_end_us=$((last_read_us + pause_after_frame_us))
  gap_ms=$(awk -v a="$mapped_us" -v b="$calibration_end_us" 'BEGIN {printf "%.1f", (a - b) / 1000}')
  tone_ms=$(awk -v a="$tone_us" -v b="$calibration_end_us" 'BEGIN {printf "%.1f", (a - b) / 1000}')
  peak_mb=$(awk -v k="$peak_kb" 'BEGIN {printf "%.1f", k / 1024}')
  rss_mb=$(awk -v k="$rss_kb" 'BEGIN {printf "%.1f", k / 1024}')
  printf '%-4s %22s %20s %14s %12s\n' "$run" "$gap_ms" "$tone_ms" "$peak_mb" "$rss_mb"
  gaps+=("$gap_ms") peaks+=("$peak_mb")
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
maximum() { printf '%s\n' "$@" | sort -n | tail -n1; }
echo "calibration->window: median $(median "${gaps[@]}") ms, max $(maximum "${gaps[@]}") ms (target <= 150 ms)"
echo "peak RSS:            median $(median "${peaks[@]}") MB, max $(maximum "${peaks[@]}") MB (target <= 40 MB)"
