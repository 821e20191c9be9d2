#!/usr/bin/env bash
# Makes the Debian packages from the build in BUILD, has lintian check them, unpacks them into a
# throwaway root and runs everything from there only, as users start it (by name on the PATH,
# from folders of their own): the tool, the service unit's command, the window under Xvfb and a
# C program built with pkg-config and with find_package against the installed files; checks the
# unit with systemd-analyze and the shipped documents by their content.
#   installed_packages_test.sh BUILD SOURCE VERSION LIBDIR
set -uo pipefail
build=$1 source=$2 version=$3 libdir=$4
work=$(mktemp -d)
xvfb_pid="" quorvel_pid="" serve_pid=""
trap '[ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null; [ -n "$quorvel_pid" ] && kill "$quorvel_pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0 passes=0
pass() { passes=$((passes + 1)); echo "ok: $1"; }
fail() { failures=$((failures + 1)); echo "FAILED: $1" >&2; }
# expect DESCRIPTION EXPECTED ACTUAL
expect() { if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi; }

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; echo "FAILED: cpack made no packages" >&2; exit 1; }
packages=("$work"/packages/*.deb)
expect "four packages" "python3-varnel-bench_${version}_all.deb quorvel_${version}_amd64.deb varnel-dev_${version}_amd64.deb varnel_${version}_amd64.deb" \
  "$(cd "$work/packages" && echo *.deb)"
expect "quorvel depends on varnel of its version" "yes" \
  "$(dpkg-deb -f "$work/packages/quorvel_${version}_amd64.deb" Depends | grep -q "varnel (= $version)" && echo yes)"
expect "library dependencies worked out by dpkg-shlibdeps" "yes" \
  "$(dpkg-deb -f "$work/packages/varnel_${version}_amd64.deb" Depends | grep -q 'libftdi1-2' && echo yes)"

lintian --no-tag-display-limit "${packages[@]}" >"$work/lintian.log" 2>&1
grep -E '^[WI]: ' "$work/lintian.log"
expect "lintian finds no error" "" "$(grep -E '^E: ' "$work/lintian.log")"

root="$work/root"
for package in "${packages[@]}"; do dpkg-deb -x "$package" "$root"; done
bin="$root/usr/bin" lib="$root/usr/$libdir"
sim="$lib/varnel/libvarnel_sim.so"
for file in "$bin/varnel" "$bin/Quorvel" "$lib/libvarnel.so.1" "$lib/varnel/libvarnel_ftdi.so" \
  "$root/usr/include/varnel.h" "$lib/pkgconfig/varnel.pc" "$lib/cmake/Varnel/VarnelConfig.cmake" \
  "$root/usr/lib/udev/rules.d/99-varnel-ftdi.rules" "$root/usr/share/applications/quorvel.desktop" \
  "$root/usr/share/icons/hicolor/64x64/apps/quorvel.png" "$root/usr/share/man/man1/varnel.1.gz" \
  "$root/usr/share/man/man1/Quorvel.1.gz" "$root/usr/share/doc/varnel/hardware.md" \
  "$root/usr/lib/systemd/system/varnel-serve.service" "$root/etc/varnel/serve.conf"; do
  [ -e "$file" ] && pass "installed ${file#"$root"}" || fail "missing ${file#"$root"}"
done
expect "no unit per instrument, no udev rule that starts one" "" \
  "$(find "$root" -name 'varnel-serve@*' -o -name '*varnel-serve*.rules')"
# The pymeasure driver: importable from where the package puts it (Debian's pymeasure and PyVISA
# beside it), its example shipped where Debian keeps examples and naming the installed module.
python_dir="$root/usr/lib/python3/dist-packages"
example="$root/usr/share/doc/python3-varnel-bench/examples/triggered_list_measurement.py"
expect "the driver's package depends on pymeasure and PyVISA" "yes" \
  "$(dpkg-deb -f "$work/packages/python3-varnel-bench_${version}_all.deb" Depends | grep -q 'python3-pymeasure, python3-pyvisa, python3-pyvisa-py' && echo yes)"
expect "the installed driver imports" "$python_dir/varnel_bench/__init__.py" \
  "$(cd /tmp && PYTHONPATH="$python_dir" /usr/bin/python3 -B -c 'import varnel_bench; print(varnel_bench.__file__)' 2>&1)"
expect "the installed example compiles" "0" \
  "$(/usr/bin/python3 -B -c 'import ast, sys; ast.parse(open(sys.argv[1]).read())' "$example" 2>&1; echo $?)"
expect "the example uses the installed module" "yes" \
  "$(grep -q '^from varnel_bench import' "$example" && echo yes)"
expect "the package ships no byte code" "" "$(find "$python_dir" -name '*.pyc')"
expect "SONAME" "libvarnel.so.1" "$(objdump -p "$lib/libvarnel.so.1" | awk '/SONAME/ {print $2}')"

# Nothing of the build tree may be reached from here on.
unset VARNEL_D2XX
export LD_LIBRARY_PATH="" VARNEL_SIM_LOG="$work/frames.log"
expect "varnel --version" "varnel $version" "$(timeout 20 "$bin/varnel" --version 2>&1)"
expect "the manual page has a section for every command the tool lists" \
  "$(timeout 20 "$bin/varnel" --help | grep -cE '^  [a-z]')" \
  "$(zcat "$root/usr/share/man/man1/varnel.1.gz" | grep -c '^\.SS')"
# As users start it: by name through the PATH, from a folder of their own, or through a link.
# With no instrument here the default driver says it lists none (or that the USB stack let it list
# nothing); either way it names itself, so the line shows which driver was bound.
mkdir -p "$work/home/measurements" "$work/links"
ln -s "$bin/varnel" "$work/links/varnel"
driver="$lib/varnel/libvarnel_ftdi.so"
for path in "$bin" "$work/links"; do
  out=$(cd "$work/home/measurements" && PATH="$path:/usr/bin:/bin" timeout 20 varnel devices 2>&1)
  expect "varnel on the PATH (${path#"$work/"}) from another folder binds the installed driver" "yes" \
    "$(grep -qF "USB driver $driver " <<<"$out" && ! grep -qi 'cannot load' <<<"$out" && echo yes)"
  expect "varnel devices (${path#"$work/"}) points into no source tree" "" "$(grep -F 'drivers/ftdi/' <<<"$out")"
done
expect "varnel devices with the virtual instrument" "0" "$(VARNEL_D2XX=$sim timeout 20 "$bin/varnel" devices >/dev/null 2>&1; echo $?)"
VARNEL_D2XX=$sim timeout 30 "$bin/varnel" tone 100 -10 >"$work/tone.out" 2>&1
expect "varnel tone: status" "0" "$?"
expect "varnel tone: frames after the calibration read" "FREQ 10000000 100000000 Hz|ATTN" \
  "$(tail -n 2 "$work/frames.log" | cut -f3 | cut -c1-26 | paste -sd'|' | sed 's/ATTN.*/ATTN/')"

# A device the user may not open: the hint names the rule the package installed, which udev
# reads only where the package is installed for real, never the rule of the source tree. Root
# may open anything, so the tool runs as nobody then.
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
chmod 755 "$work"
out=$(cd /tmp && VARNEL_D2XX=$sim VARNEL_SIM_FAULT=no-access VARNEL_SIM_LOG="" \
  timeout 20 "${as_user[@]}" "$bin/varnel" devices 2>&1)
expect "a device you may not open is named as such" "yes" "$(grep -q 'you may not open it' <<<"$out" && echo yes)"
rule=/usr/lib/udev/rules.d/99-varnel-ftdi.rules
for folder in /etc/udev/rules.d /run/udev/rules.d /usr/lib/udev/rules.d /lib/udev/rules.d; do
  [ -e "$folder/99-varnel-ftdi.rules" ] && { rule=""; break; }
done
if [ -n "$rule" ]; then
  expect "the access hint copies the installed rule to where udev reads it" "yes" \
    "$(grep -qF "sudo cp $root$rule /etc/udev/rules.d/" <<<"$out" && echo yes)"
fi
expect "the access hint points into no source tree" "" "$(grep -F 'drivers/ftdi/' <<<"$out")"

# The service unit: shipped disabled, accepted whole by systemd (a warning is a failure too), its
# group the one the udev rule gives the device, and the udev rules giving the instrument's chips
# to that group and starting nothing (the service finds each instrument itself).
unit="$root/usr/lib/systemd/system/varnel-serve.service"
dpkg-deb -e "$work/packages/varnel_${version}_amd64.deb" "$work/control"
expect "the package enables nothing" "" "$(find "$root" -path '*/systemd/system/*.wants*')"
cp -al "$root" "$work/verify"
cp -n /lib/systemd/system/*.target "$work/verify/usr/lib/systemd/system/"
expect "systemd-analyze verify finds nothing in the unit" "0:" \
  "$(systemd-analyze verify --man=no --root="$work/verify" varnel-serve.service 2>&1; echo "$?:")"
systemctl --root="$work/verify" enable varnel-serve.service >"$work/enable.log" 2>&1
enabled=$?
[ "$enabled" -eq 0 ] || cat "$work/enable.log"
expect "the unit can be enabled" "0" "$enabled"
expect "enabling it starts it with multi-user.target" "yes" \
  "$([ -L "$work/verify/etc/systemd/system/multi-user.target.wants/varnel-serve.service" ] && echo yes)"
expect "the unit's group is the udev rule's" \
  "$(grep -o 'GROUP="[a-z]*"' "$root/usr/lib/udev/rules.d/99-varnel-ftdi.rules" | sort -u | cut -d'"' -f2)" \
  "$(sed -n 's/^SupplementaryGroups=//p' "$unit")"
expect "the unit saves states in /var/lib/varnel" "varnel %S" \
  "$(sed -n 's/^StateDirectory=//p' "$unit") $(sed -n 's/^Environment=XDG_STATE_HOME=//p' "$unit")"
expect "the unit has /run/varnel for the list of the instruments it serves" "varnel" \
  "$(sed -n 's/^RuntimeDirectory=//p' "$unit")"
expect "the unit is bound to no device" "" "$(grep -E '^(BindsTo|Requires|After)=.*\.device' "$unit")"
python3 "$source/tests/packaging/udev_rules_check.py" "$root/usr/lib/udev/rules.d" >"$work/rules.log" 2>&1
expect "the udev rules give the instrument's chips to plugdev and start no service" "0" "$?"
cat "$work/rules.log"
expect "serve.conf is a conffile" "/etc/varnel/serve.conf" "$(cat "$work/control/conffiles" 2>/dev/null)"

# The maintainer scripts, run as dpkg runs them on a root of their own (DPKG_ROOT, under which
# they look for every file) where systemd and udev seem to run, their tools replaced by
# stand-ins that write down each call. An upgrade from a version that served each instrument by
# a unit of its own stops those, and where serve.conf has a line (which is what made them serve)
# enables and starts varnel-serve; anything else enables nothing.
fakes="$work/fakes"
mkdir -p "$fakes"
for tool in systemctl deb-systemd-helper deb-systemd-invoke udevadm; do
  printf '#!/bin/sh\necho "%s $*" >>"$CALLS"\n' "$tool" >"$fakes/$tool"
  chmod 755 "$fakes/$tool"
done
# maintainer_calls SERVE_CONF SCRIPT ARGUMENT...: the script's calls of the service tools on a
# root whose serve.conf holds SERVE_CONF ('-': the file as installed; '(none)': no file), and
# whose /etc/default/varnel-serve holds $service_defaults where set, one line each, and its
# status when not 0; what it wrote is in $work/script.log.
service_defaults=""
maintainer_calls() {
  local target="$work/target" conf=$1 script=$2
  shift 2
  rm -rf "$target" && mkdir -p "$target/etc/varnel" "$target/run/systemd/system" "$target/run/udev"
  case $conf in
    -) cp "$root/etc/varnel/serve.conf" "$target/etc/varnel/" ;;
    '(none)') ;;
    *) printf '%s\n' "$conf" >"$target/etc/varnel/serve.conf" ;;
  esac
  if [ -n "$service_defaults" ]; then
    mkdir -p "$target/etc/default" && printf '%s\n' "$service_defaults" >"$target/etc/default/varnel-serve"
  fi
  : >"$work/calls"
  DPKG_ROOT="$target" CALLS="$work/calls" PATH="$fakes:/usr/bin:/bin" \
    sh "$work/control/$script" "$@" </dev/null >"$work/script.log" 2>&1 || echo "status $?" >>"$work/calls"
  cat "$work/calls"
}
# What the calls do to units: "ACTION UNIT" for each enable, start, stop and purge.
unit_actions() { awk '$2 ~ /^(enable|start|stop|purge)$/ {print $2, $3}' | paste -sd' '; }
old=1.0.0  # the last version with a unit per instrument
lined='# bench 3\n  VSIM0001  5025\nVSIM0002 5026 --idle-timeout 0'  # rows hold \n for a line break
while IFS='|' read -r what conf script arguments actions; do
  # shellcheck disable=SC2086 # the arguments are words
  expect "maintainer scripts: $what" "$actions" \
    "$(maintainer_calls "${conf//\\n/$'\n'}" "$script" $arguments | unit_actions)"
done <<EOF_CASES
upgrade from $old: the units per instrument stop before it|-|preinst|upgrade $old|stop varnel-serve@*.service
upgrade from $old, serve.conf with lines: varnel-serve enabled, started|$lined|postinst|configure $old|enable varnel-serve.service start varnel-serve.service
upgrade from $old, serve.conf with a '*' line only|*  5030|postinst|configure $old|enable varnel-serve.service start varnel-serve.service
upgrade from $old, serve.conf as installed: nothing enabled|-|postinst|configure $old|
upgrade from $old, serve.conf of comments and blanks: nothing enabled|  # A6008ISP 5025\n\n# *  5030|postinst|configure $old|
upgrade from $old, no serve.conf: nothing enabled|(none)|postinst|configure $old|
fresh install, serve.conf with lines: nothing enabled|$lined|postinst|configure|
upgrade from $version: nothing stopped|-|preinst|upgrade $version|
upgrade from $version, serve.conf with lines: nothing enabled|$lined|postinst|configure $version|
removal stops the service|-|prerm|remove|stop varnel-serve.service
purge forgets that it was enabled|-|postrm|purge|purge varnel-serve.service
EOF_CASES
# The options that chose the one instrument the service served, which still serve it alone: an
# upgrade that finds them says how to serve every instrument.
while IFS='|' read -r what defaults from warned; do
  service_defaults=$defaults
  maintainer_calls - postinst configure "$from" >/dev/null
  expect "maintainer scripts: upgrade from $from, $what" "$warned" \
    "$(grep -q -- '--device or --image, so varnel-serve serves that one' "$work/script.log" && echo warned)"
done <<EOF_CASES
the service's options give --image: warned|VARNEL_SERVE_OPTIONS="--listen 127.0.0.1:5025 --image /etc/varnel/cal.bin"|$old|warned
the service's options give --device: warned|VARNEL_SERVE_OPTIONS="--device A6008ISP --listen 127.0.0.1:5026"|$old|warned
--image in a comment: nothing said|#VARNEL_SERVE_OPTIONS="--image /etc/varnel/cal.bin"|$old|
other options: nothing said|VARNEL_SERVE_OPTIONS="--listen 0.0.0.0:5025 --allow 192.168.10.0/24"|$old|
the service's options give --image: nothing said|VARNEL_SERVE_OPTIONS="--image /etc/varnel/cal.bin"|$version|
EOF_CASES
service_defaults=""
expect "maintainer scripts: every configure reloads systemd and udev" \
  "daemon-reload|try-restart varnel-serve.service|control --reload-rules" \
  "$(maintainer_calls - postinst configure "$version" | grep -oE 'daemon-reload|try-restart .*|control .*' | paste -sd'|')"

# The unit's command as systemd starts it, on two virtual instruments and the serve.conf as
# installed (no line: every instrument), the port only made 0 so that the test takes free ones.
# A client of the one that is unplugged and comes back keeps its connection: -241 while it is
# away, answers as before once it is back; the other instrument is served throughout.
options=$(sed -n 's/^Environment="VARNEL_SERVE_OPTIONS=\(.*\)"$/\1/p' "$unit")
expect "the unit serves on loopback" "--listen 127.0.0.1:5025" "$options"
read -ra words <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
command=()
for word in "${words[@]}"; do
  case $word in
    '$VARNEL_SERVE_OPTIONS') command+=(${options/:5025/:0}) ;;
    /*) command+=("$root$word") ;;  # the installed files, under the throwaway root
    *) command+=("$word") ;;
  esac
done
expect "the unit starts the installed program" "$root/usr/bin/varnel" "${command[0]}"
expect "the unit reads the installed serve.conf" "yes" \
  "$(grep -qF -- "--config $root/etc/varnel/serve.conf " <<<"${command[*]} " && echo yes)"
tones_before=3  # the tones VSIM0002 takes after its calibration read before it is unplugged
mkdir -p "$work/state" "$work/run"
(cd /tmp && exec env VARNEL_D2XX="$sim" VARNEL_SIM_LOG="" VARNEL_SIM_SERIAL=VSIM0001,VSIM0002 \
  VARNEL_SIM_FAULT_VSIM0002="unplug-after=$((1024 + 2 * tones_before)),replug-after-ms=2000" \
  XDG_STATE_HOME="$work/state" RUNTIME_DIRECTORY="$work/run" "${command[@]}") >"$work/serve.log" 2>&1 &
serve_pid=$!
# port_of SERIAL: the port the log says the instrument is served on, once it says so (30 s).
port_of() {
  local port=""
  for _ in $(seq 300); do
    port=$(sed -n "s/.*listening on 127\.0\.0\.1:\([0-9]*\) for the instrument $1.*/\1/p" "$work/serve.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  echo "$port"
}
# ask FD MESSAGE: sends MESSAGE on connection FD and prints the answer (20 s at most).
ask() {
  local answer=""
  printf '%s\n' "$2" >&"$1" && IFS= read -r -t 20 answer <&"$1"
  printf '%s' "${answer%$'\r'}"
}
port1=$(port_of VSIM0001) port2=$(port_of VSIM0002)
expect "the unit's command serves both instruments, each on a port of its own" "yes" \
  "$([ -n "$port1" ] && [ -n "$port2" ] && [ "$port1" != "$port2" ] && echo yes)"
if [ -n "$port1" ] && [ -n "$port2" ]; then
  exec {first}<>"/dev/tcp/127.0.0.1/$port1" {second}<>"/dev/tcp/127.0.0.1/$port2"
  expect "each port is its instrument's" "VSIM0001 VSIM0002" \
    "$(ask "$first" '*IDN?' | cut -d, -f3) $(ask "$second" '*IDN?' | cut -d, -f3)"
  for mhz in $(seq 100 10 $((90 + 10 * tones_before))); do
    expect "tone of $mhz MHz before the unplug" "1" "$(ask "$second" "FREQ $mhz MHZ;*OPC?")"
  done
  expect "the tone that finds the instrument gone answers" "1" "$(ask "$second" 'FREQ 200 MHZ;*OPC?')"
  expect "the tone that found it gone is -241" "-241" "$(ask "$second" 'SYST:ERR?' | cut -d, -f1)"
  printf 'FREQ 300 MHZ\n' >&"$second"
  expect "a tone while it is away is -241, on the same connection" "-241" \
    "$(ask "$second" 'SYST:ERR?' | cut -d, -f1)"
  expect "the other instrument is served meanwhile" "1 0" \
    "$(ask "$first" 'FREQ 150 MHZ;*OPC?') $(ask "$first" 'SYST:ERR:COUN?')"
  for _ in $(seq 200); do grep -q 'VSIM0002 is back' "$work/serve.log" && break; sleep 0.1; done
  expect "the server says the instrument is back" "yes" "$(grep -q 'VSIM0002 is back' "$work/serve.log" && echo yes)"
  expect "once it is back, the same connection sets tones again" '1 0,"No error"' \
    "$(ask "$second" 'FREQ 400 MHZ;*OPC?') $(ask "$second" 'SYST:ERR?')"
  exec {first}>&- {second}>&-
fi
kill -TERM "$serve_pid"
wait "$serve_pid"
expect "the unit's command ends with status 0 on SIGTERM" "0" "$?"
serve_pid=""
[ "$failures" -eq 0 ] || cat "$work/serve.log"

# The hardware notes are the README's section, whole, and every file they name is installed.
notes="$root/usr/share/doc/varnel/hardware.md"
expect "hardware.md is the README's section Real hardware" \
  "$(awk '/^### Real hardware$/ {on = 1; print; next} on && /^#/ {exit} on' "$source/README.md")" \
  "$(cat "$notes")"
expect "hardware.md tells how to join the rule's group" "yes" \
  "$(grep -q 'usermod -aG plugdev' "$notes" && echo yes)"
for named in $(grep -oE '/usr/[^ `]+' "$notes" | sort -u); do
  [ -e "$root$named" ] && pass "hardware.md names $named, which is installed" \
    || fail "hardware.md names $named, which the package does not install"
done
[ -n "$(grep -oE '/usr/[^ `]+' "$notes")" ] || fail "hardware.md names no installed file"

# A user's C program, built with pkg-config against the root's files only.
: >"$work/frames.log"
flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" pkg-config --cflags --libs varnel)
cc -o "$work/tone" "$source/tests/packaging/tone.c" $flags && pass "C program built with: $flags" \
  || fail "C program does not build with: $flags"
expect "C program sets a tone" "tone result 0" \
  "$(LD_LIBRARY_PATH="$lib" VARNEL_D2XX=$sim timeout 30 "$work/tone" 2>&1)"
expect "its frames reached the instrument" "1026" "$(wc -l <"$work/frames.log")"

# The same with find_package(Varnel).
cmake -S "$source/tests/packaging/find_package" -B "$work/user" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  >"$work/user.log" 2>&1 && cmake --build "$work/user" >>"$work/user.log" 2>&1 \
  && pass "find_package(Varnel) project builds" || { cat "$work/user.log"; fail "find_package(Varnel) project"; }
expect "find_package program sets a tone" "tone result 0" \
  "$(LD_LIBRARY_PATH="$lib" VARNEL_D2XX=$sim timeout 30 "$work/user/tone" 2>&1)"

# The installed window on Xvfb sets the stored (default) tone right after the calibration read.
. "$source/scripts/xvfb.sh"
start_xvfb "$work" || exit 1
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
expect "Quorvel --version" "Quorvel $version" "$(timeout 20 "$bin/Quorvel" --version 2>&1)"
: >"$work/frames.log"
VARNEL_D2XX=$sim "$bin/Quorvel" >"$work/quorvel.log" 2>&1 &
quorvel_pid=$!
if "$build/bin/x11_window" wait Quorvel 60000 >/dev/null; then
  pass "installed Quorvel shows its window"
  for _ in $(seq 300); do [ "$(wc -l <"$work/frames.log")" -ge 1026 ] && break; sleep 0.1; done
  expect "installed Quorvel set the stored tone" "1026 FREQ ATTN" \
    "$(wc -l <"$work/frames.log") $(tail -n 2 "$work/frames.log" | cut -f3 | cut -d' ' -f1 | paste -sd' ')"
  "$build/bin/x11_window" close Quorvel >/dev/null
else
  fail "installed Quorvel showed no window: $(cat "$work/quorvel.log")"
  kill "$quorvel_pid"
fi
wait "$quorvel_pid"
expect "installed Quorvel ends with status 0" "0" "$?"
quorvel_pid=""

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
