"""One `varnel serve` for several virtual instruments (VARNEL_SIM_SERIAL=A,B,C): each on its own
port with its own state and frame log, a sweep on one while tones go to another, and an unplug of
one that only its own clients notice. Loopback only, bounded in count and time."""
import os
import re
import socket
import subprocess
import time

import pytest

from conftest import CALIBRATION_BIN, SIM_LIBRARY, Frame, Server, TOOL
from scpi_client import Client

SERIALS = ("VSIMC", "VSIMA", "VSIMB")  # listed out of order: the ports follow serial order
LINK_LOST = 512  # questionable status bit 9
AWAY_MS = 1500
START_TIMEOUT_S = 30


class Port:
    """Where one instrument is served, as the clients need it."""

    def __init__(self, port):
        self.port = port


def ports_by_serial(server, count):
    """Waits, a bounded time, until `count` instruments are served; their ports by serial."""
    deadline = time.monotonic() + START_TIMEOUT_S
    while True:
        found = dict(re.findall(r"listening on 127\.0\.0\.1:(\d+) for the instrument (\w+)",
                                server.log()))
        if len(found) >= count:
            return {serial: int(port) for port, serial in found.items()}
        assert server.process.poll() is None, "varnel serve ended:\n" + server.log()
        assert time.monotonic() < deadline, "not every instrument was served:\n" + server.log()
        time.sleep(0.02)


def frames_of(server, serial):
    path = server.folder / f"frames.{serial}.log"
    return [Frame(line) for line in path.read_text().splitlines() if line] if path.exists() else []


def free_port_run(length):
    """A first port of `length` consecutive free loopback ports (checked, not held)."""
    for _ in range(50):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            first = probe.getsockname()[1]
        if first + length > 65535:
            continue
        try:
            held = []
            for port in range(first, first + length):
                taken = socket.socket()
                held.append(taken)
                taken.bind(("127.0.0.1", port))
            return first
        except OSError:
            continue
        finally:
            for taken in held:
                taken.close()
    pytest.skip("no run of free loopback ports")


def start(tmp_path, args, env=None):
    (tmp_path / "run").mkdir(mode=0o700, exist_ok=True)
    environment = {"VARNEL_SIM_SERIAL": ",".join(SERIALS), "XDG_RUNTIME_DIR": str(tmp_path / "run"),
                   **(env or {})}
    return Server(tmp_path, env=environment,
                  command=[TOOL, "serve", "--config", str(tmp_path / "serve.conf"), *args])


@pytest.fixture
def three(tmp_path):
    """Three instruments served from saved images, each on a free port of its own."""
    lines = "".join(f"{serial} 0 --image {CALIBRATION_BIN}\n" for serial in SERIALS)
    (tmp_path / "serve.conf").write_text(lines)
    server = start(tmp_path, (), env={"VARNEL_SIM_FAULT_VSIMB":
                                      f"unplug-after=4,replug-after-ms={AWAY_MS}"})
    ports = ports_by_serial(server, 3)
    yield server, {serial: Port(port) for serial, port in ports.items()}
    assert server.stop() == 0, server.log()


def test_without_lines_every_instrument_is_served_from_the_first_port_up_in_serial_order(
        tmp_path):
    (tmp_path / "serve.conf").write_text("# no line: every instrument\n")
    first = free_port_run(3)
    server = start(tmp_path, ("--listen", f"127.0.0.1:{first}"))
    try:
        ports = ports_by_serial(server, 3)
        assert ports == {"VSIMA": first, "VSIMB": first + 1, "VSIMC": first + 2}
        for serial, port in ports.items():
            assert Client(Port(port)).query("*IDN?").split(",")[2] == serial
            assert frames_of(server, serial), f"{serial}'s own calibration read"
        assert "VSIMA: reading the calibration memory" in server.log()
    finally:
        assert server.stop() == 0, server.log()


def devices(server):
    """`varnel devices` as a user of the server's machine runs it."""
    env = dict(os.environ, VARNEL_D2XX=SIM_LIBRARY, VARNEL_SIM_SERIAL=",".join(SERIALS),
               XDG_RUNTIME_DIR=str(server.folder / "run"))
    return subprocess.run([TOOL, "devices"], capture_output=True, text=True, env=env,
                          timeout=30).stdout


def test_each_instrument_keeps_its_own_state_and_frames(three):
    server, ports = three
    listing = devices(server)
    for serial, port in ports.items():
        row = next(line for line in listing.splitlines() if serial in line)
        assert f"served on 127.0.0.1:{port.port} by varnel serve (pid {server.process.pid})" in row
    a, c = Client(ports["VSIMA"]), Client(ports["VSIMC"])
    assert a.query("*IDN?").split(",")[2] == "VSIMA"
    assert c.query("*IDN?").split(",")[2] == "VSIMC"
    assert a.query("FREQ 123 MHZ;POW -15;*OPC?") == "1"
    assert c.query("FREQ?") != "123000000", "a setting of A never reaches C"
    assert a.query("FREQ?") == "123000000"
    assert any(f.kind == "FREQ" and f.value == 12_300_000 for f in frames_of(server, "VSIMA"))
    assert not any(f.kind == "FREQ" and f.value == 12_300_000 for f in frames_of(server, "VSIMC"))
    a.send("*SAV 3")
    assert a.query("SYST:ERR?").startswith("0,")
    assert (server.folder / "state" / "varnel").exists()
    saved = [p.name for p in (server.folder / "state" / "varnel").iterdir()]
    assert any("VSIMA" in name for name in saved) and not any("VSIMC" in n for n in saved)


def test_a_sweep_on_one_goes_on_while_tones_go_to_another_and_a_third_is_unplugged(three):
    server, ports = three
    sweeper, toner = Client(ports["VSIMA"]), Client(ports["VSIMC"])
    b_client, b_watcher = Client(ports["VSIMB"]), Client(ports["VSIMB"])
    sweeper.send("FREQ:STAR 100 MHZ;STOP 109 MHZ;:SWE:POIN 10;DWEL 0.05;:FREQ:MODE SWE;:INIT")
    # B takes two tones, then its link fails at the third: its clients alone hear of it.
    for mhz in (10, 20, 30):
        assert b_client.query(f"FREQ {mhz} MHZ;*OPC?") == "1"
    assert b_client.query("SYST:ERR?").startswith("-241,")
    server.wait_for_log("VSIMB: the USB link to the instrument VSIMB was lost")
    assert int(b_watcher.query("STAT:QUES:COND?")) & LINK_LOST
    assert "waits for it on 127.0.0.1:%d" % ports["VSIMB"].port in devices(server)
    for mhz in (200, 210, 220):
        assert toner.query(f"FREQ {mhz} MHZ;*OPC?") == "1"
        assert int(toner.query("STAT:QUES:COND?")) & LINK_LOST == 0, "C never notices"
        assert toner.query("SYST:ERR:COUN?") == "0"
    assert int(sweeper.query("STAT:QUES:COND?")) & LINK_LOST == 0, "A never notices"
    assert sweeper.query("*OPC?") == "1", "A's sweep ends"
    assert sweeper.query("SYST:ERR:COUN?") == "0"
    server.wait_for_log("VSIMB: the instrument VSIMB is back")
    assert b_watcher.query("FREQ 40 MHZ;*OPC?;:SYST:ERR:COUN?") == "1;0", "B's clients kept"
    sweep = [f for f in frames_of(server, "VSIMA") if f.kind == "FREQ"]
    sweep = sweep[-10:]
    assert [f.value for f in sweep] == [10_000_000 + 100_000 * i for i in range(10)]
    gaps = [b.microseconds - a.microseconds for a, b in zip(sweep, sweep[1:])]
    assert min(gaps) >= 50_000 - 1_000, "no tick of A's sweep before its time"
    tones = [f.value for f in frames_of(server, "VSIMC") if f.kind == "FREQ"]
    assert tones[-3:] == [20_000_000, 21_000_000, 22_000_000]


def test_one_plugged_in_later_is_served_on_the_next_free_port_and_the_others_never_notice(
        tmp_path):
    first = free_port_run(3)
    (tmp_path / "serve.conf").write_text(f"* {first} --image {CALIBRATION_BIN}\n")
    server = start(tmp_path, (), env={"VARNEL_SIM_FAULT_VSIMB": "arrive-after-ms=1500"})
    try:
        early = ports_by_serial(server, 2)
        assert early == {"VSIMA": first, "VSIMC": first + 1}
        a = Client(Port(first))
        assert a.query("FREQ 100 MHZ;*OPC?") == "1"
        assert ports_by_serial(server, 3)["VSIMB"] == first + 2
        b = Client(Port(first + 2))
        assert b.query("*IDN?").split(",")[2] == "VSIMB"
        assert b.query("FREQ 300 MHZ;*OPC?;:SYST:ERR:COUN?") == "1;0"
        assert a.query("FREQ?;:SYST:ERR:COUN?;:STAT:QUES:COND?") == "100000000;0;0"
        assert [f.value for f in frames_of(server, "VSIMB") if f.kind == "FREQ"] == [30_000_000]
    finally:
        assert server.stop() == 0, server.log()


def test_options_for_one_instrument_still_serve_it_alone_and_say_the_file_is_not_read(tmp_path):
    """A service's options written for one instrument (--image, --device) keep their meaning."""
    (tmp_path / "serve.conf").write_text("VSIMA 0\nVSIMB 0\n")
    server = start(tmp_path, ("--listen", "127.0.0.1:0", "--image", CALIBRATION_BIN,
                              "--device", "VSIMB"))
    try:
        assert Client(server).query("*IDN?").split(",")[2] == "VSIMB"
        assert "the lines of" in server.log() and "are not read" in server.log()
        time.sleep(1.5)  # a look for new instruments would have found the others by now
        assert server.log().count("listening on") == 1, server.log()
    finally:
        assert server.stop() == 0, server.log()
