# Sourced by the scripts that show the real window without a display of their own.
# start_xvfb WORKDIR: starts Xvfb on a free display (Xvfb picks it and writes its number to the
# descriptor it is given), exports DISPLAY and QT_QPA_PLATFORM=xcb, and leaves its pid in xvfb_pid.
start_xvfb() {
  local workdir=$1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$workdir/display" ] && break; sleep 0.1; done
  [ -s "$workdir/display" ] || { echo "Xvfb did not start: $(cat "$workdir/xvfb.log")" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$workdir/display")" QT_QPA_PLATFORM=xcb
}

# start_window_bench BIN: the set-up both window benchmarks share. Checks that the program, the
# virtual instrument and x11_window are built in BIN, makes a work folder $work (removed at exit,
# with Xvfb), starts Xvfb and selects the virtual instrument.
start_window_bench() {
  local bin=$1 f
  for f in Quorvel libvarnel_sim.so x11_window; do
    [ -e "$bin/$f" ] || { echo "missing $bin/$f: build Quorvel, varnel_sim and x11_window first" >&2; exit 2; }
  done
  work=$(mktemp -d)
  xvfb_pid=""
  trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
  start_xvfb "$work"
  export VARNEL_D2XX="$bin/libvarnel_sim.so"
}
