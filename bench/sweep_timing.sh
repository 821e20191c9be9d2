#!/usr/bin/env bash
# Timing of a frequency sweep of the real Quorvel, measured in the virtual instrument's frame log
# on an Xvfb display of its own: STEPS ticks at a Step time of STEP_MS from 100 MHz in 1 MHz steps,
# started from the keyboard. Tick k sets its frequency frame at t_k; the timer's schedule is
# T0 + k x STEP_MS with T0 estimated by the least late tick, so each tick's deviation is its
# lateness against that schedule. Targets: mean period within 0.1 % of STEP_MS, 99th percentile
# deviation <= 2 ms, no cumulative drift (the fitted period equals STEP_MS). With WAY "served" the
# window drives the instrument through a `varnel serve` on a free loopback port (Quorvel --connect),
# whose virtual instrument logs the frames: the same figures, through the network.
#
#   bench/sweep_timing.sh [BUILD_DIR] [STEPS] [STEP_MS] [local|served]
#   (default: build/release, 100, 100, local)
set -euo pipefail
build=$(realpath "${1:-$(dirname "$0")/../build/release}")
steps=${2:-100}
step_ms=${3:-100}
way=${4:-local}
bin="$build/bin"
. "$(dirname "$0")/../scripts/xvfb.sh"
. "$(dirname "$0")/lateness_summary.sh"
start_window_bench "$bin"
export VARNEL_SIM_LOG="$work/instrument.log"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME/Orvanta" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
stop_mhz=$((100 + steps))
cat >"$XDG_CONFIG_HOME/Orvanta/Quorvel.ini" <<INI
[Frequency%20sweep]
Start%20Frequency=100
Stop%20Frequency=$stop_mhz
Step%20Frequency=1
Step%20Time=$step_ms
Amplitude=-10
INI

freq_frames() { awk -F'\t' '$3 ~ /^FREQ /' "$VARNEL_SIM_LOG" 2>/dev/null | wc -l; }

title=Quorvel
arguments=()
if [ "$way" = served ]; then
  [ -e "$bin/varnel" ] || { echo "missing $bin/varnel: build varnel first" >&2; exit 2; }
  XDG_STATE_HOME="$work/state" "$bin/varnel" serve --listen 127.0.0.1:0 \
    --image "$(dirname "$0")/../drivers/sim/calibration_image.bin" 2>"$work/serve.log" &
  server=$!
  trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 200); do grep -q 'listening on' "$work/serve.log" && break; sleep 0.05; done
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log")
  [ -n "$port" ] || { echo "varnel serve did not start:" >&2; cat "$work/serve.log" >&2; exit 1; }
  title="Quorvel - 127.0.0.1:$port"
  arguments=(--connect "127.0.0.1:$port")
fi

"$bin/Quorvel" "${arguments[@]}" &
quorvel=$!
"$bin/x11_window" wait "$title" 60000 >/dev/null
xdotool search --onlyvisible --name "^$title\$" windowfocus --sync
# The focus starts on Apply; four Tabs reach the frequency sweep's Start button.
xdotool key --delay 50 Tab Tab Tab Tab space
# The start-up tone, the start tone and one tone per tick.
wanted=$((steps + 2))
# One sleep over the sweep's nominal length before looking at the log: a check every 100 ms forks a
# shell, awk and wc, which on a two-core machine can hold both cores for a few ms just when a tick
# is due, and so measured the benchmark's own load as the timer's lateness.
sleep "$(awk -v n="$steps" -v ms="$step_ms" 'BEGIN {print (n + 2) * ms / 1000}')"
for _ in $(seq $(((steps + 10) * step_ms / 100 + 100))); do
  [ "$(freq_frames)" -ge "$wanted" ] && break
  sleep 0.1
done
sleep "$(awk -v ms="$step_ms" 'BEGIN {print 2 * ms / 1000}')"
"$bin/x11_window" close "$title"
wait "$quorvel"
[ "$(freq_frames)" -eq "$wanted" ] || { echo "expected $wanted frequency frames, got $(freq_frames)" >&2; exit 1; }

# Tick k's frequency frame time in microseconds, k = 1..STEPS; the start tone's frames come first.
awk -F'\t' '
  $3 ~ /^FREQ / { n++; if (n == 2) { start = 1 } else if (n > 2) { split($3, f, " "); print n - 2, $1, f[2] } ; next }
  $3 ~ /^ATTN / && start == 1 { print 0, $1, 0; start = 2 }
' "$VARNEL_SIM_LOG" >"$work/ticks"
awk '$1 >= 1 && $3 != 10000000 + $1 * 100000 { bad = 1 } END { exit bad }' "$work/ticks" ||
  { echo "the sweep did not set 100 + k MHz on tick k" >&2; exit 1; }

period_us=$((step_ms * 1000))
awk -v p="$period_us" '
  $1 == 0 { a0 = $2; next }
  { k[NR] = $1; t[NR] = $2; m++ }
  END {
    origin = t[2] - k[2] * p
    for (i = 2; i <= m + 1; i++) if (t[i] - k[i] * p < origin) origin = t[i] - k[i] * p
    for (i = 2; i <= m + 1; i++) { sk += k[i]; st += t[i] }
    kbar = sk / m; tbar = st / m
    for (i = 2; i <= m + 1; i++) { sxy += (k[i] - kbar) * (t[i] - tbar); sxx += (k[i] - kbar) ^ 2 }
    printf "ticks %d, Step time %.1f ms\n", m, p / 1000
    printf "mean period            %.4f ms (%+.4f %%)\n", (t[m + 1] - t[2]) / (m - 1) / 1000, ((t[m + 1] - t[2]) / (m - 1) - p) / p * 100
    printf "fitted period          %.4f ms, drift over the run %+.3f ms\n", sxy / sxx / 1000, (sxy / sxx - p) * m / 1000
    printf "schedule origin        %.2f ms after the start tone (timer created after the tone)\n", (origin - a0) / 1000
    shortest = t[3] - t[2]; longest = shortest
    for (i = 3; i <= m + 1; i++) { d = t[i] - t[i - 1]; if (d < shortest) shortest = d; if (d > longest) longest = d }
    printf "interval between ticks min %.3f ms, max %.3f ms\n", shortest / 1000, longest / 1000
    for (i = 2; i <= m + 1; i++) printf "%d\n", t[i] - k[i] * p - origin > "/dev/stderr"
  }' "$work/ticks" 2>"$work/lateness"
summarise_lateness "tick deviation" "$work/lateness"
