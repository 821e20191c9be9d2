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
