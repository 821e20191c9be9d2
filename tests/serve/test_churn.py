"""The instrument unplugged and plugged in again a hundred times under `varnel serve` while clients
set tones, run sweeps and query (loopback only, bounded in count and time): the server never
exits, every loss is followed by a return, no descriptor or memory grows from cycle to cycle,
and no tone is ever reported as set that did not reach the instrument. Then three instruments in
one server, each unplugged at a pace of its own under clients of its own: the same holds for each,
and no instrument is sent what another's clients asked for."""
import os
import pathlib
import re
import threading
import time

from conftest import CALIBRATION_BIN
from scpi_client import Client
from test_instruments import Port, frames_of, ports_by_serial, start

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

# Three instruments in one server, each unplugged at a pace of its own: how many frames go out
# between its return and its next unplug, how long it stays away, and where its clients' tones
# start and its sweep lies (apart from the others', so that a frame sent to the wrong instrument
# shows in the frame logs). Fewer cycles each than the one instrument's, so that the file's run
# stays within its time under ThreadSanitizer too.
PACES = (  # serial, frames to the unplug, away ms, first tone MHz, sweep MHz
    ("VSIMA", 24, 50, 100, (30, 31, 32)),
    ("VSIMB", 40, 200, 200, (40, 41, 42)),
    ("VSIMC", 16, 600, 300, (50, 51, 52)),
)
CYCLES_EACH = 30
THREE_DEADLINE_S = 120


def process_figures(pid):
    """The server's open descriptors and resident memory (KiB) now."""
    descriptors = len(os.listdir(f"/proc/{pid}/fd"))
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    return descriptors, int(re.search(r"VmRSS:\s+(\d+) kB", status).group(1))


class Churners:
    """The clients' threads: one sets tones of its own frequencies and keeps those reported set,
    one runs list sweeps, two query. All stop at `stop`. `server` gives the port; `serial` is the
    instrument's, as *IDN? names it; the tones go up in 70 Hz steps from `first_tone_mhz` and the
    sweep's list is `sweep_mhz`, so that each instrument's clients ask for frequencies of their
    own."""

    def __init__(self, server, serial="VSIM0001", first_tone_mhz=100, sweep_mhz=(30, 31, 32)):
        self.serial = serial
        self.tone_counts = range(first_tone_mhz * 100_000, (first_tone_mhz + 100) * 100_000, 7)
        self.sweep_mhz = sweep_mhz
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

    def asked_for(self, tenhz):
        """Whether these clients ever ask for the frequency of `tenhz` 10 Hz steps."""
        return tenhz in self.tone_counts or tenhz in (mhz * 100_000 for mhz in self.sweep_mhz)

    def guarded(self, work):
        try:
            while not self.stop.is_set():
                work()
        except (OSError, ValueError, AssertionError) as error:
            self.failures.append(repr(error))

    def set_tones(self, client):
        count = iter(self.tone_counts)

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
        points = ",".join(f"{mhz}MHZ" for mhz in self.sweep_mhz)
        client.send(f"LIST:FREQ {points};DWEL MIN;:FREQ:MODE LIST")

        def one():
            assert client.query("INIT;*OPC?") == "1"
            error = client.query("SYST:ERR?")
            assert error.startswith(("0,", '-241,"Hardware missing')), error
            time.sleep(SWEEP_PAUSE_S)  # room for the tones of the other client

        self.guarded(one)

    def query(self, client):
        def one():
            answer = client.query("*IDN?;:STAT:QUES:COND?;:FREQ?").split(";")
            assert answer[0].startswith(f"Orvanta,Varnel,{self.serial},"), answer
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


def returns_and_losses(log, serial):
    return (log.count(f"the instrument {serial} is back ("),
            log.count(f"the instrument {serial} was lost at the tone"))


def test_three_instruments_unplugged_at_their_own_paces_each_come_back_with_their_own_tones(
        tmp_path):
    lines = "".join(f"{serial} 0 --image {CALIBRATION_BIN}\n" for serial, *_ in PACES)
    (tmp_path / "serve.conf").write_text(lines)
    faults = {f"VARNEL_SIM_FAULT_{serial}": f"unplug-after={frames},replug-after-ms={away_ms}"
              for serial, frames, away_ms, *_ in PACES}
    server = start(tmp_path, (), env=faults)
    try:
        ports = ports_by_serial(server, len(PACES))
        churners = {serial: Churners(Port(ports[serial]), serial, first_tone, sweep)
                    for serial, _, _, first_tone, sweep in PACES}
        try:
            figures, elapsed = churn_three(server, churners)
        finally:
            for clients in churners.values():
                clients.finish()
        log = server.log()
        for serial, clients in churners.items():
            assert clients.failures == [], f"{serial}'s clients:\n" + log
        returns = {serial: returns_and_losses(log, serial)[0] for serial in churners}
        assert min(returns.values()) >= CYCLES_EACH, f"{returns} in {THREE_DEADLINE_S} s:\n" + log
        print(f"churn of three: {returns} returns in {elapsed:.1f} s; first figures: "
              f"{figures[0]}; last: {figures[-1]}")
        assert server.process.poll() is None, "the server exited:\n" + log
        check_no_growth(server.process.pid, figures, len(PACES))
        for serial, clients in churners.items():
            check_own_frames(server, serial, clients, churners)
            back, lost = returns_and_losses(log, serial)
            assert lost - back in (0, 1), f"every loss of {serial} but the one in hand came back"
    finally:
        assert server.stop() == 0, "varnel serve did not end cleanly:\n" + server.log()


def churn_three(server, churners):
    """Watches the server until every instrument came back CYCLES_EACH times (or the deadline,
    or a client's failure). The (returns in all, descriptors, RSS KiB) at each return once all
    have come back once, and the seconds it took."""
    figures = []
    started = time.monotonic()
    while time.monotonic() < started + THREE_DEADLINE_S:
        assert server.process.poll() is None, "the server exited:\n" + server.log()
        log = server.log()
        returns = [returns_and_losses(log, serial)[0] for serial in churners]
        if min(returns) >= CYCLES_EACH or any(c.failures for c in churners.values()):
            break
        if min(returns) >= 1 and (not figures or sum(returns) > figures[-1][0]):
            figures.append((sum(returns), *process_figures(server.process.pid)))
        time.sleep(0.05)
    return figures, time.monotonic() - started


def check_no_growth(pid, figures, instruments):
    # Each instrument may be away or present when a figure is taken, so the margins are each
    # instrument's; a descriptor leaked at every return would still pass them within a few.
    first, last = figures[0], figures[-1]
    assert last[1] <= first[1] + FD_MARGIN * instruments, figures
    if "libasan" not in pathlib.Path(f"/proc/{pid}/maps").read_text():
        assert last[2] <= first[2] + RSS_MARGIN_KIB * instruments, figures


def check_own_frames(server, serial, clients, churners):
    sent = {frame.value for frame in frames_of(server, serial) if frame.kind == "FREQ"}
    assert len(clients.reported_set) >= CYCLES_EACH, f"tones were set on {serial} between losses"
    missing = [tone for tone in clients.reported_set if tone not in sent]
    assert missing == [], f"tones reported set on {serial} never reached it"
    for other, others in churners.items():
        strays = sorted(tone for tone in sent if other != serial and others.asked_for(tone))
        assert strays == [], f"{serial} was sent tones that {other}'s clients asked for"
