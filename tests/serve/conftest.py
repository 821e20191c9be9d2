"""Runs the built `varnel serve` against the virtual instrument, on a free loopback port.

ctest passes the paths: VARNEL_TOOL (the varnel binary), VARNEL_SIM_LIBRARY (the virtual
instrument) and VARNEL_CALIBRATION_BIN (its calibration image).
"""
import os
import pathlib
import re
import signal
import subprocess
import time

import pytest

TOOL = os.environ["VARNEL_TOOL"]
SIM_LIBRARY = os.environ["VARNEL_SIM_LIBRARY"]
CALIBRATION_BIN = os.environ["VARNEL_CALIBRATION_BIN"]

START_TIMEOUT_S = 20
STOP_TIMEOUT_S = 20


class Frame:
    """One frame as the virtual instrument logged it: "FREQ <count> <hz> Hz" or "ATTN <code>"."""

    def __init__(self, line):
        microseconds, _, decoded = line.rstrip("\n").split("\t")
        self.microseconds = int(microseconds)
        self.words = decoded.split()

    @property
    def kind(self):
        return self.words[0]

    @property
    def value(self):
        return int(self.words[1])


class Server:
    """A running `varnel serve`; its log goes to a file, its frames to the instrument's log."""

    def __init__(self, folder, args=(), env=None, image=True, command=None):
        """Saved states (XDG_STATE_HOME) are kept in `folder` unless `env` says otherwise.
        `command` replaces the tool's words (serve on a free loopback port, the image, `args`)."""
        self.folder = pathlib.Path(folder)
        self.frame_log = self.folder / "frames.log"
        self.log_path = self.folder / "serve.log"
        environment = dict(os.environ)
        # Saved states go to the test's folder, never the home of whoever runs the tests.
        environment.update(VARNEL_D2XX=SIM_LIBRARY, VARNEL_SIM_LOG=str(self.frame_log),
                           XDG_STATE_HOME=str(self.folder / "state"))
        environment.update(env or {})
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                command or [TOOL, "serve", "--listen", "127.0.0.1:0",
                            *(("--image", CALIBRATION_BIN) if image else ()), *args],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log, env=environment)
        self.port = self._wait_for_port()

    def _wait_for_port(self):
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            found = re.search(r"listening on 127\.0\.0\.1:(\d+)", self.log())
            if found:
                return int(found.group(1))
            if self.process.poll() is not None:
                raise AssertionError("varnel serve ended at start:\n" + self.log())
            time.sleep(0.02)
        raise AssertionError("varnel serve did not start listening:\n" + self.log())

    @property
    def resource(self):
        return f"TCPIP0::127.0.0.1::{self.port}::SOCKET"

    def log(self):
        return self.log_path.read_text(errors="replace")

    def wait_for_log(self, text):
        """Waits, a bounded time, until the log holds `text`."""
        deadline = time.monotonic() + START_TIMEOUT_S
        while text not in self.log():
            assert time.monotonic() < deadline, f"the log never said {text!r}:\n" + self.log()
            time.sleep(0.01)

    def wait_for_tones(self, count):
        """Waits, a bounded time, until `count` tones went out (each ends with its ATTN frame)."""
        deadline = time.monotonic() + START_TIMEOUT_S
        while len(self.tones()) < count:
            assert time.monotonic() < deadline, f"fewer than {count} tones went out"
            time.sleep(0.01)

    def frames(self):
        if not self.frame_log.exists():
            return []
        return [Frame(line) for line in self.frame_log.read_text().splitlines() if line]

    def tones(self):
        """The (10 Hz count, code) pairs that went out: a FREQ frame followed by its ATTN frame,
        or an ATTN frame alone (a level step at the frequency the instrument has). A FREQ frame
        whose ATTN frame has not gone out yet is left out."""
        tones = []
        count = None
        frames = [f for f in self.frames() if f.kind in ("FREQ", "ATTN")]
        for index, frame in enumerate(frames):
            if frame.kind == "FREQ":
                following = frames[index + 1:index + 2]
                assert not following or following[0].kind == "ATTN", "a tone went out half"
                count = frame.value
            else:
                assert count is not None, "a level step before any frequency went out"
                tones.append((count, frame.value))
        return tones

    def stop(self, signal_number=signal.SIGTERM):
        """Stops the server. Returns its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        return self.process.wait(timeout=STOP_TIMEOUT_S)


@pytest.fixture
def start_server(tmp_path):
    """Starts servers with extra arguments and environment (image=False: no --image, so that the
    calibration is read); each is stopped afterwards, and must end with status 0."""
    servers = []

    def start(*args, env=None, image=True):
        folder = tmp_path / f"server{len(servers)}"
        folder.mkdir()
        server = Server(folder, args, env, image)
        servers.append(server)
        return server

    yield start
    for server in servers:
        assert server.stop() == 0, "varnel serve did not end cleanly:\n" + server.log()


@pytest.fixture
def server(start_server):
    return start_server()


@pytest.fixture
def instrument(server):
    """A PyVISA session to the server (pyvisa-py backend)."""
    import pyvisa

    manager = pyvisa.ResourceManager("@py")
    session = manager.open_resource(server.resource, read_termination="\n",
                                    write_termination="\n", timeout=10000)
    yield session
    session.close()
    manager.close()
