#!/usr/bin/env bash
# lan_namespace.sh COMMAND [ARG...]
#
# Runs COMMAND on a private two-PC network that lives only as long as it does, so that the LAN
# tests can use broadcast, multicast, rpcbind and Avahi without touching the PC they run on:
#
#   the lab PC     (where COMMAND runs): loopback, lab0 = 10.29.0.1/24, rpcbind, a D-Bus system
#                  bus and avahi-daemon (host name lab-pc)
#   the client PC  (a second namespace): loopback, client0 = 10.29.0.2/24, a D-Bus system bus and
#                  avahi-daemon (host name client-pc); no rpcbind, as on a PC that only asks
#
# lab0 and client0 are the two ends of one veth pair. Each PC has a network namespace and a mount
# namespace of its own with a tmpfs on /run and a fresh /sys, so its daemons' sockets and pid
# files are its own and the host's /run is never written. Both PCs' processes share one pid
# namespace whose first process is this script: however it ends, even killed outright, the
# kernel ends every process in it, and with the last of them both networks are gone. /proc stays
# the host's, so pids there, and nsenter's, are the host's view.
#
# COMMAND gets LAN_SERVER_ADDRESS, LAN_CLIENT_ADDRESS, and LAN_LAB_PID and LAN_CLIENT_PID (pids
# as /proc shows them); a command runs on a PC with
#   nsenter --target "$LAN_CLIENT_PID" --net --mount -- ...
# (from outside, likewise with LAN_LAB_PID; what it starts then is outside the pid namespace and
# is its starter's to stop).
#
# Environment:
#   LAN_NAMESPACE_LIMIT_S  COMMAND is ended after this many seconds (default 600; status 124)
#   LAN_NAMESPACE_LOGS     folder for the daemons' logs (default /run/lan, gone with the PC)
#
# Exit status: COMMAND's; 77 with one line on stderr where namespaces cannot be made here (not
# root, no CAP_SYS_ADMIN or CAP_NET_ADMIN, a mount or the veth pair refused); 70 with one line
# when a daemon does not start.
set -euo pipefail

readonly SERVER_ADDRESS=10.29.0.1
readonly CLIENT_ADDRESS=10.29.0.2
readonly PREFIX_LENGTH=24
readonly START_TIMEOUT_S=20
readonly STOP_TIMEOUT_S=5
readonly CANNOT_MAKE_NAMESPACES=77
readonly SETUP_FAILED=70
readonly REQUIRED_PROGRAMS=(unshare nsenter timeout ip rpcbind rpcinfo dbus-daemon
  avahi-daemon)

say() { echo "lan_namespace: $*" >&2; }

setup_failed() {
  say "$*"
  exit "$SETUP_FAILED"
}

check_programs() {
  local program
  for program in "${REQUIRED_PROGRAMS[@]}"; do
    command -v "$program" >/dev/null ||
      setup_failed "$program is missing (scripts/bootstrap installs it)"
  done
}

# What the set-up needs the rights for, tried once in throwaway namespaces (a container may allow
# the unshare but refuse the mounts, or lack veth): a refusal is the one reason to skip.
readonly TRIAL='mount -t tmpfs lan-trial /run && mount -t sysfs lan-trial /sys &&
  ip link add lan-trial0 type veth peer name lan-trial1'

check_namespaces_allowed() {
  local refusal
  if ! refusal=$(unshare --net --mount --pid --fork --propagation private sh -c "$TRIAL" 2>&1)
  then
    refusal=${refusal##*$'\n'}
    say "cannot make a private network namespace here (${refusal:-unshare failed}):" \
      "run as root or with CAP_SYS_ADMIN and CAP_NET_ADMIN"
    exit "$CANNOT_MAKE_NAMESPACES"
  fi
}

# ---- inside the lab PC's namespaces ----

declare -A daemon_pids=() # by PC-NAME, which also names its log
client_pid=""
lab_pid=""
command_pid=""
log_dir=""

# stop_all: asks the command and each daemon to end, waits a bounded time, kills what is left.
stop_all() {
  local pid deadline=$((SECONDS + STOP_TIMEOUT_S)) pids=("${daemon_pids[@]}")
  [ -z "$command_pid" ] || pids=("$command_pid" "${pids[@]}")
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}

# on_pc PC COMMAND...: runs COMMAND on the lab PC (this namespace) or on the client PC. It
# replaces the (sub)shell it runs in, so that a background job's pid is the command's own:
# call it in ( ).
on_pc() {
  local pc=$1
  shift
  [ "$pc" = lab ] || set -- nsenter --target "$client_pid" --net --mount -- "$@"
  exec "$@"
}

log_tail() { tail -n 3 "$1" 2>/dev/null | paste -s -d ' '; }

# start_daemon PC NAME COMMAND...: starts a daemon that stays in the foreground, as a background
# job of this script, its output in the log PC-NAME.log.
start_daemon() {
  local pc=$1 name=$2
  shift 2
  (on_pc "$pc" "$@" </dev/null >"$log_dir/$pc-$name.log" 2>&1) &
  daemon_pids[$pc-$name]=$!
}

# wait_for_daemon PC NAME COMMAND...: polls COMMAND until it succeeds, which says that the daemon
# is ready; fails at once if the daemon ends, else after START_TIMEOUT_S, quoting its log.
wait_for_daemon() {
  local daemon="$1-$2" deadline=$((SECONDS + START_TIMEOUT_S))
  shift 2
  local pid=${daemon_pids[$daemon]} log="$log_dir/$daemon.log"
  until "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || setup_failed "$daemon ended at its start: $(log_tail "$log")"
    [ "$SECONDS" -lt "$deadline" ] ||
      setup_failed "$daemon was not ready within ${START_TIMEOUT_S} s: $(log_tail "$log")"
    sleep 0.05
  done
}

# write_file PC PATH: standard input to PATH on that PC.
# shellcheck disable=SC2016 # $1 is the inner shell's
write_file() { (on_pc "$1" sh -c 'cat >"$1"' write_file "$2"); }

make_private_run_and_sys() {
  local pc=$1
  (on_pc "$pc" mount -t tmpfs -o mode=0755 lan-run /run)
  (on_pc "$pc" mount -t sysfs lan-sys /sys)
  (on_pc "$pc" mkdir -p /run/dbus /run/lan)
}

client_pid_written() { [ -s /run/lan/client.pid ]; }

# The client PC's namespaces are held by a sleeping process. Once unshare has made them, it says
# its pid as /proc knows it, which is when they can be entered.
start_client_pc() {
  # shellcheck disable=SC2016 # the inner shell's
  start_daemon lab client-pc unshare --net --mount --propagation private \
    sh -c 'read -r pid _ </proc/self/stat && echo "$pid" >/run/lan/client.pid && exec sleep inf'
  wait_for_daemon lab client-pc client_pid_written
  client_pid=$(cat /run/lan/client.pid)
  make_private_run_and_sys client
}

connect_pcs() {
  ip link set lo up
  (on_pc client ip link set lo up)
  # ip's pid is the kernel's, seen from this pid namespace, not /proc's.
  ip link add lab0 type veth peer name client0 netns "${daemon_pids[lab-client-pc]}"
  ip address add "$SERVER_ADDRESS/$PREFIX_LENGTH" broadcast + dev lab0
  (on_pc client ip address add "$CLIENT_ADDRESS/$PREFIX_LENGTH" broadcast + dev client0)
  ip link set lab0 up
  (on_pc client ip link set client0 up)
}

# A bus for this PC's daemons and the tests' clients alone, so everyone on it may do anything.
write_bus_config() {
  write_file "$1" /run/lan/system-bus.conf <<'END'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
END
}

# write_avahi_config PC INTERFACE: mDNS on the veth end only, IPv4 only (each record then has
# one address a test can compare), nothing published but what a test publishes.
write_avahi_config() {
  write_file "$1" /run/lan/avahi.conf <<END
[server]
host-name=$1-pc
use-ipv4=yes
use-ipv6=no
allow-interfaces=$2
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
END
}

bus_socket_made() { (on_pc "$1" test -S /run/dbus/system_bus_socket); }

start_bus_and_avahi() {
  local pc=$1 interface=$2
  write_bus_config "$pc"
  write_avahi_config "$pc" "$interface"
  start_daemon "$pc" dbus dbus-daemon --config-file=/run/lan/system-bus.conf --nofork \
    --nopidfile --nosyslog
  wait_for_daemon "$pc" dbus bus_socket_made "$pc"
  start_daemon "$pc" avahi avahi-daemon --file=/run/lan/avahi.conf --no-drop-root --no-chroot \
    --no-rlimits --no-proc-title
}

# avahi-daemon says so once it holds its host name on the link, a second or two after its start.
wait_for_avahi() {
  wait_for_daemon "$1" avahi grep -q "Server startup complete" "$log_dir/$1-avahi.log"
}

start_daemons() {
  start_daemon lab rpcbind rpcbind -f
  wait_for_daemon lab rpcbind rpcinfo -p 127.0.0.1
  start_bus_and_avahi lab lab0
  start_bus_and_avahi client client0
  wait_for_avahi lab
  wait_for_avahi client
}

# The command runs as a background job so that a signal to this script is handled at once; its
# standard input is this script's, which a background job would otherwise lose to /dev/null.
run_command() {
  LAN_SERVER_ADDRESS=$SERVER_ADDRESS LAN_CLIENT_ADDRESS=$CLIENT_ADDRESS \
    LAN_LAB_PID=$lab_pid LAN_CLIENT_PID=$client_pid \
    timeout --kill-after=5 "${LAN_NAMESPACE_LIMIT_S:-600}" "$@" <&0 &
  command_pid=$!
  local status=0
  wait "$command_pid" || status=$?
  command_pid=""
  exit "$status"
}

run_in_lab() {
  trap stop_all EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP
  read -r lab_pid _ </proc/self/stat
  make_private_run_and_sys lab
  log_dir=${LAN_NAMESPACE_LOGS:-/run/lan}
  mkdir -p "$log_dir"
  start_client_pc
  connect_pcs
  start_daemons
  run_command "$@"
}

main() {
  [ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
  if [ "$1" = --in-lab ]; then
    shift
    run_in_lab "$@"
  fi
  check_programs
  check_namespaces_allowed
  exec unshare --net --mount --pid --kill-child --propagation private "$0" --in-lab "$@"
}

main "$@"
