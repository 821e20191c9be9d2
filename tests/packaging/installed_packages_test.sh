#!/usr/bin/env bash
# Makes the Debian packages from the build in BUILD, has lintian check them, unpacks them into a
# throwaway root and runs everything from there only: the tool, the window under Xvfb and a C
# program built with pkg-config and with find_package against the installed files.
#   installed_packages_test.sh BUILD SOURCE VERSION LIBDIR
set -uo pipefail
build=$1 source=$2 version=$3 libdir=$4
work=$(mktemp -d)
xvfb_pid="" quorvel_pid=""
trap '[ -n "$quorvel_pid" ] && kill "$quorvel_pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0 passes=0
pass() { passes=$((passes + 1)); echo "ok: $1"; }
fail() { failures=$((failures + 1)); echo "FAILED: $1" >&2; }
# expect DESCRIPTION EXPECTED ACTUAL
expect() { if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi; }

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; echo "FAILED: cpack made no packages" >&2; exit 1; }
packages=("$work"/packages/*.deb)
expect "three packages" "quorvel_${version}_amd64.deb varnel-dev_${version}_amd64.deb varnel_${version}_amd64.deb" \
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
  "$root/usr/share/man/man1/Quorvel.1.gz" "$root/usr/share/doc/varnel/hardware.md"; do
  [ -e "$file" ] && pass "installed ${file#"$root"}" || fail "missing ${file#"$root"}"
done
expect "SONAME" "libvarnel.so.1" "$(objdump -p "$lib/libvarnel.so.1" | awk '/SONAME/ {print $2}')"

# Nothing of the build tree may be reached from here on.
unset VARNEL_D2XX
export LD_LIBRARY_PATH="" VARNEL_SIM_LOG="$work/frames.log"
expect "varnel --version" "varnel $version" "$(timeout 20 "$bin/varnel" --version 2>&1)"
expect "the manual page has a section for every command the tool lists" \
  "$(timeout 20 "$bin/varnel" --help | grep -cE '^  [a-z]')" \
  "$(zcat "$root/usr/share/man/man1/varnel.1.gz" | grep -c '^\.SS')"
out=$(timeout 20 "$bin/varnel" devices 2>&1)
expect "the installed tool binds the installed backend (no device here, no load error)" "" \
  "$(grep -i 'cannot load' <<<"$out")"
expect "varnel devices with the virtual instrument" "0" "$(VARNEL_D2XX=$sim timeout 20 "$bin/varnel" devices >/dev/null 2>&1; echo $?)"
VARNEL_D2XX=$sim timeout 30 "$bin/varnel" tone 100 -10 >"$work/tone.out" 2>&1
expect "varnel tone: status" "0" "$?"
expect "varnel tone: frames after the calibration read" "FREQ 10000000 100000000 Hz|ATTN" \
  "$(tail -n 2 "$work/frames.log" | cut -f3 | cut -c1-26 | paste -sd'|' | sed 's/ATTN.*/ATTN/')"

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
