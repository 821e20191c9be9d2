#!/usr/bin/env python3
"""Benchmarks of `varnel serve` against the virtual instrument, on loopback only:

1. query round trip: FREQ? from one client, N times, while a continuous 100 ms sweep runs
   (targets: p50 <= 50 us, p99 <= 200 us), beside the same round trip to a bare echo server;
2. sweep timing in the instrument's frame log at 100 ms dwell, alone and while 16 clients send
   queries: mean period (target: within 0.05 % of the dwell) and each tick's lateness against
   the grid that starts at the first tone's first frame (targets: median <= 0.05 ms, p99 <= 1 ms),
   with the worker's scheduling: SCHED_FIFO where the system allows it (as root, or with an
   rtprio limit of 10), which keeps the loaded ticks on time; else normal, and its log says why;
3. the level-step period of an amplitude list (one frequency, the levels alternating) at the
   least dwell a level step takes, in the frame log (floor 5 ms; target: within 2 % of it);
4. *TRG to its frame on the wire: a bus-triggered list, one trigger at a time (each waited for
   with *OPC?), from the trigger's write to the first frame of its point in the frame log (both
   on CLOCK_MONOTONIC), for points that change the frequency and for level-only points (p50, p99).

With --three, instead: three virtual instruments in one server (VSIMA, VSIMB, VSIMC, each on a
port of its own), and the lateness of a sweep on VSIMA at 100 ms dwell in VSIMA's frame log,
alone, then while VSIMB is unplugged and plugged in again over and over (its fault) with clients
setting tones and querying on VSIMB and on VSIMC: what one instrument's losses and the others'
clients cost another's sweep.

    bench/serve_timing.py [--three] [BUILD_DIR] [QUERIES] [TICKS]
                                                    (default build/release, 20000, 100)
"""
import itertools
import os
import pathlib
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
THREE = "--three" in sys.argv[1:2]
ARGS = sys.argv[2:] if THREE else sys.argv[1:]
BUILD = pathlib.Path(ARGS[0] if len(ARGS) > 0 else ROOT / "build" / "release").resolve()
QUERIES = int(ARGS[1]) if len(ARGS) > 1 else 20000
TICKS = int(ARGS[2]) if len(ARGS) > 2 else 100
DWELL_MS = 100
CALIBRATION_BIN = ROOT / "drivers/sim/calibration_image.bin"


class Server:
    """A `varnel serve` of the virtual instruments. `args` replace the listening address (a free
    loopback port) and the calibration image; `env` is added to the environment."""

    def __init__(self, folder, args=("--listen", "127.0.0.1:0", "--image", str(CALIBRATION_BIN)),
                 env=None):
        self.folder = folder
        self.frame_log = folder / "frames.log"
        self.log = folder / "serve.log"
        env = dict(os.environ, VARNEL_D2XX=str(BUILD / "bin" / "libvarnel_sim.so"),
                   VARNEL_SIM_LOG=str(self.frame_log), **(env or {}))
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                [str(BUILD / "bin" / "varnel"), "serve", *args, "--max-clients", "32"],
                stderr=log, env=env)
        self.port = self.ports_by_serial(1)[0][1]

    def ports_by_serial(self, count):
        """Waits until `count` instruments are listened for; (serial, port) of each, the serial
        None when the server holds one instrument alone."""
        deadline = time.monotonic() + 20
        listening = r"listening on 127\.0\.0\.1:(\d+)(?: for the instrument (\w+))?"
        while len(found := re.findall(listening, self.log.read_text())) < count:
            if time.monotonic() > deadline or self.process.poll() is not None:
                sys.exit("varnel serve did not start: " + self.log.read_text())
            time.sleep(0.02)
        return [(serial or None, int(port)) for port, serial in found]

    def worker_scheduling(self):
        """The policy of the thread that paces the sweeps, as `ps -L -o cls` names it."""
        for task in pathlib.Path(f"/proc/{self.process.pid}/task").iterdir():
            stat = (task / "stat").read_text()
            if stat[stat.index("(") + 1:stat.rindex(")")] == "varnel-worker":
                fields = stat[stat.rindex(")") + 2:].split()
                policy, priority = int(fields[38]), int(fields[37])
                return {0: "normal", 1: f"SCHED_FIFO {priority}"}.get(policy, f"policy {policy}")
        return "no worker thread found"

    def peak_memory_kib(self):
        status = pathlib.Path(f"/proc/{self.process.pid}/status").read_text()
        return int(re.search(r"VmHWM:\s+(\d+) kB", status).group(1))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)

    def freq_times(self):
        return self.frame_times("FREQ")

    def frame_times(self, kind, serial=None):
        """Microseconds on CLOCK_MONOTONIC of every frame of `kind` (FREQ, ATTN) in the log, or
        in the log of the instrument `serial` when the server holds several."""
        path = self.folder / f"frames.{serial}.log" if serial else self.frame_log
        return [int(line.split("\t")[0]) for line in path.read_text().splitlines()
                if f"\t{kind} " in line]

    def frames(self):
        """(microseconds, kind) of every frame in the log."""
        lines = self.frame_log.read_text().splitlines() if self.frame_log.exists() else []
        return [(int(line.split("\t")[0]), line.split("\t")[2].split()[0]) for line in lines]


class Client:
    def __init__(self, port, timeout=None):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.reader = self.socket.makefile("rb")

    def query(self, text):
        self.socket.sendall(text.encode() + b"\n")
        return self.reader.readline()

    def send(self, text):
        self.socket.sendall(text.encode() + b"\n")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, int(len(ordered) * fraction + 0.999999) - 1))]


def start_sweep(client, points, loop):
    # A list of whole MHz from 100 MHz, 100 ms per point, as the tool's benchmark sweeps.
    hz = ",".join(f"{100 + k} MHZ" for k in range(points))
    client.send(f"LIST:FREQ {hz};POW -10;DWEL {DWELL_MS / 1000};:FREQ:MODE LIST;:POW:MODE LIST")
    client.send("INIT:CONT ON" if loop else "INIT")


# A bare line echo in a process of its own: the same round trip with nothing parsed, which is
# what loopback and the scheduler of this machine cost before the server does anything.
ECHO_SERVER = """
import socket, sys
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
lines = connection.makefile("rb")
for line in lines:
    connection.sendall(b"+100000000\\n")
"""


def round_trips(client):
    for _ in range(200):
        client.query("FREQ?")  # warm up
    times = []
    for _ in range(QUERIES):
        begin = time.perf_counter_ns()
        client.query("FREQ?")
        times.append((time.perf_counter_ns() - begin) / 1000)
    return times


def print_round_trips(what, times):
    print(f"{what}: p50 {percentile(times, 0.5):.1f} us, p99 {percentile(times, 0.99):.1f} us, "
          f"max {max(times):.1f} us")


def loopback_floor():
    echo = subprocess.Popen([sys.executable, "-c", ECHO_SERVER], stdout=subprocess.PIPE)
    try:
        client = Client(int(echo.stdout.readline()))
        times = round_trips(client)
        client.socket.close()
    finally:
        echo.kill()
        echo.wait()
    print_round_trips(f"loopback floor, {QUERIES} round trips to a bare echo server", times)


def query_round_trip(folder):
    server = Server(folder)
    try:
        control, probe = Client(server.port), Client(server.port)
        start_sweep(control, 50, loop=True)
        times = round_trips(probe)
        control.query("ABOR;*OPC?")
    finally:
        server.stop()
    print_round_trips(f"FREQ? round trip, {QUERIES} queries during a 100 ms sweep", times)


def sweep_timing(folder, load_clients):
    server = Server(folder)
    stop = threading.Event()
    answered = [0]

    def load():
        client = Client(server.port)
        while not stop.is_set():
            client.query("FREQ?")
            answered[0] += 1

    threads = [threading.Thread(target=load) for _ in range(load_clients)]
    try:
        for thread in threads:
            thread.start()
        control = Client(server.port)
        start_sweep(control, TICKS + 1, loop=False)
        control.query("*OPC?")
        peak = server.peak_memory_kib()
        scheduling = server.worker_scheduling()
    finally:
        stop.set()
        for thread in threads:
            thread.join()
        server.stop()
    print(f"peak memory after {load_clients} clients querying: {peak} KiB")
    print(f"list sweep, {TICKS} ticks at {DWELL_MS} ms, {load_clients} clients querying"
          f" ({answered[0]} answers, worker {scheduling}): {sweep_figures(server.freq_times())}")


def sweep_figures(times):
    """The mean period of a sweep's tones at `times`, and each tick's lateness against the grid
    that starts at the first tone."""
    assert len(times) == TICKS + 1, f"expected {TICKS + 1} tones, got {len(times)}"
    lateness = [(t - times[0] - k * DWELL_MS * 1000) / 1000 for k, t in enumerate(times)][1:]
    mean_period = (times[-1] - times[0]) / TICKS / 1000
    return (f"mean period {mean_period:.4f} ms ({(mean_period / DWELL_MS - 1) * 100:+.4f} %), "
            f"lateness median {statistics.median(lateness):.3f} ms, "
            f"p99 {percentile(lateness, 0.99):.3f} ms, max {max(lateness):.3f} ms")


LEVEL_STEP_FLOOR_MS = 5  # the attenuator frame and the pause after it
WAIT_S = 60  # for an answer that a refused command would never give
LEVEL_STEPS = 400
TRIGGERS = 200


def level_step_period(folder):
    server = Server(folder)
    try:
        control = Client(server.port, WAIT_S)
        levels = ",".join("-10" if k % 2 else "-20" for k in range(LEVEL_STEPS + 1))
        # The modes first: the least dwell a list takes follows from what its steps change.
        control.send("FREQ 1 GHZ;:FREQ:MODE CW;:POW:MODE LIST")
        control.send(f"LIST:POW {levels};DWEL {LEVEL_STEP_FLOOR_MS / 1000}")
        errors = control.query("INIT;*OPC?;:SYST:ERR?").decode().strip()
    finally:
        server.stop()
    times = server.frame_times("ATTN")[-(LEVEL_STEPS + 1):]
    periods = [(later - earlier) / 1000 for earlier, later in zip(times, times[1:])]
    mean = (times[-1] - times[0]) / LEVEL_STEPS / 1000
    frequency_frames = len(server.frame_times("FREQ"))
    print(f"amplitude list, {LEVEL_STEPS} level steps at {LEVEL_STEP_FLOOR_MS} ms dwell: mean "
          f"period {mean:.4f} ms ({(mean / LEVEL_STEP_FLOOR_MS - 1) * 100:+.3f} % of the floor), "
          f"p50 {percentile(periods, 0.5):.3f} ms, p99 {percentile(periods, 0.99):.3f} ms, "
          f"{frequency_frames} FREQ frames in all (INIT;*OPC?;:SYST:ERR? answered {errors})")


def trigger_latencies(server, points):
    """Triggers every point of the armed list in turn; the microseconds from each *TRG's write
    to its point's first frame."""
    client = Client(server.port, WAIT_S)
    client.query("TRIG:SOUR BUS;:INIT;*OPC?")
    already = len(server.frames())
    sent = []
    for _ in range(points):
        sent.append(time.clock_gettime_ns(time.CLOCK_MONOTONIC) / 1000)
        client.query("*TRG;*OPC?")
    errors = client.query("SYST:ERR?").decode().strip()
    frames = server.frames()[already:]
    if len(frames) < points:
        sys.exit(f"{points} triggers sent {len(frames)} frames (SYST:ERR? then: {errors})")
    per_point = len(frames) // points
    firsts = [frames[k * per_point][0] for k in range(points)]
    return [(frame - write) / 1000 for write, frame in zip(sent, firsts)], per_point, errors


def trigger_to_frame(folder, setup, what):
    server = Server(folder)
    try:
        Client(server.port, WAIT_S).query(setup + ";*OPC?")
        latencies, per_point, errors = trigger_latencies(server, TRIGGERS)
    finally:
        server.stop()
    print(f"*TRG to its first frame, {TRIGGERS} {what} ({per_point} frames each): p50 "
          f"{percentile(latencies, 0.5):.3f} ms, p99 {percentile(latencies, 0.99):.3f} ms, max "
          f"{max(latencies):.3f} ms (SYST:ERR? then: {errors})")


def memory_under_floods(folder):
    server = Server(folder)
    try:
        before = server.peak_memory_kib()
        floods = [Client(server.port) for _ in range(8)]
        chunk = b"A" * 65536
        for _ in range(64):
            for client in floods:
                client.socket.sendall(chunk)
        for client in floods:
            assert client.query("\n*OPC?") == b"1\n"
        peak = server.peak_memory_kib()
    finally:
        server.stop()
    print(f"peak memory: {before} KiB at start, {peak} KiB after 8 clients sent 4 MiB each "
          f"without a newline")


# The three instruments' server: the sweep on A, the churn and the clients on B and C. B comes
# back at the server's timed look (once a second with the virtual instrument), so a sweep of
# 100 ticks sees about six of its returns.
SWEPT, CHURNED, BESIDE = "VSIMA", "VSIMB", "VSIMC"
CHURN_FAULT = "unplug-after=24,replug-after-ms=50"
QUERIERS_EACH = 4  # on B and on C, beside the one client of each that sets tones
REFUSED_PAUSE_S = 0.02  # a tone refused while B is away is asked again after this long


class ThreeServer(Server):
    def __init__(self, folder, env=None):
        config = folder / "serve.conf"
        config.write_text("".join(f"{serial} 0 --image {CALIBRATION_BIN}\n"
                                  for serial in (SWEPT, CHURNED, BESIDE)))
        (folder / "run").mkdir(mode=0o700)
        super().__init__(folder, ("--config", str(config)), {
            "VARNEL_SIM_SERIAL": ",".join((SWEPT, CHURNED, BESIDE)),
            "XDG_RUNTIME_DIR": str(folder / "run"), "XDG_STATE_HOME": str(folder / "state"),
            **(env or {})})
        self.ports = dict(self.ports_by_serial(3))

    def returns_of(self, serial):
        return self.log.read_text().count(f"the instrument {serial} is back (")


def set_tones(port, stop, tally):
    """Sets tones on the instrument at `port` until `stop`; counts those set and refused."""
    client = Client(port, WAIT_S)
    for mhz in itertools.cycle(range(200, 300)):
        if stop.is_set():
            return
        refused = not client.query(f"FREQ {mhz} MHZ;*OPC?;:SYST:ERR?").startswith(b"1;0,")
        tally["refused" if refused else "set"] += 1
        if refused:
            time.sleep(REFUSED_PAUSE_S)


def query(port, stop, tally):
    client = Client(port, WAIT_S)
    while not stop.is_set():
        client.query("*IDN?;:STAT:QUES:COND?;:FREQ?")
        tally["answers"] += 1


def sweep_beside_churn(folder, churn):
    """A's sweep in a server of three; with `churn`, B's fault and the clients on B and C."""
    server = ThreeServer(folder, {f"VARNEL_SIM_FAULT_{CHURNED}": CHURN_FAULT} if churn else None)
    stop = threading.Event()
    tallies = {serial: {"set": 0, "refused": 0, "answers": 0} for serial in (CHURNED, BESIDE)}
    loads = (set_tones, *(query,) * QUERIERS_EACH) if churn else ()
    threads = [threading.Thread(target=work, args=(server.ports[serial], stop, tallies[serial]))
               for serial in tallies for work in loads]
    try:
        for thread in threads:
            thread.start()
        returns_before = server.returns_of(CHURNED)
        control = Client(server.ports[SWEPT], WAIT_S)
        start_sweep(control, TICKS + 1, loop=False)
        control.query("*OPC?")
        returns = server.returns_of(CHURNED) - returns_before
        scheduling = server.worker_scheduling()
    finally:
        stop.set()
        for thread in threads:
            thread.join()
        server.stop()
    what = (f"while {CHURNED} came back {returns} times ({CHURN_FAULT}); tones set/refused, "
            "answers: " + "; ".join(f"{serial} {t['set']}/{t['refused']}, {t['answers']}"
                                    for serial, t in tallies.items())) if churn else "alone"
    print(f"{SWEPT}'s list sweep in a server of three, {TICKS} ticks at {DWELL_MS} ms, {what} "
          f"(workers {scheduling}): {sweep_figures(server.frame_times('FREQ', SWEPT))}")


def three_instruments(work):
    for name in ("three_alone", "three_churn"):
        (work / name).mkdir()
    sweep_beside_churn(work / "three_alone", churn=False)
    sweep_beside_churn(work / "three_churn", churn=True)


def one_instrument(work):
    for name in ("latency", "alone", "loaded", "floods", "levels", "triggers", "level_triggers"):
        (work / name).mkdir()
    memory_under_floods(work / "floods")
    loopback_floor()
    query_round_trip(work / "latency")
    sweep_timing(work / "alone", 0)
    sweep_timing(work / "loaded", 16)
    level_step_period(work / "levels")
    frequencies = ",".join("100 MHZ" if k % 2 else "200 MHZ" for k in range(TRIGGERS))
    trigger_to_frame(work / "triggers", f"POW -10;:LIST:FREQ {frequencies};:FREQ:MODE LIST",
                     "points of new frequencies")
    levels = ",".join("-10" if k % 2 else "-20" for k in range(TRIGGERS))
    trigger_to_frame(work / "level_triggers",
                     f"FREQ 1 GHZ;:LIST:POW {levels};:FREQ:MODE CW;:POW:MODE LIST",
                     "level-only points at 1 GHz")


with tempfile.TemporaryDirectory() as folder:
    (three_instruments if THREE else one_instrument)(pathlib.Path(folder))
