"""A private two-PC network for the LAN tests, made by lan_namespace.sh: the lab PC, where the
server runs, at SERVER_ADDRESS, with rpcbind, a D-Bus system bus and avahi-daemon of its own, and
a client PC at CLIENT_ADDRESS with a bus and avahi-daemon, linked by a veth pair. Nothing of it
reaches the PC the tests run on, and it is gone when the fixture ends.

    from lan_fixture import lan  # the fixture: one network per test module

    def test_something(lan):
        lan.run("client", ["rpcinfo", "-p", SERVER_ADDRESS])
        server = lan.popen("lab", [tool, "serve", ...])

Where namespaces cannot be made here (not root), the tests that use it are skipped with the
script's one line. A command given to run() or popen() starts in / (entering the PC's mount
namespace resets the working folder), so give it absolute paths.
"""
import os
import pathlib
import select
import subprocess
import time

import pytest

SCRIPT = pathlib.Path(__file__).with_name("lan_namespace.sh")
SERVER_ADDRESS = "10.29.0.1"
CLIENT_ADDRESS = "10.29.0.2"
PCS = ("lab", "client")
CANNOT_MAKE_NAMESPACES = 77
READY_TIMEOUT_S = 60
STOP_TIMEOUT_S = 30
COMMAND_TIMEOUT_S = 30

# Says where each PC is, then holds the network until its standard input closes.
HOLD = 'echo "$LAN_LAB_PID $LAN_CLIENT_PID"; exec cat >/dev/null'


class Lan:
    """A running private network: runs commands on either PC."""

    def __init__(self, process, pids, log_dir):
        self.process = process
        self.pids = pids
        self.log_dir = log_dir

    def argv(self, pc, args):
        """The words that run `args` on `pc` ("lab" or "client")."""
        return ["nsenter", "--target", str(self.pids[pc]), "--net", "--mount", "--",
                *map(str, args)]

    def run(self, pc, args, timeout=COMMAND_TIMEOUT_S, **kwargs):
        """Runs `args` on `pc` to its end; its output as text in the result."""
        return subprocess.run(self.argv(pc, args), capture_output=True, text=True,
                              timeout=timeout, stdin=subprocess.DEVNULL, **kwargs)

    def popen(self, pc, args, **kwargs):
        """Starts `args` on `pc`; the caller stops it (it is outside the network's pid
        namespace, so the network's end does not)."""
        return subprocess.Popen(self.argv(pc, args), **kwargs)

    def logs(self):
        """The daemons' logs, for a failure message."""
        return "\n".join(f"--- {log.name}\n{log.read_text(errors='replace')}"
                         for log in sorted(self.log_dir.glob("*.log")))

    def close(self):
        """Ends the network (its holding command ends) and returns the script's status."""
        self.process.stdin.close()
        try:
            return self.process.wait(timeout=STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()
        finally:
            self.process.stdout.close()


def _first_line(process, timeout):
    """The first line `process` writes, or "" if it ends or stays silent `timeout` seconds."""
    readable, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline().decode() if readable else ""


def open_lan(log_dir, wrapper=()):
    """Makes the network, its daemons' logs in `log_dir`; `wrapper` comes before the script's
    words (a test runs it with fewer rights). Skips the test where namespaces cannot be made;
    fails with the script's line where the set-up fails."""
    log_dir = pathlib.Path(log_dir)
    stderr_path = log_dir / "lan_namespace.stderr"
    environment = dict(os.environ, LAN_NAMESPACE_LOGS=str(log_dir))
    with open(stderr_path, "wb") as stderr:
        process = subprocess.Popen([*wrapper, SCRIPT, "sh", "-c", HOLD], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=stderr, env=environment)
    line = _first_line(process, READY_TIMEOUT_S)
    if line:
        return Lan(process, dict(zip(PCS, map(int, line.split()))), log_dir)
    process.kill()
    status = process.wait()
    process.stdin.close()
    process.stdout.close()
    said = stderr_path.read_text(errors="replace").strip()
    if status == CANNOT_MAKE_NAMESPACES:
        pytest.skip(said)
    raise AssertionError(f"lan_namespace.sh did not make the network (status {status}): {said}")


@pytest.fixture(scope="module")
def lan(tmp_path_factory):
    network = open_lan(tmp_path_factory.mktemp("lan"))
    yield network
    network.close()


def wait_for(what, probe, timeout=20, interval=0.2):
    """Calls `probe` until it returns something true, which it returns; fails naming `what`
    after `timeout` seconds (mDNS answers take a second or so to cross the link)."""
    deadline = time.monotonic() + timeout
    while True:
        found = probe()
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {timeout} s")
        time.sleep(interval)
