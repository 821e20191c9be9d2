"""The private network the LAN tests run on (lan_namespace.sh, lan_fixture.py): each PC has
daemons of its own, traffic between the two PCs crosses their link as on a real LAN (unicast,
broadcast, mDNS multicast), nothing of it reaches the PC the tests run on, and it is gone, daemons
and all, when it ends however it ends."""
import os
import pathlib
import signal
import subprocess
import sys

import pytest

# `lan` is the fixture the tests below take by name.
from lan_fixture import (CANNOT_MAKE_NAMESPACES, CLIENT_ADDRESS, SCRIPT, SERVER_ADDRESS,  # noqa
                         lan, open_lan, wait_for)

RPC_PROBE = pathlib.Path(__file__).with_name("rpc_probe.py")
PYTHON = sys.executable
BROADCAST_ADDRESS = "10.29.0.255"
# From the range of RPC program numbers left to users.
TEST_PROGRAM = 0x3A5C0001
TEST_SERVICE_TYPE = "_varnel-check._tcp"
TEST_SERVICE_NAME = "Namespace check"
TEST_SERVICE_PORT = 5999
SETUP_TIMEOUT_S = 120

# Accepts one connection on (address, any port), says its port, then answers with the peer's
# address.
LISTEN_ONCE = """
import socket, sys
with socket.create_server((sys.argv[1], 0)) as server:
    server.settimeout(20)
    print(server.getsockname()[1], flush=True)
    connection, (peer, _) = server.accept()
    with connection:
        connection.sendall(peer.encode())
"""
# Connects to (address, port) and prints what the server says, or "refused".
CONNECT = """
import socket, sys
try:
    with socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=10) as client:
        print(client.recv(100).decode())
except ConnectionRefusedError:
    print("refused")
"""


def ipv4_addresses(output):
    """{interface: [address/prefix, ...]} from `ip -o -4 address`."""
    found = {}
    for line in output.splitlines():
        words = line.split()
        found.setdefault(words[1], []).append(words[3])
    return found


def host_run(args):
    """Runs `args` on the PC the tests run on; a missing daemon there is an answer too."""
    return subprocess.run(args, capture_output=True, text=True, timeout=30,
                          stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("pc, interface, address", [
    ("lab", "lab0", f"{SERVER_ADDRESS}/24"),
    ("client", "client0", f"{CLIENT_ADDRESS}/24"),
])
def test_each_pc_has_loopback_and_its_end_of_the_link(lan, pc, interface, address):
    shown = lan.run(pc, ["ip", "-o", "-4", "address"])
    assert shown.returncode == 0, shown.stderr
    assert ipv4_addresses(shown.stdout) == {"lo": ["127.0.0.1/8"], interface: [address]}


def test_the_host_has_no_address_on_the_private_link(lan):
    shown = host_run(["ip", "-o", "-4", "address"])
    assert shown.returncode == 0, shown.stderr
    assert "10.29.0." not in shown.stdout
    assert "lab0" not in host_run(["ip", "-o", "link"]).stdout


@pytest.mark.parametrize("listen_on, expected", [
    (SERVER_ADDRESS, CLIENT_ADDRESS),  # the server sees the client PC's address
    ("127.0.0.1", "refused"),  # the lab PC's loopback is its own
])
def test_a_client_pc_reaches_what_the_lab_pc_serves_on_its_link_address(lan, listen_on,
                                                                        expected):
    listener = lan.popen("lab", [PYTHON, "-c", LISTEN_ONCE, listen_on], stdout=subprocess.PIPE,
                         text=True)
    try:
        port = listener.stdout.readline().strip()
        assert port, "the listener on the lab PC did not start"
        answer = lan.run("client", [PYTHON, "-c", CONNECT, SERVER_ADDRESS, port])
        assert answer.stdout.strip() == expected, answer.stderr
    finally:
        listener.kill()
        listener.wait()
        listener.stdout.close()


def test_rpcbind_runs_on_the_lab_pc_and_keeps_its_registrations_there(lan):
    listed = lan.run("lab", ["rpcinfo", "-p"])
    assert listed.returncode == 0, listed.stderr
    assert "portmapper" in listed.stdout
    registered = lan.run("lab", [PYTHON, RPC_PROBE, "set", TEST_PROGRAM, 1, TEST_SERVICE_PORT])
    assert registered.stdout.strip() == "set", registered.stderr
    program = str(TEST_PROGRAM)
    assert program in lan.run("lab", ["rpcinfo", "-p"]).stdout
    assert program in lan.run("client", ["rpcinfo", "-p", SERVER_ADDRESS]).stdout
    # Whether or not the host runs an rpcbind, it never hears of the registration.
    assert program not in host_run(["rpcinfo", "-p"]).stdout


def test_a_portmapper_broadcast_from_the_client_pc_finds_the_lab_pc(lan):
    answered = lan.run("client", [PYTHON, RPC_PROBE, "ping", BROADCAST_ADDRESS])
    assert answered.stdout.split() == [SERVER_ADDRESS], answered.stderr


def browsed(lan, pc, args):
    """The resolved entries ("=" lines, split at ";") for our test service that avahi-browse
    shows on `pc` (or on the host, for pc None)."""
    argv = ["avahi-browse", "--terminate", "--resolve", "--parsable", *args]
    shown = host_run(argv) if pc is None else lan.run(pc, argv)
    return [line.split(";") for line in shown.stdout.splitlines()
            if line.startswith("=;") and TEST_SERVICE_TYPE in line]


def test_a_service_published_on_the_lab_pc_is_seen_over_mdns_and_only_on_the_link(lan):
    publisher = lan.popen("lab", ["avahi-publish", "--service", TEST_SERVICE_NAME,
                                  TEST_SERVICE_TYPE, TEST_SERVICE_PORT, "txtvers=1"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        expected = [TEST_SERVICE_NAME.replace(" ", "\\032"), TEST_SERVICE_TYPE, "local",
                    "lab-pc.local", SERVER_ADDRESS, str(TEST_SERVICE_PORT), '"txtvers=1"']
        on_lab = wait_for("the lab PC's own avahi-daemon did not list the service",
                          lambda: browsed(lan, "lab", ["--all"]))
        assert [entry[3:] for entry in on_lab] == [expected]
        # The client PC's daemon learns of it only from the lab PC's mDNS answers on the link.
        on_client = wait_for("the client PC's avahi-daemon did not hear of the service",
                             lambda: browsed(lan, "client", [TEST_SERVICE_TYPE]))
        assert [entry[1:2] + entry[3:] for entry in on_client] == [["client0", *expected]]
        assert browsed(lan, None, ["--all"]) == []
    finally:
        publisher.terminate()
        publisher.wait()


def network_namespaces_in_use():
    """The network namespaces that some process on this PC is in."""
    found = set()
    for entry in pathlib.Path("/proc").iterdir():
        try:
            found.add(os.readlink(entry / "ns" / "net"))
        except OSError:
            pass
    return found


def end_by_closing(network):
    assert network.close() == 0


def end_by_killing(network):
    # The script (unshare, and below it the lab PC's first process) is killed outright: no trap
    # runs, and the holding command's input stays open, so only the pid namespace's end can take
    # the daemons with it.
    network.process.send_signal(signal.SIGKILL)
    assert network.process.wait() == -signal.SIGKILL


@pytest.mark.parametrize("end", [end_by_closing, end_by_killing], ids=["command ends",
                                                                         "script killed"])
def test_nothing_of_the_network_is_left_once_it_ends(tmp_path, end):
    network = open_lan(tmp_path)
    namespaces = {os.readlink(f"/proc/{pid}/ns/net") for pid in network.pids.values()}
    assert len(namespaces) == 2 and namespaces <= network_namespaces_in_use()
    try:
        end(network)
        wait_for("the private network's processes did not all end",
                 lambda: not namespaces & network_namespaces_in_use(), timeout=10)
    finally:
        network.close()


def run_script(args, env=None, wrapper=None):
    """Runs the script to its end; skips the test where namespaces cannot be made, unless the
    test runs it under a `wrapper` to find out what it does then."""
    finished = subprocess.run([*(wrapper or ()), SCRIPT, *args], capture_output=True, text=True,
                              timeout=SETUP_TIMEOUT_S, env=dict(os.environ, **(env or {})))
    if finished.returncode == CANNOT_MAKE_NAMESPACES and wrapper is None:
        pytest.skip(finished.stderr.strip())
    return finished


def test_the_command_is_ended_at_the_time_limit():
    finished = run_script(["sleep", "600"], env={"LAN_NAMESPACE_LIMIT_S": "1"})
    assert finished.returncode == 124, finished.stderr


def test_the_command_gets_the_addresses_and_its_status_is_the_scripts():
    finished = run_script(["sh", "-c", 'echo "$LAN_SERVER_ADDRESS $LAN_CLIENT_ADDRESS"; exit 3'])
    assert (finished.returncode, finished.stdout.split()) == (3, [SERVER_ADDRESS,
                                                                  CLIENT_ADDRESS])


def test_a_daemon_that_ends_at_its_start_fails_the_setup_with_its_reason(tmp_path):
    stand_in = tmp_path / "avahi-daemon"
    stand_in.write_text('#!/bin/sh\necho "no multicast on this link" >&2\nexit 1\n')
    stand_in.chmod(0o755)
    finished = run_script(["true"], env={"PATH": f"{tmp_path}:{os.environ['PATH']}"})
    assert finished.returncode == 70
    assert finished.stderr.splitlines() == [
        "lan_namespace: lab-avahi ended at its start: no multicast on this link"]


def without(capability):
    """As root, the words that run the script without `capability` (a container that refuses
    the namespaces or their network); otherwise it has too few rights already."""
    if os.geteuid() != 0:
        return ()
    return ("setpriv", f"--bounding-set=-{capability}", f"--inh-caps=-{capability}")


@pytest.mark.parametrize("capability", ["sys_admin", "net_admin"])
def test_without_the_right_to_make_namespaces_the_script_says_so_in_one_line(capability):
    finished = run_script(["true"], wrapper=without(capability))
    assert finished.returncode == CANNOT_MAKE_NAMESPACES
    [line] = finished.stderr.splitlines()
    assert line.startswith("lan_namespace: cannot make a private network namespace here")


def test_without_the_right_to_make_namespaces_the_fixture_skips(tmp_path):
    with pytest.raises(pytest.skip.Exception,
                       match="cannot make a private network namespace here"):
        open_lan(tmp_path, wrapper=without("sys_admin"))
