"""The instrument unplugged and plugged in again a hundred times under `varnel serve` while clients
set tones, run sweeps and query (loopback only, bounded in count and time): the server never
exits, every loss is followed by a return, no descriptor or memory grows from cycle to cycle,
and no tone is ever reported as set that did not reach the instrument."""
import os
import pathlib
import re
import threading
import time

from scpi_client import Client

CYCLES = 100
FRAMES_PER_CYCLE = 24  # after each return: the last tone again, then eleven more
AWAY_MS = 50
CHURN_DEADLINE_S = 240
REFUSED_PAUSE_S = 0.02  # a client refused while the instrument is away waits this long
SWEEP_PAUSE_S = 0.05
# Margins for the last cycle against the first: the connections and the worker stay the same, so
# a descriptor or memory that every cycle leaks would pass them within a few cycles.
FD_MARGIN = 2
RSS_MARGIN_KIB = 4096


def process_figures(pid):
    """The server's open descriptors and resident memory (KiB) now."""
    descriptors = len(os.listdir(f"/proc/{pid}/fd"))
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    return descriptors, int(re.search(r"VmRSS:\s+(\d+) kB", status).group(1))


class Churners:
    """The clients' threads: one sets tones of its own frequencies and keeps those reported set,
    one runs list sweeps, two query. All stop at `stop`."""

    def __init__(self, server):
        self.stop = threading.Event()
        self.reported_set = []  # the 10 Hz counts of tones answered without an error
        self.failures = []
        clients = [Client(server) for _ in range(4)]
        self.clients = clients
        self.threads = [threading.Thread(target=self.set_tones, args=(clients[0],)),
                        threading.Thread(target=self.sweep, args=(clients[1],)),
                        threading.Thread(target=self.query, args=(clients[2],)),
                        threading.Thread(target=self.query, args=(clients[3],))]
        for thread in self.threads:
            thread.start()

    def guarded(self, work):
        try:
            while not self.stop.is_set():
                work()
        except (OSError, ValueError, AssertionError) as error:
            self.failures.append(repr(error))

    def set_tones(self, client):
        count = iter(range(10_000_000, 20_000_000, 7))

        def one():
            tenhz = next(count)
            assert client.query(f"FREQ {tenhz * 10};*OPC?") == "1"
            error = client.query("SYST:ERR?")
            if error.startswith("0,"):
                self.reported_set.append(tenhz)
                return
            assert error.startswith(('-241,"Hardware missing', '-221,"Settings conflict;a sweep '
                                     'is running')), error
            time.sleep(REFUSED_PAUSE_S)

        self.guarded(one)

    def sweep(self, client):
        client.send("LIST:FREQ 30MHZ,31MHZ,32MHZ;DWEL MIN;:FREQ:MODE LIST")

        def one():
            assert client.query("INIT;*OPC?") == "1"
            error = client.query("SYST:ERR?")
            assert error.startswith(("0,", '-241,"Hardware missing')), error
            time.sleep(SWEEP_PAUSE_S)  # room for the tones of the other client

        self.guarded(one)

    def query(self, client):
        def one():
            answer = client.query("*IDN?;:STAT:QUES:COND?;:FREQ?").split(";")
            assert answer[0].startswith("Orvanta,Varnel,VSIM0001,"), answer
            assert int(answer[1]) & ~512 == 0 and answer[2].isdigit(), answer
            time.sleep(REFUSED_PAUSE_S)

        self.guarded(one)

    def finish(self):
        self.stop.set()
        for thread in self.threads:
            thread.join(timeout=30)
        for client in self.clients:
            client.close()


def test_a_hundred_unplugs_are_each_recovered_without_growth(start_server):
    server = start_server(
        env={"VARNEL_SIM_FAULT": f"unplug-after={FRAMES_PER_CYCLE},replug-after-ms={AWAY_MS}"})
    pid = server.process.pid
    # AddressSanitizer holds freed memory in quarantine, so that the resident memory grows with
    # every allocation; its leak check at the server's exit stands for the memory figure there.
    sanitized = "libasan" in pathlib.Path(f"/proc/{pid}/maps").read_text()
    churners = Churners(server)
    figures = []  # (cycle, descriptors, RSS KiB) at each return
    started = time.monotonic()
    deadline = started + CHURN_DEADLINE_S
    while len(figures) < CYCLES and time.monotonic() < deadline and not churners.failures:
        assert server.process.poll() is None, "the server exited:\n" + server.log()
        returns = server.log().count(" is back (")
        if returns > len(figures):
            figures.append((returns, *process_figures(pid)))
        time.sleep(0.05)
    elapsed = time.monotonic() - started
    churners.finish()
    log = server.log()
    assert churners.failures == [], log
    assert len(figures) == CYCLES, f"{len(figures)} returns in {CHURN_DEADLINE_S} s:\n" + log
    print(f"churn: {len(figures)} cycles in {elapsed:.1f} s; first return: {figures[0][1]} fds, "
          f"{figures[0][2]} KiB RSS; last return: {figures[-1][1]} fds, {figures[-1][2]} KiB RSS")
    assert server.process.poll() is None
    losses = log.count("was lost at the tone")
    assert losses - log.count(" is back (") in (0, 1), "every loss but the one in hand came back"

    first, last = figures[0], figures[-1]
    assert last[1] <= first[1] + FD_MARGIN, figures
    if not sanitized:
        assert last[2] <= first[2] + RSS_MARGIN_KIB, figures

    sent = {frame.value for frame in server.frames() if frame.kind == "FREQ"}
    assert all(tone in sent for tone in churners.reported_set), "a tone reported set never went out"
    assert len(churners.reported_set) >= CYCLES, "tones were set between the losses"
